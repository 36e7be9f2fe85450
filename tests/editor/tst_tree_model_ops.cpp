/*
 * Runs the editor's operations on trees and node models and checks what they leave behind. Setup
 * joins an editor and its data with a panel and views that log their calls as strings, while
 * scripted questions answer the dialogs and a log capture reads the messages. A test writes small
 * files to a new folder or copies the tutorials, runs an operation and compares data, logs and
 * file marks; edits are also checked by loading the saved project into a second editor. The last
 * class watches the completion list, which editors share.
 */
#include <tinyxml2.h>

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStringListModel>
#include <QTableWidget>

#include "editor/blackboard_keys.h"
#include "editor_mode_fixtures.h"
#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "panels/NodeModelEditorDialog.h"

using kestrix::NodeInstance;
using kestrix::NodeModel;
using kestrix::TreeInstance;
using kxtest::headless;
using kxtest::tree;
using kxtest::treeDocument;
using kxtest::writeFile;

namespace {

// The panel and views of the editor fixture, also keeping the tree and model calls of these
// operations.
class OpsPanel : public kxtest::RecordingPanel {
 public:
  // One string for a call, such as "add a.xml/N". The file's bare name is used because the test
  // folder differs from run to run.
  QStringList treeCalls;
  QStringList selected;
  void addTree(const TreeID& t) override { treeCalls << "add " + QFileInfo(t.file).fileName() + "/" + t.name; }
  void renameTree(const TreeID& t, const QString& newName) override {
    treeCalls << "rename " + QFileInfo(t.file).fileName() + "/" + t.name + " " + newName;
  }
  void selectPaletteModel(const QString& id) override { selected << id; }
};

class OpsViews : public kxtest::RecordingViews {
 public:
  // Calls in the order they came, each starting with its kind: "subtree", "renamed" or "update".
  QStringList calls;
  // The answer to treesUsingModel, set by a test to pretend that these trees are shown in tabs.
  std::vector<TreeID> openTrees;
  // Tabs to report as invalid; a single entry is enough to make the editor refuse a model edit.
  QStringList invalid;
  void onSubtreeCreated(const TreeID& t, NodeId root, const TreeID& sub) override {
    calls << QString("subtree %1 %2 %3").arg(t.name).arg(root).arg(sub.name);
  }
  // Just the size of the set is logged, so an expected line reads "renamed A B 1" when one entry
  // keeps the old name.
  void onTreeRenamed(const QString& oldName, const QString& newId, const std::set<QString>& kept) override {
    calls << QString("renamed %1 %2 %3").arg(oldName, newId).arg(kept.size());
  }
  // Fills the reference argument as well as the return value, whatever model is asked about.
  std::vector<TreeID> treesUsingModel(const QString&, QStringList& invalidTabs) const override {
    invalidTabs = invalid;
    return openTrees;
  }
  void updateModelInTree(const TreeID& t, const QString& id, const NodeModel::Ptr& model) override {
    calls << "update " + t.name + " " + id + " " + QString::fromStdString(model->registrationId);
  }
};

struct Setup : kxtest::BasicEditorSetup<OpsPanel, OpsViews> {
  // Null when the library has no such model, so a test can check for absence with a plain negation
  // and compare pointers to see whether a model was replaced.
  NodeModel::Ptr model(const QString& id) {
    const auto found = data.getModel(id);
    return found ? *found : nullptr;
  }
};

// Repeated nodes fall together: a Sequence with two SubTree nodes named A gives the two entries
// "A" and "Sequence".
std::set<std::string> modelIds(const TreeInstance::Ptr& t) {
  std::set<std::string> ids;
  for (const auto& node : t->nodes) ids.insert(node->model->registrationId);
  return ids;
}

// Grab is not built in, so a test file that uses it has to append this list. Its one input port
// "at" carries the values that the completion tests look for.
const QByteArray kModels = "<TreeNodesModel><Action ID=\"Grab\"><input_port name=\"at\"/></Action></TreeNodesModel>";

// A missing model gives a text of its own, because an empty list already stands for a model
// without ports.
QStringList portNames(const NodeModel::Ptr& model) {
  if (!model) return {"no such model"};
  QStringList names;
  for (const auto& port : model->ports) names << QString::fromStdString(port.name);
  return names;
}

// The files the project's save dialog offers to save, relative to the folder.
QStringList offeredFiles(QDialog& dialog, const QString& dir) {
  // A row counts as offered when its first cell holds a widget; the dialog puts a check box there
  // for changed files and a plain "n/a" item for the others. The full path comes from the tool
  // tip, since the cell shows the bare name.
  QStringList files;
  auto* table = dialog.findChild<QTableWidget*>("tableFiles");
  for (int row = 0; table && row < table->rowCount(); ++row)
    if (table->cellWidget(row, 0)) files << QDir(dir).relativeFilePath(table->item(row, 1)->toolTip());
  // Sorted so that a test can compare the result with a fixed list regardless of the row order.
  files.sort();
  return files;
}

// Answers the model edit's questions: the overwrite is accepted, the model dialog gets the new ID
// and port changes, and the save dialog's offered files are kept in offered.
void answerModelEdit(kxtest::ScriptedQuestionsScope& questions, QStringList& offered, const QString& dir,
                     const QString& newId, const QStringList& portChanges) {
  questions->compareAnswer = Questions::ModelChoice::TakeNew;
  // The same handler serves the model editor and the save dialog and tells them apart by the file
  // table. It holds offered by reference, so the caller's list has to live as long as the handler
  // may be called; the other values are copies.
  questions->onDialog = [&offered, dir, newId, portChanges](QDialog& dialog) {
    if (dialog.findChild<QTableWidget*>("tableFiles")) {
      offered = offeredFiles(dialog, dir);
      return int(QDialog::Accepted);
    }
    kxtest::fillModelDialog(dialog, newId, portChanges);
    return int(QDialog::Accepted);
  };
}

// The port names of each declaration of the model in the file's model list, one entry a
// declaration ("none" for one without ports).
QStringList declaredPorts(const QString& file, const char* modelId) {
  // Reads the file from disk and not the editor's library, so it shows what was really saved. An
  // empty result means that the file has no declaration of the model, which differs from the entry
  // "none" for a declaration without ports.
  tinyxml2::XMLDocument document;
  if (document.Parse(kxtest::readFile(file).constData()) != tinyxml2::XML_SUCCESS) return {"unreadable"};
  QStringList declarations;
  const tinyxml2::XMLElement* root = document.FirstChildElement("root");
  const tinyxml2::XMLElement* models = root ? root->FirstChildElement("TreeNodesModel") : nullptr;
  for (auto* model = models ? models->FirstChildElement() : nullptr; model; model = model->NextSiblingElement()) {
    // With a second argument Attribute gives null unless the value matches, so this skips other
    // models and elements without an ID.
    if (!model->Attribute("ID", modelId)) continue;
    QStringList ports;
    for (auto* port = model->FirstChildElement(); port; port = port->NextSiblingElement())
      ports << QString::fromUtf8(port->Attribute("name"));
    // The word keeps a declaration without ports visible; an empty string would be harder to tell
    // apart in a failed comparison.
    declarations << (ports.isEmpty() ? QString("none") : ports.join(" "));
  }
  return declarations;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

// New trees, subtrees from a selection and the empty file.
class TreeOperationsTest : public QObject {
  Q_OBJECT
 private:
  // Full paths of the two files, set by loadTwo. They double as keys for trees and file marks.
  QString a, b;
  // Opens a.xml with the tree T, which uses the model Grab, and b.xml with the tree U. A test can
  // thus try a name that is taken in the same file, by an action model, or in the other file.
  void loadTwo(Setup& setup) {
    const QString dir = kxtest::freshDir("treeops");
    a = writeFile(dir + "/a.xml",
                  treeDocument(tree("T", "<Sequence><Grab at=\"x\"/><AlwaysFailure/></Sequence>") + kModels));
    b = writeFile(dir + "/b.xml", treeDocument(tree("U", "<AlwaysFailure/>")));
    QVERIFY(setup.editor.openFile(a));
    QVERIFY(setup.editor.openFile(b));
  }

 private slots:
  void init() { QSettings().clear(); }

  void newTree() {
    Setup setup;
    loadTwo(setup);
    // Read before the request, so that the new root can be told from a node made earlier: its
    // number has to come from the counter afterwards.
    const kestrix::UID before = kestrix::UidCounter().load();
    setup.editor.onTreeAddRequested({a, "N"});
    const TreeInstance::Ptr created = setup.tree(a, "N");
    QVERIFY(created);
    QCOMPARE(created->nodes.size(), std::size_t(1));
    // The editor fills a new tree with this node so that the tree is not empty.
    QCOMPARE(created->nodes.front()->model->registrationId, std::string("AlwaysSuccess"));
    QVERIFY(created->nodes.front()->uid >= before);
    QCOMPARE(setup.panel.treeCalls, QStringList{"add a.xml/N"});
    QCOMPARE(setup.panel.fileMarks[a], true);
    QVERIFY(setup.model("N"));  // its SubTree model came with it
  }

  void newTreeRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    // "T" already exists in a.xml, and "Grab" is an action model from that file's list. The two
    // collisions are refused with different messages.
    QTest::newRow("same file") << "T"
                               << headless("Duplicated Behavior Tree",
                                           "The same file can not contain multiple trees with the same name");
    QTest::newRow("action model") << "Grab"
                                  << headless("A model with the same name exists.",
                                              "A SubTree can not have the same name of an existing model.");
  }
  void newTreeRefused() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    Setup setup;
    loadTwo(setup);
    kxtest::LogCapture log;
    setup.editor.onTreeAddRequested({a, name});
    QVERIFY2(log.texts().contains(message), qPrintable(log.texts().join("|")));
    // Checked before the second request, since that one succeeds and adds a line of its own.
    QVERIFY(setup.panel.treeCalls.isEmpty());
    setup.editor.onTreeAddRequested({b, "T"});  // the same name in another file is fine
    QVERIFY(setup.tree(b, "T"));
  }

  void newTreeWithoutRootModel() {
    Setup setup;
    loadTwo(setup);
    // A new tree starts with an AlwaysSuccess node. Without its model the request has to fail
    // before the data or the panel has changed, which the last two checks confirm.
    setup.data.modelLibrary()->erase("AlwaysSuccess");
    kxtest::LogCapture log;
    setup.editor.onTreeAddRequested({a, "N"});
    QVERIFY(log.texts().contains(headless("Error", "Model not found.")));
    QVERIFY(!setup.tree(a, "N"));
    QVERIFY(setup.panel.treeCalls.isEmpty());
  }

  void subtreeCancelled_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("cancel") << true;
    QTest::newRow("empty") << false;
  }
  void subtreeCancelled() {
    QFETCH(bool, cancel);
    // No value stands for a cancelled prompt, an empty string for one accepted without a name.
    // Both have to leave everything as it was.
    const std::optional<QString> answer = cancel ? std::nullopt : std::optional<QString>(QString());
    Setup setup;
    loadTwo(setup);
    kxtest::ScriptedQuestionsScope questions;
    questions->textAnswers.push_back(answer);
    const auto treesBefore = setup.data.trees().size();
    // The third argument is a node number that the editor hands on to the views; as no subtree
    // comes about, nobody sees it here.
    setup.editor.onSubtreeRequested({a, "T"}, 3, setup.tree(a, "T")->nodes);
    QCOMPARE(questions->textPrompts, QStringList{"Create Subtree|Name:"});
    QCOMPARE(setup.data.trees().size(), treesBefore);
    QVERIFY(setup.views.calls.isEmpty());
  }

  void subtreeOfNothing() {
    Setup setup;
    loadTwo(setup);
    kxtest::ScriptedQuestionsScope questions;
    questions->textAnswers.push_back(QString("Empty"));
    // With no nodes selected the request ends before the prompt, so the prepared answer stays
    // unused.
    setup.editor.onSubtreeRequested({a, "T"}, 3, {});
    QVERIFY(questions->textPrompts.isEmpty());  // not even asked
    QVERIFY(!setup.tree(a, "Empty"));
  }

  void subtreeCreated() {
    Setup setup;
    loadTwo(setup);
    kxtest::ScriptedQuestionsScope questions;
    questions->textAnswers.push_back(QString("Grasp"));
    const TreeInstance::Ptr source = setup.tree(a, "T");
    // A branch of one node, so the new tree has to hold exactly one as well.
    const std::vector<NodeInstance::Ptr> branch{source->nodes[1]};
    // The 7 has to reach the views unchanged, as the expected line "subtree T 7 Grasp" shows.
    setup.editor.onSubtreeRequested({a, "T"}, 7, branch);
    const TreeInstance::Ptr created = setup.tree(a, "Grasp");
    QVERIFY(created);
    QCOMPARE(created->nodes.size(), std::size_t(1));
    QCOMPARE(created->nodes.front().get(), source->nodes[1].get());  // shared, not copied
    QCOMPARE(setup.views.calls, QStringList{"subtree T 7 Grasp"});
    QVERIFY(setup.panel.treeCalls.contains("add a.xml/Grasp"));
    QCOMPARE(setup.panel.fileMarks[a], true);
    QVERIFY(blackboardKeysModel()->stringList().contains("x"));
  }

  void emptyFile_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("V4") << 4 << "untitled_1.xml";
    QTest::newRow("V3") << 3 << "untitled_v3_1.xml";
  }
  void emptyFile() {
    QFETCH(int, format);
    QFETCH(QString, fileName);
    Setup setup;
    setup.data.setFormat(BT::BTFormat(format));
    // The name of the new file depends on the format set before: the first one is untitled_1.xml
    // for version 4 and untitled_v3_1.xml for version 3.
    setup.editor.onEmptyFileRequested();
    QCOMPARE(setup.data.trees().size(), std::size_t(1));
    // Valid because the line above has made sure that there is one tree.
    const TreeID id = setup.data.trees().begin()->first;
    QCOMPARE(QFileInfo(id.file).fileName(), fileName);
    QCOMPARE(id.name, QString("Untitled"));
  }
};

// ---------------------------------------------------------------------------------------------

// A tree's new name, and the SubTree nodes and models that follow it.
class TreeRenameTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  void cases_data() {
    // Whether a third file has a tree A of its own, next to a tree that uses it.
    QTest::addColumn<bool>("f3HoldsA");
    // Whether the library holds a model B before A is renamed to B.
    QTest::addColumn<bool>("modelBExists");
    QTest::newRow("plain") << false << false;
    QTest::newRow("other file holds A") << true << false;
    QTest::newRow("B model exists") << false << true;
  }
  void cases() {
    QFETCH(bool, f3HoldsA);
    QFETCH(bool, modelBExists);
    Setup setup;
    const QString dir = kxtest::freshDir("rename");
    const QString f1 = writeFile(dir + "/f1.xml", treeDocument(tree("A", "<AlwaysSuccess/>")));
    // Uses A twice without holding a tree of that name, so both nodes have to follow the rename in
    // the first file.
    const QString f2 = writeFile(
        dir + "/f2.xml", treeDocument(tree("M", "<Sequence><SubTree ID=\"A\"/><SubTree ID=\"A\"/></Sequence>")));
    QVERIFY(setup.editor.openFile(f1));
    QVERIFY(setup.editor.openFile(f2));
    QString f3;
    if (f3HoldsA) {
      // N stands beside a tree A in the same file, so its node means that tree and has to keep the
      // old name.
      f3 = writeFile(dir + "/f3.xml", treeDocument(tree("A", "<AlwaysFailure/>") + tree("N", "<SubTree ID=\"A\"/>")));
      QVERIFY(setup.editor.openFile(f3));
    }
    NodeModel::Ptr existingB;
    if (modelBExists) {
      existingB = kestrix::makeSubTreeModel("B");
      setup.editor.addModel(existingB);
    }

    setup.editor.handleTreeRename(f1, "A", "B");
    QVERIFY(setup.tree(f1, "B"));
    QCOMPARE(modelIds(setup.tree(f2, "M")), (std::set<std::string>{"Sequence", "B"}));
    // The model A goes with the last tree of that name. It stays when the third file still has
    // one, for the node in N needs it.
    QCOMPARE(bool(setup.model("A")), f3HoldsA);
    if (f3HoldsA) QCOMPARE(modelIds(setup.tree(f3, "N")), std::set<std::string>{"A"});
    // The same object as before: a rename onto an existing SubTree model uses it and does not put
    // a new one in its place.
    if (modelBExists) QCOMPARE(setup.model("B").get(), existingB.get());
    QVERIFY(setup.model("B"));
    QCOMPARE(setup.panel.treeCalls, QStringList{"rename f1.xml/A B"});
    // The count is 1 when the third file keeps its A, and 0 otherwise.
    QCOMPARE(setup.views.calls, QStringList{QString("renamed A B %1").arg(f3HoldsA ? 1 : 0)});
  }
};

// ---------------------------------------------------------------------------------------------

// Removing, creating and editing node models.
class ModelOperationsTest : public QObject {
  Q_OBJECT
 private:
  QString f;
  // Three trees in one file: T1 uses Grab once with a value, T2 twice without one, and T3 not at
  // all. Messages and updates should therefore name T1 and T2 but not T3.
  void load(Setup& setup) {
    const QString dir = kxtest::freshDir("models");
    f = writeFile(dir + "/f.xml",
                  treeDocument(tree("T1", "<Grab at=\"1\"/>") + tree("T2", "<Sequence><Grab/><Grab/></Sequence>") +
                               tree("T3", "<AlwaysSuccess/>") + kModels));
    QVERIFY(setup.editor.openFile(f));
  }
  // The dialog is accepted after the change is made to its form.
  static std::function<int(QDialog&)> accept(std::function<void(QDialog&)> change) {
    // The change is captured by value, since the handler is called long after this function has
    // returned.
    return [change](QDialog& dialog) {
      change(dialog);
      return int(QDialog::Accepted);
    };
  }

 private slots:
  void init() { QSettings().clear(); }

  void removeUsedModel() {
    Setup setup;
    load(setup);
    kxtest::LogCapture log;
    setup.editor.onRemoveModelRequested("Grab");
    // T2 is listed once though it has two Grab nodes, and T3 is left out. The comparison covers
    // the whole log, so no second message may appear.
    QCOMPARE(log.texts(), QStringList{headless("Can't delete the model",
                                               "The model can't be removed, because it is still used by following "
                                               "trees:\n\nf.xml/T1\nf.xml/T2\n")});
    QVERIFY(setup.model("Grab"));
  }

  void removeUnusedModel() {
    Setup setup;
    load(setup);
    setup.editor.addModel(std::make_shared<NodeModel>(NodeModel{"Drop", "", BT::NodeType::Action}));
    // Drops the line that adding the model left, so that the next comparison sees the removal
    // alone.
    setup.panel.palette.clear();
    setup.editor.onRemoveModelRequested("Drop");
    QVERIFY(!setup.model("Drop"));
    QCOMPARE(setup.panel.palette, QStringList{"-Drop Action"});
    setup.editor.onRemoveModelRequested("Sequence");  // built-in: refused quietly
    QVERIFY(setup.model("Sequence"));
    // Still the one line from Drop: the refused removal has not touched the palette.
    QCOMPARE(setup.panel.palette.size(), 1);
  }

  void orphans() {
    Setup setup;
    const QString dir = kxtest::freshDir("orphans");
    // Three SubTree models that differ in what holds them: Unused has neither a tree nor a node,
    // Main has a tree, and Elsewhere has a node but no tree in the project.
    const QString file =
        writeFile(dir + "/o.xml", treeDocument(tree("Main", "<SubTree ID=\"Elsewhere\"/>") +
                                               "<TreeNodesModel><SubTree ID=\"Unused\"/><SubTree ID=\"Main\"/>"
                                               "<SubTree ID=\"Elsewhere\"/></TreeNodesModel>"));
    QVERIFY(setup.editor.openFile(file));
    QVERIFY(setup.model("Unused"));
    setup.editor.onRemoveSubtreeOrphans();
    QVERIFY(!setup.model("Unused"));
    QVERIFY(setup.model("Main"));       // names a tree
    QVERIFY(setup.model("Elsewhere"));  // a SubTree node uses it
    // No tree uses this one, but it is not a SubTree model and so is no orphan.
    QVERIFY(setup.model("AlwaysSuccess"));
  }

  void createModel() {
    Setup setup;
    load(setup);
    kxtest::ScriptedQuestionsScope questions;
    // Opened before onDialog is set, so it gets the scope's default answer. It still counts, which
    // is why two dialogs are expected below.
    NodeModelEditorDialog rejected(setup.data.modelLibrary(), QString("Action"));
    setup.editor.createModel(rejected);
    questions->onDialog = accept([](QDialog& d) { d.findChild<QLineEdit*>("lineeditName")->setText("Lift"); });
    NodeModelEditorDialog dialog(setup.data.modelLibrary(), QString("Action"));
    setup.editor.createModel(dialog);
    QCOMPARE(questions->dialogCount, 2);
    QVERIFY(setup.model("Lift"));
    QCOMPARE(setup.model("Lift")->type, BT::NodeType::Action);
  }

  // Adds a port to a model in use. The user is asked once, all nodes of the model move to the new
  // definition, and the views hear about the shown tree alone.
  void editPorts() {
    Setup setup;
    load(setup);
    kxtest::ScriptedQuestionsScope questions;
    questions->compareAnswer = Questions::ModelChoice::TakeNew;
    questions->onDialog = accept([](QDialog& d) { d.findChild<QPushButton*>("buttonAdd")->click(); });
    // Only T1 is shown. T2 has to change all the same, but in the data and without an update call.
    setup.views.openTrees = {TreeID(f, "T1")};
    setup.panel.palette.clear();
    NodeModelEditorDialog dialog(setup.data.modelLibrary(), QString("Grab"), false);
    setup.editor.editModel(dialog, "Grab");
    QCOMPARE(questions->compareCount, 1);
    QCOMPARE(questions->compareUsers, QString("f.xml/T1\nf.xml/T2"));
    const NodeModel::Ptr edited = setup.model("Grab");
    // Grab started with the port "at"; the click on the add button makes it two.
    QCOMPARE(edited->ports.size(), std::size_t(2));
    QVERIFY(setup.panel.palette.isEmpty());  // the row stays
    // Nodes must share the very object that is in the library; one left on the old object would go
    // on showing the old ports.
    for (const QString& t : {"T1", "T2"})
      for (const auto& node : setup.tree(f, t)->nodes)
        if (node->model->registrationId == "Grab") QCOMPARE(node->model.get(), edited.get());
    QCOMPARE(setup.tree(f, "T1")->nodes.front()->portValues.front(), std::string("1"));  // values kept by name
    QCOMPARE(setup.views.calls, QStringList{"update T1 Grab Grab"});
  }

  // Changes the ID and no port. The library has to drop the old name, the nodes follow, and the
  // panel is told to select the new row.
  void editId() {
    Setup setup;
    load(setup);
    kxtest::ScriptedQuestionsScope questions;
    questions->onDialog = accept([](QDialog& d) { d.findChild<QLineEdit*>("lineeditName")->setText("Take"); });
    NodeModelEditorDialog dialog(setup.data.modelLibrary(), QString("Grab"), false);
    setup.editor.editModel(dialog, "Grab");
    QVERIFY(!setup.model("Grab"));
    QVERIFY(setup.model("Take"));
    QCOMPARE(setup.panel.selected, QStringList{"Take"});
    QCOMPARE(modelIds(setup.tree(f, "T1")), std::set<std::string>{"Take"});
  }

  void editIdCollision() {
    Setup setup;
    load(setup);
    // Both objects are remembered so that the checks at the end can show that neither was
    // replaced, not just that the names are still there.
    const NodeModel::Ptr grab = setup.model("Grab");
    setup.editor.addModel(std::make_shared<NodeModel>(NodeModel{"Take", "", BT::NodeType::Action}));
    const NodeModel::Ptr take = setup.model("Take");
    // Adding Take has left a line here; once it is cleared, any later line would come from the
    // refused edit.
    setup.panel.palette.clear();
    kxtest::ScriptedQuestionsScope questions;
    questions->onDialog = accept([](QDialog& d) { d.findChild<QLineEdit*>("lineeditName")->setText("Take"); });
    kxtest::LogCapture log;
    NodeModelEditorDialog dialog(setup.data.modelLibrary(), QString("Grab"), false);
    setup.editor.editModel(dialog, "Grab");
    QCOMPARE(log.texts(), QStringList{headless("Can't modify Model", "A model with the ID 'Take' already exists.")});
    QCOMPARE(setup.model("Grab").get(), grab.get());
    QCOMPARE(setup.model("Take").get(), take.get());
    QVERIFY(setup.panel.palette.isEmpty());
    QCOMPARE(modelIds(setup.tree(f, "T1")), std::set<std::string>{"Grab"});
  }

  // On the tutorial project, with no tree shown, an edit of a model changes nodes in several files.
  // Each of them is marked, offered by the save dialog and written: a fresh load of the saved
  // project reads every tree as the user had it, without a question, and no file keeps the old
  // definition.
  void editReachesEveryFile_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("newId");
    QTest::addColumn<QStringList>("portChanges");  // "old>new" renames, ">new" adds, "old>" removes
    QTest::addColumn<QStringList>("ports");        // the model's ports afterwards
    QTest::addColumn<QString>("gone");             // text no file may hold afterwards
    QTest::addColumn<QStringList>("users");        // the files whose trees the edit changes
    // In sorted order, because the whole list is compared with the sorted one from offeredFiles.
    const QStringList waterUsers{"03_custom_models.xml", "04_blackboard.xml", "05_several_trees.xml",
                                 "06_included_subtree.xml", "07_pre_post_conditions.xml"};
    // The text that has to be gone includes the quotes: without them the search for WaterPlant
    // would also hit the new name WaterPlantV2.
    QTest::newRow("model renamed") << "WaterPlant"
                                   << "WaterPlantV2" << QStringList{} << QStringList{"location", "amount_ml"}
                                   << "\"WaterPlant\"" << waterUsers;
    QTest::newRow("port removed and one added")
        << "IsSoilDry"
        << "IsSoilDry" << QStringList{"threshold>", ">depth"} << QStringList{"location", "depth"} << "threshold"
        << QStringList{"03_custom_models.xml", "04_blackboard.xml", "05_several_trees.xml"};
    QTest::newRow("model and a port renamed") << "WaterPlant"
                                              << "Irrigate" << QStringList{"amount_ml>volume_ml"}
                                              << QStringList{"location", "volume_ml"} << "amount_ml" << waterUsers;
    // The SubTree node's own port (a remapping) is not the model's.
    QTest::newRow("tree renamed") << "RefillTank"
                                  << "Refill" << QStringList{} << QStringList{} << "\"RefillTank\""
                                  << QStringList{"06_included_subtree.xml", "subtrees/refill_tank.xml"};
  }
  void editReachesEveryFile() {
    QFETCH(QString, model);
    QFETCH(QString, newId);
    QFETCH(QStringList, portChanges);
    QFETCH(QStringList, ports);
    QFETCH(QString, gone);
    QFETCH(QStringList, users);
    const QString project = kxtest::copyTutorials("modeledit");
    const QString dir = QFileInfo(project).absolutePath();
    Setup setup;
    QVERIFY(setup.editor.loadProject(project, false));
    // The project has to be unmodified at this point, or the marks checked later could not be put
    // down to the edit.
    QVERIFY(!setup.record().isModified());
    kxtest::ScriptedQuestionsScope questions;
    QStringList offered;
    // Prepares the answers for both dialogs to come: the model editor during the edit and the save
    // dialog, which fills offered.
    answerModelEdit(questions, offered, dir, newId, portChanges);
    const QString refill = dir + "/subtrees/refill_tank.xml";
    QVERIFY(setup.model(model));
    // A SubTree model follows the name of its tree, so it is changed by renaming the tree in its
    // file; other models go through the model editor.
    if (setup.model(model)->type == BT::NodeType::SubTree) {
      setup.editor.handleTreeRename(refill, model, newId);
    } else {
      NodeModelEditorDialog dialog(setup.data.modelLibrary(), model, false);
      setup.editor.editModel(dialog, model);
    }
    QCOMPARE(portNames(setup.model(newId)), ports);
    // Taken after the edit and before the save: this is the state that the fresh load has to bring
    // back.
    const auto expected = kxtest::treeContents(setup.data, dir);

    // Checks both sides: files with a changed tree have to be marked in the record and in the
    // panel, and the other loaded files have to stay unmarked.
    for (const QString& file : setup.record().loadedFiles()) {
      const bool user = users.contains(QDir(dir).relativeFilePath(file));
      QVERIFY2(setup.record().isFileModified(file) == user, qPrintable(file));
      QCOMPARE(setup.panel.fileMarks[file], user);
    }
    // Opens the save dialog through the prepared handler, so offered is filled when this returns.
    QVERIFY(setup.editor.saveProject());
    QCOMPARE(offered, users);
    QVERIFY(!setup.record().isModified());

    // The edit may have asked already, so the count is kept here and the load below must not raise
    // it.
    const int comparisons = questions->compareCount;
    // A second editor with its own data, which knows the project just from the files on disk.
    Setup fresh;
    kxtest::LogCapture log;
    QVERIFY(fresh.editor.loadProject(project, false));
    QCOMPARE(questions->compareCount, comparisons);  // no file declares the model otherwise
    // Other log lines are allowed; only those for messages to the user carry this mark.
    QVERIFY2(log.texts().filter("[headless]").isEmpty(), qPrintable(log.texts().join("\n")));
    QVERIFY(!fresh.record().isModified());
    QCOMPARE(portNames(fresh.model(newId)), ports);
    // Skipped for the row that changes ports alone, where old and new ID are the same.
    if (newId != model) QVERIFY(!fresh.model(model));
    QCOMPARE(kxtest::treeContents(fresh.data, dir), expected);
    std::set<QString> written = fresh.record().loadedFiles();
    // The project file carries a model list too but is not among the loaded tree files, so it is
    // added by hand.
    written.insert(project);
    for (const QString& file : written) QVERIFY2(!kxtest::readFile(file).contains(gone.toUtf8()), qPrintable(file));
  }

  // A file may declare the SubTree model of its own tree in its model list, though none of its
  // nodes uses it. A port removed or renamed in the model editor reaches that file as well: it is
  // marked, offered and written, and a fresh load shows the ports the user left, with no file
  // declaring other ones (which would ask which model to keep at every open).
  void editReachesDeclaringFile_data() {
    // Same notation as above: "litres>" removes the port and "litres>liters" renames it.
    QTest::addColumn<QStringList>("portChanges");
    QTest::addColumn<QStringList>("ports");
    QTest::newRow("port removed") << QStringList{"litres>"} << QStringList{};
    QTest::newRow("port renamed") << QStringList{"litres>liters"} << QStringList{"liters"};
  }
  void editReachesDeclaringFile() {
    QFETCH(QStringList, portChanges);
    QFETCH(QStringList, ports);
    const QString project = kxtest::copyTutorials("declaredmodel");
    const QString dir = QFileInfo(project).absolutePath();
    const QString refill = dir + "/subtrees/refill_tank.xml";
    // Puts the declaration right behind the opening tag, before the project is loaded. If the tag
    // were missing, nothing would be inserted and the check of the loaded ports would fail.
    writeFile(refill, kxtest::readFile(refill).replace(
                          "<TreeNodesModel>",
                          "<TreeNodesModel><SubTree ID=\"RefillTank\" editable=\"true\"><input_port "
                          "name=\"litres\" default=\"5\" type=\"int\">How much</input_port>"
                          "</SubTree>"));
    Setup setup;
    QVERIFY(setup.editor.loadProject(project, false));
    QCOMPARE(portNames(setup.model("RefillTank")), QStringList{"litres"});
    // Declaring the model in the file must not count as a change by itself.
    QVERIFY(!setup.record().isModified());

    kxtest::ScriptedQuestionsScope questions;
    QStringList offered;
    answerModelEdit(questions, offered, dir, "RefillTank", portChanges);
    NodeModelEditorDialog dialog(setup.data.modelLibrary(), QString("RefillTank"), false);
    setup.editor.editModel(dialog, "RefillTank");
    QCOMPARE(portNames(setup.model("RefillTank")), ports);
    // No node in this file uses the model, so the mark can come only from the declaration.
    QVERIFY(setup.record().isFileModified(refill));
    QCOMPARE(setup.panel.fileMarks[refill], true);
    QVERIFY(setup.editor.saveProject());
    QVERIFY2(offered.contains("subtrees/refill_tank.xml"), qPrintable(offered.join(", ")));
    QVERIFY(!setup.record().isModified());
    // Saving has to clear the mark in the panel as well as the one in the record.
    QCOMPARE(setup.panel.fileMarks[refill], false);
    std::set<QString> written = setup.record().loadedFiles();
    written.insert(project);
    // Files without a declaration add nothing to the inner loop. In the others a removed port has
    // to read "none" and a renamed one "liters", so an old copy left in any file fails.
    for (const QString& file : written)
      for (const QString& declared : declaredPorts(file, "RefillTank"))
        QCOMPARE(declared, ports.isEmpty() ? QString("none") : ports.join(" "));

    // The scope still counts while the second editor loads; a leftover definition that differs
    // would raise the number.
    const int comparisons = questions->compareCount;
    Setup fresh;
    kxtest::LogCapture log;
    QVERIFY(fresh.editor.loadProject(project, false));
    QCOMPARE(questions->compareCount, comparisons);
    QVERIFY2(log.texts().filter("[headless]").isEmpty(), qPrintable(log.texts().join("\n")));
    QVERIFY(!fresh.record().isModified());
    QCOMPARE(portNames(fresh.model("RefillTank")), ports);
  }

  void editWithInvalidView() {
    Setup setup;
    load(setup);
    // One tab in an invalid state. The edit has to stop with a message that names it, before the
    // model dialog opens, hence the dialog count of 0.
    setup.views.invalid = QStringList{"x.xml/t"};
    kxtest::ScriptedQuestionsScope questions;
    kxtest::LogCapture log;
    NodeModelEditorDialog dialog(setup.data.modelLibrary(), QString("Grab"), false);
    dialog.setReadOnly();
    setup.editor.editModel(dialog, "Grab");
    QCOMPARE(log.texts(), QStringList{headless("Can't modify Model",
                                               "The following tabs are in an invalid state. Fix them before "
                                               "modifying the model:\n\nx.xml/t")});
    QCOMPARE(questions->dialogCount, 0);
  }

  // Goes through three ways in which an edit comes to nothing: the dialog on its default answer,
  // the dialog accepted without a change, and a change that is turned down in the comparison. The
  // model has to stay the same object throughout.
  void editRejectedOrUnchanged() {
    Setup setup;
    load(setup);
    const NodeModel::Ptr grab = setup.model("Grab");
    kxtest::ScriptedQuestionsScope questions;
    NodeModelEditorDialog rejected(setup.data.modelLibrary(), QString("Grab"), false);
    setup.editor.editModel(rejected, "Grab");
    // Replaces the default answer: from here on dialogs are accepted, at first with nothing
    // changed in the form.
    questions->onDialog = accept([](QDialog&) {});
    NodeModelEditorDialog unchanged(setup.data.modelLibrary(), QString("Grab"), false);
    setup.editor.editModel(unchanged, "Grab");
    // Neither of the first two edits has anything to compare, so the user must not have been
    // asked.
    QCOMPARE(questions->compareCount, 0);
    QCOMPARE(setup.model("Grab").get(), grab.get());
    questions->compareAnswer = Questions::ModelChoice::Rejected;  // the comparison turned down
    questions->onDialog = accept([](QDialog& d) { d.findChild<QPushButton*>("buttonAdd")->click(); });
    NodeModelEditorDialog refused(setup.data.modelLibrary(), QString("Grab"), false);
    setup.editor.editModel(refused, "Grab");
    // The added port did lead to a question, and its answer alone kept the model as it was.
    QCOMPARE(questions->compareCount, 1);
    QCOMPARE(setup.model("Grab").get(), grab.get());
  }
};

// ---------------------------------------------------------------------------------------------

// The completion list of port values.
class CompletionListTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  void values() {
    Setup setup;
    const QString dir = kxtest::freshDir("completion");
    // The trees share {goal} and home. A also has a value with a line break that equals its last
    // value once the break is taken out, and B has one value of its own.
    const QString file = writeFile(
        dir + "/c.xml",
        treeDocument(tree("A",
                          "<Sequence><Grab at=\"{goal}\"/><Grab at=\"home\"/><Grab at=\"two&#10;lines\"/>"
                          "<Grab at=\"twolines\"/></Sequence>") +
                     tree("B", "<Sequence><Grab at=\"{goal}\"/><Grab at=\"home\"/><Grab at=\"only_b\"/></Sequence>") +
                     kModels));
    QVERIFY(setup.editor.openFile(file));
    QStringList list = blackboardKeysModel()->stringList();
    // A set drops duplicates, so equal sizes mean that no value is listed twice.
    QCOMPARE(QSet<QString>(list.begin(), list.end()).size(), list.size());
    QVERIFY(list.contains("{goal}"));
    QVERIFY(list.contains("home"));
    // Stands for two nodes: "two", line break, "lines" is listed without its break and falls
    // together with the plain "twolines".
    QVERIFY(list.contains("twolines"));
    QVERIFY(list.filter("\n").isEmpty());
    QVERIFY(list.contains("only_b"));
    QCOMPARE(list, (QStringList{"home", "twolines", "{goal}", "only_b"}));  // trees in order, first one lists
    setup.editor.handleTreeRemoved({file, "A"});  // the values A shared with B stay, now listed by B
    // B now lists its three values itself, sorted with the brace after the letters. The value that
    // A alone had is gone.
    QCOMPARE(blackboardKeysModel()->stringList(), (QStringList{"home", "only_b", "{goal}"}));
    setup.editor.handleTreeRemoved({file, "B"});
    QVERIFY(blackboardKeysModel()->stringList().isEmpty());
  }

  // Trees that leave the project without being removed one by one take their values along: a
  // file read again without one of its trees, a removed file, a cleared project.
  void droppedTreesTakeTheirValues() {
    Setup setup;
    const QString dir = kxtest::freshDir("completion_dropped");
    const auto grab = [](const char* value) { return QByteArray("<Grab at=\"") + value + "\"/>"; };
    const QString a = writeFile(dir + "/a.xml", treeDocument(tree("A", grab("{only_a}")) + kModels));
    const QString b =
        writeFile(dir + "/b.xml", treeDocument(tree("B", grab("{only_b}")) + tree("C", grab("{only_c}")) + kModels));
    QVERIFY(setup.editor.openFile(a));
    QVERIFY(setup.editor.openFile(b));
    QCOMPARE(blackboardKeysModel()->stringList(), (QStringList{"{only_a}", "{only_b}", "{only_c}"}));

    // Changes the file on disk first; the reload then finds B but no C, and the key of C has to
    // go.
    writeFile(b, treeDocument(tree("B", grab("{only_b}")) + kModels));
    setup.editor.handleFileReload(b);
    QCOMPARE(blackboardKeysModel()->stringList(), (QStringList{"{only_a}", "{only_b}"}));

    setup.editor.handleFileRemoved(a);
    QCOMPARE(blackboardKeysModel()->stringList(), (QStringList{"{only_b}"}));

    // Takes the last tree, B, with it, so nothing may be left in the list.
    setup.editor.clearProject(true, false);
    QVERIFY(blackboardKeysModel()->stringList().isEmpty());
  }

  // Files joining an open project one at a time, a file first in the order that takes over keys
  // and a file read again without a key that a later tree also holds: the list is the one an
  // editor gives that opens the same files as one project.
  void filesJoiningAProject() {
    const QString dir = kxtest::freshDir("completion_join");
    // Builds a Sequence with one Grab node for each value; an empty value gives a node with an
    // empty "at", which must not show up in the list.
    const auto grabs = [](const QList<QByteArray>& values) {
      QByteArray body = "<Sequence>";
      for (const QByteArray& value : values) body += "<Grab at=\"" + value + "\"/>";
      return body + "</Sequence>";
    };
    QStringList files;
    QByteArray project = "<?xml version=\"1.0\"?>\n<root TRLIC_format=\"4\" project_name=\"P\">\n";
    for (int f = 1; f <= 6; ++f) {
      const QByteArray own = "{own_" + QByteArray::number(f) + "}";
      // Each file from the second on repeats the key of the one before, so a key has a second
      // holder that can take it over. The first file has none before it and uses an empty value.
      const QByteArray previous = "{own_" + QByteArray::number(f - 1) + "}";  // the previous file's own key
      files << writeFile(dir + QString("/f%1.xml").arg(f),
                         treeDocument(tree("A", grabs({"{shared}", own})) +
                                      tree("B", grabs({"home", f > 1 ? previous : QByteArray()})) + kModels));
      project += "<include path=\"f" + QByteArray::number(f) + ".xml\"/>\n";
    }
    // Sorts before f1.xml but is opened last, so its values have to move to the front and take
    // home over from the first file.
    const QString first = writeFile(dir + "/e0.xml", treeDocument(tree("Z", grabs({"home", "{early}"})) + kModels));
    const QString projectFile = writeFile(dir + "/p.btproj", project + "<include path=\"e0.xml\"/>\n</root>\n");

    QStringList grown;
    {
      // This editor has to be gone before the next one is made, since both fill the same
      // completion list.
      Setup setup;
      for (const QString& file : files) QVERIFY(setup.editor.openFile(file));
      QVERIFY(setup.editor.openFile(first));
      // The third file loses its tree B and swaps {own_3} for {later}. The key {own_3} lives on in
      // tree B of the fourth file and has to move to that place in the list.
      writeFile(files[2], treeDocument(tree("A", grabs({"{shared}", "{later}"})) + kModels));
      setup.editor.handleFileReload(files[2]);
      grown = blackboardKeysModel()->stringList();
    }
    // Tree by tree: Z gives home and {early}, the first file {own_1} and {shared}, the second
    // {own_2}, the third {later}. Then the fourth adds {own_4} from A and {own_3} from B, and the
    // last two add their own keys.
    QCOMPARE(grown, (QStringList{"home", "{early}", "{own_1}", "{shared}", "{own_2}", "{later}", "{own_4}", "{own_3}",
                                 "{own_5}", "{own_6}"}));
    Setup whole;
    QVERIFY(whole.editor.openFile(projectFile));
    // Six files with two trees make 12; the rewritten one has lost a tree and e0.xml brings one.
    QCOMPARE(whole.data.trees().size(), std::size_t(12));
    QCOMPARE(blackboardKeysModel()->stringList(), grown);
  }
};

KX_TEST(TreeOperationsTest)
KX_TEST(TreeRenameTest)
KX_TEST(ModelOperationsTest)
KX_TEST(CompletionListTest)

#include "tst_tree_model_ops.moc"
