#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

#include "panels/PaletteEntry.h"
#include "views/TreeID.h"

// What the editor tells and asks its side panel: the project panel (files, trees, marks, main
// trees) and the node-model palette. The editor talks to its own panel through
// EditorPanelAdapter; the defaults here do nothing and know nothing, for a stand-in that records.
class EditorPanelLink {
 public:
  virtual ~EditorPanelLink() = default;

  // ---- Project panel ----
  virtual QString mainTree(const QString& filePath) const { return {}; }
  // Toggles the tree as the file's main tree.
  virtual void setMainTree(const QString& filePath, const QString& treeName) {}
  // The trees whose views are in an invalid state, by file and then by name.
  virtual QList<TreeID> invalidTrees() const { return {}; }
  bool hasInvalidTrees() const { return !invalidTrees().isEmpty(); }
  virtual QString projectPath() const { return {}; }
  // Removes every file; with closeTabs each removed tree and file is announced to the editor.
  virtual void clear(bool closeTabs) {}
  virtual void onFileLoaded(const QString& filePath, const QStringList& treeNames) {}
  // While held, files listed keep the order they came in and are sorted once when it is released:
  // each file of a big project is then not put in its place among all the others.
  virtual void holdOrder(bool held) {}
  virtual void onFileRemoved(const QString& filePath, bool closeTabs) {}
  virtual void setFileIncludes(const QString& filePath, const QStringList& includes) {}
  virtual void setFileModified(const QString& filePath, bool modified) {}
  virtual void setTreeModified(const TreeID& tree, bool modified) {}
  virtual void setProjectModified(bool modified) {}
  virtual void setProjectName(const QString& name) {}
  virtual void setProjectPath(const QString& path) {}
  // The same path clears the marks of the file and its trees; a new one drops the old entry.
  virtual void updateSavedFile(const QString& oldPath, const QString& newPath) {}
  virtual void onValidationChanged(const TreeID& tree, bool valid) {}
  virtual void setTreeHierarchyError(const TreeID& tree, bool hasError) {}
  virtual void addTree(const TreeID& tree) {}
  virtual void renameTree(const TreeID& tree, const QString& newName) {}

  // ---- Node-model palette ----
  virtual void addPaletteModel(const QString& id, const QString& type, bool builtin, bool editable) {}
  // Several models, as if added one by one in this order.
  virtual void addPaletteModels(const std::vector<PaletteEntry>& models) {
    for (const PaletteEntry& model : models) addPaletteModel(model.name, model.category, model.builtin, model.editable);
  }
  virtual void removePaletteModel(const QString& id, const QString& type) {}
  // Several models (name and category), as if removed one by one in this order.
  virtual void removePaletteModels(const std::vector<PaletteEntry>& models) {
    for (const PaletteEntry& model : models) removePaletteModel(model.name, model.category);
  }
  virtual void selectPaletteModel(const QString& id) {}
};
