// Node and connection items held in buckets: the canvas stacks, hits and places them as a scene
// holding every item at the top level does, and owns them the same way.
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <functional>

#include "canvas_fixture.h"
#include "graph/CanvasBucket.h"
#include "graph/UndoadbleCommand.h"
#include "graph_model_fixture.h"
#include "kx_test.h"

using namespace BtGraphics;
using canvastest::Canvas;
using canvastest::makeNode;
using graphtest::Graph;
using graphtest::tree;

namespace {

// More nodes than one bucket holds: 60 branches of five leaves, leaf k named "n<k>".
QByteArray wideTree() {
  QByteArray body = "<Sequence name=\"top\">";
  for (int branch = 0, k = 0; branch < 60; ++branch) {
    body += "<Sequence name=\"b" + QByteArray::number(branch) + "\">";
    for (int leaf = 0; leaf < 5; ++leaf, ++k)
      body += "<Say name=\"n" + QByteArray::number(k) + "\" text=\"" + QByteArray::number(k) + "\"/>";
    body += "</Sequence>";
  }
  return tree("Main", body + "</Sequence>");
}

// Node ids count on across graphs; a node is named by its place in its graph's id order, which two
// graphs given the same edits share.
using Names = std::function<QString(NodeId)>;

QString nameOf(
    const QGraphicsItem* item, const Names& names = [](NodeId id) { return QString::number(id); }) {
  if (item->type() == BtNodeItem::Type) return "node " + names(static_cast<const BtNodeItem*>(item)->nodeId());
  if (item->type() == BtConnectionItem::Type) {
    const ConnectionId id = static_cast<const BtConnectionItem*>(item)->connectionId();
    return "link " + names(id.outNodeId) + ">" + names(id.inNodeId);
  }
  return {};
}

Names namesOf(const Graph& g) {
  const std::vector<NodeId> ids = g.ids();
  return [ids](NodeId id) { return QString::number(std::ranges::lower_bound(ids, id) - ids.begin()); };
}

// Node and connection items from the bottom of the stack to the top.
QStringList stacking(
    const QGraphicsScene& scene, const Names& names = [](NodeId id) { return QString::number(id); }) {
  QStringList out;
  for (const QGraphicsItem* item : scene.items(Qt::AscendingOrder))
    if (const QString name = nameOf(item, names); !name.isEmpty()) out << name;
  return out;
}

QString topNodeAt(const QGraphicsScene& scene, QPointF at, const Names& names) {
  for (const QGraphicsItem* item : scene.items(at, Qt::IntersectsItemShape, Qt::DescendingOrder))
    if (item->type() == BtNodeItem::Type) return nameOf(item, names);
  return {};
}

// Each node item's place, and the node on top at its corners and its middle.
QStringList placesAndHits(const Graph& g, const QGraphicsScene& scene) {
  const Names names = namesOf(g);
  QStringList out;
  for (NodeId id : g.ids()) {
    const BtNodeItem* item = g.model->findNode(id)->item;
    if (!item) continue;
    const QRectF body = item->mapRectToScene(QRectF(QPointF(), item->geometry().size));
    out << QString("%1 at %2,%3 under %4 %5 %6")
               .arg(nameOf(item, names))
               .arg(item->scenePos().x())
               .arg(item->scenePos().y())
               .arg(topNodeAt(scene, body.topLeft() + QPointF(3, 3), names))
               .arg(topNodeAt(scene, body.center(), names))
               .arg(topNodeAt(scene, body.bottomRight() - QPointF(3, 3), names));
  }
  return out;
}

int topLevelItems(const QGraphicsScene& scene) {
  int count = 0;
  for (const QGraphicsItem* item : scene.items())
    if (!item->parentItem()) ++count;
  return count;
}

// A node in a later bucket than `earlier`, with as many nodes between them as that takes, far away.
BtNodeItem* nodeOfTheNextBucket(BtGraphicsScene& scene, BtNodeItem* earlier, QPointF pos) {
  for (NodeId id = 1000; id < 100000; ++id) {
    BtNodeItem* node = makeNode(id, pos);
    scene.addCanvasItem(node);
    if (node->parentItem() != earlier->parentItem()) return node;
    node->setPos(5000 + 200 * (id % 50), 5000 + 100 * (id / 50));
  }
  return nullptr;
}

}  // namespace

class CanvasBucketTest : public QObject {
  Q_OBJECT
 private slots:
  void hoveredNodeRisesAboveEveryNodeItCovers_data() {
    QTest::addColumn<bool>("acrossBuckets");
    QTest::newRow("the other node in a later bucket") << true;
    QTest::newRow("the other node in the same bucket") << false;
  }
  void hoveredNodeRisesAboveEveryNodeItCovers() {
    QFETCH(bool, acrossBuckets);
    Canvas c;
    BtNodeItem* a = makeNode(1, {0, 0});
    c.scene.addCanvasItem(a);
    BtNodeItem* b = nullptr;
    if (acrossBuckets) {
      b = nodeOfTheNextBucket(c.scene, a, {100, 20});
    } else {
      b = makeNode(2, {100, 20});
      c.scene.addCanvasItem(b);
    }
    QVERIFY(b);
    QCOMPARE(b->parentItem() != a->parentItem(), acrossBuckets);
    QVERIFY(c.show());
    const QStringList before = stacking(c.scene);
    const QPointF overlap(110, 40);
    QCOMPARE(c.scene.nodeItemAt(overlap), b);

    // Hovered where b does not cover it, a comes up over b; then back where it was.
    c.move({20, 10}, Qt::NoButton);
    QVERIFY(a->isHovered());
    QCOMPARE(c.scene.nodeItemAt(overlap), a);
    c.move({-150, -50}, Qt::NoButton);
    QVERIFY(!a->isHovered());
    QCOMPARE(c.scene.nodeItemAt(overlap), b);
    QCOMPARE(stacking(c.scene), before);
  }

  void hoveredNodeRemovedLeavesItsBucketInPlace() {
    Canvas c;
    BtNodeItem* a = makeNode(1, {0, 0});
    BtNodeItem* a2 = makeNode(2, {0, 200});
    c.scene.addCanvasItem(a);
    c.scene.addCanvasItem(a2);
    BtNodeItem* b = nodeOfTheNextBucket(c.scene, a, {100, 220});
    QVERIFY(b);
    QVERIFY(c.show());
    c.move({20, 10}, Qt::NoButton);
    QVERIFY(a->isHovered());
    // Gone under the mouse: no hover leave comes, yet a2 must not stay lifted over b.
    c.scene.removeCanvasItem(a);
    delete a;
    QCOMPARE(c.scene.nodeItemAt({110, 240}), b);
  }

  void sceneHoldsFewTopLevelItems() {
    BtGraphicsScene scene;
    QList<QPointer<BtNodeItem>> nodes;
    for (NodeId id = 1; id <= 2000; ++id) {
      nodes << makeNode(id, {150.0 * (id % 40), 100.0 * (id / 40)});
      scene.addCanvasItem(nodes.last());
      if (id > 1) {
        auto* link = new BtConnectionItem(ConnectionId{id - 1, id}, nodes[int(id) - 2], nodes.last());
        scene.addCanvasItem(link);
      }
    }
    // Qt visits every top-level item after each change of any item.
    QVERIFY2(topLevelItems(scene) <= scene.items().size() / 20, qPrintable(QString::number(topLevelItems(scene))));
    // Connections stay below every node.
    const QStringList order = stacking(scene);
    QVERIFY(order.first().startsWith("link") && order.last().startsWith("node"));
    QCOMPARE(order.indexOf(QRegularExpression("node .*")), 1999);
    // Emptied buckets go.
    QList<QGraphicsItem*> named;
    for (QGraphicsItem* item : scene.items())
      if (!nameOf(item).isEmpty()) named << item;
    for (QGraphicsItem* item : named) {
      scene.removeCanvasItem(item);
      delete item;
    }
    QVERIFY(scene.items().isEmpty());
  }

  void itemsAreOwnedOnce_data() {
    QTest::addColumn<QString>("ending");
    QTest::newRow("scene cleared") << "clear";
    QTest::newRow("scene deleted") << "delete scene";
    QTest::newRow("item removed, deleted later") << "remove";
    QTest::newRow("item removed, scene deleted") << "remove, delete scene";
  }
  void itemsAreOwnedOnce() {
    QFETCH(QString, ending);
    auto scene = std::make_unique<BtGraphicsScene>();
    QPointer<BtNodeItem> first = makeNode(1, {0, 0});
    QPointer<BtNodeItem> kept = makeNode(2, {0, 100});
    scene->addCanvasItem(first);
    scene->addCanvasItem(kept);
    QPointer<BtNodeItem> next = nodeOfTheNextBucket(*scene, first, {0, 200});
    QVERIFY(next);
    if (ending == "clear") {
      scene->clearScene();
      QVERIFY(!first && !kept && !next);
      QVERIFY(scene->items().isEmpty());
      // The scene makes new buckets after its old ones went.
      auto* again = makeNode(3, {0, 0});
      scene->addCanvasItem(again);
      QVERIFY(again->parentItem() && again->parentItem()->scene() == scene.get());
      QCOMPARE(scene->nodeItemAt({10, 10}), again);
    } else if (ending == "delete scene") {
      scene.reset();
      QVERIFY(!first && !kept && !next);
    } else {
      scene->removeCanvasItem(first);
      QVERIFY(!first->scene() && !first->parentItem());
      if (ending == "remove") {
        first->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        QCOMPARE(scene->nodeItemAt({10, 110}), kept.data());
      } else {
        scene.reset();
        QVERIFY(first && !kept && !next);
        delete first.data();
      }
    }
  }
};

// The graph model on a scene with buckets against the same model on a plain scene, where every
// item is at the top level: the same stacking, places and hits after each edit, undo and redo.
class CanvasBucketGraphTest : public QObject {
  Q_OBJECT
 private slots:
  void editsStackAndHitAsOnAPlainScene_data() {
    QTest::addColumn<QString>("edit");
    QTest::newRow("node added over another") << "add";
    QTest::newRow("branch deleted") << "delete";
    QTest::newRow("early node moved over a late one") << "move";
  }
  void editsStackAndHitAsOnAPlainScene() {
    QFETCH(QString, edit);
    QGraphicsScene plain;
    Graph reference(wideTree());
    reference.model->setScene(&plain);
    Graph g(wideTree());
    g.load();
    reference.load();
    QVERIFY(topLevelItems(g.scene) <= topLevelItems(plain) / 20);

    const auto apply = [&](Graph& graph) {
      if (edit == "add") {
        graph.model->insertNode("Say", graph.node("n0").position + QPointF(10, 10), graph.byName("b0"));
      } else if (edit == "delete") {
        graph.model->deleteNodeAndChildren(graph.byName("b1"));
        graph.model->pushUndoCommand(UndoCommandType::DeleteSelection, {});
      } else {
        const NodeId moved = graph.byName("n0");
        BtNodeItem* item = graph.model->findNode(moved)->item;
        const QPointF to = graph.node("n299").position + QPointF(10, 10);
        item->setPos(to);
        emit item->moved(moved, to);
        graph.model->pushUndoCommand(UndoCommandType::Move, QVariant(uint(moved)));
      }
    };
    const auto same = [&](const char* step) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCOMPARE(g.ids().size(), reference.ids().size());
      if (stacking(g.scene, namesOf(g)) != stacking(plain, namesOf(reference)))
        QFAIL(qPrintable(QString("stacking after ") + step));
      const QStringList places = placesAndHits(g, g.scene);
      const QStringList expected = placesAndHits(reference, plain);
      for (int i = 0; i < std::min(places.size(), expected.size()); ++i)
        if (places[i] != expected[i])
          QFAIL(qPrintable(QString("after %1: %2, not %3").arg(step, places[i], expected[i])));
      QCOMPARE(places.size(), expected.size());
    };
    same("loading");
    apply(g);
    apply(reference);
    same("the edit");
    for (int round = 0; round < 2; ++round) {
      g.model->undoStack()->undo();
      reference.model->undoStack()->undo();
      same("undo");
      g.model->undoStack()->redo();
      reference.model->undoStack()->redo();
      same("redo");
    }
  }
};

KX_TEST(CanvasBucketTest)
KX_TEST(CanvasBucketGraphTest)
#include "tst_canvas_buckets.moc"
