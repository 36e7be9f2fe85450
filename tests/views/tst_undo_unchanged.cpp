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

#include "../editor/editor_mode_fixtures.h"
#include "../editor/editor_window_fixture.h"
#include "canvas_pointer.h"
#include "editor/ModeAbstract.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/BtGraphicsView.h"
#include "graph/BtNodeItem.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "views/GraphicsWidget.h"
#include "views/NodeWidget.h"
#include "views/PortEdit.h"
#include "views/PortEditErrorToolTip.h"
#include "views/SplitWidget.h"
#include "views/ViewController.h"

namespace {

using kxtest::canvasOf;

// The flags of Monitor and Log replay, whose views show locked nodes.
constexpr int kLockedFlags = ModeFlags::NodesLocked | ModeFlags::SubtreeNormalBackground |
                             ModeFlags::SubtreeConfigRequests | ModeFlags::RecolorOnArrange;

struct Session {
  kxtest::EditorWindow w;
  TreeID id;
  GraphicsWidget* view = nullptr;
  BehaviorTreeInstanceGraphModel* model = nullptr;

  QWidget* viewport() const { return canvasOf(view)->viewport(); }
  // A node by its name; a node without a name of its own by its model.
  NodeId find(const QString& name) const {
    for (const bool byModel : {false, true})
      for (NodeId id : model->allNodeIds()) {
        const kestrix::NodeInstance& instance = *model->findNode(id)->instance;
        if ((byModel ? instance.model->registrationId : instance.name) == name.toStdString()) return id;
      }
    return InvalidNodeId;
  }
  GraphNode& node(const QString& name) const {
    GraphNode* found = model->findNode(find(name));
    if (!found) qFatal("no node %s", qPrintable(name));
    return *found;
  }
  PortEdit* field(const QString& name) const { return node(name).widget->portRowAt(0).editor; }
  QUndoStack& stack() const { return *model->undoStack(); }
  // The texts of the steps done since the index.
  QStringList texts(int from) const {
    QStringList out;
    for (int i = from; i < stack().index(); ++i) out << stack().text(i);
    return out;
  }
  QJsonDocument graph() const { return model->currentSnapshot(); }

  QPoint inView(const QGraphicsItem* item, QPointF local) const {
    return canvasOf(view)->mapFromScene(item->mapToScene(local));
  }
  // The middle of a part of a node's widget, in the canvas.
  QPoint partPoint(const QString& name, const QWidget* part) const {
    NodeWidget* widget = node(name).widget.get();
    return inView(widget->graphicsProxyWidget(), QPointF(part->mapTo(widget, part->rect().center())));
  }
  QPoint fieldPoint(const QString& name) const { return partPoint(name, field(name)); }
  QPoint namePoint(const QString& name) const {
    return partPoint(name, node(name).widget->findChild<QLabel*>("embeddedNameLabel"));
  }
  QPoint expandPoint(const QString& name) const {
    return partPoint(name, node(name).widget->findChild<QPushButton*>("embeddedExpandButton"));
  }
  // The middle of the points of a port that the node takes the mouse at.
  std::optional<QPoint> portPoint(const QString& name, BtGraphics::PortType port) const {
    BtGraphics::BtNodeItem* item = node(name).item;
    const QRectF box = item->boundingRect().adjusted(-20, -20, 20, 20);
    QPointF sum;
    int count = 0;
    for (double y = box.top(); y < box.bottom(); y += 1)
      for (double x = box.left(); x < box.right(); x += 1) {
        const QPointF scene = item->mapToScene(QPointF(x, y));
        if (item->isOnPort(port, scene) && item->sceneBoundingRect().contains(scene) &&
            canvasOf(view)->scene()->itemAt(scene, canvasOf(view)->viewportTransform()) == item) {
          sum += scene;
          ++count;
        }
      }
    if (count == 0) return std::nullopt;
    return canvasOf(view)->mapFromScene(sum / count);
  }
  // A point of the canvas with nothing on it, below the tree.
  std::optional<QPoint> emptyPoint() const {
    const QRect area = viewport()->rect();
    for (int y = area.bottom() - 10; y > area.top(); y -= 10)
      for (int x = area.left() + 10; x < area.right(); x += 10)
        if (!canvasOf(view)->itemAt(QPoint(x, y))) return QPoint(x, y);
    return std::nullopt;
  }
  void press(QPoint at) { QTest::mousePress(viewport(), Qt::LeftButton, {}, at); }
  void release(QPoint at) { QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at); }
  void click(QPoint at) { QTest::mouseClick(viewport(), Qt::LeftButton, {}, at); }
  void key(int key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : viewport();
    QTest::keyClick(target, Qt::Key(key), modifiers);
  }
};

// Opens the tree of the tutorial project, shown at full size around its top node. The flags are
// the view's mode: the editor's, or those that lock the nodes.
bool open(Session& s, const QString& project, const QString& file, const QString& tree, int flags) {
  s.id = TreeID(QFileInfo(project).absolutePath() + "/" + file, tree);
  s.w.window.show();
  s.w.window.activateWindow();
  if (!QTest::qWaitForWindowActive(&s.w.window)) return false;
  if (!s.w.editor->loadProject(project, false)) return false;
  if (flags != s.w.editor->flags) s.w.views->setModeFlags(flags);
  s.w.views->onTreeShowRequested(s.id);
  s.view = s.w.viewOf(s.id);
  if (!s.view) return false;
  s.model = s.view->model();
  s.w.views->flushPendingEdits();
  canvasOf(s.view)->setTransform(QTransform());
  canvasOf(s.view)->centerOn(s.model->nodePosition(s.model->rootId()) + QPointF(0, 120));
  return true;
}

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
        QTest::mouseDClick(s.w.window.windowHandle(), Qt::LeftButton, {}, s.viewport()->mapTo(&s.w.window, s.namePoint(what)));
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
