/*
 * Exercises the editor mode from opening a file to closing a project: loading, saving, change
 * marks, panel edits, subtree cycle checks and the questions put to the user. A test builds an
 * EditorSetup, writes small tree files into a fresh folder, calls the editor as the window or
 * panel would, and then compares the data controller, the project record, the bytes on disk and
 * what the setup's panel and views noted down. Scripted questions answer dialogs and a log capture
 * collects messages, so both are set up before the call they watch. Several test classes clear the
 * settings before a test because loading depends on the include mode stored there.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTimer>
#include <cerrno>

#include "app/message_boxes.h"
#include "app/settings_table.h"
#include "editor/project_files.h"
#include "editor_fixtures.h"
#include "editor_mode_fixtures.h"
#include "kx_log_capture.h"
#include "kx_named_pipe.h"
#include "kx_scripted_questions.h"
#include "panels/GraphicNodeConfig.h"

using kestrix::NodeInstance;
using kestrix::TreeInstance;
using kxtest::headless;
using kxtest::tree;
using kxtest::treeDocument;
using kxtest::writeFile;

namespace {

// The id is spliced in as it is, with no XML escaping, so an id with a quote, an ampersand or an
// angle bracket would break the document. The ids passed in this code are plain names.
QByteArray subtree(const QByteArray& id) {
  return "<SubTree ID=\"" + id + "\"/>";
}

// A Sequence over SubTree nodes naming the given trees, or a plain leaf when there are none.
QByteArray naming(const QByteArrayList& ids) {
  // naming({}) gives one AlwaysSuccess leaf, while naming({"A", "B"}) gives a Sequence holding
  // SubTree A and SubTree B. Without this branch an empty list would yield a Sequence with no
  // children instead of a leaf.
  if (ids.isEmpty()) return "<AlwaysSuccess/>";
  QByteArray body;
  for (const QByteArray& id : ids) body += subtree(id);
  return "<Sequence>" + body + "</Sequence>";
}

// The value port starts at "1". Tests make the tree modified by setting another value through
// edit(), and editAndUndo sets "1" again to get back to the saved state, so changing this literal
// breaks that test.
QByteArray blackboardTree(const QByteArray& name) {
  return tree(name, "<SetBlackboard output_key=\"{key}\" value=\"1\"/>");
}

// Callers check marks and modified states on the line after this call, without turning the event
// loop, so the edit has to reach the editor before this returns.
void edit(kxtest::EditorSetup& setup, const TreeID& id, const std::string& value) {
  kxtest::editPortValue(setup.data, setup.editor, id, value);
}

// An edit the editor has not saved: the root node of the tree is named "edited".
void editRoot(kxtest::EditorSetup& setup, const TreeID& id) {
  // The node is changed in place in the tree the data controller holds, past the editor. The
  // editor therefore has to be told with onTreeUpdated, and only after the change, or it would
  // compare the tree as it was. A missing tree fails the test here, but QVERIFY2 returns from this
  // helper alone and the caller runs on.
  const TreeInstance::Ptr t = setup.tree(id.file, id.name);
  QVERIFY2(t, qPrintable(id.file + "/" + id.name));
  t->nodes.front()->name = "edited";
  t->hash();
  setup.editor.onTreeUpdated(id);
}

// The trees of the tutorial project's copy in the given folder, from "file|tree" entries.
QList<TreeID> tutorialTrees(const QString& dir, const QStringList& entries) {
  // For "subtrees/refill_tank.xml|RefillTank" the part before the bar is appended to the folder
  // and the part after it becomes the tree name. The order of the entries is kept, which matters
  // to projectSaveWithFailedFile: it takes the first one as the file that cannot be written.
  QList<TreeID> ids;
  for (const QString& entry : entries) ids << TreeID(dir + "/" + entry.section('|', 0, 0), entry.section('|', 1));
  return ids;
}

// Tests save over these files, so they work on copies and leave the data folder untouched. The sub
// folder has to be kept, since main.xml includes the helpers by the relative path sub/helpers.xml.
QString copyRoundTripData(const QString& name) {
  const QString dir = kxtest::freshDir(name);
  for (const char* file : {"main.xml", "messy.xml", "sub/helpers.xml"})
    writeFile(dir + "/" + file, kxtest::readFile(QString(KX_TEST_DATA_DIR) + "/roundtrip/" + QString(file)));
  return dir;
}

// Keys come out in the order of the data controller, which goes by the full path and then the tree
// name, and are not sorted again. That is why saveAs expects moved.xml before helpers.xml: the
// latter lies in sub/, and "moved.xml" sorts before "sub/helpers.xml". Two files of one name in
// different folders look the same here.
QStringList treeKeys(const DataController& data) {
  QStringList keys;
  for (const auto& [id, t] : data.trees()) keys << QFileInfo(id.file).fileName() + "/" + id.name;
  return keys;
}

// The set is ordered by full path, so the bare names need a sort of their own. With main.xml and
// sub/helpers.xml loaded, the set yields main.xml first but the result is helpers.xml, main.xml.
QStringList fileNames(const std::set<QString>& files) {
  QStringList names;
  for (const QString& file : files) names << QFileInfo(file).fileName();
  names.sort();
  return names;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

class EditorFrameTest : public QObject {
  Q_OBJECT
 private slots:
  void frame() {
    kxtest::EditorSetup setup;
    EditorMode& editor = setup.editor;
    // qobject_cast goes by Qt's meta-object data and gives null when the chain of meta-objects
    // does not reach ModeAbstract, even if the C++ base class is right. The static_cast on the
    // other side cannot fail at run time, so the comparison tests the meta-object side.
    QCOMPARE(qobject_cast<ModeAbstract*>(&editor), static_cast<ModeAbstract*>(&editor));
    QCOMPARE(editor.flags, 0xf0);
    QCOMPARE(editor.name(), QString("Editor"));
    QCOMPARE(editor.iconPath(), QString(":/resources/icons_svg/edit-mode.svg"));
    QCOMPARE(editor.sideWidget()->objectName(), QString("editorPanel"));
    QCOMPARE(editor.welcomeWidget()->objectName(), QString("editorWelcome"));
    QVERIFY(editor.rightWidget() == nullptr && editor.footerWidget() == nullptr && !editor.isMonitoringMode());

    const QList<ToolButtonInfo> buttons = editor.toolButtons();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons[0].placement, 1);
    QCOMPARE(buttons[0].darkIconPath, QString(":/resources/icons_svg/magic-wand-green.svg"));
    QCOMPARE(buttons[0].lightIconPath, QString(":/resources/icons_svg/magic-wand.svg"));
    // The button has to carry the very action that reorderAction() returns, not a copy.
    // activateAndDeactivate checks that the mode enables and disables that action, and the button
    // follows just because the pointer is shared.
    QCOMPARE(buttons[0].action, editor.reorderAction());
    QVERIFY(!buttons[0].inLeftBar);
    QCOMPARE(editor.reorderAction()->text(), QString("Reorder"));

    const QList<QAction*> actions = editor.actions();
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions[0], editor.recentFilesMenu()->menuAction());
    QCOMPARE(actions[1]->objectName(), QString("actionSaveCurrentFile"));
    // The expected shortcut is built from the standard key, so it is whatever the platform uses
    // for saving and not a fixed key text.
    QCOMPARE(actions[1]->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(editor.recentFilesMenu()->title(), QString("Recent files ..."));
    // With no recent files the clear entry could be found anywhere in the menu. Asking for the
    // last action pins its place at the end.
    QCOMPARE(editor.recentFilesMenu()->actions().last()->objectName(), QString("actionClearRecentFiles"));
    QCOMPARE(editor.closeButtonToolTip(), QString("Clear Project"));
  }

  // Loading the file before activate() plays the part of trees and models left by another mode.
  // The file declares the custom model Grab next to its tree, so the test can tell custom models,
  // which have to go, from the built-in Sequence, which has to stay.
  void activateAndDeactivate() {
    kxtest::EditorSetup setup;
    const QString file =
        writeFile(kxtest::freshDir("activate") + "/t.xml",
                  treeDocument(tree("T", "<Grab/>") + "<TreeNodesModel><Action ID=\"Grab\"/></TreeNodesModel>"));
    QVERIFY(setup.editor.openFile(file));
    QVERIFY(setup.data.getModel("Grab"));
    kxtest::LogCapture log;
    setup.editor.activate();  // another mode's leftovers go without a question, custom models too
    QVERIFY(setup.data.trees().empty());
    QVERIFY(!setup.data.getModel("Grab"));
    QVERIFY(setup.data.getModel("Sequence"));
    QVERIFY(setup.editor.reorderAction()->isEnabled());
    QVERIFY(log.texts().filter("Remove Custom").isEmpty());

    // activate() emptied the editor, so the file is opened again to give deactivate() something to
    // clear.
    QVERIFY(setup.editor.openFile(file));
    // Opening the file has already noted a state. Emptying the list here makes the comparison
    // below show the states set by deactivate() and nothing earlier: exactly one, 0.
    setup.views.states.clear();
    setup.editor.deactivate();
    QVERIFY(setup.data.trees().empty());
    QVERIFY(setup.record().loadedFiles().empty());
    QCOMPARE(setup.views.states, QList<int>{0});
    QCOMPARE(setup.panel.calls.last(), QString("clear 1"));
    QVERIFY(!setup.editor.reorderAction()->isEnabled());
  }

  // The save action finds its file through the tree the views name as current. The same edit is
  // therefore saved in two tries: the first has no current tree and leaves the file modified, the
  // second names tree T and writes value="2".
  void saveCurrentFileNeedsATree() {
    kxtest::EditorSetup setup;
    const QString file = writeFile(kxtest::freshDir("current") + "/t.xml", treeDocument(blackboardTree("T")));
    QVERIFY(setup.editor.openFile(file));
    edit(setup, {file, "T"}, "2");
    setup.editor.saveCurrentFileAction()->trigger();  // no tree shown: nothing
    QVERIFY(setup.record().isFileModified(file));
    // The views here do not pick a current tree on opening, so the test names it. The action then
    // saves the file part of this id.
    setup.views.current = TreeID(file, "T");
    setup.editor.saveCurrentFileAction()->trigger();
    QVERIFY(!setup.record().isFileModified(file));
    QVERIFY(kxtest::readFile(file).contains("value=\"2\""));
  }

  void nodeConfiguration_data() {
    QTest::addColumn<int>("result");
    QTest::newRow("accepted") << int(QDialog::Accepted);
    QTest::newRow("rejected") << int(QDialog::Rejected);
  }
  // The node is made straight from the Sleep model and the tree id belongs to no loaded file, so
  // the request must work from its arguments alone. Accepting the dialog has to lead to one node
  // update that carries the id 7 passed in, and rejecting it to none.
  void nodeConfiguration() {
    QFETCH(int, result);
    kxtest::EditorSetup setup;
    kxtest::ScriptedQuestionsScope questions;
    bool configDialog = false;
    // The callback's return value becomes the result of the dialog, and nothing is shown. The cast
    // makes sure it was the configuration dialog that was asked for, since another dialog could
    // return the same result.
    questions->onDialog = [&](QDialog& dialog) {
      configDialog = qobject_cast<GraphicNodeConfig*>(&dialog) != nullptr;
      return result;
    };
    auto node = std::make_shared<NodeInstance>(*setup.data.getModel("Sleep"));
    setup.editor.onNodeConfigRequested(TreeID("/f.xml", "T"), 7, node, BtGraphics::ClickedArea::Description, 0);
    QVERIFY(configDialog);
    QCOMPARE(setup.views.updatedNodes.size(), result == QDialog::Accepted ? 1 : 0);
    if (result == QDialog::Accepted) QCOMPARE(setup.views.updatedNodes[0].second, NodeId(7));
  }
};

// ---------------------------------------------------------------------------------------------

class EditorOpenTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test calls this before each test function and each data row. Without it an include mode or
  // a last project stored by one row would decide what the next one loads.
  void init() { QSettings().clear(); }

  // The project suffix is matched with its case: p.btproj is read as a project, p.BTPROJ as a
  // plain tree file.
  void bySuffix_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asProject");
    QTest::newRow("project") << "p.btproj" << true;
    QTest::newRow("capital suffix") << "p.BTPROJ" << false;
  }
  void bySuffix() {
    QFETCH(QString, name);
    QFETCH(bool, asProject);
    const QString dir = kxtest::freshDir("suffix");
    writeFile(dir + "/t.xml", treeDocument(tree("T", "<AlwaysSuccess/>")));
    const QByteArray project = "<root TRLIC_format=\"4\" project_name=\"P\"><include path=\"t.xml\"/></root>";
    // The content follows the way the file should be read. A wrong choice thus shows up as a
    // failed load or as wrong trees: t.xml/T comes in through the project's include, p.BTPROJ/Q
    // straight from the file itself.
    const QString path = writeFile(dir + "/" + name, asProject ? project : treeDocument(tree("Q", "<AlwaysSuccess/>")));
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.openFile(path));
    QCOMPARE(setup.panel.projectPathValue, asProject ? path : QString());
    QCOMPARE(treeKeys(setup.data), asProject ? QStringList{"t.xml/T"} : QStringList{name + "/Q"});
  }

  void templates() {
    kxtest::EditorSetup setup;
    const QString dir = kxtest::freshDir("templates");
    // The number in the name is the first one not taken, so two requests in a row give
    // untitled_1.xml and untitled_2.xml, both holding a tree called Untitled.
    setup.editor.onEmptyFileRequested();
    setup.editor.onEmptyFileRequested();
    QCOMPARE(setup.record().newFiles(),
             (std::set<QString>{":/resources/untitled_1.xml", ":/resources/untitled_2.xml"}));
    QCOMPARE(treeKeys(setup.data), (QStringList{"untitled_1.xml/Untitled", "untitled_2.xml/Untitled"}));
    // A template has not been written to disk by the user yet, so it counts as modified from the
    // start, before any edit.
    QVERIFY(setup.record().isFileModified(":/resources/untitled_1.xml"));

    // A loaded file of that name in any folder takes the number.
    kxtest::EditorSetup other;
    QVERIFY(other.editor.openFile(writeFile(dir + "/untitled_1.xml", treeDocument(tree("T", "<AlwaysSuccess/>")))));
    other.editor.onEmptyFileRequested();
    QCOMPARE(other.record().newFiles(), std::set<QString>{":/resources/untitled_2.xml"});

    // The V3 template has a name series of its own, so its numbering starts at 1 again.
    kxtest::EditorSetup v3;
    v3.data.setFormat(BT::BTFormat::V3);
    v3.editor.onEmptyFileRequested();
    QCOMPARE(v3.record().newFiles(), std::set<QString>{":/resources/untitled_v3_1.xml"});
    v3.data.setFormat(BT::BTFormat::V4);
  }

  // A file whose second tree cannot be read is not taken at all, and a reload keeps what was there.
  void failedTreeRead() {
    // Tree A is fine and tree B uses the node Mystery, for which there is no model. The failure
    // thus comes after one tree was read, which is what shows that A is not kept on its own.
    const QString path = kxtest::freshDir("failed") + "/t.xml";
    const QByteArray bad = treeDocument(tree("A", "<AlwaysSuccess/>") + tree("B", "<Mystery/>"));
    writeFile(path, bad);
    kxtest::EditorSetup setup;
    kxtest::LogCapture log;
    QVERIFY(!setup.editor.openFile(path));
    QVERIFY(setup.data.trees().empty());
    QVERIFY(setup.record().loadedFiles().empty());
    QVERIFY(log.texts().contains("Failed to open file: \"" + path + "\" \"Couldn't parse the trees\""));

    // The second half loads a good version with A and C first and then puts the bad text back. The
    // failed reload must leave both trees, and the file must not turn modified, since what is in
    // memory is still what was last read well.
    writeFile(path, treeDocument(tree("A", "<AlwaysSuccess/>") + tree("C", "<AlwaysSuccess/>")));
    QVERIFY(setup.editor.openFile(path));
    writeFile(path, bad);
    QVERIFY(!setup.editor.openFile(path));
    QCOMPARE(treeKeys(setup.data), (QStringList{"t.xml/A", "t.xml/C"}));
    QVERIFY(!setup.record().isFileModified(path));
  }

  // Only regular files are read, up to a size: a device or a named pipe would read without end or
  // block the program, and each is refused with the reason before anything is opened.
  void filesThatAreNoRegularFiles_data() {
    QTest::addColumn<QString>("opened");  // what openFile is given, in a folder that holds:
    QTest::addColumn<bool>("success");    // a named pipe pipe.xml, a folder folder.xml, a link
    QTest::addColumn<QString>("line");    // link.xml to the pipe, a sparse file big.xml over the
    QTest::addColumn<QStringList>("loaded");  // limit and the tree files named below
    // headless() gives the log line that a message box turns into when there is no display, so the
    // rows state the title and text the user would see.
    const QString notRegular = headless("Error opening the file", "not a regular file");
    QTest::newRow("named pipe") << "pipe.xml" << false << notRegular << QStringList{};
    QTest::newRow("folder") << "folder.xml" << false << notRegular << QStringList{};
    QTest::newRow("link to a named pipe") << "link.xml" << false << notRegular << QStringList{};
    QTest::newRow("named pipe as a project") << "pipe.btproj" << false << notRegular << QStringList{};
    // The limit is 256 * 1024 * 1024 = 268435456 bytes and the file is made one byte longer, hence
    // 268435457 in the message. A file of exactly the limit is not covered by this row.
    QTest::newRow("too large") << "big.xml" << false
                               << headless("Error opening the file",
                                           "file too large: 268435457 bytes, the limit is 256 MiB")
                               << QStringList{};
    // The project lists t.xml first and the link to the pipe second. The load fails on the second
    // member, and the first stays loaded as a loose file.
    QTest::newRow("project member") << "members.btproj" << false << notRegular << QStringList{"t.xml"};
    // A bad include is treated more mildly than a bad project member: it is reported, but the
    // including file and its other include are loaded and openFile still succeeds.
    QTest::newRow("include") << "includer.xml" << true << notRegular << QStringList{"includer.xml", "t.xml"};
    // What counts is the target of a link, not the link: one that leads to a regular file is read,
    // and the file is known by the link's name, tree-link.xml. The empty line means no message is
    // checked for.
    QTest::newRow("link to a tree file") << "tree-link.xml" << true << QString() << QStringList{"tree-link.xml"};
  }
  void filesThatAreNoRegularFiles() {
    QFETCH(QString, opened);
    QFETCH(bool, success);
    QFETCH(QString, line);
    QFETCH(QStringList, loaded);
    const QString dir = kxtest::freshDir("irregular");
    const kxtest::NamedPipe pipe(dir + "/pipe.xml");
    const kxtest::NamedPipe projectPipe(dir + "/pipe.btproj");
    // If a pipe could not be made, opening it would fail for being absent and not for being
    // irregular, so the test stops here first.
    QVERIFY(pipe.created() && projectPipe.created());
    QVERIFY(QDir().mkpath(dir + "/folder.xml"));
    // QFile::link takes the existing file first and the new link second. The other way round it
    // would try to make a link at the pipe's place.
    QVERIFY(QFile::link(dir + "/pipe.xml", dir + "/link.xml"));
    QFile big(dir + "/big.xml");
    // resize() sets the length without writing the content, so the test does not have to write 256
    // MiB.
    QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(kMaxDocumentFileSize + 1));
    big.close();
    const QByteArray oneTree = treeDocument(tree("T", "<AlwaysSuccess/>"));
    writeFile(dir + "/t.xml", oneTree);
    QVERIFY(QFile::link(dir + "/t.xml", dir + "/tree-link.xml"));
    writeFile(dir + "/members.btproj",
              "<root TRLIC_format=\"4\"><include path=\"t.xml\"/><include path=\"link.xml\"/></root>");
    writeFile(dir + "/includer.xml", treeDocument("<include path=\"t.xml\"/><include path=\"pipe.xml\"/>" +
                                                  tree("I", "<AlwaysSuccess/>")));
    // The include row needs its includes followed whatever the default mode is. init() has emptied
    // the settings, so the mode is set here, before the editor is used.
    QSettings().setValue(kestrix::settings::kAutoloadIncludes, "always");

    kxtest::EditorSetup setup;
    kxtest::LogCapture log;
    QCOMPARE(setup.editor.openFile(dir + "/" + opened), success);
    if (!line.isEmpty()) QVERIFY2(log.texts().contains(line), qPrintable(log.texts().join("\n")));
    QCOMPARE(fileNames(setup.record().loadedFiles()), loaded);
  }

  // loadFile with a tree name takes that one tree and leaves its siblings out: after asking for B,
  // tree A is not in the data. Asking for a name the file lacks and asking for a missing file both
  // return an error, with different texts, and the tree loaded before stays.
  void singleTree() {
    const QString path = writeFile(kxtest::freshDir("single") + "/t.xml",
                                   treeDocument(tree("A", "<AlwaysSuccess/>") + tree("B", "<AlwaysFailure/>")));
    kxtest::EditorSetup setup;
    const auto one = setup.editor.loadFile(path, "B");
    QVERIFY(one && one->empty());
    QCOMPARE(treeKeys(setup.data), QStringList{"t.xml/B"});
    const auto none = setup.editor.loadFile(path, "Z");
    QVERIFY(!none);
    QCOMPARE(QString::fromStdString(none.error()), QString("couldn't find the tree"));
    QCOMPARE(QString::fromStdString(setup.editor.loadFile(path + ".missing", "***").error()),
             QString("Couldn't open the xml file"));
  }

  // The file on disk changes from A, B to A, C behind the editor's back. The reload has to drop B,
  // which an approach that just adds the trees read would leave behind, and the panel has to be
  // told to take the file's old entry out.
  void reloadReplacesTrees() {
    const QString path = writeFile(kxtest::freshDir("reload") + "/t.xml",
                                   treeDocument(tree("A", "<AlwaysSuccess/>") + tree("B", "<AlwaysSuccess/>")));
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.openFile(path));
    writeFile(path, treeDocument(tree("A", "<AlwaysSuccess/>") + tree("C", "<AlwaysSuccess/>")));
    setup.editor.handleFileReload(path);
    QCOMPARE(treeKeys(setup.data), (QStringList{"t.xml/A", "t.xml/C"}));
    QVERIFY(setup.panel.calls.contains("removed t.xml 0"));
  }

  void mainTree_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("rootAttributes");
    QTest::addColumn<QString>("shown");  // empty: nothing shown
    // A file with a single tree needs no attribute and no references to settle what to show.
    QTest::newRow("only tree") << tree("A", naming({})) << QByteArray() << "A";
    // The attribute wins over the references. A names B and nothing names A, so the references
    // alone would pick A, yet B is shown.
    QTest::newRow("attribute") << tree("A", naming({"B"})) + tree("B", naming({}))
                               << QByteArray(" main_tree_to_execute=\"B\"") << "B";
    // Without an attribute the tree that no other tree names is taken. B stands first in the file
    // but is named by A, so A is the only candidate left and is shown.
    QTest::newRow("analysis") << tree("B", naming({})) + tree("A", naming({"B"})) << QByteArray() << "A";
    // A names itself and B, so both trees are named by something and no candidate remains. Nothing
    // is shown.
    QTest::newRow("self reference") << tree("A", naming({"A", "B"})) + tree("B", naming({})) << QByteArray() << "";
    // Neither tree names the other, which leaves two candidates. The choice is not clear, so
    // nothing is shown.
    QTest::newRow("unrelated") << tree("A", naming({})) + tree("B", naming({})) << QByteArray() << "";
  }
  void mainTree() {
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, rootAttributes);
    QFETCH(QString, shown);
    const QString path = writeFile(kxtest::freshDir("main") + "/t.xml", treeDocument(body, rootAttributes));
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.openFile(path));
    QCOMPARE(setup.views.shown.size(), shown.isEmpty() ? 0 : 1);
    if (!shown.isEmpty()) QCOMPARE(setup.views.shown[0], TreeID(path, shown));
    QCOMPARE(setup.views.states.last(), 1);
    // The panel's main tree is set from the attribute alone. One worked out from the references is
    // shown but not stored: in the "analysis" row A is shown while the panel holds an empty name.
    // Storing it would put an attribute into the file on the next save.
    QCOMPARE(setup.panel.mainTree(path), rootAttributes.isEmpty() ? QString() : shown);
    QVERIFY(!setup.record().isFileModified(path));  // the main tree read from the file is no edit
    QCOMPARE(setup.panel.fileMarks[path], false);
  }

  // With no display there is no one to ask, so "ask" loads the same files as "always". d.xml does
  // not appear in a row, as an include with a capital suffix is not followed.
  void autoload_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("loaded");
    QTest::newRow("never") << "never" << QStringList{"a.xml"};
    QTest::newRow("always") << "always" << QStringList{"a.xml", "b.xml", "c.xml"};
    QTest::newRow("ask, headless") << "ask" << QStringList{"a.xml", "b.xml", "c.xml"};
  }
  void autoload() {
    QFETCH(QString, mode);
    QFETCH(QStringList, loaded);
    // Two things are tested at once by these files. Includes of includes are followed (c.xml comes
    // in by way of sub/b.xml), and b.xml naming a.xml again must not start an endless round. The
    // folder, the missing file and d.XML are passed over without failing the load.
    const QString dir = kxtest::freshDir("autoload");
    // a includes b (and a folder, a missing file and a capital suffix), b includes c and a.
    const QString a = writeFile(dir + "/a.xml", treeDocument("<include path=\"sub/b.xml\"/><include path=\"sub\"/>"
                                                             "<include path=\"none.xml\"/><include path=\"d.XML\"/>" +
                                                             tree("A", "<AlwaysSuccess/>")));
    writeFile(dir + "/d.XML", treeDocument(tree("D", "<AlwaysSuccess/>")));
    writeFile(dir + "/sub/b.xml",
              treeDocument("<include path=\"../c.xml\"/><include path=\"../a.xml\"/>" + tree("B", "<AlwaysSuccess/>")));
    writeFile(dir + "/c.xml", treeDocument(tree("C", "<AlwaysSuccess/>")));
    QSettings().setValue(kestrix::settings::kAutoloadIncludes, mode);
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.openFile(a));
    QCOMPARE(fileNames(setup.record().loadedFiles()), loaded);
  }

  // A project load has to set the record, the panel, the stored last project and the close
  // button's tool tip together, so all of them are checked after the first load. The second load
  // takes the same project without the include of extra.xml, and the last step closes it.
  void project() {
    const QString dir = kxtest::freshDir("project");
    writeFile(dir + "/m/one.xml", treeDocument("<include path=\"../extra.xml\"/>" + tree("One", "<Grab/>") +
                                               "<TreeNodesModel><Action ID=\"Grab\"/></TreeNodesModel>"));
    writeFile(dir + "/two.xml", treeDocument(tree("Two", "<AlwaysSuccess/>")));
    writeFile(dir + "/extra.xml", treeDocument(tree("Extra", "<AlwaysSuccess/>")));
    const QString project = writeFile(dir + "/p.btproj",
                                      "<root TRLIC_format=\"4\" project_name=\"Demo\">"
                                      "<include path=\"m/one.xml\"/><include path=\"./two.xml\"/>"
                                      "</root>");
    kxtest::EditorSetup setup;
    // Loading one.xml pulls in ../extra.xml, a file the project does not list. It is loaded all
    // the same, and this is what makes the project count as modified below.
    QVERIFY(setup.editor.loadProject(project, false));
    QCOMPARE(setup.record().name, QString("Demo"));
    QCOMPARE(setup.record().path, project);
    QCOMPARE(setup.panel.projectName, QString("Demo"));
    QCOMPARE(setup.panel.projectPathValue, project);
    QCOMPARE(setup.editor.closeButtonToolTip(), QString("Close Project"));
    QCOMPARE(QSettings().value(kestrix::settings::kPrevLoadedProject).toString(), project);
    QCOMPARE(setup.views.states.last(), 1);
    QCOMPARE(fileNames(setup.record().loadedFiles()), (QStringList{"extra.xml", "one.xml", "two.xml"}));
    // The included file that is no member came in after the project's hash was taken.
    QVERIFY(setup.record().isModified());
    QCOMPARE(setup.panel.projectMark, std::optional<bool>(true));

    // Without the extra file nothing is modified right after the load.
    writeFile(dir + "/m/one.xml",
              treeDocument(tree("One", "<Grab/>") + "<TreeNodesModel><Action ID=\"Grab\"/></TreeNodesModel>"));
    // The project is loaded again over itself. With extra.xml no longer included, the files loaded
    // are the ones the project lists, so the hash taken during the load still matches and the mark
    // goes back to false.
    QVERIFY(setup.editor.loadProject(project, true));
    QVERIFY(!setup.record().isModified());
    QCOMPARE(setup.panel.projectMark, std::optional<bool>(false));
    QCOMPARE(setup.panel.calls.filter("clear").last(), QString("clear 0"));

    // Closing puts the outward signs back: the tool tip speaks of clearing, the views get state 0,
    // and the record has no path.
    setup.editor.closeProjectRequested();
    QCOMPARE(setup.editor.closeButtonToolTip(), QString("Clear Project"));
    QCOMPARE(setup.views.states.last(), 0);
    QVERIFY(setup.record().path.isEmpty());
  }

  // The rows fail at later and later points: no file, text that is no XML, a wrong root, a missing
  // format, a broken include, a member that cannot be read. The first four load nothing, the last
  // two have already read t.xml.
  void projectFailures_data() {
    QTest::addColumn<QByteArray>("content");  // empty: no file at all
    QTest::addColumn<QString>("line");
    QTest::newRow("no file") << QByteArray() << "";
    QTest::newRow("not XML") << QByteArray("<root") << "\"Error parsing file\" : \"Not a valid XML file:";
    QTest::newRow("no root") << QByteArray("<project/>")
                             << headless("Missing tag <root>",
                                         "The file does not contain the header <root>.\nIs this a Behavior Tree "
                                         "project file?");
    QTest::newRow("no format") << QByteArray("<root project_name=\"P\"/>")
                               << headless("Missing format in tag <root>",
                                           "You should add the attribute [TRLIC_format=\"{version}\"] to the tag "
                                           "<root>.");
    // The include with no path stands between two good ones. Reading stops there, so t.xml is
    // loaded and u.xml, though it exists, is not.
    QTest::newRow("include without path")
        << QByteArray("<root TRLIC_format=\"4\"><include path=\"t.xml\"/><include/><include path=\"u.xml\"/></root>")
        << headless("Error parsing file", "Missing attribute [path] in <include>");
    QTest::newRow("member fails") << QByteArray(
                                         "<root TRLIC_format=\"4\"><include path=\"t.xml\"/>"
                                         "<include path=\"missing.xml\"/></root>")
                                  << "\"Error opening the file\"";
  }
  void projectFailures() {
    QFETCH(QByteArray, content);
    QFETCH(QString, line);
    const QString dir = kxtest::freshDir("failures");
    writeFile(dir + "/t.xml", treeDocument(tree("T", "<AlwaysSuccess/>")));
    writeFile(dir + "/u.xml", treeDocument(tree("U", "<AlwaysSuccess/>")));
    const QString project = dir + "/p.btproj";
    if (!content.isEmpty()) writeFile(project, content);
    // A value from before is stored so that the last check means something: a failed load must
    // leave the earlier project as the one to reopen. With empty settings an untouched value and a
    // wrongly cleared one would look the same.
    QSettings().setValue(kestrix::settings::kPrevLoadedProject, "/earlier.btproj");
    kxtest::EditorSetup setup;
    kxtest::LogCapture log;
    QVERIFY(!setup.editor.loadProject(project, false));
    // Some rows give just the start of a message, as the rest depends on the XML parser. So the
    // line is looked for inside the log texts and need not match one in full.
    if (!line.isEmpty()) QVERIFY2(!log.texts().filter(line).isEmpty(), qPrintable(log.texts().join("\n")));
    // Members read before the failure stay as loose files; no project is loaded.
    const bool partly = content.contains("t.xml");
    QCOMPARE(fileNames(setup.record().loadedFiles()), partly ? QStringList{"t.xml"} : QStringList{});
    QCOMPARE(setup.record().name, QString("Project"));
    QVERIFY(setup.record().path.isEmpty());
    QCOMPARE(QSettings().value(kestrix::settings::kPrevLoadedProject).toString(), QString("/earlier.btproj"));
    QCOMPARE(setup.editor.closeButtonToolTip(), QString("Clear Project"));
  }

  // The format check comes before anything of the open project is dropped.
  void projectOfOtherFormat() {
    // A loose file of the current format is open and the project asks for format 3. Nobody answers
    // the request to change the format in this test, so the load ends with false after one
    // request. The loose tree still being there and the panel having no "clear" call show that
    // nothing was dropped first.
    const QString dir = kxtest::freshDir("format");
    const QString loose = writeFile(dir + "/t.xml", treeDocument(tree("T", "<AlwaysSuccess/>")));
    const QString project = writeFile(dir + "/p.btproj", "<root TRLIC_format=\"3\"><include path=\"t.xml\"/></root>");
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.openFile(loose));
    int requests = 0;
    QObject::connect(&setup.data, &DataController::formatChangeRequested, &setup.editor, [&] { ++requests; });
    QVERIFY(!setup.editor.loadProject(project, false));
    QCOMPARE(requests, 1);
    QCOMPARE(treeKeys(setup.data), QStringList{"t.xml/T"});
    QVERIFY(setup.panel.calls.filter("clear").isEmpty());
  }

  void modelsOnlyImport() {
    const QString path = writeFile(kxtest::freshDir("import") + "/m.xml",
                                   treeDocument("<TreeNodesModel><Action ID=\"Grab\"/></TreeNodesModel>"));
    kxtest::EditorSetup setup;
    // The path is what the views return when asked for a file to open. An empty one, set further
    // down, stands for a cancelled file dialog, and askLoadFile then returns false.
    setup.views.openAnswer = path;
    const QString filter = "Single XML (*.xml)";
    QVERIFY(setup.editor.askLoadFile(&filter, true));
    QVERIFY(setup.data.getModel("Grab"));
    QVERIFY(setup.data.trees().empty());
    // The text before the last " | " is the full list of filters offered, the text after it the
    // one preselected. The caller's filter changes the preselection and leaves the list as it is.
    QCOMPARE(setup.views.askedFilters,
             QStringList{"Project or Single XML (*.xml *.btproj);;Project (*.btproj);;Single XML (*.xml) | "
                         "Single XML (*.xml)"});
    setup.views.openAnswer.clear();
    QVERIFY(!setup.editor.askLoadFile(nullptr, false));
  }
};

// ---------------------------------------------------------------------------------------------

class EditorSaveTest : public QObject {
  Q_OBJECT
 private slots:
  // The save tests load their files through the same include and project settings, so they too
  // have to start from empty ones.
  void init() { QSettings().clear(); }

  // Loading a file that is already in the editor's own form and saving it must give the same
  // bytes. helpers.xml arrives as an include of main.xml, as the stored mode is empty and no one
  // can be asked.
  void roundTrip() {
    const QString dir = copyRoundTripData("roundtrip");
    kxtest::EditorSetup setup;
    const QString main = dir + "/main.xml";
    const QString helpers = dir + "/sub/helpers.xml";
    QVERIFY(setup.editor.openFile(main));
    QCOMPARE(fileNames(setup.record().loadedFiles()), (QStringList{"helpers.xml", "main.xml"}));
    const QByteArray before = kxtest::readFile(main);
    // Without the removal the comparison below would also pass if the action wrote nothing at all,
    // since the old file would still have the right bytes.
    QFile::remove(main);
    setup.views.current = TreeID(main, "MainTree");
    setup.editor.saveCurrentFileAction()->trigger();
    QCOMPARE(kxtest::readFile(main), before);
    const QByteArray helpersBefore = kxtest::readFile(helpers);
    QVERIFY(setup.editor.saveFile(helpers, helpers, false));
    QCOMPARE(kxtest::readFile(helpers), helpersBefore);
  }

  // A tree file and a project written, read back and written again give the same bytes, in
  // both format versions.
  void formats_data() {
    QTest::addColumn<int>("format");
    QTest::newRow("V3") << 3;
    QTest::newRow("V4") << 4;
  }
  void formats() {
    QFETCH(int, format);
    const QString dir = kxtest::freshDir("formats");
    const QByteArray models =
        "<TreeNodesModel><Action ID=\"Grab\"><input_port name=\"what\"/></Action></TreeNodesModel>";
    const QByteArray body = tree("A", "<Sequence><Grab what=\"{item}\"/><SubTree ID=\"B\"/></Sequence>") +
                            tree("B", "<Grab what=\"cup\"/>") + models;
    const QString file =
        writeFile(dir + "/t.xml", "<root TRLIC_format=\"" + QByteArray::number(format) + "\">" + body + "</root>");
    QByteArray treeText, projectText;
    {
      // The first editor lives in a block of its own and is gone before the second one starts.
      // What the second one knows can therefore only come from the files.
      kxtest::EditorSetup setup;
      setup.data.setFormat(BT::BTFormat(format));
      QVERIFY(setup.editor.openFile(file));
      QVERIFY(setup.editor.saveFile(file, file, false));
      treeText = kxtest::readFile(file);
      // The name is given without a suffix and passed in as a variable: writeProjectFile completes
      // it to p.btproj in place, which is why the next line can read the file through the same
      // variable and the second editor can open p.btproj.
      QString project = dir + "/p";
      QVERIFY(setup.editor.writeProjectFile("Both", project, setup.record().loadedFiles()));
      projectText = kxtest::readFile(project);
    }
    QVERIFY(treeText.contains("TRLIC_format=\"" + QByteArray::number(format) + "\""));
    QVERIFY(projectText.contains("<include path=\"t.xml\"/>"));
    kxtest::EditorSetup again;
    again.data.setFormat(BT::BTFormat(format));
    QVERIFY(again.editor.loadProject(dir + "/p.btproj", false));
    QCOMPARE(again.record().name, QString("Both"));
    QCOMPARE(treeKeys(again.data), (QStringList{"t.xml/A", "t.xml/B"}));
    // A project that has just been read must equal what its hash was taken from. A difference
    // between what is written and what is read back would show here as a modified project.
    QVERIFY(!again.record().isModified());
    // The second round of writing is the real test of the round trip: these files were made from
    // data read back from the first round, and their bytes must not have moved.
    QVERIFY(again.editor.saveFile(file, file, false));
    QCOMPARE(kxtest::readFile(file), treeText);
    QString project = dir + "/p.btproj";
    QVERIFY(again.editor.writeProjectFile("Both", project, again.record().loadedFiles()));
    QCOMPARE(kxtest::readFile(project), projectText);
    again.data.setFormat(BT::BTFormat::V4);
  }

  // main.xml also serves as the expected result here: messy.xml holds the same content laid out
  // differently, so saving it must give exactly main.xml. When one of the two data files changes,
  // the other has to follow.
  void nonCanonical() {
    const QString dir = copyRoundTripData("noncanonical");
    kxtest::EditorSetup setup;
    const QString messy = dir + "/messy.xml";
    QVERIFY(setup.editor.openFile(messy));
    setup.editor.onFileSaveRequested(messy, false);
    QCOMPARE(kxtest::readFile(messy), kxtest::readFile(dir + "/main.xml"));
  }

  void saveAs() {
    const QString dir = copyRoundTripData("saveas");
    kxtest::EditorSetup setup;
    const QString main = dir + "/main.xml";
    const QString moved = dir + "/moved.xml";
    QVERIFY(setup.editor.openFile(main));
    edit(setup, {main, "MainTree"}, "bedroom");
    QVERIFY(setup.record().isFileModified(main));
    kxtest::ScriptedQuestionsScope questions;
    // The answers are used up by the file dialogs in turn. An empty list, as set near the end,
    // makes the dialog count as cancelled.
    questions->fileAnswers = {moved};
    setup.editor.onFileSaveRequested(main, true);
    QCOMPARE(questions->foldersSeen, QStringList{main});  // proposed: the file itself
    QVERIFY(kxtest::readFile(moved).contains("value=\"bedroom\""));
    QVERIFY(!kxtest::readFile(main).contains("bedroom"));  // the old file is left as it was
    // Saving under a new name moves the trees to the new file and does not copy them: main.xml is
    // no longer among the keys, though it is still on disk. helpers.xml is a file of its own and
    // stays where it was.
    QCOMPARE(treeKeys(setup.data), (QStringList{"moved.xml/Approach", "moved.xml/MainTree", "helpers.xml/Helper"}));
    QCOMPARE(fileNames(setup.record().loadedFiles()), (QStringList{"helpers.xml", "moved.xml"}));
    QVERIFY(!setup.record().isFileModified(moved));
    // The saved hash has to move with the tree. A tree with no saved hash counts as modified, so a
    // hash left under main.xml would make MainTree look edited right after the save.
    QVERIFY(!setup.record().isTreeModified({moved, "MainTree"}));
    QVERIFY(setup.panel.calls.contains("saved main.xml moved.xml"));
    QCOMPARE(setup.panel.mainTree(moved), QString("MainTree"));
    // The includes move along with the file. moved.xml lies in the same folder as main.xml, so the
    // relative path reads the same as before, and the old path keeps none.
    QCOMPARE(setup.record().includes(moved), QStringList{"sub/helpers.xml"});
    QVERIFY(setup.record().includes(main).isEmpty());

    // A cancelled dialog saves nothing.
    questions->fileAnswers = {};
    // A new edit is needed here, because after the save the file is unmodified and a cancelled
    // save could not be told from a completed one.
    edit(setup, {moved, "MainTree"}, "attic");
    setup.editor.onFileSaveRequested(moved, true);
    QVERIFY(setup.record().isFileModified(moved));
  }

  // Saving onto another loaded file replaces that file's trees by the saved ones.
  void saveOverLoadedFile() {
    // Both files have a tree T, with AlwaysSuccess in a.xml and AlwaysFailure in b.xml, and each
    // has one tree the other lacks. After saving a.xml onto b.xml, tree B has to be gone and T has
    // to be the one from a.xml.
    const QString dir = kxtest::freshDir("overloaded");
    const QString a =
        writeFile(dir + "/a.xml", treeDocument(tree("T", "<AlwaysSuccess/>") + tree("A", "<AlwaysSuccess/>")));
    const QString b =
        writeFile(dir + "/b.xml", treeDocument(tree("T", "<AlwaysFailure/>") + tree("B", "<AlwaysSuccess/>")));
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.openFile(a));
    QVERIFY(setup.editor.openFile(b));
    // The expected text is built before the save, since afterwards the trees no longer belong to
    // a.xml. Comparing the file with it proves that T is a.xml's version, which the tree names
    // alone cannot show.
    const QByteArray text = *setup.editor.buildTreeXml(a);
    QVERIFY(setup.editor.saveFile(a, b, false));
    QCOMPARE(treeKeys(setup.data), (QStringList{"b.xml/A", "b.xml/T"}));
    QCOMPARE(kxtest::readFile(b), text);
  }

  // Opening takes T.XML, but saving writes to T.xml. The trees have to move to the new path as
  // with a save under another name, or the editor would go on tracking a file it no longer writes.
  void capitalSuffix() {
    const QString dir = kxtest::freshDir("capital");
    const QString upper = writeFile(dir + "/T.XML", treeDocument(tree("T", "<AlwaysSuccess/>")));
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.openFile(upper));
    setup.editor.onFileSaveRequested(upper, false);
    QVERIFY(QFileInfo::exists(dir + "/T.xml"));
    QCOMPARE(treeKeys(setup.data), QStringList{"T.xml/T"});
  }

  // The three kinds fail at different points: the target's folder does not exist, the folder
  // allows no new file, and the file can be opened but writing to it breaks off. After each of
  // them the editor must be as it was before the save.
  void failures_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing folder") << "missing folder";
    QTest::newRow("read-only folder") << "read-only folder";
    QTest::newRow("write fails") << "write fails";
  }
  void failures() {
    QFETCH(QString, kind);
    const QString dir = kxtest::freshDir("failures");
    const QString source = writeFile(dir + "/src/t.xml", treeDocument(blackboardTree("T")));
    QString target = dir + "/target/t.xml";
    if (kind == "missing folder") target = dir + "/none/t.xml";
    if (kind != "missing folder") writeFile(target, "old bytes");
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.openFile(source));
    edit(setup, {source, "T"}, "2");
    QCOMPARE(setup.panel.fileMarks[source], true);

    kxtest::LogCapture log;
    bool saved = true;
    if (kind == "read-only folder") {
      QFile::setPermissions(dir + "/target", QFile::ReadOwner | QFile::ExeOwner);
      // Some users, root for one, can write despite the folder's permissions. The save would then
      // succeed and the test would fail for no fault of the editor, so a probe file finds out
      // first and the row is skipped.
      const bool writable = QFile(dir + "/target/probe").open(QIODevice::WriteOnly);
      if (writable) {
        QFile::remove(dir + "/target/probe");
        QFile::setPermissions(dir + "/target", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QSKIP("permissions do not hold for this user");
      }
      saved = setup.editor.saveFile(source, target, false);
      // The permissions are given back before the checks, because a failing check leaves the
      // function at once and the folder would stay locked.
      QFile::setPermissions(dir + "/target", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else if (kind == "write fails") {
      // The limit holds until the end of this branch, so the writing is cut short while the log
      // and file checks below run without it.
      kxtest::FileSizeLimit limit(8);
      saved = setup.editor.saveFile(source, target, false);
    } else {
      saved = setup.editor.saveFile(source, target, false);
    }
    QVERIFY(!saved);
    const QStringList lines = log.texts().filter("Error in save to file");
    QCOMPARE(lines.size(), 1);
    // The kinds that cannot open the target have a fixed text. When writing breaks off the cause
    // is a different one, so for that row the single line with the right title is enough.
    if (kind != "write fails")
      QCOMPARE(lines[0], headless("Error in save to file", "Error happend during save the tree into " + target +
                                                               "\nSpecified file can not be opened"));
    // The old content has to survive even when writing stopped half way, so the target must not be
    // emptied or overwritten in place before the new text is complete.
    if (kind != "missing folder") QCOMPARE(kxtest::readFile(target), QByteArray("old bytes"));
    // A save under a new name moves the trees to the target on success. After a failure they must
    // still stand under the source, modified and marked, or the edit would seem to be saved.
    QCOMPARE(treeKeys(setup.data), QStringList{"t.xml/T"});
    QCOMPARE(setup.data.trees().begin()->first.file, source);
    QVERIFY(setup.record().isFileModified(source));
    QCOMPARE(setup.panel.fileMarks[source], true);
    QVERIFY(setup.panel.calls.filter("saved").isEmpty());

    // The same with copyOnly.
    const QString copy = kind == "missing folder" ? target : dir + "/target/copy.xml";
    {
      // Each row now writes a copy under the small limit, so the read-only row no longer tests the
      // folder, which is writable again. The copy did not exist before, and no cut-off remainder
      // of it may be left behind.
      kxtest::FileSizeLimit limit(8);
      saved = setup.editor.saveFile(source, copy, true);
    }
    QVERIFY(!saved);
    QVERIFY(!QFileInfo::exists(copy));
  }

  // Two edited files are open with no project. The dialog names the project and picks the files to
  // save with it, so a.xml is written and b.xml keeps its edit.
  void projectSave() {
    const QString dir = kxtest::freshDir("projectsave");
    const QString a = writeFile(dir + "/a.xml", treeDocument(blackboardTree("A")));
    const QString b = writeFile(dir + "/b.xml", treeDocument(blackboardTree("B")));
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.openFile(a));
    QVERIFY(setup.editor.openFile(b));
    edit(setup, {a, "A"}, "2");
    edit(setup, {b, "B"}, "3");
    kxtest::ScriptedQuestionsScope questions;
    // Notes for each file in the dialog whether its row has a widget in the first column, which
    // holds the tick box. Both files are edited, so both are expected to offer one.
    std::map<QString, bool> listed;
    questions->onDialog = [&](QDialog& dialog) {
      auto* edit = dialog.findChild<QLineEdit*>("lineEditPath");
      // The path is typed without a suffix, and the project is then expected at project.btproj.
      edit->setText(dir + "/project");
      // Only a is saved with the project.
      auto* table = dialog.findChild<QTableWidget*>("tableFiles");
      for (int row = 0; row < table->rowCount(); ++row) {
        listed[table->item(row, 1)->text()] = table->cellWidget(row, 0) != nullptr;
        if (table->item(row, 1)->text() == "b.xml")
          table->cellWidget(row, 0)->findChild<QCheckBox*>()->setChecked(false);
      }
      return int(QDialog::Accepted);
    };
    QVERIFY(setup.editor.saveProject());
    QCOMPARE(listed, (std::map<QString, bool>{{"a.xml", true}, {"b.xml", true}}));
    const QString project = dir + "/project.btproj";
    QCOMPARE(setup.record().path, project);
    QCOMPARE(setup.panel.projectPathValue, project);
    // The project's own mark is false although b.xml still has an unsaved edit. The mark follows
    // the project file, while the state of a tree file is kept apart from it, as the two
    // isFileModified checks below show.
    QCOMPARE(setup.panel.projectMark, std::optional<bool>(false));
    QCOMPARE(setup.editor.closeButtonToolTip(), QString("Close Project"));
    QCOMPARE(QSettings().value(kestrix::settings::kPrevLoadedProject).toString(), project);
    QVERIFY(!setup.record().isFileModified(a));
    QVERIFY(setup.record().isFileModified(b));
    QVERIFY(kxtest::readFile(project).contains("<include path=\"a.xml\"/>"));

    // Saving the project under another path alone does not make it modified.
    const QByteArray first = kxtest::readFile(project);
    questions->onDialog = [&](QDialog& dialog) {
      dialog.findChild<QLineEdit*>("lineEditPath")->setText(dir + "/other.btproj");
      return int(QDialog::Accepted);
    };
    QVERIFY(setup.editor.saveProject());
    QVERIFY(!setup.record().isProjectModified());
  }

  // A tree file that cannot be written fails the project save: the other chosen files are written,
  // the project file is not (it would list and describe files as they are not on disk), and the
  // project and the failed file stay modified. With the folder back, the next save writes the rest
  // and a fresh load reads every edit.
  void projectSaveWithFailedFile_data() {
    QTest::addColumn<QString>("blocked");     // a file or folder where nothing can be written
    QTest::addColumn<QStringList>("edited");  // "file|tree"; the first one's file is not written
    // Blocking the folder keeps refill_tank.xml from being written, and it is the only file
    // edited. The next row has the same failure with two more edited files, which must be written.
    QTest::newRow("its folder a file") << "subtrees" << QStringList{"subtrees/refill_tank.xml|RefillTank"};
    QTest::newRow("its folder a file, two others written")
        << "subtrees"
        << QStringList{"subtrees/refill_tank.xml|RefillTank", "01_first_sequence.xml|FirstSequence",
                       "05_several_trees.xml|GardenRound"};
    // The first file in the order of saving fails; those after it are still written.
    QTest::newRow("a folder in its place, two others written")
        << "01_first_sequence.xml"
        << QStringList{"01_first_sequence.xml|FirstSequence", "05_several_trees.xml|GardenRound",
                       "subtrees/refill_tank.xml|RefillTank"};
  }
  void projectSaveWithFailedFile() {
    QFETCH(QString, blocked);
    QFETCH(QStringList, edited);
    const QString project = kxtest::copyTutorials("failedfile");
    const QString dir = QFileInfo(project).absolutePath();
    const QList<TreeID> trees = tutorialTrees(dir, edited);
    // The rows put the tree whose file is blocked first, so the expected failure is read from the
    // list and needs no column of its own.
    const QString failing = trees.front().file;
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.loadProject(project, false));
    for (const TreeID& id : trees) editRoot(setup, id);
    // Without the rename the project file might be written with the same bytes, and the comparison
    // with projectBefore would not show that it had been touched.
    setup.editor.handleProjectRenamed("Renamed");  // the project file has news of its own
    const QByteArray projectBefore = kxtest::readFile(project);
    const auto savedHash = setup.record().savedProjectHash;
    kxtest::ScriptedQuestionsScope questions;
    questions->onDialog = [](QDialog&) { return int(QDialog::Accepted); };
    {
      // The path stays blocked to the end of this block. The second save further down relies on it
      // being back in place by then.
      kxtest::PathBlocked block(dir + "/" + blocked);
      kxtest::LogCapture log;
      QVERIFY(!setup.editor.saveProject());
      const QStringList errors = log.texts().filter("Error in save to file");
      QCOMPARE(errors.size(), 1);
      QVERIFY2(errors.front().contains(failing), qPrintable(errors.front()));
      // A project file that was tried and failed would leave this message. Its absence shows that
      // the save stopped before the project file, not that writing it went wrong too.
      QVERIFY2(log.texts().filter("Can't save project file").isEmpty(), qPrintable(log.texts().join("\n")));
    }
    QCOMPARE(kxtest::readFile(project), projectBefore);
    QCOMPARE(setup.record().savedProjectHash, savedHash);
    QVERIFY(setup.record().isProjectModified());
    QVERIFY(setup.record().isModified());
    for (const TreeID& id : trees) {
      // Every edited file except the blocked one must be on disk, unmarked and unmodified. In the
      // last row 01_first_sequence.xml fails, so the expectation is false for it and true for the
      // two others. The edit in memory is expected for all of them, written or not.
      const bool written = id.file != failing;
      QCOMPARE(setup.record().isFileModified(id.file), !written);
      QCOMPARE(setup.panel.fileMarks[id.file], !written);
      QCOMPARE(kxtest::readFile(id.file).contains("name=\"edited\""), written);
      QCOMPARE(setup.tree(id.file, id.name)->nodes.front()->name, std::string("edited"));
    }

    QVERIFY(setup.editor.saveProject());
    QVERIFY(!setup.record().isModified());
    // A second editor knows nothing of the first one's memory, so the new name and the edits it
    // finds must have reached the disk.
    kxtest::EditorSetup fresh;
    QVERIFY(fresh.editor.loadProject(project, false));
    QCOMPARE(fresh.record().name, QString("Renamed"));
    QVERIFY(!fresh.record().isModified());
    for (const TreeID& id : trees) QCOMPARE(fresh.tree(id.file, id.name)->nodes.front()->name, std::string("edited"));
  }

  void projectSaveFailures_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("line");
    // Counts the save dialogs that came up. 0 means the save was refused before the user was asked
    // for a path, as with a new file or an invalid tree. 1 means it ended in or after the dialog.
    QTest::addColumn<int>("dialogs");
    // The reason comes from the system, so the expected text is made with qt_error_string from the
    // same error code and does not depend on the platform's wording.
    QTest::newRow("unwritable") << "unwritable"
                                << headless("Error", "Can't save project file.\n" + qt_error_string(ENOENT)) << 1;
    QTest::newRow("new file") << "new file"
                              << headless("Can not save the project!",
                                          "Please initalize all new files on the disk before saving the project!")
                              << 0;
    QTest::newRow("invalid tree") << "invalid"
                                  << headless("Can not save the project!",
                                              "Please check invalid files before saving the project!")
                                  << 0;
    QTest::newRow("dialog cancelled") << "cancelled" << QString() << 1;
  }
  void projectSaveFailures() {
    QFETCH(QString, kind);
    QFETCH(QString, line);
    QFETCH(int, dialogs);
    const QString dir = kxtest::freshDir("projectfail");
    writeFile(dir + "/t.xml", treeDocument(blackboardTree("T")));
    const QString project = writeFile(dir + "/p.btproj", "<root TRLIC_format=\"4\"><include path=\"t.xml\"/></root>");
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.loadProject(project, false));
    // The rename leaves the project modified before the save. The checks at the end can then show
    // that a failed or cancelled save keeps it so.
    setup.editor.handleProjectRenamed("Renamed");
    const auto savedHash = setup.record().savedProjectHash;
    if (kind == "new file") setup.editor.onEmptyFileRequested();
    if (kind == "invalid") setup.panel.invalid = {TreeID(dir + "/t.xml", "T")};
    kxtest::ScriptedQuestionsScope questions;
    questions->onDialog = [&](QDialog& dialog) {
      // The folder does not exist, which makes the accepted row fail. The cancelled row gets the
      // same path, and the record must still hold the old one in both cases.
      dialog.findChild<QLineEdit*>("lineEditPath")->setText(dir + "/no/such/folder/p.btproj");
      return int(kind == "cancelled" ? QDialog::Rejected : QDialog::Accepted);
    };
    kxtest::LogCapture log;
    QVERIFY(!setup.editor.saveProject());
    QCOMPARE(questions->dialogCount, dialogs);
    if (!line.isEmpty()) QVERIFY2(log.texts().contains(line), qPrintable(log.texts().join("\n")));
    QCOMPARE(setup.record().path, project);
    QCOMPARE(setup.record().savedProjectHash, savedHash);
    QVERIFY(setup.record().isModified());
  }
};

// ---------------------------------------------------------------------------------------------

class ChangeTrackingTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  // A tree counts as modified when it differs from its saved state, not because it was touched.
  // Going from "1" to "2" sets the marks of the tree and its file, and going back to "1" takes
  // them off again with no save in between.
  void editAndUndo() {
    const QString path = writeFile(kxtest::freshDir("undo") + "/t.xml", treeDocument(blackboardTree("T")));
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.openFile(path));
    const TreeID id(path, "T");
    QVERIFY(!setup.record().isModified());
    edit(setup, id, "2");
    QCOMPARE(setup.panel.treeMarks[id], true);
    QCOMPARE(setup.panel.fileMarks[path], true);
    QVERIFY(setup.record().isModified());
    edit(setup, id, "1");
    QCOMPARE(setup.panel.treeMarks[id], false);
    QCOMPARE(setup.panel.fileMarks[path], false);
    QVERIFY(!setup.record().isModified());
  }

  void includeOrder() {
    const QString path =
        writeFile(kxtest::freshDir("includes") + "/t.xml",
                  treeDocument("<include path=\"a.xml\"/><include path=\"b.xml\"/>" + tree("T", "<AlwaysSuccess/>")));
    // The two included files do not exist. With includes turned off the test is about the list in
    // t.xml alone and no load is tried.
    QSettings().setValue(kestrix::settings::kAutoloadIncludes, "never");
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.openFile(path));
    // The same two paths in another order are a change, since their order is written to the file.
    // Putting the first order back clears the mark, as with an edit that is undone.
    setup.editor.handleIncludesChanged(path, {"b.xml", "a.xml"});
    QCOMPARE(setup.panel.fileMarks[path], true);
    setup.editor.handleIncludesChanged(path, {"a.xml", "b.xml"});
    QCOMPARE(setup.panel.fileMarks[path], false);
  }

  // The file starts without a main tree: A and B do not name each other and there is no attribute.
  // Choosing A makes the file modified, and choosing A once more takes the choice back, which
  // returns the file to its saved state.
  void mainTreeToggle() {
    const QString path = writeFile(kxtest::freshDir("main") + "/t.xml",
                                   treeDocument(tree("A", "<AlwaysSuccess/>") + tree("B", "<AlwaysSuccess/>")));
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.openFile(path));
    QVERIFY(!setup.record().isModified());
    setup.panel.setMainTree(path, "A");
    QVERIFY(setup.record().isFileModified(path));
    QVERIFY(setup.editor.buildTreeXml(path)->contains("main_tree_to_execute=\"A\""));
    setup.panel.setMainTree(path, "A");
    QVERIFY(!setup.record().isFileModified(path));

    // Closing drops the change without a question when no one can answer, and says so.
    setup.panel.setMainTree(path, "B");
    kxtest::LogCapture log;
    setup.editor.closeProjectRequested();
    QCOMPARE(log.texts().filter("Unsaved changes discarded:"),
             QStringList{"Unsaved changes discarded: QList(\"" + path + "\")"});
    QVERIFY(setup.data.trees().empty());
    QCOMPARE(setup.views.states.last(), 0);
    QCOMPARE(setup.panel.calls.last(), QString("clear 1"));
  }

  // canLeave(false) agrees even when an edit is lost and leaves a line in the log instead. The
  // first call has nothing unsaved and must log nothing, or the line would lose its meaning.
  void forcedLeaveLogs() {
    const QString path = writeFile(kxtest::freshDir("leave") + "/t.xml", treeDocument(blackboardTree("T")));
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.openFile(path));
    kxtest::LogCapture log;
    QVERIFY(setup.editor.canLeave(false));
    QVERIFY(log.texts().filter("Unsaved changes discarded:").isEmpty());  // nothing to lose
    edit(setup, {path, "T"}, "2");
    QVERIFY(setup.editor.canLeave(false));
    QCOMPARE(log.texts().filter("Unsaved changes discarded:").size(), 1);
  }

  // Two notions of modified differ here. The panel's mark turns on as soon as the name differs
  // from the default "Project", while the record counts as modified only once there is a project
  // file that the new name would have to go into.
  void projectName() {
    kxtest::EditorSetup setup;
    setup.editor.handleProjectRenamed("Other");
    QCOMPARE(setup.panel.projectMark, std::optional<bool>(true));
    QVERIFY(!setup.record().isModified());  // no project file: nothing to ask about
    setup.editor.handleProjectRenamed("Project");
    QCOMPARE(setup.panel.projectMark, std::optional<bool>(false));
    // The path is set by hand in place of a real load. The saved hash is still that of the default
    // name, so renaming to "Other" now makes the record modified.
    setup.record().path = "/p.btproj";
    setup.editor.handleProjectRenamed("Other");
    QVERIFY(setup.record().isModified());
  }

  // Custom models count for the project; built-in ones never do.
  void modelsOfReloadedMember() {
    const QString dir = kxtest::freshDir("models");
    const QString member = writeFile(dir + "/t.xml", treeDocument(tree("T", "<AlwaysSuccess/>")));
    const QString project = writeFile(dir + "/p.btproj", "<root TRLIC_format=\"4\"><include path=\"t.xml\"/></root>");
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.loadProject(project, false));
    // The first reload changes nothing, so the project must stay unmarked even though the member's
    // trees were read anew. The second one brings in the custom model Grab, which marks the
    // project and puts the model on the palette.
    setup.editor.handleFileReload(member);
    QCOMPARE(setup.panel.projectMark, std::optional<bool>(false));
    writeFile(member, treeDocument(tree("T", "<Grab/>") + "<TreeNodesModel><Action ID=\"Grab\"/></TreeNodesModel>"));
    setup.editor.handleFileReload(member);
    QCOMPARE(setup.panel.projectMark, std::optional<bool>(true));
    QVERIFY(setup.panel.palette.contains("+Grab Action"));
  }

  // A tree file read later declares a model of an open file's trees anew: those trees take it, and
  // their file is modified until it is saved; a load that is abandoned leaves them as they were.
  void modelDeclaredAnew_data() {
    QTest::addColumn<QByteArray>("otherTree");
    QTest::addColumn<bool>("taken");
    QTest::newRow("taken") << QByteArray("<Grab at=\"2\" speed=\"3\"/>") << true;
    // Grab is known, but NoSuchModel is not, so the load fails after b.xml's new declaration of
    // Grab has come into play. Tree T in a.xml must then be back to the model with one port.
    QTest::newRow("load abandoned") << QByteArray("<Sequence><Grab/><NoSuchModel/></Sequence>") << false;
  }
  void modelDeclaredAnew() {
    QFETCH(QByteArray, otherTree);
    QFETCH(bool, taken);
    const QString dir = kxtest::freshDir("declaredanew");
    const auto grab = [](const QByteArray& ports) -> QByteArray {
      return "<TreeNodesModel><Action ID=\"Grab\">" + ports + "</Action></TreeNodesModel>";
    };
    const QByteArray at = "<input_port name=\"at\"/>";
    const QString a = writeFile(dir + "/a.xml", treeDocument(tree("T", "<Grab at=\"1\"/>") + grab(at)));
    const QString b =
        writeFile(dir + "/b.xml", treeDocument(tree("U", otherTree) + grab(at + "<input_port name=\"speed\"/>")));
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.openFile(a));
    QCOMPARE(setup.editor.openFile(b), taken);
    const TreeID t(a, "T");
    QCOMPARE(setup.record().isFileModified(a), taken);
    QCOMPARE(setup.panel.fileMarks[a], taken);
    QCOMPARE(setup.panel.treeMarks[t], taken);
    // b.xml declares Grab with the ports at and speed. When that is taken, T's node has two
    // values, "1" for at and an empty one for speed. When the load is abandoned it still has the
    // one it was read with.
    QCOMPARE(setup.tree(a, "T")->nodes.front()->portValues.size(), std::size_t(taken ? 2 : 1));
    if (!taken) return;
    QVERIFY(!setup.record().isFileModified(b));
    QVERIFY(setup.editor.saveFile(a, a, false));
    kxtest::EditorSetup fresh;
    QVERIFY(fresh.editor.openFile(a));
    // Saving a.xml writes the new declaration with it, so a fresh editor that has not seen b.xml
    // also finds both ports.
    QCOMPARE(fresh.tree(a, "T")->nodes.front()->portValues, (std::vector<std::string>{"1", ""}));
  }

  void recordOperations() {
    kxtest::EditorSetup setup;
    ProjectRecord& record = setup.record();
    // A file or tree the record knows nothing about counts as modified. Nothing says that it was
    // ever saved, so this is the side on which no edit gets lost.
    QVERIFY(record.isFileModified("/not/loaded.xml"));
    QVERIFY(record.isTreeModified({"/not/loaded.xml", "T"}));
    // The trees go straight into the data controller, past the editor. No hash is noted on the
    // way, which is why the test enters the tree's and the file's hash itself.
    QVERIFY(kxtest::addTrees(setup.data, "/f/a.xml", kxtest::document(tree("T", "<AlwaysSuccess/>"))));
    const TreeID id("/f/a.xml", "T");
    record.savedTreeHashes[id] = setup.tree(id.file, id.name)->hash();
    record.recordFileHash("/f/a.xml", true);
    QVERIFY(!record.isFileModified("/f/a.xml"));

    // The hash moves from a.xml to b.xml first. The second move goes to c.xml, which already has
    // 42: that entry is kept and not overwritten by the one arriving.
    record.moveTreeHash(id, {"/f/b.xml", "T"});
    QVERIFY(!record.savedTreeHashes.contains(id));
    record.savedTreeHashes[{"/f/c.xml", "T"}] = 42;
    record.moveTreeHash({"/f/b.xml", "T"}, {"/f/c.xml", "T"});
    QCOMPARE(record.savedTreeHashes.at({"/f/c.xml", "T"}), std::uint64_t(42));  // the entry there wins

    setup.data.projectData().setIncludes("/f/a.xml", {"x.xml"});
    // Saving a.xml as d.xml replaces the one by the other in the list of loaded files, and the old
    // path keeps no includes.
    record.markFileSaved("/f/a.xml", "/f/d.xml");
    QVERIFY(setup.data.projectData().includePaths("/f/a.xml").isEmpty());
    QCOMPARE(fileNames(record.loadedFiles()), QStringList{"d.xml"});

    // With false as the second argument the file is noted as new, one that is not on disk yet. The
    // same call with true above did not put a.xml on that list.
    record.recordFileHash("/f/new.xml", false);
    QCOMPARE(record.newFiles(), std::set<QString>{"/f/new.xml"});
    record.removeFile("/f/new.xml");
    QVERIFY(record.newFiles().empty());
    // Only the file's own trees go, not those of files sorted next to it.
    for (const TreeID& tree :
         {TreeID("/f/e.xml", "T"), TreeID("/f/e.xml", "U"), TreeID("/f/e.xml2", "T"), TreeID("/f/d.xml", "Z")})
      record.savedTreeHashes[tree] = 1;
    record.removeFile("/f/e.xml");
    QVERIFY(!record.savedTreeHashes.contains({"/f/e.xml", "T"}) && !record.savedTreeHashes.contains({"/f/e.xml", "U"}));
    QVERIFY(record.savedTreeHashes.contains({"/f/e.xml2", "T"}) && record.savedTreeHashes.contains({"/f/d.xml", "Z"}));

    // The report is turned into error numbers per tree: 1 for a tree that names itself, 2 for a
    // tree on a cycle through others. These are the numbers CycleCheckTest expects after a tree's
    // name. They hold for the given file only, so tree B of another file has no error.
    SubtreeCycleReport report;
    report.selfReferences = {"A"};
    report.treesOnCycle = {"B", "C"};
    record.setTreeErrors("/f/a.xml", report);
    QCOMPARE(record.treeErrors({"/f/a.xml", "A"}), std::set<int>{1});
    QCOMPARE(record.treeErrors({"/f/a.xml", "B"}), std::set<int>{2});
    QVERIFY(record.treeErrors({"/f/other.xml", "B"}).empty());
    // A report replaces the file's earlier one. An empty one therefore has to leave nothing
    // behind, or trees would keep errors that have been mended.
    record.setTreeErrors("/f/a.xml", {});
    QVERIFY(record.cycleTrees.empty() && record.selfReferencingTrees.empty());

    record.reset();
    QCOMPARE(record.name, QString("Project"));
    QVERIFY(record.loadedFiles().empty() && record.savedTreeHashes.empty());
  }
};

// ---------------------------------------------------------------------------------------------

// What the editor does when the project panel reports an edit.
class PanelHandlersTest : public QObject {
  Q_OBJECT
 private:
  // Both paths are filled by loadTwo, so a test has to call it before it uses them.
  QString a, b;

  // The trees are chosen for the tests below: T is in both files, which makes a move of T clash,
  // while U is in a.xml alone and can be moved. A failed check in here ends this helper and not
  // the test that called it.
  void loadTwo(kxtest::EditorSetup& setup) {
    const QString dir = kxtest::freshDir("handlers");
    a = writeFile(dir + "/a.xml", treeDocument(tree("T", "<AlwaysSuccess/>") + tree("U", "<AlwaysSuccess/>")));
    b = writeFile(dir + "/b.xml", treeDocument(tree("T", "<AlwaysFailure/>")));
    QVERIFY(setup.editor.openFile(a));
    QVERIFY(setup.editor.openFile(b));
  }

 private slots:
  // Removing a tree edits its file, so a.xml gets a mark while its saved hash for U goes. Removing
  // a file takes it out of the record altogether.
  void removals() {
    kxtest::EditorSetup setup;
    loadTwo(setup);
    setup.editor.handleTreeRemoved({a, "U"});
    QCOMPARE(treeKeys(setup.data), (QStringList{"a.xml/T", "b.xml/T"}));
    QVERIFY(!setup.record().savedTreeHashes.contains({a, "U"}));
    QCOMPARE(setup.panel.fileMarks[a], true);
    setup.editor.handleFileRemoved(b);
    QCOMPARE(treeKeys(setup.data), QStringList{"a.xml/T"});
    QCOMPARE(fileNames(setup.record().loadedFiles()), QStringList{"a.xml"});
  }

  void moveBetweenFiles() {
    kxtest::EditorSetup setup;
    loadTwo(setup);
    setup.editor.handleTreeMovedBetweenFiles(a, b, "U");
    QCOMPARE(treeKeys(setup.data), (QStringList{"a.xml/T", "b.xml/T", "b.xml/U"}));
    // The hash of U has to be found under the new file. Both files are marked, since one lost a
    // tree and the other gained one.
    QCOMPARE(setup.record().savedTreeHashes.count({b, "U"}), std::size_t(1));
    QCOMPARE(setup.panel.fileMarks[a], true);
    QCOMPARE(setup.panel.fileMarks[b], true);
    QCOMPARE(setup.panel.treeMarks[TreeID(a, "U")], true);  // the old key is gone

    // A move onto a taken name is refused by the store: reported, and both trees stay.
    kxtest::LogCapture log;
    // The first move left marks behind. They are cleared so that the check at the end sees just
    // what the refused move does.
    setup.panel.fileMarks.clear();
    setup.editor.handleTreeMovedBetweenFiles(a, b, "T");
    QVERIFY(log.texts().contains(headless("Error", "ProjectData::moveInstance failed")));
    QCOMPARE(log.lines().first().type, QtCriticalMsg);
    QCOMPARE(treeKeys(setup.data), (QStringList{"a.xml/T", "b.xml/T", "b.xml/U"}));
    QVERIFY(setup.panel.fileMarks.empty());  // nothing further ran
  }

  void rename() {
    kxtest::EditorSetup setup;
    loadTwo(setup);
    kxtest::LogCapture log;
    // a.xml has a tree U already. The rename is refused and the trees stay as they were, which
    // lets the next step rename U itself.
    setup.editor.handleTreeRename(a, "T", "U");  // taken in the file: the controller says so
    QVERIFY(log.texts().contains(
        headless("Duplicated Behavior Tree", "The same file can not contain multiple trees with the same name")));
    setup.editor.handleTreeRename(a, "U", "V");
    QCOMPARE(treeKeys(setup.data), (QStringList{"a.xml/T", "a.xml/V", "b.xml/T"}));
    QVERIFY(setup.record().savedTreeHashes.contains({a, "V"}));  // the saved hash moved with the tree
    QVERIFY(setup.record().isTreeModified({a, "V"}));            // and the new name is an edit
    QVERIFY(setup.record().isFileModified(a));
    setup.editor.handleTreeRename(a, "Gone", "W");  // no such tree: reported, nothing moved
    QVERIFY(log.texts().contains(headless("Error", "ProjectData::moveInstance failed")));
    QCOMPARE(treeKeys(setup.data), (QStringList{"a.xml/T", "a.xml/V", "b.xml/T"}));
  }

  // A tree that cannot be found is reported and the test goes on with one that can. b.xml is
  // rewritten so that T has a Sequence with one leaf, and the node count going from 1 to 2 proves
  // the tree was read from disk.
  void reloadOneTree() {
    kxtest::EditorSetup setup;
    loadTwo(setup);
    kxtest::LogCapture log;
    setup.editor.handleTreeReload({b, "Missing"});
    QVERIFY(log.texts().contains(headless("Error", "Could not find 'Missing' in \"" + b + "\".")));
    writeFile(b, treeDocument(tree("T", "<Sequence><AlwaysFailure/></Sequence>")));
    setup.editor.handleTreeReload({b, "T"});
    QCOMPARE(setup.tree(b, "T")->nodes.size(), std::size_t(2));
  }

  void modelsOnThePalette() {
    kxtest::EditorSetup setup;
    // Whatever setting up the editor has put on the palette is dropped here, so the list below
    // holds just the changes this test makes.
    setup.panel.palette.clear();
    tinyxml2::XMLDocument models;
    models.Parse("<TreeNodesModel><Action ID=\"Grab\"/></TreeNodesModel>");
    QVERIFY(setup.data.loadModels(models.FirstChildElement(), false, false));
    // Parse clears the document before it reads, so the element handed to the first loadModels is
    // no longer valid from here on. Declaring Grab again as a Condition must take the Action off
    // the palette first and then add the new entry, which gives the order in the comparison.
    models.Parse("<TreeNodesModel><Condition ID=\"Grab\"/></TreeNodesModel>");
    QVERIFY(setup.data.loadModels(models.FirstChildElement(), false, true));
    setup.data.removeCustomModels(false);
    QCOMPARE(setup.panel.palette, (QStringList{"+Grab Action", "-Grab Action", "+Grab Condition", "-Grab Condition"}));
    QCOMPARE(setup.panel.projectMark, std::optional<bool>(true));  // a removal leaves the mark alone
    setup.editor.handleModelAdded("NoSuchModel");                  // ignored
    QCOMPARE(setup.panel.palette.size(), 4);
  }
};

// ---------------------------------------------------------------------------------------------

class CycleCheckTest : public QObject {
  Q_OBJECT
 private slots:
  // An expected error is written as file, tree and number: 1 for a tree that names itself, 2 for
  // one on a cycle of several trees.
  void cases_data() {
    QTest::addColumn<QByteArray>("first");   // trees of the first file
    QTest::addColumn<QByteArray>("second");  // trees of a second file
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("self") << tree("A", naming({"A"})) << QByteArray() << QStringList{"a.xml/A 1"};
    // A and B name each other and get error 2. C names A and so leads into the cycle, but nothing
    // leads back to C, so it has no error.
    QTest::newRow("pair") << tree("A", naming({"B"})) + tree("B", naming({"A"})) + tree("C", naming({"A"}))
                          << QByteArray() << QStringList{"a.xml/A 2", "a.xml/B 2"};
    // X and Y name each other across two files. The check looks for a named tree within the same
    // file, so this is no cycle.
    QTest::newRow("other file") << tree("X", naming({"Y"})) << tree("Y", naming({"X"})) << QStringList{};
  }
  void cases() {
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QStringList, errors);
    const QString dir = kxtest::freshDir("cycles");
    const QString a = writeFile(dir + "/a.xml", treeDocument(first));
    // A second file is always opened. Rows without trees for it get a single tree Z that names
    // nothing and so cannot add an error.
    const QString b = writeFile(dir + "/b.xml", treeDocument(second.isEmpty() ? tree("Z", naming({})) : second));
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.openFile(a));
    QVERIFY(setup.editor.openFile(b));
    // Turns the errors the views hold now into the rows' notation, one entry for each error. Trees
    // with an empty set add nothing, so a tree whose errors were cleared looks the same as one
    // that had none.
    const auto shownErrors = [&] {
      QStringList shown;
      for (const auto& [id, set] : setup.views.errors)
        for (int error : set) shown << QString("%1/%2 %3").arg(QFileInfo(id.file).fileName(), id.name).arg(error);
      return shown;
    };
    QCOMPARE(shownErrors(), errors);  // applied when the files were loaded
    // Without this the second comparison would pass on the errors left from loading, even if
    // checkSubtreeCycles did nothing.
    setup.views.errors.clear();
    setup.editor.checkSubtreeCycles(a);
    setup.editor.checkSubtreeCycles(b);
    QCOMPARE(shownErrors(), errors);
    // The hierarchy has one flag for a tree where the views have a set of numbers. The flag must
    // be set exactly when one of the two errors is expected for that tree.
    for (const auto& [id, flagged] : setup.panel.hierarchyErrors)
      QCOMPARE(flagged, errors.contains(QString("%1/%2 ").arg(QFileInfo(id.file).fileName(), id.name) + "1") ||
                            errors.contains(QString("%1/%2 ").arg(QFileInfo(id.file).fileName(), id.name) + "2"));
  }

  // What a view shows counts, unsaved SubTree nodes included.
  void liveGraph() {
    const QString a = writeFile(kxtest::freshDir("live") + "/a.xml", treeDocument(tree("A", naming({}))));
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.openFile(a));
    const TreeID id(a, "A");
    // The tree in the file is a plain leaf. The views now claim that the open graph has a SubTree
    // node naming A itself, and the check must believe them over the stored tree. Emptying the
    // list again has to clear both the error and the flag.
    setup.views.liveGraphs[id] = {"A"};
    setup.editor.checkSubtreeCycles(a);
    QCOMPARE(setup.views.errors[id], std::set<int>{1});
    QCOMPARE(setup.panel.hierarchyErrors[id], true);
    setup.views.liveGraphs[id] = {};
    setup.editor.checkSubtreeCycles(a);
    QVERIFY(setup.views.errors[id].empty());
    QCOMPARE(setup.panel.hierarchyErrors[id], false);
  }

  void batched() {
    const QString dir = kxtest::freshDir("batch");
    const QString f1 = writeFile(dir + "/f1.xml", treeDocument(tree("T", naming({}))));
    const QString f2 = writeFile(dir + "/f2.xml", treeDocument(tree("T", naming({}))));
    kxtest::EditorSetup setup;
    // f2 is opened before f1 on purpose of the comparison below: the calls come in the order of
    // the files' paths, not in the order of loading.
    QVERIFY(setup.editor.openFile(f2));
    QVERIFY(setup.editor.openFile(f1));
    setup.views.errorCalls.clear();
    // One burst on any machine: the event loop does not turn between the calls.
    for (int i = 0; i < 10; ++i) setup.editor.handleValidityChanged(TreeID(i % 2 ? f1 : f2, "T"), i % 3 == 0);
    // Ten requests came in and no check has run yet, so a request only queues its file.
    QVERIFY(setup.views.errorCalls.isEmpty());
    // This turns the event loop until the first results arrive. The short wait after it gives a
    // second batch the time to show up, which would make the list too long.
    QTRY_VERIFY(!setup.views.errorCalls.isEmpty());
    QTest::qWait(120);
    // The ten requests named two files in turn and came down to one check for each. A check
    // reports both error numbers of the file's tree, which makes 2 * 2 = 4 entries.
    QCOMPARE(setup.views.errorCalls, (QStringList{"-f1.xml/T 1", "-f1.xml/T 2", "-f2.xml/T 1", "-f2.xml/T 2"}));

    // Only SubTree nodes and shown trees queue a check.
    setup.views.errorCalls.clear();
    // An action node, a null node and the removal of an action cannot change which tree names
    // which. Nothing should happen, and that can only be seen by waiting longer than a queued
    // check would take.
    auto action = std::make_shared<NodeInstance>(*setup.data.getModel("AlwaysSuccess"));
    setup.editor.handleNodeAdded(TreeID(f1, "T"), 1, action);
    setup.editor.handleNodeAdded(TreeID(f1, "T"), 1, nullptr);
    setup.editor.handleNodeDeleted(TreeID(f1, "T"), 1, BT::NodeType::Action);
    QTest::qWait(120);
    QVERIFY(setup.views.errorCalls.isEmpty());
    // Adding a SubTree node in f1, removing one in f2 and showing f1's tree all queue a check. f1
    // is queued twice but checked once, so again 2 files with 2 entries each give 4.
    auto sub = std::make_shared<NodeInstance>(kestrix::makeSubTreeModel("X"));
    setup.editor.handleNodeAdded(TreeID(f1, "T"), 1, sub);
    setup.editor.handleNodeDeleted(TreeID(f2, "T"), 2, BT::NodeType::SubTree);
    setup.editor.handleTreeShown(TreeID(f1, "T"));
    QTRY_COMPARE(setup.views.errorCalls.size(), 4);
  }
};

// ---------------------------------------------------------------------------------------------

// Runs with a display (see tests/editor/CMakeLists.txt): the questions the editor asks itself.
class EditorInteractiveTest : public QObject {
  Q_OBJECT
 private:
  QString path;
  // Kept as a member so that it lives through all the tests of the class. It is made in
  // initTestCase after the display check, so a skipped run does not have one.
  std::unique_ptr<kxtest::DefaultButtonCloser> boxCloser;

  // Leaves t.xml open with an unsaved edit, value "2" against "1" on disk. The path is kept in the
  // member for the test to use.
  void modifiedSetup(kxtest::EditorSetup& setup) {
    path = writeFile(kxtest::freshDir("interactive") + "/t.xml", treeDocument(blackboardTree("T")));
    QVERIFY(setup.editor.openFile(path));
    edit(setup, {path, "T"}, "2");
  }

 private slots:
  void initTestCase() {
    // A skip in initTestCase skips the whole class, so the tests below can count on a display.
    if (IsHeadless()) QSKIP("needs a display; run as editor.EditorInteractiveTest.xvfb");
    boxCloser = std::make_unique<kxtest::DefaultButtonCloser>();
  }
  void init() { QSettings().clear(); }

  // The project may be cleared only when the user chose to discard. A cancelled box, a closed one
  // and a save whose dialog was then cancelled all have to keep the edit.
  void unsavedChanges_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("dialogResult");  // of the save dialog, when Save was chosen
    QTest::addColumn<bool>("cleared");
    QTest::newRow("cancel") << int(QMessageBox::Cancel) << 0 << false;
    QTest::newRow("closed") << int(QMessageBox::NoButton) << 0 << false;
    QTest::newRow("save, dialog cancelled") << int(QMessageBox::Save) << int(QDialog::Rejected) << false;
    QTest::newRow("discard") << int(QMessageBox::Discard) << 0 << true;
  }
  void unsavedChanges() {
    QFETCH(int, answer);
    QFETCH(int, dialogResult);
    QFETCH(bool, cleared);
    kxtest::EditorSetup setup;
    modifiedSetup(setup);
    kxtest::ScriptedQuestionsScope questions;
    QString title;
    questions->onBox = [&](QMessageBox& box) -> QAbstractButton* {
      title = box.windowTitle();
      // A null button closes the box without an answer. NoButton is used for that row because the
      // box has no button for it.
      return answer == QMessageBox::NoButton ? nullptr : box.button(QMessageBox::StandardButton(answer));
    };
    questions->onDialog = [&](QDialog&) { return dialogResult; };
    kxtest::LogCapture log;
    setup.editor.closeProjectRequested();
    QCOMPARE(questions->boxCount, 1);
    QCOMPARE(title, QString("Unsaved changes!"));
    QCOMPARE(setup.data.trees().empty(), cleared);
    QCOMPARE(setup.record().isModified(), !cleared);
    QVERIFY(log.texts().filter("Unsaved changes discarded:").isEmpty());  // the user was asked
    // Where the edit was kept, leaving the mode asks again, gets the same answer and must be
    // refused. Where it was dropped, the left side does not matter.
    QVERIFY(!setup.editor.canLeave(true) || cleared);
  }

  // Answered Save, the unsaved-changes question leads to a save that fails on a tree file: whoever
  // asked stops, and the project stays with its edit and its marks, ready for another try.
  void failedSaveStopsTheCaller_data() {
    QTest::addColumn<QString>("caller");
    QTest::newRow("close project") << "close";
    QTest::newRow("reload project") << "reload";
    QTest::newRow("open another project") << "open";
    QTest::newRow("leave the mode") << "leave";
  }
  void failedSaveStopsTheCaller() {
    QFETCH(QString, caller);
    const QString project = kxtest::copyTutorials("failedsavecaller");
    const QString dir = QFileInfo(project).absolutePath();
    const QString other = writeFile(dir + "/other/other.btproj",
                                    "<root TRLIC_format=\"4\" project_name=\"Other\"><include path=\"o.xml\"/></root>");
    writeFile(dir + "/other/o.xml", treeDocument(tree("Other", "<AlwaysSuccess/>")));
    const TreeID refill(dir + "/subtrees/refill_tank.xml", "RefillTank");
    kxtest::EditorSetup setup;
    QVERIFY(setup.editor.loadProject(project, false));
    editRoot(setup, refill);
    // The number of trees is noted before the failing request. It must be the same afterwards,
    // whichever caller was stopped.
    const std::size_t treeCount = setup.data.trees().size();
    const QByteArray projectBefore = kxtest::readFile(project);

    kxtest::PathBlocked block(dir + "/subtrees");
    kxtest::ScriptedQuestionsScope questions;
    questions->onBox = [](QMessageBox& box) { return box.button(QMessageBox::Save); };
    questions->onDialog = [](QDialog&) { return int(QDialog::Accepted); };
    // The count of boxes goes on from earlier tests, so the test compares the difference and not
    // the number itself.
    const quint64 boxesBefore = MessageBoxesAsked();
    // One request runs in each row. Closing returns nothing, so that row is judged by the state
    // checked below, while the others also have to report that they did not go on.
    if (caller == "close") setup.editor.closeProjectRequested();
    if (caller == "reload") QVERIFY(!setup.editor.loadProject(project, false));
    if (caller == "open") QVERIFY(!setup.editor.openFile(other));
    if (caller == "leave") QVERIFY(!setup.editor.canLeave(true));

    QCOMPARE(questions->boxTitles, QStringList{"Unsaved changes!"});
    QCOMPARE(questions->dialogCount, 1);                      // the save dialog, accepted
    QCOMPARE(MessageBoxesAsked() - boxesBefore, quint64(1));  // the write error, nothing after it
    QCOMPARE(LastMessageBoxTitle(), QString("Error in save to file"));
    QCOMPARE(setup.data.trees().size(), treeCount);
    QCOMPARE(setup.record().path, project);
    QCOMPARE(setup.record().name, QString("Tutorials"));
    QCOMPARE(setup.tree(refill.file, refill.name)->nodes.front()->name, std::string("edited"));
    QVERIFY(setup.record().isFileModified(refill.file));
    QCOMPARE(setup.panel.fileMarks[refill.file], true);
    QVERIFY(setup.record().isModified());
    QVERIFY(setup.data.getModel("WaterPlant").has_value());  // the project's models stay too
    QCOMPARE(kxtest::readFile(project), projectBefore);

    // Once the folder is back the same request saves and goes on.
    block.putBack();
    QVERIFY(setup.editor.canLeave(true));
    QVERIFY(!setup.record().isModified());
    kxtest::EditorSetup fresh;
    QVERIFY(fresh.editor.loadProject(project, false));
    QCOMPARE(fresh.tree(refill.file, refill.name)->nodes.front()->name, std::string("edited"));
  }

  void mainTreeAsks() {
    kxtest::EditorSetup setup;
    path = writeFile(kxtest::freshDir("maintree") + "/t.xml",
                     treeDocument(tree("A", "<AlwaysSuccess/>") + tree("B", "<AlwaysSuccess/>")));
    QVERIFY(setup.editor.openFile(path));
    // No answers are set here, so a box that comes up is closed without a choice. The first close
    // has no unsaved change and must not ask; it clears the file, which is why the file is opened
    // again after it.
    kxtest::ScriptedQuestionsScope questions;
    setup.editor.closeProjectRequested();
    QCOMPARE(questions->boxCount, 0);  // nothing to lose: no question
    QVERIFY(setup.editor.openFile(path));
    setup.panel.setMainTree(path, "B");
    setup.editor.closeProjectRequested();  // the box is closed without an answer: nothing happens
    QCOMPARE(questions->boxCount, 1);
    QCOMPARE(setup.data.trees().size(), std::size_t(2));
  }

  void overwrite_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
  }
  // Opening the file that is already open and edited asks before the edit is lost. With No,
  // openFile returns false and the edit stays; with Yes, the file is read again and is unmodified.
  void overwrite() {
    QFETCH(bool, yes);
    kxtest::EditorSetup setup;
    modifiedSetup(setup);
    kxtest::ScriptedQuestionsScope questions;
    QString text;
    questions->onBox = [&](QMessageBox& box) {
      text = box.text();
      return box.button(yes ? QMessageBox::Yes : QMessageBox::No);
    };
    QCOMPARE(setup.editor.openFile(path), yes);
    QCOMPARE(text, QString("The file: [t.xml]\nis already loaded. Do you want to overwrite?"));
    QCOMPARE(setup.record().isFileModified(path), !yes);  // a reload drops the edit
  }

  void includeQuestion_data() {
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("stored");
    QTest::newRow("yes, ticked") << true << true << "always";
    QTest::newRow("yes") << true << false << "ask";
    // The tick is stored only together with Yes. With No it is passed over and the mode stays at
    // "ask", so a ticked box cannot turn includes off for good.
    QTest::newRow("no, ticked") << false << true << "ask";
  }
  void includeQuestion() {
    QFETCH(bool, yes);
    QFETCH(bool, ticked);
    QFETCH(QString, stored);
    const QString dir = kxtest::freshDir("includequestion");
    const QString a =
        writeFile(dir + "/a.xml", treeDocument("<include path=\"b.xml\"/>" + tree("A", "<AlwaysSuccess/>")));
    writeFile(dir + "/b.xml", treeDocument(tree("B", "<AlwaysSuccess/>")));
    kxtest::EditorSetup setup;
    kxtest::ScriptedQuestionsScope questions;
    questions->onBox = [&](QMessageBox& box) {
      box.checkBox()->setChecked(ticked);
      return box.button(yes ? QMessageBox::Yes : QMessageBox::No);
    };
    QVERIFY(setup.editor.openFile(a));
    QCOMPARE(questions->boxCount, 1);
    QCOMPARE(setup.record().loadedFiles().size(), std::size_t(yes ? 2 : 1));
    // init() emptied the settings, so "ask" in the rows that store nothing is what settings::value
    // gives when there is no entry.
    QCOMPARE(kestrix::settings::value(kestrix::settings::kAutoloadIncludes).toString(), stored);
  }
};

// The generated .moc file defines the meta-objects of the test classes above, so its include has
// to stay behind their definitions.
KX_TEST(EditorFrameTest)
KX_TEST(EditorOpenTest)
KX_TEST(EditorSaveTest)
KX_TEST(ChangeTrackingTest)
KX_TEST(PanelHandlersTest)
KX_TEST(CycleCheckTest)
KX_TEST(EditorInteractiveTest)
#include "tst_editor_mode.moc"
