// A tree left invalid on the canvas holds work the project does not: the stored tree keeps its last
// valid state. Driven through the real main window on a copy of the tutorial project: every way
// out asks before that work is lost, and Save Current File refuses the tree's file.
#include <QDirIterator>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QUndoStack>
#include <map>
#include <set>

#include "../editor/editor_mode_fixtures.h"
#include "../views/canvas_pointer.h"
#include "app/MainWindow.h"
#include "app/message_boxes.h"
#include "editor/DataController.h"
#include "editor/EditorMode.h"
#include "editor/ProjectRecord.h"
#include "editor/ProjectWidget.h"
#include "kx_default_button_closer.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "shell_fixture.h"
#include "views/ViewController.h"

namespace {

using Files = std::map<QString, QByteArray>;

Files filesBelow(const QString& folder) {
  Files files;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files[path] = kxtest::readFile(path);
  }
  return files;
}

// What the canvas holds: its nodes and its connections.
struct Canvas {
  std::size_t nodes = 0;
  std::set<std::pair<NodeId, NodeId>> connections;
  bool operator==(const Canvas&) const = default;
};

Canvas canvasOf(const BehaviorTreeInstanceGraphModel& model) {
  Canvas canvas{model.allNodeIds().size(), {}};
  for (const BtGraphics::ConnectionId& connection : model.allConnectionIds())
    canvas.connections.insert({connection.outNodeId, connection.inNodeId});
  return canvas;
}

// The tutorial project open in the real main window, FirstSequence shown and the window active.
struct Session {
  QString project;
  QString folder;
  TreeID tree;
  MainWindow window{nullptr, shelltest::noEndpoints()};

  explicit Session(const QString& name)
      : project(kxtest::copyTutorials(name)),
        folder(QFileInfo(project).absolutePath()),
        tree(folder + "/01_first_sequence.xml", "FirstSequence") {}

  bool open() {
    if (!window.openFileInEditor(project).success) return false;
    views().onTreeShowRequested(tree);
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window) && view();
  }
  EditorMode& editor() { return *window.findChild<EditorMode*>(); }
  ViewController& views() { return *window.findChild<ViewController*>(); }
  DataController& data() { return *window.findChild<DataController*>(); }
  GraphicsWidget* view() { return views().splitWidget()->graphicsWidgetsOfTree(tree).value(0); }
  BehaviorTreeInstanceGraphModel& model() { return *view()->model(); }
  bool invalid() { return editor().projectPanel()->invalidTrees().contains(tree); }
  QWidget* viewport() { return kxtest::canvasOf(view())->viewport(); }

  // The user's change on the canvas: "delete top" selects the top Sequence with the mouse and
  // presses Delete (its four children stay without a parent); "unconnected node" adds a node and
  // leaves it unconnected, as the automation's add_node does; "valid edit" gives the Sequence a new
  // description, as the node dialog does; "valid edit, unconnected node" does both.
  bool change(const QString& kind) {
    const NodeId top = kxtest::nodeNamed(model(), "short_walk");
    if (top == InvalidNodeId) return false;
    if (kind.startsWith("valid edit")) {
      model().findNode(top)->instance->specialAttributes[SpecialAttribute::Description] = "described";
      emit views().nodeInstanceUpdated(tree, top);
      views().flushPendingEdits();  // written to the project before anything else happens
    }
    if (kind.endsWith("unconnected node") && model().addNode("AlwaysSuccess") == InvalidNodeId) return false;
    if (kind == "delete top") {
      kxtest::canvasOf(view())->centerOn(model().nodePosition(top));
      const std::optional<QPoint> at = kxtest::grip(view(), top);
      if (!at) return false;
      QTest::mouseClick(viewport(), Qt::LeftButton, {}, *at);
      if (!model().findNode(top)->item->isSelected()) return false;
      QTest::keyClick(viewport(), Qt::Key_Delete);
      if (model().findNode(top)) return false;
    }
    views().flushPendingEdits();
    return true;
  }
};

QPushButton* panelButton(EditorMode& editor, const char* name) {
  return editor.sideWidget()->findChild<QPushButton*>(name);
}

}  // namespace

class InvalidTreeExitTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  void everyWayOutAsks_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("answer");
    for (const char* change : {"delete top", "unconnected node", "valid edit"})
      for (const char* way : {"Ctrl+Q", "Close Project", "Monitor mode", "load another project"})
        for (const auto& [name, answer] :
             {std::pair{"cancel", QMessageBox::Cancel}, std::pair{"discard", QMessageBox::Discard},
              std::pair{"save", QMessageBox::Save}})
          QTest::addRow("%s, %s, %s", change, way, name) << change << way << int(answer);
  }
  void everyWayOutAsks() {
    if (IsHeadless()) QSKIP("needs a display; run as app.InvalidTreeExitTest.xvfb");
    QFETCH(QString, change);
    QFETCH(QString, way);
    QFETCH(int, answer);
    const bool invalid = !change.startsWith("valid");
    Session s("invalidexit");
    const QString other = kxtest::copyTutorials("invalidexit_other");
    QVERIFY(s.open());
    const Files before = filesBelow(s.folder);
    QVERIFY(s.change(change));
    QCOMPARE(s.invalid(), invalid);
    QCOMPARE(s.editor().projectRecord().isModified(), !invalid);  // an invalid tree is not written back
    const Canvas canvas = canvasOf(s.model());

    kxtest::ScriptedQuestionsScope questions;
    QString asked;
    questions->onBox = [&](QMessageBox& box) -> QAbstractButton* {
      if (box.windowTitle() == "Unsaved changes!") {
        asked = box.text();
        return box.button(QMessageBox::StandardButton(answer));
      }
      return box.defaultButton();
    };
    questions->onDialog = [](QDialog&) { return int(QDialog::Accepted); };  // the project's save dialog
    questions->fileAnswers = {other};                                       // the load button's dialog
    const kxtest::DefaultButtonCloser closer;  // the boxes shown directly: refusals, custom models
    const quint64 boxesBefore = MessageBoxesAsked();

    if (way == "Ctrl+Q") QTest::keyClick(&s.window, Qt::Key_Q, Qt::ControlModifier);
    if (way == "Close Project") QTest::mouseClick(panelButton(s.editor(), "buttonClose"), Qt::LeftButton);
    if (way == "Monitor mode")
      QTest::mouseClick(s.window.findChild<QToolButton*>("toolButtonMonitorMode"), Qt::LeftButton);
    if (way == "load another project") QTest::mouseClick(panelButton(s.editor(), "buttonLoad"), Qt::LeftButton);

    QCOMPARE(questions->boxTitles.count("Unsaved changes!"), 1);
    QCOMPARE(asked.contains("01_first_sequence.xml/FirstSequence"), invalid);
    QCOMPARE(asked.contains("cannot be saved until they are valid"), invalid);

    const bool refused = invalid && answer == QMessageBox::Save;
    if (refused) QCOMPARE(LastMessageBoxTitle(), QString("Can not save the project!"));
    if (answer == QMessageBox::Cancel || refused) {
      // Nothing moved: the program, the project and the canvas are as the user left them.
      QCOMPARE(questions->dialogCount, 0);
      if (!refused) QCOMPARE(MessageBoxesAsked() - boxesBefore, quint64(0));  // nothing but the question
      QVERIFY(s.window.isVisible());
      QCOMPARE(s.window.currentModeName(), QString("Editor"));
      QCOMPARE(s.editor().projectRecord().path, s.project);
      QVERIFY(s.view());
      QCOMPARE(canvasOf(s.model()), canvas);
      QCOMPARE(s.invalid(), invalid);
      QVERIFY(filesBelow(s.folder) == before);
      return;
    }
    // The way out went on.
    if (way == "Ctrl+Q") QVERIFY(!s.window.isVisible());
    if (way == "Close Project") QVERIFY(s.editor().projectRecord().path.isEmpty());
    if (way == "Monitor mode") QCOMPARE(s.window.currentModeName(), QString("Monitor"));
    if (way == "load another project") QCOMPARE(s.editor().projectRecord().path, other);
    QVERIFY(!s.view());
    const Files after = filesBelow(s.folder);
    if (answer == QMessageBox::Discard) {
      QVERIFY(after == before);  // every file byte for byte as it was
    } else {
      // A valid edit saved through the project's save.
      QCOMPARE(questions->dialogCount, 1);
      QVERIFY(after.at(s.tree.file).contains("_description=\"described\""));
    }
  }

  // Ctrl+S on the shown tree's file: refused while the tree is invalid (nothing written, the
  // file's mark and the tree's history as they were), written when the tree is valid.
  void saveCurrentFile_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("invalid");
    QTest::newRow("delete top") << "delete top" << true;
    QTest::newRow("unconnected node") << "unconnected node" << true;
    QTest::newRow("valid edit, then an unconnected node") << "valid edit, unconnected node" << true;
    QTest::newRow("valid edit") << "valid edit" << false;
  }
  void saveCurrentFile() {
    if (IsHeadless()) QSKIP("needs a display; run as app.InvalidTreeExitTest.xvfb");
    QFETCH(QString, change);
    QFETCH(bool, invalid);
    Session s("invalidsave");
    QVERIFY(s.open());
    const QByteArray before = kxtest::readFile(s.tree.file);
    QVERIFY(s.change(change));
    QCOMPARE(s.invalid(), invalid);
    const bool modified = s.editor().projectRecord().isFileModified(s.tree.file);
    QCOMPARE(modified, change.startsWith("valid edit"));
    const int steps = s.model().undoStack()->count();
    const Canvas canvas = canvasOf(s.model());

    kxtest::ScriptedQuestionsScope questions;
    const kxtest::DefaultButtonCloser closer;
    const quint64 boxesBefore = MessageBoxesAsked();
    QTest::keyClick(s.viewport(), Qt::Key_S, Qt::ControlModifier);

    if (invalid) {
      QCOMPARE(MessageBoxesAsked() - boxesBefore, quint64(1));
      QCOMPARE(LastMessageBoxTitle(), QString("Can not save the file!"));
      QCOMPARE(closer.closed.size(), 1);
      QVERIFY2(closer.closed.front().contains("01_first_sequence.xml/FirstSequence") &&
                   closer.closed.front().contains("cannot be saved until they are valid"),
               qPrintable(closer.closed.front()));
      QCOMPARE(kxtest::readFile(s.tree.file), before);
      QCOMPARE(s.editor().projectRecord().isFileModified(s.tree.file), modified);
      QCOMPARE(s.model().undoStack()->count(), steps);
      QCOMPARE(canvasOf(s.model()), canvas);
      return;
    }
    QCOMPARE(MessageBoxesAsked() - boxesBefore, quint64(0));
    QVERIFY(kxtest::readFile(s.tree.file).contains("_description=\"described\""));
    QVERIFY(!s.editor().projectRecord().isFileModified(s.tree.file));
  }
};

KX_TEST(InvalidTreeExitTest)

#include "tst_invalid_tree_exits.moc"
