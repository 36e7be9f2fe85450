// Node and connection items held in buckets: the canvas stacks, hits and places them as a scene
// holding every item at the top level does, and owns them the same way.
#include <QGraphicsSceneHoverEvent>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <random>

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

// Three rows of 40 nodes, four buckets: each node overlaps its neighbours in its row (the one to
// its right is above it) and two nodes of each neighbouring row (those of the row below are above
// it), so most nodes are covered by nodes of their own bucket and of a later one. Row r, node j
// is nodes[40 r + j].
QList<BtNodeItem*> overlappingRows(BtGraphicsScene& scene) {
  QList<BtNodeItem*> nodes;
  for (int row = 0; row < 3; ++row)
    for (int j = 0; j < 40; ++j) {
      nodes << makeNode(NodeId(40 * row + j + 1), {110.0 * j + 35 * row, 45.0 * row});
      scene.addCanvasItem(nodes.last());
    }
  return nodes;
}

// The points every node is probed at: its body's corners (a little inside) and its middle.
QList<QPointF> probePoints(const BtNodeItem* node) {
  const QRectF body = node->mapRectToScene(QRectF(QPointF(), node->geometry().size)).adjusted(3, 3, -3, -3);
  return {body.topLeft(), body.topRight(), body.bottomLeft(), body.bottomRight(), body.center()};
}

// The topmost node at each probe point of each node; the hovered node, when given, wherever it is.
QStringList topNodes(const BtGraphicsScene& scene, const QList<BtNodeItem*>& nodes,
                     const BtNodeItem* hovered = nullptr) {
  QStringList out;
  for (const BtNodeItem* node : nodes) {
    for (const QPointF at : probePoints(node)) {
      const BtNodeItem* top = hovered && hovered->contains(hovered->mapFromScene(at)) ? hovered : scene.nodeItemAt(at);
      out << QString("%1 at %2,%3: %4").arg(nameOf(node)).arg(at.x()).arg(at.y()).arg(top ? nameOf(top) : "none");
    }
  }
  return out;
}

// A viewport pixel where the view finds `node` as the topmost node (as hovering finds it).
std::optional<QPoint> pixelOnTop(const QGraphicsView& view, const BtNodeItem* node) {
  const QRect device = view.mapFromScene(node->sceneBoundingRect()).boundingRect().adjusted(-1, -1, 1, 1);
  for (int y = device.top(); y <= device.bottom(); ++y) {
    for (int x = device.left(); x <= device.right(); ++x) {
      for (const QGraphicsItem* item : view.items(QPoint(x, y))) {
        if (item->type() != BtNodeItem::Type) continue;
        if (item == node) return QPoint(x, y);
        break;
      }
    }
  }
  return std::nullopt;
}

void moveTo(Canvas& c, QPoint pixel) {
  QMouseEvent event(QEvent::MouseMove, pixel, c.viewport()->mapToGlobal(pixel), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(c.viewport(), &event);
}

// The pixels of two pictures that differ outside `allowed`, as text.
QStringList changedOutside(const QImage& before, const QImage& after, const QRect& allowed) {
  QStringList out;
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x)
      if (before.pixel(x, y) != after.pixel(x, y) && !allowed.contains(x, y)) out << QString("%1,%2").arg(x).arg(y);
  return out;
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

  // Hovering lifts the hovered node alone: every other node keeps its place in the stacking, as
  // hit tests and the picture show, while hovered and after.
  void hoverChangesNoOtherNodesStacking_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("firstColumn");
    QTest::newRow("drawn in full, a node of the first bucket") << 0.15 << 0 << 5;
    QTest::newRow("drawn in full, a node of the third bucket") << 0.15 << 1 << 30;
    QTest::newRow("drawn in full, a node of the last bucket") << 0.15 << 2 << 30;
    QTest::newRow("far out, a node of the first bucket") << 0.02 << 0 << 2;
    QTest::newRow("far out, a node of the third bucket") << 0.02 << 1 << 25;
  }
  void hoverChangesNoOtherNodesStacking() {
    QFETCH(double, scale);
    QFETCH(int, row);
    QFETCH(int, firstColumn);
    Canvas c;
    const QList<BtNodeItem*> nodes = overlappingRows(c.scene);
    QVERIFY(c.show());
    c.view->setSceneRect(-32767, -32767, 65534, 65534);
    c.view->setTransform(QTransform::fromScale(scale, scale));
    c.view->centerOn(c.scene.itemsBoundingRect().center());
    QCOMPARE(nodes.first()->drawnSimply(scale), scale < 0.1);
    const QPoint empty(5, 5);
    QVERIFY(c.view->items(empty).isEmpty());

    // The first node of the row from that column on that can be hovered where nothing covers it.
    BtNodeItem* hovered = nullptr;
    QPoint at;
    for (int j = firstColumn; j < 40 && !hovered; ++j) {
      if (const std::optional<QPoint> pixel = pixelOnTop(*c.view, nodes[40 * row + j])) {
        hovered = nodes[40 * row + j];
        at = *pixel;
      }
    }
    QVERIFY(hovered);
    const QStringList stackingBefore = stacking(c.scene);
    const QStringList hitsBefore = topNodes(c.scene, nodes);
    moveTo(c, empty);
    const QImage pictureBefore = c.viewport()->grab().toImage();

    moveTo(c, at);
    QVERIFY(hovered->isHovered());
    QCOMPARE(topNodes(c.scene, nodes), topNodes(c.scene, nodes, hovered));
    const QStringList during = topNodes(c.scene, nodes);
    for (int i = 0; i < during.size(); ++i)
      if (during[i] != hitsBefore[i] && !during[i].endsWith(": " + nameOf(hovered)))
        QFAIL(qPrintable(QString("while %1 is hovered: %2, not %3").arg(nameOf(hovered), during[i], hitsBefore[i])));
    // Only the hovered node's own pixels may change.
    const QRect own = c.view->mapFromScene(hovered->sceneBoundingRect()).boundingRect().adjusted(-2, -2, 2, 2);
    const QStringList changed = changedOutside(pictureBefore, c.viewport()->grab().toImage(), own);
    QVERIFY2(changed.isEmpty(), qPrintable(changed.mid(0, 10).join(' ')));

    moveTo(c, empty);
    QVERIFY(!hovered->isHovered());
    QCOMPARE(topNodes(c.scene, nodes), hitsBefore);
    QCOMPARE(stacking(c.scene), stackingBefore);
    QCOMPARE(c.viewport()->grab().toImage(), pictureBefore);
  }

  // What a click in the overlap of two nodes selects depends on what is on top there, not on where
  // the mouse came from.
  void clickInAnOverlapTakesTheNodeOnTop_data() {
    QTest::addColumn<QPointF>("from");
    QTest::newRow("from empty canvas") << QPointF(-150, -80);
    QTest::newRow("from a bucket-mate of the covered node") << QPointF(20, 210);
    QTest::newRow("from the covering node's own part") << QPointF(180, 90);
  }
  void clickInAnOverlapTakesTheNodeOnTop() {
    QFETCH(QPointF, from);
    Canvas c;
    BtNodeItem* a = makeNode(1, {0, 0});
    BtNodeItem* a2 = makeNode(2, {0, 200});
    c.scene.addCanvasItem(a);
    c.scene.addCanvasItem(a2);
    BtNodeItem* b = nodeOfTheNextBucket(c.scene, a, {64, 34});
    QVERIFY(b);
    QVERIFY(c.show());
    const QPointF overlap(100, 50);
    QCOMPARE(c.scene.nodeItemAt(overlap), b);
    c.move(from, Qt::NoButton);
    c.move(overlap, Qt::NoButton);
    QVERIFY(b->isHovered());
    QVERIFY(!a->isHovered() && !a2->isHovered());
    c.press(overlap);
    c.release(overlap);
    QCOMPARE(c.scene.selectedItems(), QList<QGraphicsItem*>{b});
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

  // Hovering among edits, undo and redo, seeded: a node lifted while hovered comes back to its very
  // place, whatever was added, deleted or rebuilt meanwhile, as on the plain scene.
  void hoverAmongEditsStacksAsOnAPlainScene() {
    QGraphicsScene plain;
    Graph reference(wideTree());
    reference.model->setScene(&plain);
    Graph g(wideTree());
    g.load();
    reference.load();
    std::array<Graph*, 2> graphs{&g, &reference};
    std::array<QPointer<BtNodeItem>, 2> hovered;
    const auto hover = [&](QEvent::Type type, std::size_t index) {
      for (std::size_t i = 0; i < graphs.size(); ++i) {
        BtNodeItem* item = type == QEvent::GraphicsSceneHoverEnter
                               ? graphs[i]->model->findNode(graphs[i]->ids()[index])->item.data()
                               : hovered[i].data();
        if (!item) continue;
        QGraphicsSceneHoverEvent event(type);
        event.setScenePos(item->sceneBoundingRect().center());
        item->scene()->sendEvent(item, &event);
        hovered[i] = type == QEvent::GraphicsSceneHoverEnter ? item : nullptr;
      }
    };
    std::mt19937 random(58);
    QString steps;
    for (int step = 0; step < 150; ++step) {
      const std::vector<NodeId> ids = g.ids();
      QCOMPARE(ids.size(), reference.ids().size());
      // Any node but the tree's top ones: the hovered node and its bucket-mates (nodes made next to
      // it), the last ones made (the bucket that new nodes join), or any.
      const auto pick = [&]() -> std::size_t {
        const std::size_t n = ids.size();
        const std::size_t at = hovered[0] ? std::ranges::find(ids, hovered[0]->nodeId()) - ids.begin() : n - 1;
        switch (random() % 4) {
          case 0:
            return at;
          case 1:
            return std::clamp<std::size_t>(at + random() % 9, 6, n + 3) - 4;
          case 2:
            return n - 1 - random() % 40;
          default:
            return 2 + random() % (n - 2);
        }
      };
      const std::size_t k = pick();
      const std::size_t m = pick();
      const int what = int(random() % 20);
      if (what < 7) {
        hover(QEvent::GraphicsSceneHoverLeave, 0);
        hover(QEvent::GraphicsSceneHoverEnter, k);
        steps += QString(" hover %1").arg(k);
      } else if (what < 9) {
        hover(QEvent::GraphicsSceneHoverLeave, 0);
        steps += " leave";
      } else if (what < 13) {
        for (Graph* graph : graphs) {
          const std::vector<NodeId> own = graph->ids();
          BtNodeItem* item = graph->model->findNode(own[k])->item;
          const QPointF to = graph->model->findNode(own[m])->item->pos() + QPointF(10, 10);
          item->setPos(to);
          emit item->moved(own[k], to);
          graph->model->pushUndoCommand(UndoCommandType::Move, QVariant(uint(own[k])));
        }
        steps += QString(" move %1 over %2").arg(k).arg(m);
      } else if (what < 15) {
        const std::string branch = "b" + std::to_string(random() % 60);
        for (Graph* graph : graphs) {
          const std::vector<NodeId> own = graph->ids();
          graph->model->insertNode("Say", graph->model->findNode(own[m])->item->pos() + QPointF(10, 10),
                                   graph->byName(branch));
        }
        steps += QString(" add over %1").arg(m);
      } else if (what < 17) {
        for (Graph* graph : graphs) {
          graph->model->deleteNodeAndChildren(graph->ids()[k]);
          graph->model->pushUndoCommand(UndoCommandType::DeleteSelection, {});
        }
        steps += QString(" delete %1").arg(k);
      } else if (what < 19) {
        for (Graph* graph : graphs) graph->model->undoStack()->undo();
        steps += " undo";
      } else {
        for (Graph* graph : graphs) graph->model->undoStack()->redo();
        steps += " redo";
      }
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      if (stacking(g.scene, namesOf(g)) != stacking(plain, namesOf(reference)))
        QFAIL(qPrintable("stacking after" + steps));
      // The extent kept by the buckets is the one a visit of every item finds.
      if (g.scene.canvasItemsRect() != plain.itemsBoundingRect() ||
          g.scene.canvasItemsRect() != g.scene.itemsBoundingRect())
        QFAIL(qPrintable("extent after" + steps));
      const QStringList places = placesAndHits(g, g.scene);
      const QStringList expected = placesAndHits(reference, plain);
      for (int i = 0; i < std::min(places.size(), expected.size()); ++i)
        if (places[i] != expected[i])
          QFAIL(qPrintable(QString("after%1: %2, not %3").arg(steps, places[i], expected[i])));
      QCOMPARE(places.size(), expected.size());
    }
  }
};

KX_TEST(CanvasBucketTest)
KX_TEST(CanvasBucketGraphTest)
#include "tst_canvas_buckets.moc"
