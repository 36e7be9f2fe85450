#pragma once
// Shared helpers of the editor-mode tests: a project panel and tree views that record what the
// editor tells them, an editor wired to both, and small file helpers.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>

#include "editor/DataController.h"
#include "editor/EditorMode.h"
#include "editor/EditorPanelLink.h"
#include "editor/EditorViewsLink.h"
#include "editor/ProjectRecord.h"
#include "kx_default_button_closer.h"
#include "kx_path_blocked.h"
#include "kx_file_size_limit.h"
#include "kx_test.h"

namespace kxtest {

// Keeps the marks and main trees the editor sets, as the project panel shows them.
class RecordingPanel : public EditorPanelLink {
 public:
  std::map<QString, QString> mainTrees;
  std::map<QString, bool> fileMarks;
  std::map<TreeID, bool> treeMarks;
  std::map<TreeID, bool> hierarchyErrors;
  std::set<QString> files;
  std::optional<bool> projectMark;
  QString projectName, projectPathValue;
  QList<TreeID> invalid;  // trees marked invalid
  QStringList palette;  // "+id type" and "-id type" in order
  QStringList calls;    // the file-level calls, in order

  QString mainTree(const QString& filePath) const override {
    const auto it = mainTrees.find(filePath);
    return it == mainTrees.end() ? QString() : it->second;
  }
  void setMainTree(const QString& filePath, const QString& treeName) override {
    if (mainTree(filePath) == treeName)
      mainTrees.erase(filePath);
    else
      mainTrees[filePath] = treeName;
  }
  QList<TreeID> invalidTrees() const override { return invalid; }
  QString projectPath() const override { return projectPathValue; }
  void clear(bool closeTabs) override {
    calls << QString("clear %1").arg(closeTabs);
    files.clear();
    mainTrees.clear();
  }
  void onFileLoaded(const QString& filePath, const QStringList& treeNames) override {
    calls << "loaded " + QFileInfo(filePath).fileName() + " " + treeNames.join(",");
    files.insert(filePath);
  }
  void onFileRemoved(const QString& filePath, bool closeTabs) override {
    calls << QString("removed %1 %2").arg(QFileInfo(filePath).fileName()).arg(closeTabs);
    files.erase(filePath);
    mainTrees.erase(filePath);
  }
  void setFileModified(const QString& filePath, bool modified) override { fileMarks[filePath] = modified; }
  void setTreeModified(const TreeID& tree, bool modified) override { treeMarks[tree] = modified; }
  void setProjectModified(bool modified) override { projectMark = modified; }
  void setProjectName(const QString& name) override { projectName = name; }
  void setProjectPath(const QString& path) override { projectPathValue = path; }
  void updateSavedFile(const QString& oldPath, const QString& newPath) override {
    calls << "saved " + QFileInfo(oldPath).fileName() + " " + QFileInfo(newPath).fileName();
    if (oldPath != newPath) {
      files.erase(oldPath);
      mainTrees.erase(oldPath);
    }
    fileMarks[newPath] = false;
  }
  void setTreeHierarchyError(const TreeID& tree, bool hasError) override { hierarchyErrors[tree] = hasError; }
  void addPaletteModel(const QString& id, const QString& type, bool, bool) override {
    palette << "+" + id + " " + type;
  }
  void removePaletteModel(const QString& id, const QString& type) override { palette << "-" + id + " " + type; }
};

// Tree views: records the errors, the shown trees and the state, and can pretend to show a tree
// with its own (unsaved) SubTree references.
class RecordingViews : public EditorViewsLink {
 public:
  std::map<TreeID, std::set<int>> errors;
  QStringList errorCalls;  // "+file/tree error" and "-file/tree error" in order
  QList<TreeID> shown;
  QList<int> states;
  TreeID current;
  std::map<TreeID, std::unordered_set<std::string>> liveGraphs;
  QStringList askedFilters;
  QString openAnswer;

  QString askOpenFile(const QString&, const QString&, const QString& filter, const QString* selected) override {
    askedFilters << filter + " | " + (selected ? *selected : QString("-"));
    return openAnswer;
  }
  TreeID currentTreeId() const override { return current; }
  bool isTreeLoaded(const TreeID& tree) const override { return liveGraphs.contains(tree); }
  std::unordered_set<std::string> getSubtreeReferencesFromGraphModel(const TreeID& tree) const override {
    return liveGraphs.at(tree);
  }
  void addTreeError(const TreeID& tree, int error) override {
    errors[tree].insert(error);
    errorCalls << QString("+%1/%2 %3").arg(QFileInfo(tree.file).fileName(), tree.name).arg(error);
  }
  void removeTreeError(const TreeID& tree, int error) override {
    errors[tree].erase(error);
    errorCalls << QString("-%1/%2 %3").arg(QFileInfo(tree.file).fileName(), tree.name).arg(error);
  }
  void onTreeShowRequested(const TreeID& tree) override { shown << tree; }
  void stateChanged(int state) override { states << state; }
  void nodeInstanceUpdated(const TreeID& tree, NodeId node) override { updatedNodes << qMakePair(tree, node); }
  QList<QPair<TreeID, NodeId>> updatedNodes;
};

// A data controller with the built-in models of format 4 and an editor talking to the recorders.
template <typename Panel, typename Views>
struct BasicEditorSetup {
  DataController data;
  EditorMode editor{&data, nullptr};
  Panel panel;
  Views views;

  BasicEditorSetup() {
    data.setFormat(BT::BTFormat::V4);
    editor.setPanelLink(&panel);
    editor.setViewsLink(&views);
  }
  ~BasicEditorSetup() {
    editor.setPanelLink(nullptr);
    editor.setViewsLink(nullptr);
  }
  ProjectRecord& record() { return editor.projectRecord(); }
  kestrix::TreeInstance::Ptr tree(const QString& file, const QString& name) { return data.getTree({file, name}, true); }
};
using EditorSetup = BasicEditorSetup<RecordingPanel, RecordingViews>;

// Changes the port value "value" of the first node of the stored tree that has it, as an edit in
// a view does, and announces it to the editor.
inline void editPortValue(DataController& data, EditorMode& editor, const TreeID& id, const std::string& value) {
  const kestrix::TreeInstance::Ptr t = data.getTree(id, true);
  QVERIFY(t);
  for (const kestrix::NodeInstance::Ptr& node : t->nodes) {
    const int port = node->model ? node->model->portIndex("value") : -1;
    if (port < 0) continue;
    node->portValues[port] = value;
    break;
  }
  t->hash();
  editor.onTreeUpdated(id);
}

inline QString writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write test file %s", qPrintable(path));
  file.write(bytes);
  return QFileInfo(path).absoluteFilePath();
}

inline QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A copy of the export fixture project (garden.btproj with a.xml, b.xml and c.xml) in a folder of
// its own.
inline QString copyExportFixture(const QString& name) {
  const QString dir = freshDir(name);
  const QDir data(QStringLiteral(KX_TEST_DATA_DIR "/export"));
  for (const QString& file : data.entryList(QDir::Files))
    if (!QFile::copy(data.filePath(file), dir + "/" + file)) qFatal("cannot copy %s", qPrintable(file));
  return dir;
}

// A copy of the format-4 tutorial project with its subfolder, in a folder of its own; returns the
// project file's path.
inline QString copyTutorials(const QString& name) {
  const QString dir = freshDir(name);
  const QDir samples(QDir::cleanPath(QStringLiteral(KX_TEST_DATA_DIR "/../../../samples/samples_v4")));
  QDirIterator it(samples.path(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString source = it.next();
    writeFile(dir + "/" + samples.relativeFilePath(source), readFile(source));
  }
  return dir + "/tutorials.btproj";
}

// The export dialog's fields, and the user's part of it: a folder typed (the field left), whether
// to open the copy, then Ok.
inline QLineEdit* pathEdit(QDialog& dialog) {
  return dialog.findChild<QLineEdit*>("lineEditPath");
}
inline QPushButton* okButton(QDialog& dialog) {
  return dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
}
inline void typeFolder(QDialog& dialog, const QString& folder) {
  pathEdit(dialog)->setText(folder);
  emit pathEdit(dialog)->editingFinished();
}
inline std::function<int(QDialog&)> exportTo(const QString& folder, bool open) {
  return [folder, open](QDialog& dialog) {
    typeFolder(dialog, folder);
    dialog.findChild<QCheckBox*>("checkBoxOpen")->setChecked(open);
    okButton(dialog)->click();
    return dialog.result();
  };
}

// What the user has of each tree: per node in order, its model, name and port values by port
// name; trees are named by their file relative to dir.
inline std::map<TreeID, QStringList> treeContents(const DataController& data, const QString& dir) {
  std::map<TreeID, QStringList> contents;
  for (const auto& [id, t] : data.trees()) {
    QStringList& nodes = contents[TreeID(QDir(dir).relativeFilePath(id.file), id.name)];
    for (const auto& node : t->nodes) {
      QString text = QString::fromStdString(node->model->registrationId + " " + node->name);
      for (std::size_t i = 0; i < node->model->ports.size() && i < node->portValues.size(); ++i)
        text += QString::fromStdString(" " + node->model->ports[i].name + "=" + node->portValues[i]);
      nodes << text;
    }
  }
  return contents;
}

// The user's part of the node model editor: the ID typed, then each port change "old>new" (a
// rename), ">new" (a port added) or "old>" (a port removed).
inline void fillModelDialog(QDialog& dialog, const QString& newId, const QStringList& portChanges) {
  dialog.findChild<QLineEdit*>("lineeditName")->setText(newId);
  auto* table = dialog.findChild<QTableWidget*>("tablePorts");
  for (const QString& change : portChanges) {
    const QString from = change.section('>', 0, 0), to = change.section('>', 1);
    int row = table->rowCount();
    if (from.isEmpty()) dialog.findChild<QPushButton*>("buttonAdd")->click();
    for (int r = 0; r < table->rowCount() && !from.isEmpty(); ++r)
      if (table->item(r, 0)->text() == from) row = r;
    if (to.isEmpty()) {
      table->selectRow(row);
      dialog.findChild<QPushButton*>("buttonRemove")->click();
    } else {
      table->item(row, 0)->setText(to);
    }
  }
}

// The log line of a message box shown headless.
inline QString headless(const QString& title, const QString& text) {
  QString quoted = text;
  quoted.replace("\\", "\\\\").replace("\"", "\\\"").replace("\n", "\\n");
  return "[headless] \"" + title + "\" : \"" + quoted + "\"";
}

// A BehaviorTree element of the given ID around the body.
inline QByteArray tree(const QByteArray& name, const QByteArray& body) {
  return "<BehaviorTree ID=\"" + name + "\">" + body + "</BehaviorTree>";
}

// A tree document of the current format holding the given elements under "root".
inline QByteArray treeDocument(const QByteArray& body, const QByteArray& rootAttributes = {}) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root TRLIC_format=\"" +
         QByteArray::number(int(DataController::format())) + "\"" + rootAttributes + ">\n" + body + "\n</root>\n";
}

}  // namespace kxtest
