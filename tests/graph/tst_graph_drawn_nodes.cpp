#include <QPointer>

#include "graph_model_fixture.h"
#include "kx_test.h"
#include "views/NodeFace.h"
#include <QCompleter>

#include "views/PortEdit.h"
#include "views/PortEditErrorToolTip.h"

using graphtest::Graph;
using graphtest::runQueued;
using graphtest::bigTree;
using graphtest::tree;

namespace {

const NodeFace* faceOf(const GraphNode& node) {
  return node.item ? dynamic_cast<const NodeFace*>(node.item->content()) : nullptr;
}

}  // namespace

class DrawnNodesTest : public QObject {
  Q_OBJECT
 private slots:
  void bigGraphDrawsItsNodes() {
    Graph g(bigTree());
    g.load();
    QVERIFY(g.ids().size() > std::size_t(BehaviorTreeInstanceGraphModel::kEagerWidgets));
    // The root comes before the tree's size is known: a widget of its own.
    QCOMPARE(g.model->liveWidgetCount(), 1);
    for (NodeId id : g.ids()) {
      if (id == g.model->rootId()) continue;
      const GraphNode& node = *g.model->findNode(id);
      QVERIFY(!node.widget);
      QVERIFY(node.item && !node.item->proxyWidget());
      QVERIFY(faceOf(node));
      QVERIFY(node.size.isValid());
      QCOMPARE(node.size, node.item->geometry().size);
    }
    // Sized by content: a long value makes a wider node, and the tree is arranged by these sizes.
    QVERIFY(g.node("n1").size.width() > g.node("top").size.width());
    QVERIFY(faceOf(g.node("n1"))->texts().contains("word 1"));
  }

  void smallGraphGetsEveryWidget() {
    Graph g(tree("Main", "<Sequence name=\"s\"><Say name=\"a\" text=\"x\"/></Sequence>"));
    g.load();
    QCOMPARE(g.model->liveWidgetCount(), 3);  // with the root
    QVERIFY(g.node("a").widget.get());
  }

  // A widget made later shows everything the drawing showed: values, lock, the type mismatch the
  // graph found, the highlighted key; and the node keeps its size.
  void widgetOnDemandShowsTheSameNode() {
    Graph g(bigTree());
    g.load();
    // The graph told the drawn node of its type mismatch.
    QVERIFY(!g.node("n5").face.portErrors.empty());
    const QSize drawn = g.node("n5").size;
    emit g.node("n3").widget->highlightPortsRequested("{shared}");
    QCOMPARE(g.model->liveWidgetCount(), 2);  // the root's and n3's, made by reaching for it

    NodeWidget* widget = g.node("n5").widget;
    QVERIFY(widget);
    QCOMPARE(g.model->liveWidgetCount(), 3);
    QCOMPARE(widget->portRowAt(0).editor->toPlainText(), QString("{shared}"));
    QVERIFY(widget->portRowAt(0).editor->property("highlighted").toBool());
    QVERIFY(!widget->portRowAt(0).editor->errorText().isEmpty());
    QVERIFY(!widget->property("locked").toBool());
    const QSize shown = g.node("n5").size;
    QVERIFY2(std::abs(shown.width() - drawn.width()) <= 2 && std::abs(shown.height() - drawn.height()) <= 2,
             qPrintable(QString("%1x%2 drawn, %3x%4 shown")
                            .arg(drawn.width()).arg(drawn.height()).arg(shown.width()).arg(shown.height())));
  }

  // Highlighting counts the ports of drawn nodes too: one port alone is not highlighted.
  void highlightCountsDrawnNodes() {
    Graph g(bigTree());
    g.load();
    // "{key0}" is on n0, n21, n42...: all drawn. Asking from n0 highlights them all.
    emit g.node("n0").widget->highlightPortsRequested("{key0}");
    QCOMPARE(g.model->liveWidgetCount(), 2);  // the root's and n0's
    NodeWidget* far = g.node("n21").widget;
    QVERIFY(far->portRowAt(0).editor->property("highlighted").toBool());
    // A key only one port has is cleared at once.
    emit g.node("n0").widget->highlightPortsRequested("{nowhere}");
    QVERIFY(!g.node("n21").widget->portRowAt(0).editor->property("highlighted").toBool());
  }

  void releasedWidgetLeavesTheSameDrawing() {
    Graph g(bigTree());
    g.load();
    QPointer<NodeWidget> widget = g.node("n7").widget;
    QVERIFY(widget);
    const QSize shown = g.node("n7").size;
    QVERIFY(g.model->releaseNodeWidget(g.byName("n7")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!widget);
    QVERIFY(!g.node("n7").widget);
    QVERIFY(faceOf(g.node("n7")));
    QCOMPARE(g.node("n7").size, shown);
    QCOMPARE(g.model->liveWidgetCount(), 1);
  }

  // An edit made through a late widget is written back like any other, and undoing it reaches
  // the node after its widget has gone again.
  void editThroughLateWidgetAndUndoAfterRelease() {
    Graph g(bigTree());
    g.load();
    PortEdit* editor = g.node("n199").widget->portRowAt(0).editor;
    editor->setPlainText("{moved}");
    emit editor->editingFinished();
    runQueued();
    const auto storedValue = [&] {
      for (const auto& n : g.stored()->nodes)
        if (n->name == "n199") return QString::fromStdString(n->portValues.at(0));
      return QString();
    };
    QCOMPARE(storedValue(), QString("{moved}"));

    QVERIFY(g.model->releaseNodeWidget(g.byName("n199")));
    QVERIFY(faceOf(g.node("n199"))->texts().contains("{moved}"));
    g.model->undoStack()->undo();
    runQueued();
    const GraphNode& node = g.node("n199");
    QVERIFY(!node.widget);
    QCOMPARE(QString::fromStdString(node.instance->portValues.at(0)), QString("word 199"));
    QVERIFY(faceOf(node)->texts().contains("word 199"));
    QCOMPARE(storedValue(), QString("word 199"));
  }

  // Widgets come for the nodes in the given area; beyond the budget those outside it go.
  void widgetsFollowTheArea() {
    Graph g(bigTree());
    g.load();
    const auto areaOf = [&](const std::string& name) {
      const GraphNode& node = g.node(name);
      return QRectF(node.position, QSizeF(node.size)).adjusted(-1, -1, 1, 1);
    };
    g.model->showWidgetsIn(areaOf("n0"), true, 3);
    QVERIFY(g.node("n0").widget.get());
    const int first = g.model->liveWidgetCount();
    QVERIFY(first >= 1 && first <= 3);

    // Not legible: nothing new is made.
    g.model->showWidgetsIn(areaOf("n100"), false, 400);
    QVERIFY(!g.node("n100").widget.get());

    g.model->showWidgetsIn(areaOf("n150"), true, 1);
    QVERIFY(g.node("n150").widget.get());
    QVERIFY(!g.node("n0").widget.get());
    QCOMPARE(g.model->liveWidgetCount(), 1);  // the root's went too: out of the area
  }

  // Nothing of the graph is left once its model and scene are gone.
  void closingFreesItemsAndWidgets() {
    QList<QPointer<QObject>> parts;
    {
      Graph g(bigTree());
      g.load();
      for (const char* name : {"n0", "n50", "n199"}) parts << QPointer<QObject>(static_cast<NodeWidget*>(g.node(name).widget));
      for (NodeId id : g.ids()) parts << QPointer<QObject>(g.model->findNode(id)->item.data());
      g.model.reset();
      g.scene.clearScene();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& part : parts) QVERIFY(!part);
  }
};

KX_TEST(DrawnNodesTest)
#include "tst_graph_drawn_nodes.moc"
