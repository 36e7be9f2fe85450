// What the undo history keeps when the user does something that leaves the graph as it was: a
// look into a port field, Enter on a value as it stands, the node dialog accepted as it opened, a
// locked field entered and left, a connection picked up and put back. Driven with the mouse and
// the keyboard on the shown tree view of the editor, on a copy of the tutorial project.
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QGraphicsProxyWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <optional>

#include "editor/ModeAbstract.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "tutorial_session.h"
#include "views/PortEditErrorToolTip.h"
#include "views/SplitWidget.h"

namespace {

using kxtest::canvasOf;
using tutorialview::open;
using tutorialview::Session;

// The flags of Monitor and Log replay, whose views show locked nodes.
constexpr int kLockedFlags = ModeFlags::NodesLocked | ModeFlags::SubtreeNormalBackground |
                             ModeFlags::SubtreeConfigRequests | ModeFlags::RecolorOnArrange;

}  // namespace

class UndoUnchangedTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  // A script of the user's gestures, after its first one that sets the scene: "redo" deletes a node
  // with the Delete key and brings it back with Ctrl+Z, so that a redo waits; "expand" shows a
  // subtree in place with its "+" button. Then: "field" clicks into a node's first port field,
  // "type" types at its end, "enter" and "tab" press those keys, "click" clicks a node or the empty
  // canvas, "dialog" opens the node dialog with a double click and accepts it with Enter (typing a
  // new name first when one is given), "putback" picks a node's connection up at its input port
  // and drops it back on that port, "drop" drops it on the empty canvas (and closes the list of
  // models that opens there), "draw" draws a connection from a parent's output port to a child.
  // The steps the script records, by their texts. A script that records none leaves the graph
  // and the waiting redo as they were, and the Redo button then deletes the node again. Recorded
  // steps undo back to the graph before the script and redo to the graph after it.
  void onlyChangesAreSteps_data() {
    QTest::addColumn<QString>("tree");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("steps");
    const QString first = "FirstSequence";
    const QStringList none;
    const QStringList edit{"Edit node"};
    // A look into the Sleep node's value, left in each way a user leaves a field.
    QTest::newRow("field left by a click on another node")
        << first << false << QStringList{"redo", "field look_around", "click ReturnToDock"} << none;
    QTest::newRow("field left by a click on the canvas")
        << first << false << QStringList{"redo", "field look_around", "click canvas"} << none;
    QTest::newRow("Enter on the value as it stands")
        << first << false << QStringList{"redo", "field look_around", "enter", "click canvas"} << none;
    QTest::newRow("node dialog accepted unchanged")
        << first << false << QStringList{"redo", "dialog short_walk"} << none;
    QTest::newRow("connection picked up and put back")
        << first << false << QStringList{"redo", "putback look_around"} << none;
    // Locked fields whose values have blanks around them, which leaving the field leaves there.
    QTest::newRow("locked field of an expanded subtree left by a click")
        << "UseIncludedSubtree" << false << QStringList{"expand RefillTank", "field FillTank", "click canvas"} << none;
    QTest::newRow("field of a locking mode left by Tab") << first << true << QStringList{"field look_around", "tab"}
                                                          << none;
    QTest::newRow("field of a locking mode left by Enter and a click")
        << first << true << QStringList{"field look_around", "enter", "click canvas"} << none;
    // Real changes: one step each, as always.
    QTest::newRow("three values by Enter, then the field left")
        << first << false
        << QStringList{"redo", "field look_around", "type 1", "enter", "type 2", "enter", "type 3", "enter",
                       "click canvas"}
        << QStringList{edit + edit + edit};
    QTest::newRow("value typed, field left without Enter")
        << first << false << QStringList{"redo", "field look_around", "type 5", "click ReturnToDock"} << edit;
    QTest::newRow("name changed in the node dialog")
        << first << false << QStringList{"redo", "dialog short_walk renamed_walk"} << edit;
    QTest::newRow("connection dropped on the canvas")
        << first << false << QStringList{"redo", "drop look_around"} << QStringList{"Disconnecting nodes"};
    QTest::newRow("connection dropped on the canvas, then drawn again")
        << first << false << QStringList{"redo", "drop look_around", "draw short_walk look_around"}
        << QStringList{"Disconnecting nodes", "Connecting nodes"};
  }
  void onlyChangesAreSteps() {
    QFETCH(QString, tree);
    QFETCH(bool, locked);
    QFETCH(QStringList, script);
    QFETCH(QStringList, steps);
    const QString project = kxtest::copyTutorials("undounchanged");
    const QString dir = QFileInfo(project).absolutePath();
    // Values with blanks around them, as a hand-written file may hold them.
    const auto pad = [&](const QString& file, const QByteArray& from, const QByteArray& to) {
      QByteArray text = kxtest::readFile(dir + "/" + file);
      QVERIFY(text.contains(from));
      kxtest::writeFile(dir + "/" + file, text.replace(from, to));
    };
    pad("subtrees/refill_tank.xml", R"(litres="{litres}")", R"(litres="  {litres}  ")");
    if (locked) pad("01_first_sequence.xml", R"(msec="2000")", R"(msec="  2000  ")");
    const QString file = tree == "FirstSequence" ? "01_first_sequence.xml" : "06_included_subtree.xml";
    Session s;
    QVERIFY(open(s, project, file, tree, locked ? kLockedFlags : s.w.editor->flags));
    kxtest::ScriptedQuestionsScope questions;

    int from = s.stack().index();
    bool redoWaits = false;
    QJsonDocument before = s.graph();
    QString watched;  // the field the script looked into
    QString shown;    // its text when first looked at
    QString typed;    // all typed into it
    for (const QString& line : script) {
      const QString verb = line.section(' ', 0, 0);
      const QString what = line.section(' ', 1, 1);
      if (verb == "redo") {
        const NodeId gone = s.find("ReturnToDock");
        s.click(*kxtest::grip(s.view, gone));
        QVERIFY(s.model->findNode(gone)->item->isSelected());
        s.key(Qt::Key_Delete);
        QVERIFY(!s.model->findNode(gone));
        s.key(Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(s.model->findNode(gone));
        QVERIFY(s.stack().canRedo());
        redoWaits = true;
      } else if (verb == "expand") {
        s.click(s.expandPoint(what));
        QTRY_VERIFY(s.node(what).expanded);
        s.w.views->flushPendingEdits();
      }
      if (verb == "redo" || verb == "expand") {
        from = s.stack().index();
        before = s.graph();
        continue;
      }
      if (verb == "field") {
        watched = what;
        shown = s.field(what)->toPlainText();
        s.click(s.fieldPoint(what));
        QTRY_VERIFY(s.field(what)->hasFocus());
      } else if (verb == "type") {
        s.key(Qt::Key_End);
        QTest::keyClicks(QApplication::focusWidget(), what);
        typed += what;
      } else if (verb == "enter") {
        s.key(Qt::Key_Return);
      } else if (verb == "tab") {
        s.key(Qt::Key_Tab);
        QTRY_VERIFY(!s.field(watched)->hasFocus());
      } else if (verb == "click") {
        const std::optional<QPoint> at = what == "canvas" ? s.emptyPoint() : kxtest::grip(s.view, s.find(what));
        QVERIFY(at);
        s.click(*at);
        if (!watched.isEmpty()) QTRY_VERIFY(!s.field(watched)->hasFocus());
      } else if (verb == "dialog") {
        const QString name = line.section(' ', 2, 2);
        bool accepted = false;
        questions->onDialog = [&accepted, name](QDialog& dialog) {
          // The dialog runs as the user sees it; a name is typed into its field, then Enter.
          QTimer::singleShot(0, &dialog, [&dialog, name] {
            QTest::qWaitForWindowActive(&dialog);
            if (!name.isEmpty()) {
              auto* field = dialog.findChild<QLineEdit*>("lineEditInstanceName");
              field->selectAll();
              QTest::keyClicks(field, name);
            }
            QWidget* focused = dialog.focusWidget();
            QTest::keyClick(focused ? focused : &dialog, Qt::Key_Return);
            if (dialog.isVisible()) dialog.reject();  // Enter did not accept it: the check below fails
          });
          const int result = dialog.exec();
          accepted = result == QDialog::Accepted;
          return result;
        };
        s.doubleClickName(what);
        QTRY_COMPARE(questions->dialogCount, 1);
        QVERIFY(accepted);
        s.w.views->flushPendingEdits();
        if (!name.isEmpty()) QVERIFY(s.find(name) != InvalidNodeId);
      } else if (verb == "putback" || verb == "drop") {
        const std::optional<QPoint> port = s.portPoint(what, BtGraphics::PortType::In);
        QVERIFY(port);
        const QPointF portInScene = canvasOf(s.view)->mapToScene(*port);
        const int connections = int(s.model->allConnectionIds().size());
        s.press(*port);
        QTRY_COMPARE(int(s.model->allConnectionIds().size()), connections - 1);  // picked up
        // The canvas may have scrolled meanwhile: back on the port is where the port is now.
        const std::optional<QPoint> end =
            verb == "putback" ? std::optional(canvasOf(s.view)->mapFromScene(portInScene)) : s.emptyPoint();
        QVERIFY(end);
        QTest::mouseMove(s.viewport(), *end);
        // Dropped on the canvas, the list of models to insert there opens; the user closes it.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
          if (QWidget* popup = QApplication::activePopupWidget()) QTest::keyClick(popup, Qt::Key_Escape);
        });
        closer.start(10);
        s.release(*end);
        closer.stop();
        if (verb == "putback") QTRY_COMPARE(int(s.model->allConnectionIds().size()), connections);
      } else if (verb == "draw") {
        const QString child = line.section(' ', 2, 2);
        const std::optional<QPoint> out = s.portPoint(what, BtGraphics::PortType::Out);
        const std::optional<QPoint> in = s.portPoint(child, BtGraphics::PortType::In);
        QVERIFY(out && in);
        const int connections = int(s.model->allConnectionIds().size());
        s.press(*out);
        QTest::mouseMove(s.viewport(), *in);
        s.release(*in);
        QTRY_COMPARE(int(s.model->allConnectionIds().size()), connections + 1);
      } else {
        QFAIL(qPrintable("unknown gesture " + line));
      }
    }
    s.w.views->flushPendingEdits();
    // The end of a connection drag comes queued.
    QTRY_COMPARE(s.texts(from), steps);
    if (!watched.isEmpty() && (locked || tree != "FirstSequence")) {
      // A locked field shows what it showed, blanks and all; the node holds it unchanged.
      QVERIFY(shown.startsWith("  "));
      QCOMPARE(s.field(watched)->toPlainText(), shown);
      QCOMPARE(QString::fromStdString(s.node(watched).instance->portValues.at(0)), shown);
    }
    if (!typed.isEmpty()) QCOMPARE(QString::fromStdString(s.node(watched).instance->portValues.at(0)), shown + typed);
    if (steps.isEmpty()) {
      QCOMPARE(s.graph(), before);
      QCOMPARE(s.stack().canRedo(), redoWaits);
      if (redoWaits) {
        QToolButton* redo = s.w.views->splitWidget()->redoButton();
        QTest::mouseClick(redo, Qt::LeftButton);
        QCOMPARE(s.find("ReturnToDock"), InvalidNodeId);
      }
      return;
    }
    const QJsonDocument after = s.graph();
    for (int i = 0; i < steps.size(); ++i) s.view->undoAction()->trigger();
    QCOMPARE(s.graph(), before);
    for (int i = 0; i < steps.size(); ++i) s.view->redoAction()->trigger();
    QCOMPARE(s.graph(), after);
  }
};

KX_TEST(UndoUnchangedTest)
#include "tst_undo_unchanged.moc"
