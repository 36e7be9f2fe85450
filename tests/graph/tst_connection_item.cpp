/*
 * Checks the curve drawn between two node ports, first as plain geometry and then as an item in a
 * scene. The geometry tests hand chosen or seeded ends to the path, offset and bounds functions.
 * The item tests link two nodes, then move or delete them and compare the link with a path made
 * afresh from its ends. Several expected numbers rest on one measure: in the vertical layout the
 * out port lies (64, 68) from the node's corner.
 */
#include <QGraphicsSceneContextMenuEvent>
#include <QPainterPathStroker>
#include <QSignalSpy>
#include <random>

#include "canvas_fixture.h"
#include "graph/connection_path.h"
#include "kx_test.h"

using namespace BtGraphics;
using canvastest::Canvas;
using canvastest::makeNode;

class ConnectionPathTest : public QObject {
  Q_OBJECT
 private slots:
  // A connection is straight when the smaller of its two distances is under 2 % of the larger, in
  // either layout. Otherwise the control offset is 40 % of the distance along the layout's axis,
  // or the whole distance when the child lies behind, held between 40 and 200.
  void shapes_data() {
    QTest::addColumn<PortLayout>("layout");
    QTest::addColumn<QPointF>("in");  // out end at (0, 0)
    QTest::addColumn<bool>("straight");
    QTest::addColumn<double>("offset");

    const auto V = PortLayout::Vertical;
    const auto H = PortLayout::Horizontal;
    QTest::newRow("almost vertical") << V << QPointF(1.9, 100) << true << 0.0;
    // 2 is exactly 2 % of 100, so the limit itself already bends; the drop of 100 gives 0.4 * 100
    // = 40.
    QTest::newRow("at the 2 % line bends") << V << QPointF(2, 100) << false << 40.0;
    QTest::newRow("almost horizontal") << V << QPointF(-300, 5) << true << 0.0;
    QTest::newRow("almost vertical, horizontal layout") << H << QPointF(0.5, -100) << true << 0.0;
    QTest::newRow("same point bends with 40") << V << QPointF(0, 0) << false << 40.0;
    QTest::newRow("short drop clamps up") << V << QPointF(30, 50) << false << 40.0;
    QTest::newRow("long drop clamps down") << V << QPointF(100, 1000) << false << 200.0;
    QTest::newRow("child above uses the full distance") << V << QPointF(50, -100) << false << 100.0;
    QTest::newRow("forty percent") << V << QPointF(60, 300) << false << 120.0;
    QTest::newRow("horizontal ahead") << H << QPointF(300, 60) << false << 120.0;
    QTest::newRow("horizontal behind") << H << QPointF(-150, 60) << false << 150.0;
    QTest::newRow("horizontal behind clamps") << H << QPointF(-900, 60) << false << 200.0;
  }

  void shapes() {
    QFETCH(PortLayout, layout);
    QFETCH(QPointF, in);
    QFETCH(bool, straight);
    QFETCH(double, offset);
    const QPointF out(0, 0);
    const QPainterPath path = connectionPath(out, in, layout);
    QCOMPARE(path.elementAt(0), QPainterPath::Element({0, 0, QPainterPath::MoveToElement}));
    QCOMPARE(QPointF(path.elementAt(path.elementCount() - 1)), in);
    // A straight connection is a move and one line without control points, so the row's offset of
    // 0.0 is not compared.
    if (straight) {
      QCOMPARE(path.elementCount(), 2);
      return;
    }
    // The start and 30 more elements, which makes element 15 the halfway one checked below.
    QCOMPARE(path.elementCount(), 31);
    QCOMPARE(connectionControlOffset(out, in, layout), offset);
    // The middle point of a cubic lies at (out + 3 c1 + 3 c2 + in) / 8.
    const bool v = layout == PortLayout::Vertical;
    const QPointF c1 = v ? QPointF(out.x(), out.y() + offset) : QPointF(out.x() + offset, out.y());
    const QPointF c2 = v ? QPointF(in.x(), in.y() - offset) : QPointF(in.x() - offset, in.y());
    // In the row "forty percent" c1 is (0, 120) and c2 is (60, 180), which gives (240 / 8, 1200 /
    // 8) = (30, 150).
    const QPointF middle = (out + 3 * c1 + 3 * c2 + in) / 8;
    QCOMPARE(QPointF(path.elementAt(15)), middle);
  }

  // The bounds made without the path are the path's own, to the last bit, seeded.
  void boundsAreThoseOfThePath() {
    std::mt19937 random(105);
    std::uniform_real_distribution<double> coordinate(-3000, 3000);
    // Ratios up to 0.05 put about two in five of these cases under the 2 % limit and the rest over
    // it, so both shapes are met close to the switch.
    std::uniform_real_distribution<double> ratio(0.0, 0.05);
    for (int i = 0; i < 5000; ++i) {
      const PortLayout layout = i % 2 ? PortLayout::Vertical : PortLayout::Horizontal;
      const QPointF out(coordinate(random), coordinate(random));
      QPointF in(coordinate(random), coordinate(random));
      // Near the 2 % line, where the curve turns straight, and on the same point.
      if (i % 5 == 1) in.setY(out.y() + ratio(random) * (in.x() - out.x()));
      if (i % 5 == 2) in.setX(out.x() + ratio(random) * (in.y() - out.y()));
      if (i % 97 == 3) in = out;
      const QRectF expected = connectionPath(out, in, layout).boundingRect();
      if (connectionBounds(out, in, layout) != expected)
        QFAIL(qPrintable(QString("from %1,%2 to %3,%4").arg(out.x()).arg(out.y()).arg(in.x()).arg(in.y())));
    }
  }
};

class ConnectionItemTest : public QObject {
  Q_OBJECT
 private slots:
  void constructionItemFromAPort() {
    BtNodeItem* node = makeNode(4, {10, 20});
    BtGraphicsScene scene;
    scene.addItem(node);
    BtConnectionItem item(4, PortType::Out, node);
    // A construction item has one real end; the other id stays InvalidNodeId, and freeEnd() names
    // the side still to be joined.
    QCOMPARE(item.connectionId(), ConnectionId({4, InvalidNodeId}));
    QCOMPARE(item.freeEnd(), PortType::In);
    QVERIFY(item.isConstruction());
    QVERIFY(!(item.flags() & QGraphicsItem::ItemIsSelectable));
    // The node's corner (10, 20) plus the port's (64, 68).
    QCOMPARE(item.pos(), QPointF(74, 88));
    QCOMPARE(item.zValue(), -1.0);
    BtConnectionItem fromIn(4, PortType::In, node);
    QCOMPARE(fromIn.connectionId(), ConnectionId({InvalidNodeId, 4}));
    QCOMPARE(fromIn.freeEnd(), PortType::Out);
    BtConnectionItem fromNowhere(4, PortType::None, nullptr);
    QCOMPARE(fromNowhere.freeEnd(), PortType::None);
  }

  void finishedItemFollowsItsNodesInTheScenesLayout() {
    BtGraphicsScene scene;
    scene.setPortLayout(PortLayout::Horizontal);
    BtNodeItem* a = makeNode(1, {0, 0}, true, true, PortLayout::Horizontal);
    BtNodeItem* b = makeNode(2, {300, 100}, true, true, PortLayout::Horizontal);
    scene.addItem(a);
    scene.addItem(b);
    // Made outside the scene, as the graph model does; the curve must still bend sideways.
    BtConnectionItem* link = canvastest::connect(scene, a, b);
    const QPointF out = a->portScenePosition(PortType::Out);
    QCOMPARE(link->path(), connectionPath(out, b->portScenePosition(PortType::In), PortLayout::Horizontal));
    // In this layout the in port sits on the left edge, 34 below the corner, so the end moves to
    // (400, 334).
    b->setPos(400, 300);
    QCOMPARE(link->path(), connectionPath(out, QPointF(400, 334), PortLayout::Horizontal));
    // A deleted node leaves the old end where it was.
    delete b;
    QVERIFY(!link->inNode());
    // Moving the other node makes the path anew, and its last point must still be where b's port
    // was.
    a->setPos(0, 10);
    QCOMPARE(QPointF(link->path().elementAt(link->path().elementCount() - 1)), QPointF(400, 334));
    // Changing the scene's layout redraws existing curves.
    scene.setPortLayout(PortLayout::Vertical);
    QCOMPARE(link->path(), connectionPath(link->outPoint(), link->inPoint(), PortLayout::Vertical));
  }

  // The path is made when asked for; what it is, where it is and where it hits never differ from a
  // path made anew from the ends, whatever moved in between, seeded.
  void pathIsMadeAsFromItsEnds() {
    BtGraphicsScene scene;
    BtNodeItem* a = makeNode(1, {0, 0});
    BtNodeItem* b = makeNode(2, {300, 200});
    scene.addItem(a);
    scene.addItem(b);
    BtConnectionItem* link = canvastest::connect(scene, a, b);
    const double d = link->style().PointDiameter;
    std::mt19937 random(104);
    std::uniform_real_distribution<double> coordinate(-800, 800);
    for (int step = 0; step < 400; ++step) {
      switch (random() % 5) {
        case 0:
          scene.setPortLayout(scene.portLayout() == PortLayout::Vertical ? PortLayout::Horizontal
                                                                         : PortLayout::Vertical);
          break;
        case 1:
          // In the vertical layout the ports are then at most 2 apart sideways, which is straight
          // once their heights differ by more than 100.
          b->setPos(a->pos() + QPointF(random() % 3, coordinate(random)));  // straight down or up
          break;
        default:
          (random() % 2 ? a : b)->setPos(coordinate(random), coordinate(random));
      }
      // Asked for now and then only, so that several moves come between two.
      if (random() % 3) continue;
      const QPainterPath fresh = connectionPath(link->outPoint(), link->inPoint(), scene.portLayout());
      QCOMPARE(link->outPoint(), a->portScenePosition(PortType::Out));
      QCOMPARE(link->inPoint(), b->portScenePosition(PortType::In));
      QCOMPARE(link->boundingRect(), fresh.boundingRect().adjusted(-d, -d, 2 * d, 2 * d));
      // The shape is asked for before the path in about half of the checks, so either of the two
      // can come first after a move.
      if (random() % 2) {
        QPainterPathStroker stroker;
        stroker.setWidth(10);
        QCOMPARE(link->shape(), stroker.createStroke(fresh));
      }
      QCOMPARE(link->path(), fresh);
      // The scene finds items through its own index, which stays right only if the item announces
      // a geometry change before its bounding rectangle changes.
      QCOMPARE(scene.items(link->sceneBoundingRect()).contains(link), true);
    }
  }

  void styleIsTheBuiltInOneUntilCopied() {
    defaultConnectionStyle().NormalColor = Qt::magenta;
    // Built after the default was changed, the item must still show the built-in colour; only
    // setStyle() brings in the changed one.
    BtConnectionItem item(ConnectionId{1, 2}, nullptr, nullptr);
    QCOMPARE(item.style().NormalColor, QColor(0, 139, 139));
    item.setStyle(defaultConnectionStyle());
    QCOMPARE(item.style().NormalColor, QColor(Qt::magenta));
    // The default is one shared object, so it is put back for whatever runs later in this process.
    defaultConnectionStyle() = ConnectionStyle();
  }

  void contextMenuAndLocking() {
    Canvas c;
    BtConnectionItem* link = canvastest::addLinkedPair(c.scene, {0, 300});
    QVERIFY(c.show());
    QSignalSpy menu(link, &BtConnectionItem::contextMenuRequested);
    // The ports are at (64, 68) and (64, 300), and (68 + 300) / 2 is 184.
    const QPointF middle(64, 184);  // on the straight line between the ports
    c.contextMenu(middle);
    QCOMPARE(menu.count(), 1);
    QCOMPARE(menu.first().at(0).value<ConnectionId>(), ConnectionId({1, 2}));
    QCOMPARE(menu.first().at(1).toPointF(), middle);

    // Hovering and selecting; a finished connection does not move when dragged.
    c.move(middle, Qt::NoButton);
    QVERIFY(link->isHovered());
    c.press(middle);
    c.move(middle + QPointF(40, 0));
    c.release(middle + QPointF(40, 0));
    QVERIFY(link->isSelected());
    QCOMPARE(link->pos(), QPointF(0, 0));
    QCOMPARE(c.scene.selectedConnectionItems(), QList<BtConnectionItem*>{link});

    // Deselected first, so that the last check shows that the press on the locked item selected
    // nothing.
    link->setSelected(false);
    link->setLocked(true);
    c.contextMenu(middle);
    QCOMPARE(menu.count(), 1);
    c.press(middle);
    c.release(middle);
    QVERIFY(!link->isSelected());
  }

  void constructionItemOffersNoMenu() {
    BtNodeItem* node = makeNode(4, {0, 0});
    BtGraphicsScene scene;
    scene.addItem(node);
    auto* item = new BtConnectionItem(4, PortType::Out, node);
    scene.addItem(item);
    QSignalSpy menu(item, &BtConnectionItem::contextMenuRequested);
    QGraphicsSceneContextMenuEvent event(QEvent::GraphicsSceneContextMenu);
    // Sent straight to the item, so no view or hit test decides whether it arrives.
    scene.sendEvent(item, &event);
    QCOMPARE(menu.count(), 0);
  }

  void boundingRectAndShape() {
    BtGraphicsScene scene;
    // The line's own rectangle is (64, 68, 0, 232). With a PointDiameter of 10 the left and top
    // edges move out by 10 and the right and bottom ones by 20, which gives (54, 58, 30, 262).
    BtConnectionItem* link = canvastest::addLinkedPair(scene, {0, 300});
    // Straight from (64, 68) to (64, 300).
    QCOMPARE(link->boundingRect(), QRectF(54, 58, 30, 262));
    // The stroke is 10 wide and reaches 5 to each side of x = 64, so 68 is inside and 70 outside.
    QVERIFY(link->shape().contains(QPointF(68, 150)));
    QVERIFY(!link->shape().contains(QPointF(70, 150)));
  }
};

KX_TEST(ConnectionPathTest)
KX_TEST(ConnectionItemTest)
#include "tst_connection_item.moc"
