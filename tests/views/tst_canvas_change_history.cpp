// Changes made on the canvas outside the graph model's own edits (a branch made into a subtree
// through the node menu, nodes dragged with the mouse), driven through the shown tree view of the
// editor on a copy of the tutorial project, then undone and redone with the view's actions.
#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QUndoStack>
#include <algorithm>
#include <functional>
#include <optional>

#include "../editor/editor_mode_fixtures.h"
#include "../editor/editor_window_fixture.h"
#include "canvas_pointer.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/BtGraphicsView.h"
#include "graph/BtNodeItem.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "views/GraphicsWidget.h"
#include "views/ViewController.h"

namespace {

using Window = kxtest::EditorWindow;
using kxtest::canvasOf;
using kxtest::grip;
using kxtest::nodeNamed;
using kxtest::sendMouse;

QString nodeRow(const kestrix::NodeInstance& node, int depth) {
  QString row = QString(depth * 2, ' ') + QString::fromStdString(node.model->registrationId + " " + node.name);
  for (std::size_t i = 0; i < node.model->ports.size() && i < node.portValues.size(); ++i)
    row += QString::fromStdString(" " + node.model->ports[i].name + "=" + node.portValues[i]);
  for (const auto& [attribute, value] : node.specialAttributes)
    if (!value.empty()) row += QString(" _%1=").arg(int(attribute)) + QString::fromStdString(value);
  return row;
}

// The tree a view shows: its own nodes (not those of an expanded subtree) in the tree's order,
// children by their places, indented by depth; with their places when asked.
QStringList shownTree(const BehaviorTreeInstanceGraphModel& model, bool withPlaces) {
  QStringList rows;
  const std::function<void(NodeId, int)> walk = [&](NodeId id, int depth) {
    for (const auto& [child, at] : model.childNodes(id, false)) {
      const GraphNode* node = model.findNode(child);
      if (!node || node->insideExpandedSubtree) continue;
      QString row = nodeRow(*node->instance, depth);
      if (withPlaces) row += QString(" @%1,%2").arg(at.x()).arg(at.y());
      rows << row;
      if (node->instance->model->type != BT::NodeType::SubTree) walk(child, depth + 1);
    }
  };
  walk(model.rootId(), 0);
  return rows;
}

// The same of a stored tree, along its child links.
QStringList storedTree(const kestrix::TreeInstance::Ptr& tree) {
  QStringList rows;
  if (!tree || tree->nodes.empty()) return rows;
  const std::function<void(const kestrix::NodeInstance::Ptr&, int)> walk = [&](const auto& node, int depth) {
    rows << nodeRow(*node, depth);
    for (const NodeRef& child : node->children)
      if (const kestrix::NodeInstance::Ptr c = child.node.lock()) walk(c, depth + 1);
  };
  walk(tree->nodes.front(), 0);
  return rows;
}

}  // namespace

class CanvasChangeHistoryTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  // Each forward step is the user's: "describe" gives a node a description through the node
  // dialog's path (one "Edit node" step), "create" makes the branch of go_and_fill a subtree
  // GoAndFill through the node menu, "reorder" drags FindPlant past WaterPlant, "move" drags
  // WaterPlant aside without changing the order. Each undo takes back exactly its step (after the
  // create nothing is left to undo: the history ends there), each redo returns to where the undo
  // began; the stored tree always equals what the view shows, and so does a fresh load of the
  // saved project at the end.
  void undoTakesBackExactlyItsStep_data() {
    QTest::addColumn<QString>("tree");
    QTest::addColumn<bool>("expanded");  // the SubTree RefillTank of UseIncludedSubtree shown in place
    QTest::addColumn<QStringList>("script");
    const QStringList create{"create", "describe", "undo", "redo", "undo"};
    const QStringList createAfterEdit{"describe", "create", "undo", "redo", "describe", "undo"};
    const QStringList reorder{"describe", "reorder", "undo", "redo", "undo", "undo", "redo", "redo"};
    const QStringList move{"describe", "move", "undo", "redo", "undo", "undo", "redo", "redo"};
    QTest::newRow("subtree created, then an edit") << "RefillTank" << false << create;
    QTest::newRow("an edit, then a subtree created") << "RefillTank" << false << createAfterEdit;
    QTest::newRow("drag that changes the order") << "UseIncludedSubtree" << false << reorder;
    QTest::newRow("drag that changes the order, subtree expanded") << "UseIncludedSubtree" << true << reorder;
    QTest::newRow("drag that only moves") << "UseIncludedSubtree" << false << move;
    QTest::newRow("drag that only moves, subtree expanded") << "UseIncludedSubtree" << true << move;
  }
  void undoTakesBackExactlyItsStep() {
    QFETCH(QString, tree);
    QFETCH(bool, expanded);
    QFETCH(QStringList, script);
    const QString project = kxtest::copyTutorials("canvashistory");
    const QString dir = QFileInfo(project).absolutePath();
    const bool refill = tree == "RefillTank";
    const TreeID id(dir + (refill ? "/subtrees/refill_tank.xml" : "/06_included_subtree.xml"), tree);
    const TreeID made(id.file, "GoAndFill");
    Window w;
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QVERIFY(w.editor->loadProject(project, false));
    w.views->onTreeShowRequested(id);
    GraphicsWidget* view = w.viewOf(id);
    QVERIFY(view);
    BehaviorTreeInstanceGraphModel* model = view->model();
    if (expanded) {
      const NodeId subtree = nodeNamed(*model, "RefillTank");
      QVERIFY(subtree != InvalidNodeId);
      emit model->findNode(subtree)->widget->expandRequested(true);
      QTRY_VERIFY(model->findNode(subtree)->expanded);
    }
    w.views->flushPendingEdits();
    // The user works at full size, near what they change.
    BtGraphics::BtGraphicsView* canvas = canvasOf(view);
    canvas->setTransform(QTransform());
    canvas->centerOn(model->nodePosition(nodeNamed(*model, refill ? "go_and_fill" : "refill_then_water")));

    kxtest::ScriptedQuestionsScope questions;
    const auto check = [&] {
      w.views->flushPendingEdits();
      QCOMPARE(storedTree(w.data.getTree(id, true)), shownTree(*model, false));
      if (!refill) return;
      // The branch lives in one tree, never in both.
      const QStringList both = storedTree(w.data.getTree(id, true)) + storedTree(w.data.getTree(made, true));
      QCOMPARE(both.filter(QRegularExpression("^ *GoToTap ")).size(), 1);
    };
    check();
    QList<QStringList> history{shownTree(*model, true)};
    qsizetype at = 0;
    QStringList madeTree;
    int described = 0;
    for (qsizetype i = 0; i < script.size(); ++i) {
      const QString& step = script.at(i);
      const QString where = QString("at step %1 of %2").arg(i).arg(script.join(" "));
      const qsizetype steps = model->undoStack()->count();
      if (step == "undo" || step == "redo") {
        const bool undo = step == "undo";
        const qsizetype to = undo ? std::max<qsizetype>(at - 1, 0) : std::min(at + 1, history.size() - 1);
        QAction* action = undo ? view->undoAction() : view->redoAction();
        QCOMPARE(action->isEnabled(), to != at);
        action->trigger();
        at = to;
        w.views->flushPendingEdits();
        QVERIFY2(shownTree(*model, true) == history.at(at), qPrintable(step + " " + where));
      } else {
        if (step == "describe") {
          const NodeId node = nodeNamed(*model, refill ? "refill_if_needed" : "refill_then_water");
          model->findNode(node)->instance->specialAttributes[SpecialAttribute::Description] =
              "described " + std::to_string(++described);
          emit w.views->nodeInstanceUpdated(id, node);  // as the node dialog does
          QCOMPARE(model->undoStack()->count(), steps + 1);
        } else if (step == "create") {
          const std::optional<QPoint> point = grip(view, nodeNamed(*model, "go_and_fill"));
          QVERIFY(point);
          questions->textAnswers = {QString("GoAndFill")};
          questions->onMenu = [](QMenu& menu) -> QAction* {
            for (QAction* action : menu.actions())
              if (action->text() == "Create subtree here") return action;
            return nullptr;
          };
          QContextMenuEvent event(QContextMenuEvent::Mouse, *point, canvas->viewport()->mapToGlobal(*point));
          QCoreApplication::sendEvent(canvas->viewport(), &event);
          QCOMPARE(questions->menuCount, 1);
          QVERIFY(w.data.getTree(made, true));
          QCOMPARE(model->undoStack()->count(), 0);  // the history ends at the create
        } else {
          // Dragged along the axis the children are ordered by (past the last child), or across it.
          const bool reorder = step == "reorder";
          const bool horizontal = model->portLayout() == BtGraphics::PortLayout::Horizontal;
          const auto idOf = [&](const char* modelId) {
            for (NodeId n : model->snapshotNodeIds())
              if (model->findNode(n)->instance->model->registrationId == modelId) return n;
            return InvalidNodeId;
          };
          const NodeId find = idOf("FindPlant"), water = idOf("WaterPlant");
          const NodeId moved = reorder ? find : water;
          const QPointF from = model->nodePosition(moved);
          QPointF by = horizontal ? QPointF(40, 0) : QPointF(0, 40);
          if (reorder) {
            const QPointF past = model->nodePosition(water) - from;
            by = horizontal ? QPointF(0, past.y() + 30) : QPointF(past.x() + 30, 0);
          }
          const std::optional<QPoint> point = grip(view, moved);
          QVERIFY(point);
          QWidget* viewport = canvas->viewport();
          const QPoint end = *point + by.toPoint();
          sendMouse(viewport, QEvent::MouseButtonPress, *point, Qt::LeftButton, Qt::LeftButton);
          sendMouse(viewport, QEvent::MouseMove, *point + by.toPoint() / 2, Qt::NoButton, Qt::LeftButton);
          sendMouse(viewport, QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton);
          sendMouse(viewport, QEvent::MouseButtonRelease, end, Qt::LeftButton, Qt::NoButton);
          QCOMPARE(model->nodePosition(moved), from + by);
          QCOMPARE(model->undoStack()->count(), steps + 1);
          QCOMPARE(model->undoStack()->text(model->undoStack()->count() - 1), QString("Move node"));
          // A press and release where it is now records nothing.
          const QPoint still = *grip(view, moved);
          sendMouse(viewport, QEvent::MouseButtonPress, still, Qt::LeftButton, Qt::LeftButton);
          sendMouse(viewport, QEvent::MouseButtonRelease, still, Qt::LeftButton, Qt::NoButton);
          QCOMPARE(model->undoStack()->count(), steps + 1);
        }
        w.views->flushPendingEdits();
        const QStringList now = shownTree(*model, true);
        QVERIFY2(now != history.at(at), qPrintable(step + " changed nothing " + where));
        if (step == "create") {
          history = {now};
          at = 0;
          madeTree = storedTree(w.data.getTree(made, true));
          QCOMPARE(madeTree.filter(QRegularExpression("^ *GoToTap ")).size(), 1);
        } else {
          history = history.mid(0, at + 1) << now;
          ++at;
        }
      }
      check();
      if (!madeTree.isEmpty()) QCOMPARE(storedTree(w.data.getTree(made, true)), madeTree);
    }

    // Saved, and read back by a fresh program: what the views showed.
    questions->onDialog = [](QDialog&) { return int(QDialog::Accepted); };  // the save dialog
    QVERIFY(w.editor->saveProject());
    kxtest::EditorSetup fresh;
    QVERIFY(fresh.editor.loadProject(project, false));
    QCOMPARE(storedTree(fresh.data.getTree(id, true)), shownTree(*model, false));
    if (!madeTree.isEmpty()) {
      GraphicsWidget* madeView = w.viewOf(made);
      QVERIFY(madeView);
      QCOMPARE(storedTree(fresh.data.getTree(made, true)), shownTree(*madeView->model(), false));
    }
  }
};

KX_TEST(CanvasChangeHistoryTest)
#include "tst_canvas_change_history.moc"
