/*
 * Checks how the scene handles drops, link drags, selection and node drags, and what it reports to
 * its listeners. Drop events are built by hand and sent to the scene or to the view's viewport,
 * mouse gestures go through a shown canvas, and selection is set by direct calls. Results are read
 * from signal spies and from the items left in the scene. Timing is part of what is checked:
 * insert requests and move reports arrive with the release, while connection attempts and
 * disconnect requests wait for the event loop.
 */
#include <QGraphicsSceneDragDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <algorithm>

#include "canvas_fixture.h"
#include "kx_test.h"

using namespace BtGraphics;
using canvastest::Canvas;
using canvastest::makeNode;

namespace {

// Sends a synthesised drag event of the given type to the scene; true when the scene accepted it.
bool sendDrag(BtGraphicsScene& scene, QEvent::Type type, QMimeData* data, QPointF scenePos) {
  QGraphicsSceneDragDropEvent event(type);
  event.setMimeData(data);
  event.setScenePos(scenePos);
  event.setPossibleActions(Qt::CopyAction | Qt::MoveAction);
  event.setProposedAction(Qt::CopyAction);
  // Cleared first, so that a true result can only come from the scene. sendEvent delivers at once,
  // so the event can live on the stack and the answer is there on return.
  event.setAccepted(false);
  QCoreApplication::sendEvent(&scene, &event);
  return event.isAccepted();
}

// Finds unfinished links still in the scene, also one that pendingConnectionItem no longer
// returns. The type is tested before the static_cast, which would be undefined for items of
// another class.
int constructionItems(const QGraphicsScene& scene) {
  int count = 0;
  for (QGraphicsItem* item : scene.items()) {
    if (item->type() == BtConnectionItem::Type && static_cast<BtConnectionItem*>(item)->isConstruction()) ++count;
  }
  return count;
}

}  // namespace

class SceneDropTest : public QObject {
  Q_OBJECT
 private slots:
  void acceptsOnlyNodeModels() {
    BtGraphicsScene scene;
    BtNodeItem* node = makeNode(1, {0, 0});
    scene.addItem(node);
    QSignalSpy drops(&scene, &BtGraphicsScene::nodeDropRequested);

    // The format decides, not the words: a plain text is refused both on entering and on dropping.
    QMimeData text;
    text.setText("Sequence");
    QVERIFY(!sendDrag(scene, QEvent::GraphicsSceneDragEnter, &text, {500, 500}));
    QVERIFY(!sendDrag(scene, QEvent::GraphicsSceneDrop, &text, {500, 500}));
    QCOMPARE(drops.count(), 0);

    QMimeData model;
    // The umlaut takes two bytes in UTF-8, so reading the name back in another encoding would
    // change it.
    model.setData("ModelNameID", QString("Gehe zu Punkt ü").toUtf8());
    // Anywhere, over a node or over empty space.
    QVERIFY(sendDrag(scene, QEvent::GraphicsSceneDragEnter, &model, {30, 30}));
    QVERIFY(sendDrag(scene, QEvent::GraphicsSceneDragMove, &model, {-900, 4000}));
    QVERIFY(sendDrag(scene, QEvent::GraphicsSceneDragLeave, &model, {-900, 4000}));
    QVERIFY(sendDrag(scene, QEvent::GraphicsSceneDrop, &model, {12.5, -40}));
    // Of the four accepted events only the drop sends a request. It carries the name and the scene
    // point, with its fraction and negative value intact.
    QCOMPARE(drops.count(), 1);
    QCOMPARE(drops.first().at(0).toString(), QString("Gehe zu Punkt ü"));
    QCOMPARE(drops.first().at(1).toPointF(), QPointF(12.5, -40));
  }

  void throughTheView() {
    Canvas c;
    QVERIFY(c.show());
    QSignalSpy drops(&c.scene, &BtGraphicsScene::nodeDropRequested);
    QMimeData model;
    model.setData("ModelNameID", "Fallback");
    // Events to the viewport are in its pixels, so the scene point is converted here, and the
    // request has to bring back (40, 50).
    const QPoint pos = c.at({40, 50});
    QDragEnterEvent enter(pos, Qt::CopyAction, &model, Qt::LeftButton, {});
    QCoreApplication::sendEvent(c.viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(pos), Qt::CopyAction, &model, Qt::LeftButton, {});
    QCoreApplication::sendEvent(c.viewport(), &drop);
    QCOMPARE(drops.count(), 1);
    QCOMPARE(drops.first().at(1).toPointF(), QPointF(40, 50));

    // The same word as before, but as plain text: the scene's refusal has to show in the view's
    // event as well.
    QMimeData text;
    text.setText("Fallback");
    QDragEnterEvent refused(pos, Qt::CopyAction, &text, Qt::LeftButton, {});
    QCoreApplication::sendEvent(c.viewport(), &refused);
    QVERIFY(!refused.isAccepted());
  }
};

class SceneConnectionDragTest : public QObject {
  Q_OBJECT
 private slots:
  // The press is 10 below Out at (64, 68), and the release about 7.1 from In at (264, 200), both
  // within a port's reach. The attempt comes later, from the event loop, so a listener that
  // changes the scene does not do so in the middle of the release.
  void releaseOnAnInPortAttemptsAConnectionLater() {
    Canvas c;
    BtNodeItem* a = makeNode(1, {0, 0});
    BtNodeItem* b = makeNode(2, {200, 200});
    c.scene.addItem(a);
    c.scene.addItem(b);
    QVERIFY(c.show());
    QSignalSpy attempts(&c.scene, &BtGraphicsScene::connectionAttempted);
    QSignalSpy inserts(&c.scene, &BtGraphicsScene::nodeInsertRequested);
    // Recorded inside the listener, because that is the moment that matters: it must find neither
    // a grabbed mouse nor a pending link.
    bool mouseFreeWhenAttempted = false;
    connect(&c.scene, &BtGraphicsScene::connectionAttempted, this,
            [&] { mouseFreeWhenAttempted = !c.scene.mouseGrabberItem() && !c.scene.pendingConnectionItem(); });

    c.press({64, 68 + 10});
    QVERIFY(c.scene.pendingConnectionItem());
    c.move({150, 150});
    c.move({264 + 5, 200 + 5});
    c.release({264 + 5, 200 + 5});
    QCOMPARE(attempts.count(), 0);  // not during the release
    QTRY_COMPARE(attempts.count(), 1);
    QCOMPARE(attempts.first().at(0).value<NodeId>(), NodeId(1));
    QCOMPARE(attempts.first().at(1).value<NodeId>(), NodeId(2));
    QVERIFY(mouseFreeWhenAttempted);
    QCOMPARE(inserts.count(), 0);
    QCOMPARE(constructionItems(c.scene), 0);
    QCOMPARE(a->pos(), QPointF(0, 0));
    QCOMPARE(b->pos(), QPointF(200, 200));
    QVERIFY(c.scene.selectedItems().isEmpty());
    // Another round of events would bring out a second attempt, if one were queued.
    QCoreApplication::processEvents();
    QCOMPARE(attempts.count(), 1);
  }

  // (264, 250) is inside node 2 but 50 from its In and 18 from its Out, so it counts as body. (64,
  // 70) is 2 from the Out port where the drag began, which is no target for a link either.
  void releaseElsewhereAsksForAnInsertAtOnce_data() {
    QTest::addColumn<QPointF>("releaseAt");
    QTest::newRow("empty space") << QPointF(400, -50);
    QTest::newRow("body of a node") << QPointF(264, 250);
    QTest::newRow("own out port") << QPointF(64, 70);
  }

  void releaseElsewhereAsksForAnInsertAtOnce() {
    QFETCH(QPointF, releaseAt);
    Canvas c;
    c.scene.addItem(makeNode(1, {0, 0}));
    c.scene.addItem(makeNode(2, {200, 200}));
    QVERIFY(c.show());
    QSignalSpy attempts(&c.scene, &BtGraphicsScene::connectionAttempted);
    QSignalSpy inserts(&c.scene, &BtGraphicsScene::nodeInsertRequested);
    c.press({64, 68 + 3});
    c.move(releaseAt);
    c.release(releaseAt);
    // Read before any events are processed, since the insert request is sent within the release.
    // It names the release point and the node the link came from.
    QCOMPARE(inserts.count(), 1);
    QCOMPARE(inserts.first().at(0).toPointF(), releaseAt);
    QCOMPARE(inserts.first().at(1).value<NodeId>(), NodeId(1));
    QVERIFY(!c.scene.pendingConnectionItem());
    QCoreApplication::processEvents();
    QCOMPARE(attempts.count(), 0);
    QCOMPARE(constructionItems(c.scene), 0);
    QVERIFY(!c.scene.mouseGrabberItem());
  }

  // The release is exactly on the lower node's In port, but also in the body of the upper node,
  // which spans y 160 to 228. The upper node's own ports are 40 and 28 away, so the result is an
  // insert and not a link to node 2.
  void onlyTheTopmostNodeCounts() {
    Canvas c;
    c.scene.addItem(makeNode(1, {0, 0}));
    BtNodeItem* below = makeNode(2, {200, 200});
    BtNodeItem* above = makeNode(3, {200, 160});  // its body covers below's In port
    above->setZValue(2);
    c.scene.addItem(below);
    c.scene.addItem(above);
    QVERIFY(c.show());
    QSignalSpy attempts(&c.scene, &BtGraphicsScene::connectionAttempted);
    QSignalSpy inserts(&c.scene, &BtGraphicsScene::nodeInsertRequested);
    QCOMPARE(c.scene.nodeItemAt({264, 200}), above);
    c.press({64, 70});
    c.move({264, 200});
    c.release({264, 200});
    QCOMPARE(inserts.count(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(attempts.count(), 0);
  }

  void listenerClearingTheSceneIsSafe() {
    Canvas c;
    c.scene.addItem(makeNode(1, {0, 0}));
    QVERIFY(c.show());
    // clearScene runs directly from the signal, while the release is still being handled, so the
    // handler must not use any item after sending it. The processEvents at the end lets queued
    // calls run on the empty scene.
    connect(&c.scene, &BtGraphicsScene::nodeInsertRequested, &c.scene, &BtGraphicsScene::clearScene);
    c.press({64, 70});
    c.move({300, 300});
    c.release({300, 300});
    QVERIFY(!c.scene.pendingConnectionItem());
    QCOMPARE(c.scene.items().size(), 0);
    QCoreApplication::processEvents();
  }

  // Pressing a linked In port picks the link up at its child end: a new pending link starts from
  // the parent, and removal of the old one is only requested.
  void draggingALinkedInPortRedrawsFromTheParent() {
    Canvas c;
    BtNodeItem* parent = makeNode(1, {0, 0});
    BtNodeItem* child = makeNode(2, {0, 200});
    BtNodeItem* orphan = makeNode(3, {200, 200});
    c.scene.addItem(parent);
    c.scene.addItem(child);
    c.scene.addItem(orphan);
    BtConnectionItem* link = canvastest::connect(c.scene, parent, child);
    QVERIFY(c.show());
    QSignalSpy disconnects(&c.scene, &BtGraphicsScene::disconnectRequested);

    // An In port without a parent starts nothing, and the node stays put.
    c.press({264, 202});
    QVERIFY(!c.scene.pendingConnectionItem());
    c.move({300, 260});
    c.release({300, 260});
    QCOMPARE(orphan->pos(), QPointF(200, 200));
    QCOMPARE(disconnects.count(), 0);

    // This is 2 below the child's In port at (64, 200). The pending link has the parent as its
    // source and no target yet, and its item's origin lies on the parent's Out port.
    c.press({64, 202});
    BtConnectionItem* pending = c.scene.pendingConnectionItem();
    QVERIFY(pending);
    QCOMPARE(pending->connectionId(), ConnectionId({1, InvalidNodeId}));
    QCOMPARE(pending->pos(), parent->portScenePosition(PortType::Out));
    QCOMPARE(disconnects.count(), 0);  // queued
    c.move({150, 150});
    // The request arrives in the middle of the drag and must not end it: the pending link still
    // has its end at the mouse afterwards.
    QCoreApplication::processEvents();
    QCOMPARE(disconnects.count(), 1);
    QCOMPARE(disconnects.first().at(0).value<NodeId>(), NodeId(2));
    QCOMPARE(disconnects.first().at(1).value<PortType>(), PortType::In);
    QCOMPARE(pending->mapToScene(pending->inPoint()), QPointF(150, 150));
    // The old connection is the graph model's to delete.
    QVERIFY(c.scene.items().contains(link));
    c.release({150, 150});
    QVERIFY(!c.scene.pendingConnectionItem());
  }
};

class SceneSelectionTest : public QObject {
  Q_OBJECT
 private slots:
  // The second argument chooses between adding to the selection and replacing it. Adding does not
  // toggle: the last call names node 2, which is already selected, and two nodes stay selected. An
  // unknown id changes nothing, even when replacing.
  void selectNodeById() {
    BtGraphicsScene scene;
    BtNodeItem* a = makeNode(1, {0, 0});
    BtNodeItem* b = makeNode(2, {200, 0});
    BtNodeItem* d = makeNode(3, {400, 0});
    scene.addItem(a);
    scene.addItem(b);
    scene.addItem(d);
    QSignalSpy changes(&scene, &QGraphicsScene::selectionChanged);

    scene.selectNode(1, false);
    QCOMPARE(scene.selectedNodeIds(), QList<NodeId>{1});
    // Drops the signals of the first call, so that the count below covers the repeated call alone.
    changes.clear();
    scene.selectNode(1, false);  // already the only one: nothing changes
    QCOMPARE(changes.count(), 0);
    scene.selectNode(2, true);
    QCOMPARE(scene.selectedNodeItems().size(), 2);
    scene.selectNode(2, false);  // one of two: only it stays
    QCOMPARE(scene.selectedNodeIds(), QList<NodeId>{2});
    scene.selectNode(99, false);  // unknown id
    QCOMPARE(scene.selectedNodeIds(), QList<NodeId>{2});
    scene.selectNode(3, true);
    scene.selectNode(2, true);
    QCOMPARE(scene.selectedNodeItems().size(), 2);
  }

  void portLayoutIsStored() {
    BtGraphicsScene scene;
    QCOMPARE(scene.portLayout(), PortLayout::Vertical);
    scene.setPortLayout(PortLayout::Horizontal);
    QCOMPARE(scene.portLayout(), PortLayout::Horizontal);
    // A new scene has no batch open, and its saved index method equals Qt's default, the BSP tree.
    QCOMPARE(scene.batchDepth(), 0);
    QCOMPARE(scene.savedIndexMethod(), QGraphicsScene::BspTreeIndex);
  }
};

// Nodes dragged with the mouse through the view: the canvas reports the end of a drag that left
// nodes elsewhere once, and every node it moved.
class SceneNodeDragTest : public QObject {
  Q_OBJECT
 private slots:
  void dragEndsWithOneReport_data() {
    QTest::addColumn<QList<NodeId>>("selected");  // selected before the press on node 1
    QTest::addColumn<QList<QPointF>>("path");     // the mouse's moves, pressed at (30, 30)
    QTest::addColumn<QList<NodeId>>("reports");   // nodeMoved
    QTest::addColumn<QList<NodeId>>("moved");     // the items' moved reports, in id order
    QTest::newRow("a click") << QList<NodeId>{} << QList<QPointF>{} << QList<NodeId>{} << QList<NodeId>{};
    QTest::newRow("a move that goes nowhere") << QList<NodeId>{} << QList<QPointF>{{30, 30}}
                                                        << QList<NodeId>{} << QList<NodeId>{};
    QTest::newRow("one node dragged") << QList<NodeId>{} << QList<QPointF>{{40, 50}, {50, 70}} << QList<NodeId>{1}
                                      << QList<NodeId>{1};
    // Node 2 is selected first but the press is on node 1: the single nodeMoved names the node
    // under the mouse, while both items report their own move.
    QTest::newRow("two selected nodes dragged by one")
        << QList<NodeId>{2, 1} << QList<QPointF>{{40, 50}, {50, 70}} << QList<NodeId>{1} << QList<NodeId>{1, 2};
    // Only start and end are compared, so the detour through (80, 90) leaves no report.
    QTest::newRow("dragged and back to where it began")
        << QList<NodeId>{} << QList<QPointF>{{80, 90}, {30, 30}} << QList<NodeId>{} << QList<NodeId>{};
  }
  void dragEndsWithOneReport() {
    QFETCH(QList<NodeId>, selected);
    QFETCH(QList<QPointF>, path);
    QFETCH(QList<NodeId>, reports);
    QFETCH(QList<NodeId>, moved);
    Canvas c;
    BtNodeItem* a = makeNode(1, {0, 0});
    BtNodeItem* b = makeNode(2, {200, 0});
    BtNodeItem* d = makeNode(3, {400, 0});
    for (BtNodeItem* node : {a, b, d}) c.scene.addItem(node);
    QVERIFY(c.show());
    for (NodeId id : selected) c.scene.selectNode(id, true);
    QSignalSpy nodeMoved(&c.scene, &BtGraphicsScene::nodeMoved);
    QList<NodeId> movedIds;
    QList<QPointF> movedTo;
    for (BtNodeItem* node : {a, b, d})
      QObject::connect(node, &BtNodeItem::moved, &c.scene, [&](NodeId id, QPointF to) {
        // A failure here returns from the lambda only. The id is then not recorded, so the
        // comparison of the lists below fails too.
        QCOMPARE(nodeMoved.count(), 0);  // every node's new place is known before the drag's report
        movedIds << id;
        movedTo << to;
      });

    c.press({30, 30});
    for (const QPointF& at : path) c.move(at);
    const QPointF last = path.isEmpty() ? QPointF(30, 30) : path.last();
    c.release(last);

    QCOMPARE(nodeMoved.count(), reports.size());
    for (int i = 0; i < reports.size(); ++i) QCOMPARE(nodeMoved.at(i).at(0).value<NodeId>(), reports.at(i));
    // The items may report in any order, so the ids are sorted for the comparison. It is done on a
    // copy, because movedIds and movedTo share their indexes.
    QList<NodeId> sorted = movedIds;
    std::ranges::sort(sorted);
    QCOMPARE(sorted, moved);
    // Each moved node travels as far as the mouse: a path ending at (50, 70) gives (20, 40), which
    // takes node 1 to (20, 40) and node 2 to (220, 40).
    const QPointF by = last - QPointF(30, 30);
    for (int i = 0; i < movedIds.size(); ++i) {
      const QPointF start = movedIds.at(i) == 1 ? QPointF(0, 0) : QPointF(200, 0);
      QCOMPARE(movedTo.at(i), start + by);
    }
    QCOMPARE(d->pos(), QPointF(400, 0));  // not selected: stays
  }
};

// The generated file included last needs the full definitions of the test classes above it.
KX_TEST(SceneDropTest)
KX_TEST(SceneConnectionDragTest)
KX_TEST(SceneSelectionTest)
KX_TEST(SceneNodeDragTest)
#include "tst_scene.moc"
