/*
 * Checks how a node of the canvas measures itself, reacts to input and draws. One group of tests
 * pins sizes, port positions, hit reach and margins in plain numbers. Another puts nodes into
 * scenes, sends mouse events at scene coordinates where a canvas is shown, and reads the outcome
 * from positions, flags and signal spies. The last renders a linked pair of nodes into an image
 * and looks at pixels. The coordinates used with the mouse rest on the geometry: a default
 * makeNode node is 128 x 68, with In at (64, 0) and Out at (64, 68).
 */
#include <QPainter>
#include <QSignalSpy>
#include <QtMath>

#include "canvas_fixture.h"
#include "graph/NodeContent.h"
#include "graph/NodeStyle.h"
#include "graph/node_painter.h"
#include "kx_test.h"

using namespace BtGraphics;
using canvastest::Canvas;
using canvastest::makeNode;

// These tests need no scene or view. Where a NodeGeometry is used directly, recalculateSize runs
// before anything is read, because port and widget positions follow from the size it works out.
// QWidget still needs a running QApplication.
class NodeGeometryTest : public QObject {
  Q_OBJECT
 private slots:
  void sizesAndPositions_data() {
    QTest::addColumn<PortLayout>("layout");
    QTest::addColumn<bool>("ports");
    QTest::addColumn<QSize>("widgetSize");  // invalid: no widget
    QTest::addColumn<bool>("expanding");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPointF>("in");
    QTest::addColumn<QPointF>("out");
    QTest::addColumn<QPointF>("widgetPos");

    // The ports row is as high as the default font, which differs between machines, so the height
    // is measured at run time.
    const int fh = QFontMetrics(QFont()).height();
    // The widget gets 4 on each side: 100 + 8 = 108 wide and 50 + 8 = 58 high. Both ports sit at
    // half the width, 54, In on the top edge and Out on the bottom edge.
    QTest::newRow("vertical widget") << PortLayout::Vertical << true << QSize(100, 50) << false << QSize(108, 58)
                                     << QPointF(54, 0) << QPointF(54, 58) << QPointF(4, 4);
    // An expanding size policy changes neither the size nor the ports, only the widget's top,
    // which is at 0 instead of 4.
    QTest::newRow("vertical expanding widget") << PortLayout::Vertical << true << QSize(100, 50) << true
                                               << QSize(108, 58) << QPointF(54, 0) << QPointF(54, 58) << QPointF(4, 0);
    // Without widget or caption the node still keeps 8 x 12, so the two ports do not fall
    // together.
    QTest::newRow("vertical empty") << PortLayout::Vertical << true << QSize() << false << QSize(8, 12) << QPointF(4, 0)
                                    << QPointF(4, 12) << QPointF(0, 0);
    // Sideways the width grows by 16 instead of 8, to 116, and the ports move to the left and
    // right edges at half the height, 29.
    QTest::newRow("horizontal widget") << PortLayout::Horizontal << true << QSize(100, 50) << false << QSize(116, 58)
                                       << QPointF(0, 29) << QPointF(116, 29) << QPointF(4, 4);
    // A widget 2 high is lower than the ports row, so the row sets the height and the widget is
    // centred in it. With a font height of 16 the node is 28 high, the ports lie at y 14 and the
    // widget's top at (28 - 2) / 2 = 13.
    QTest::newRow("horizontal thin widget keeps a ports row")
        << PortLayout::Horizontal << true << QSize(100, 2) << false << QSize(116, fh + 12)
        << QPointF(0, (fh + 12) / 2.0) << QPointF(116, (fh + 12) / 2.0) << QPointF(4, (fh + 12 - 2) / 2.0);
    // With both ports off the row goes and the widget alone sets the height, 2 + 8 = 10. The width
    // stays 116, and port positions are still worked out.
    QTest::newRow("horizontal no ports") << PortLayout::Horizontal << false << QSize(100, 2) << false << QSize(116, 10)
                                         << QPointF(0, 5) << QPointF(116, 5) << QPointF(4, 4);
  }

  // An invalid widgetSize becomes a null widget pointer. A valid one resizes a real QWidget, whose
  // size and policy the geometry reads. Asking for the position of None has to give the origin in
  // each row, whatever the layout.
  void sizesAndPositions() {
    QFETCH(PortLayout, layout);
    QFETCH(bool, ports);
    QFETCH(QSize, widgetSize);
    QFETCH(bool, expanding);
    QWidget widget;
    if (widgetSize.isValid()) widget.resize(widgetSize);
    if (expanding) widget.setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    NodeGeometry geometry(layout);
    geometry.recalculateSize(ports, ports, QString(), widgetSize.isValid() ? &widget : nullptr);
    QTEST(geometry.size, "size");
    QTEST(geometry.portPosition(PortType::In), "in");
    QTEST(geometry.portPosition(PortType::Out), "out");
    QTEST(geometry.widgetPosition(), "widgetPos");
    QCOMPARE(geometry.portPosition(PortType::None), QPointF(0, 0));
  }

  // The expected box is measured in bold, so a caption measured in normal weight would not match.
  // The node is as wide as the box plus 8, and the box height is added to the 12 of an empty node.
  // With a box of 150 x 14 the node is 158 x 26 and the caption sits at (4, 18).
  void captionWidensAndLowersTheNode() {
    NodeGeometry geometry(PortLayout::Vertical);
    const QString caption = "A rather long caption text";
    geometry.recalculateSize(true, true, caption, nullptr);
    QFont bold;
    bold.setWeight(QFont::Bold);
    const QRect box = QFontMetrics(bold).boundingRect(caption);
    QCOMPARE(geometry.size, QSize(box.width() + 8, 12 + box.height()));
    QCOMPARE(geometry.captionPosition(), QPointF((geometry.size.width() - box.width()) / 2.0, box.height() + 4));
  }

  // At diameter 8 a port reaches just short of 16, measured in a straight line: 15.9 hits, 16 does
  // not, and (11, -11) hits because its length is about 15.6. A hidden port is missed at distance
  // 1, None and an unknown value even at distance 0. The reach shrinks with the diameter, so 13
  // misses at 6.0.
  void portHitRadius_data() {
    QTest::addColumn<PortType>("port");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QPointF>("offset");  // from the Out port (or In port)
    QTest::addColumn<double>("diameter");
    QTest::addColumn<bool>("hit");
    QTest::newRow("out near") << PortType::Out << true << QPointF(0, 15.9) << 8.0 << true;
    QTest::newRow("out at 16") << PortType::Out << true << QPointF(0, 16) << 8.0 << false;
    QTest::newRow("in diagonal") << PortType::In << true << QPointF(11, -11) << 8.0 << true;
    QTest::newRow("hidden port") << PortType::Out << false << QPointF(0, 1) << 8.0 << false;
    QTest::newRow("no port") << PortType::None << true << QPointF(0, 0) << 8.0 << false;
    QTest::newRow("out of range value") << PortType(7) << true << QPointF(0, 0) << 8.0 << false;
    QTest::newRow("themed smaller ports") << PortType::Out << true << QPointF(0, 13) << 6.0 << false;
  }

  void portHitRadius() {
    QFETCH(PortType, port);
    QFETCH(bool, shown);
    QFETCH(QPointF, offset);
    QFETCH(double, diameter);
    const double saved = defaultNodeStyle().ConnectionPointDiameter;
    defaultNodeStyle().ConnectionPointDiameter = diameter;
    NodeGeometry geometry(PortLayout::Vertical);
    QWidget widget;
    widget.resize(100, 50);
    geometry.recalculateSize(shown, shown, QString(), &widget);
    const bool hit = geometry.portHit(port, geometry.portPosition(port) + offset);
    // The default style is shared, so it is restored before the verdict: a failing QTEST returns
    // at once and would leave the changed diameter to later tests.
    defaultNodeStyle().ConnectionPointDiameter = saved;
    QTEST(hit, "hit");
  }

  // The margin goes only to the sides that carry ports. A vertical node keeps its width of 128 and
  // grows in height to 68 + 2 * 11 = 90, or to 68 + 2 * 14 = 96 with the outline.
  void boundingMargins_data() {
    QTest::addColumn<PortLayout>("layout");
    QTest::addColumn<bool>("outline");
    QTest::addColumn<QRectF>("rect");
    // 128 x 68 node; margin 11 with the built-in style, 14 with a status outline of factor 3.
    QTest::newRow("vertical") << PortLayout::Vertical << false << QRectF(0, -11, 128, 90);
    QTest::newRow("horizontal") << PortLayout::Horizontal << false << QRectF(-11, 0, 150, 68);
    QTest::newRow("vertical outline") << PortLayout::Vertical << true << QRectF(0, -14, 128, 96);
  }

  void boundingMargins() {
    QFETCH(PortLayout, layout);
    QFETCH(bool, outline);
    std::unique_ptr<BtNodeItem> node(makeNode(1, {}, true, true, layout));
    if (layout == PortLayout::Horizontal) {
      // The ports row makes no difference with a 60 high widget: 60 + 8 = 68.
      QCOMPARE(node->geometry().size, QSize(136, 68));
      // Here the margin goes left and right: 136 + 2 * 11 = 158, while the height stays 68.
      QCOMPARE(node->boundingRect(), QRectF(-11, 0, 158, 68));
      return;
    }
    if (outline) node->setOutline(Qt::green, 3);
    QTEST(node->boundingRect(), "rect");
    // A status that goes leaves the room of its outline: the next one must not move the node's
    // edges again.
    node->clearOutline();
    QTEST(node->boundingRect(), "rect");
  }

  // A pen width of 0 must still give a finite margin. The sum of 12.6 is expected as 12, so the
  // fraction is dropped.
  void brokenThemeWidthsStayBounded() {
    NodeStyle style;
    style.PenWidth = 0;
    NodePaintState state;
    state.outlineActive = true;
    state.outlineWidth = 3;
    QCOMPARE(nodeBoundingMargin(style, state), 12);  // 9.6 + 3: the hover ratio falls back to 1
  }
};

// Nodes added to a scene belong to it, so the raw pointers are not deleted here and are valid only
// as long as their canvas or scene. The mouse tests call show() before the first event, so that
// scene points can be turned into pixels of a laid out view.
class NodeItemTest : public QObject {
  Q_OBJECT
 private slots:
  void pressOnOutPortStartsAConnectionOnly() {
    Canvas c;
    BtNodeItem* a = makeNode(1, {0, 0});
    c.scene.addItem(a);
    QVERIFY(c.show());
    QSignalSpy selected(a, &BtNodeItem::selected);
    // This point is 6 below the body but within the reach of Out. The new link takes the mouse
    // grab, so the moves that follow drag its free end and the node stays unselected in its place.
    c.press({64, 68 + 6});
    BtConnectionItem* pending = c.scene.pendingConnectionItem();
    QVERIFY(pending);
    QVERIFY(pending->isConstruction());
    QCOMPARE(c.scene.mouseGrabberItem(), pending);
    QVERIFY(!a->isSelected());
    QCOMPARE(selected.count(), 0);
    c.move({100, 200});
    QCOMPARE(a->pos(), QPointF(0, 0));
    // The link keeps its end in its own coordinates, so it is mapped to the scene before it is
    // compared with the mouse.
    QCOMPARE(pending->mapToScene(pending->inPoint()), QPointF(100, 200));
    c.release({100, 200});
    QCOMPARE(a->pos(), QPointF(0, 0));
    QVERIFY(!a->isSelected());
  }

  // The press is 3 above the place where Out would be. With the port hidden, that spot belongs to
  // the body and selects the node.
  void pressNearAHiddenPortIsABodyPress() {
    Canvas c;
    BtNodeItem* a = makeNode(1, {0, 0}, true, false);
    c.scene.addItem(a);
    QVERIFY(c.show());
    c.press({64, 68 - 3});
    QVERIFY(!c.scene.pendingConnectionItem());
    QVERIFY(a->isSelected());
    c.release({64, 68 - 3});
  }

  // In is at (304, 300) and Out at (304, 312), so the press at (304, 306) is 6 from both. The
  // pending link's source tells which port won: 1 for In, 2 for Out.
  void onATinyNodeTheInPortWins() {
    Canvas c;
    BtNodeItem* parent = makeNode(1, {0, 0});
    auto* tiny = new BtNodeItem(2);  // no widget: 8 x 12, both ports within reach of one press
    tiny->setHasInput(true);
    tiny->setHasOutput(true);
    tiny->recalculateGeometry();
    tiny->setPos(300, 300);
    c.scene.addItem(parent);
    c.scene.addItem(tiny);
    canvastest::connect(c.scene, parent, tiny);
    QVERIFY(c.show());
    c.press({304, 306});
    BtConnectionItem* pending = c.scene.pendingConnectionItem();
    QVERIFY(pending);
    // Re-dragged from the parent's Out port, not a new connection out of the tiny node.
    QCOMPARE(pending->connectionId().outNodeId, NodeId(1));
    c.release({304, 306});
  }

  void clickAndDrag() {
    Canvas c;
    BtNodeItem* a = makeNode(1, {0, 0});
    BtNodeItem* b = makeNode(2, {200, 0});
    c.scene.addItem(a);
    c.scene.addItem(b);
    QVERIFY(c.show());
    // The spies are not cleared between the steps, so the count of moved runs on: 0 after the
    // click, 1 after the joint drag, 2 after a is dragged alone.
    QSignalSpy moved(a, &BtNodeItem::moved);
    QSignalSpy clicked(a, &BtNodeItem::clicked);
    QSignalSpy selected(a, &BtNodeItem::selected);

    // A click without movement: selected and clicked, not moved.
    c.press({30, 30});
    c.release({30, 30});
    QCOMPARE(moved.count(), 0);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(selected.count() >= 1);
    QVERIFY(a->isSelected());

    // Dragging the unselected b with Ctrl adds it to the selection.
    c.press({230, 30}, Qt::ControlModifier);
    c.move({250, 60}, Qt::LeftButton, Qt::ControlModifier);
    c.release({250, 60}, Qt::ControlModifier);
    QVERIFY(a->isSelected());
    QVERIFY(b->isSelected());
    // The mouse went by (250, 60) - (230, 30) = (20, 30), which is added to b's start at (200, 0).
    QCOMPARE(b->pos(), QPointF(220, 30));
    QCOMPARE(a->pos(), QPointF(20, 30));  // the whole selection moves
    QCOMPARE(moved.count(), 1);           // and each node of it reports its new place
    QCOMPARE(moved.last().at(1).toPointF(), QPointF(20, 30));

    // Dragging a moves it and reports the new place once.
    c.scene.clearSelection();
    c.press({30, 30});
    c.move({40, 50});
    c.move({50, 70});
    c.release({50, 70});
    // The joint drag left a at (20, 30), and this one adds (20, 40). Its two mouse moves together
    // give one report.
    QCOMPARE(a->pos(), QPointF(40, 70));
    QCOMPARE(moved.count(), 2);
    QCOMPARE(moved.last().at(1).toPointF(), QPointF(40, 70));
    QVERIFY(!b->isSelected());
  }

  // A lock takes away selecting, dragging, linking and the context menu. Hovering still works and
  // sets the stacking order: the hovered node goes to z 1, the node overlapping it to 0, and when
  // the mouse leaves the hovered one returns to 0.
  void lockedNodeIgnoresTheMouseButStillHovers() {
    Canvas c;
    BtNodeItem* a = makeNode(1, {0, 0});
    BtNodeItem* b = makeNode(2, {100, 20});  // overlaps a
    c.scene.addItem(a);
    c.scene.addItem(b);
    a->setLocked(true);
    QVERIFY(c.show());
    QVERIFY(!(a->flags() & QGraphicsItem::ItemIsSelectable));
    QSignalSpy menu(a, &BtNodeItem::contextMenuRequested);
    // Starting b at 5 makes the 0 read below meaningful: 0 is the default, so without this line it
    // would not show that the hover lowered b.
    b->setZValue(5);
    // Hover over a part of a that b does not cover.
    c.move({20, 10}, Qt::NoButton);
    QCOMPARE(a->zValue(), 1.0);
    QCOMPARE(b->zValue(), 0.0);
    QVERIFY(a->isHovered());

    c.press({30, 30});
    c.move({60, 60});
    c.release({60, 60});
    QCOMPARE(a->pos(), QPointF(0, 0));
    QVERIFY(!a->isSelected());
    // Out port of a locked node starts nothing either.
    c.press({64, 70});
    QVERIFY(!c.scene.pendingConnectionItem());
    c.release({64, 70});
    c.contextMenu({2, 30});
    QCOMPARE(menu.count(), 0);

    c.move({-150, -50}, Qt::NoButton);
    QCOMPARE(a->zValue(), 0.0);
    QVERIFY(!a->isHovered());
  }

  // A root can be neither moved nor selected, but can still take the focus. Unlocking has to
  // respect that: if it simply switched the flags on, a root that was locked once could be
  // dragged. The plain node shows the other side, where unlocking gives both flags back.
  void rootFlags() {
    BtNodeItem root(1);
    root.setRoot(true);
    const auto flags = root.flags();
    QVERIFY(!(flags & QGraphicsItem::ItemIsMovable));
    QVERIFY(!(flags & QGraphicsItem::ItemIsSelectable));
    QVERIFY(flags & QGraphicsItem::ItemIsFocusable);
    root.setLocked(true);
    QCOMPARE(root.flags(), flags);
    root.setLocked(false);
    QCOMPARE(root.flags(), flags);
    BtNodeItem plain(2);
    plain.setLocked(true);
    plain.setLocked(false);
    QVERIFY(plain.flags() & QGraphicsItem::ItemIsMovable);
    QVERIFY(plain.flags() & QGraphicsItem::ItemIsSelectable);
  }

  void contextMenuOnlyOnFreeNodes() {
    Canvas c;
    BtNodeItem* a = makeNode(1, {0, 0});
    BtNodeItem* root = makeNode(2, {200, 0});
    root->setRoot(true);
    c.scene.addItem(a);
    c.scene.addItem(root);
    QVERIFY(c.show());
    QSignalSpy menuA(a, &BtNodeItem::contextMenuRequested);
    QSignalSpy menuRoot(root, &BtNodeItem::contextMenuRequested);
    // In the node's margin: the embedded widget's proxy takes the events over the widget.
    c.contextMenu({2, 30});
    c.contextMenu({202, 30});
    QCOMPARE(menuA.count(), 1);
    // a stands at the origin, so this point is the same in item and scene coordinates.
    QCOMPARE(menuA.first().at(1).toPointF(), QPointF(2, 30));
    QCOMPARE(menuRoot.count(), 0);
  }

  // Moving b is enough for the link's end to follow, without a view. In lies at half the width on
  // the top edge, x 300 + 64 = 364. The point (370, 405) is about 7.8 away from it, while Out is
  // 68 further down.
  void connectionsFollowAndPortsMapToTheScene() {
    BtGraphicsScene scene;
    BtConnectionItem* link = canvastest::addLinkedPair(scene, {0, 200});
    BtNodeItem* a = link->outNode();
    BtNodeItem* b = link->inNode();
    QCOMPARE(a->connectionAt(PortType::Out), link);
    QCOMPARE(b->connectionAt(PortType::In), link);
    QCOMPARE(a->connectionAt(PortType::In), nullptr);
    QCOMPARE(b->connectionAt(PortType::None), nullptr);
    b->setPos(300, 400);
    QCOMPARE(b->portScenePosition(PortType::In), QPointF(364, 400));
    QCOMPARE(link->mapToScene(link->inPoint()), QPointF(364, 400));
    QVERIFY(b->isOnPort(PortType::In, QPointF(370, 405)));
    QVERIFY(!b->isOnPort(PortType::Out, QPointF(370, 405)));
    // After detaching, the node must no longer hand out the link, or a connection deleted later
    // could still be reached through it.
    b->detachConnection(link);
    QCOMPARE(b->connectionAt(PortType::In), nullptr);
  }

  void lockingANodeLocksItsConnections() {
    BtGraphicsScene scene;
    BtConnectionItem* link = canvastest::addLinkedPair(scene, {0, 200});
    // One locked end is enough to lock the link; the node at the In end is left as it was.
    link->outNode()->setLocked(true);
    QVERIFY(link->isLocked());
    QVERIFY(!(link->flags() & QGraphicsItem::ItemIsSelectable));
  }
};

// Far out, a node is one rectangle in the colour that shows its state and a connection one line.
class TinyDrawingTest : public QObject {
  Q_OBJECT

  // Drawn content of a fixed size, so that the node has no widget of its own painting on top.
  class Box : public NodeContent {
   public:
    QSize size() const override { return {120, 60}; }
    void paint(QPainter& painter, double) const override { painter.fillRect(10, 10, 100, 40, Qt::darkBlue); }
  };

  // The scene owns the three items once they are added and deletes them with itself, so no
  // destructor is needed and the pointers last as long as the Pair.
  struct Pair {
    BtGraphicsScene scene;
    BtNodeItem* parent;
    BtNodeItem* child;
    BtConnectionItem* link;
    Pair() {
      parent = new BtNodeItem(1);
      child = new BtNodeItem(2);
      for (BtNodeItem* node : {parent, child}) {
        node->setHasInput(true);
        node->setHasOutput(true);
        node->setCaption("caption");
        node->setContent(std::make_unique<Box>());
        scene.addItem(node);
      }
      // The large distance keeps the middle of the link clear of both nodes, even when one pixel
      // stands for 128 scene units.
      child->setPos(300, 1280);
      link = new BtConnectionItem(ConnectionId{1, 2}, parent, child);
      scene.addItem(link);
      parent->attachConnection(link);
      child->attachConnection(link);
    }
  };

  // Leaves 100 scene units above and to the left of the parent, so that it does not touch the
  // image's edge. render and pixelAt must use the same origin.
  static constexpr QPointF kOrigin{-100, -100};

  // The scene from kOrigin at the given scale, drawn as the view draws it.
  static QImage render(QGraphicsScene& scene, double scale, bool simplify) {
    // At 1 / 128 the width would be only 4 pixels; the lower limit makes the image 8 x 12.
    const QSize size(std::max(8, int(600 * scale)), std::max(8, int(1600 * scale)));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // The switch is static and so applies to all nodes; the former value is put back after
    // drawing.
    const bool saved = BtNodeItem::simplifyTiny;
    BtNodeItem::simplifyTiny = simplify;
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      // The source size is worked back from the rounded image size, which keeps the scale exact on
      // both axes: at 1 / 128 the 8 pixels show 1024 scene units.
      scene.render(&painter, QRectF(QPointF(0, 0), size), QRectF(kOrigin, QSizeF(size) / scale), Qt::IgnoreAspectRatio);
    }
    BtNodeItem::simplifyTiny = saved;
    return image;
  }

  // Repeats the mapping of render. Flooring gives the pixel that contains the point: (64, 40) at 1
  // / 128 becomes (1.28, 1.09), which is pixel (1, 1).
  static QPoint pixelAt(QPointF scenePos, double scale) {
    const QPointF p = (scenePos - kOrigin) * scale;
    return {qFloor(p.x()), qFloor(p.y())};
  }

 private slots:
  void colours_data() {
    QTest::addColumn<QColor>("status");  // invalid: no status outline
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("dashed");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("expected");  // what the node's and the link's pixel show far out
    const double tiny = 1.0 / 128;          // the 128 x 80 node under one device pixel
    const QColor success(46, 194, 126), running(230, 160, 0), failure(224, 27, 36);
    // The node is 128, 64, 3 and 1 device pixels wide at these scales. The scale goes into the row
    // name to tell the rows apart.
    for (const double scale : {1.0, 0.5, 3.0 / 128, tiny}) {
      const QByteArray at = " at " + QByteArray::number(scale);
      QTest::newRow("plain" + at) << QColor() << false << false << scale << "body";
      QTest::newRow("SUCCESS" + at) << success << false << false << scale << "status";
      QTest::newRow("RUNNING" + at) << running << false << false << scale << "status";
      QTest::newRow("FAILURE" + at) << failure << false << false << scale << "status";
      QTest::newRow("selected over a status" + at) << failure << true << false << scale << "selected";
      QTest::newRow("dashed status mark" + at) << QColor() << false << true << scale << "dashed";
    }
  }

  void colours() {
    QFETCH(QColor, status);
    QFETCH(bool, selected);
    QFETCH(bool, dashed);
    QFETCH(double, scale);
    QFETCH(QString, expected);
    Pair pair;
    // This is a copy, which takes effect only through setStyle. The grey gives the body a known
    // colour, and the dashed colour is changed only in the rows that test it.
    NodeStyle style = pair.parent->style();
    if (dashed) style.DashedBoundaryColor = QColor(120, 40, 200);
    style.GradientColor1 = QColor(90, 90, 90);
    pair.parent->setStyle(style);
    if (status.isValid()) pair.parent->setOutline(status, 3.0);
    pair.parent->setSelected(selected);
    pair.link->setSelected(selected);

    const QImage simplified = render(pair.scene, scale, true);
    // The longer side counts, 128 of 128 x 80.
    const double nodeOnDevice = scale * std::max(pair.parent->geometry().width(), pair.parent->geometry().height());
    if (nodeOnDevice >= BtNodeItem::kSimpleBelowPixels) {
      // Close enough to see, the picture is the full drawing's to the pixel.
      QCOMPARE(simplified, render(pair.scene, scale, false));
      return;
    }
    const QColor nodeColour = expected == "status"     ? status
                              : expected == "selected" ? style.SelectedBoundaryColor
                              : expected == "dashed"   ? style.DashedBoundaryColor
                                                       : style.GradientColor1;
    const QPointF centre = pair.parent->mapToScene(pair.parent->geometry().size.width() / 2.0,
                                                   pair.parent->geometry().size.height() / 2.0);
    // At 1 / 128 the parent reaches from 0.78 to 1.78 across and fills no pixel completely. An
    // exact match means that its colour is not blended with the white background.
    QCOMPARE(simplified.pixelColor(pixelAt(centre, scale)), nodeColour);
    // Halfway down the link, away from either node.
    const QPointF middle =
        (pair.link->mapToScene(pair.link->outPoint()) + pair.link->mapToScene(pair.link->inPoint())) / 2;
    // The node's status does not reach the link, whose colour depends here on selection alone.
    const QColor linkColour = selected ? pair.link->style().SelectedColor : pair.link->style().NormalColor;
    const QPoint m = pixelAt(middle, scale);
    bool found = false;  // the aliased line may fall on the pixel beside the exact middle
    for (int dx = -1; dx <= 1; ++dx) found = found || simplified.pixelColor(m + QPoint(dx, 0)) == linkColour;
    QVERIFY2(found, qPrintable(simplified.pixelColor(m).name()));
  }
};

// The moc output included below holds the meta-object code of the Q_OBJECT classes above, so it
// has to come after them.
KX_TEST(NodeGeometryTest)
KX_TEST(NodeItemTest)
KX_TEST(TinyDrawingTest)
#include "tst_node_item.moc"
