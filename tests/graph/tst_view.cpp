/*
 * Drives a real graph view through zooming, panning, selecting, first showing and background
 * painting, and checks what it emits, where it ends up and which pixels it draws. Zoom checks read
 * the scaleChanged signal through a spy; interaction checks send key and mouse events to the view
 * or its viewport. The recolouring checks compare the screen after a partial repaint with the
 * screen after a full one. Tests that edit the process-wide view style save it first and put it
 * back before their first assertion, since a failed assertion leaves the function at once.
 */
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QWheelEvent>

#include "canvas_fixture.h"
#include "graph/GraphicsViewStyle.h"
#include "kx_test.h"

using namespace BtGraphics;
using canvastest::Canvas;
using canvastest::makeNode;

namespace {

// Collects the first argument of each recorded scaleChanged, in order of emission, so a whole zoom
// sequence can be compared as one list.
QList<double> scales(const QSignalSpy& spy) {
  QList<double> result;
  for (const QList<QVariant>& args : spy) result << args.at(0).toDouble();
  return result;
}

// Sends one wheel event with an angle delta and no pixel delta, straight to the viewport, where a
// scroll area receives its wheel input.
void wheel(QWidget* viewport, QPoint angleDelta) {
  const QPointF pos(100, 100);
  QWheelEvent event(pos, viewport->mapToGlobal(pos), QPoint(), angleDelta, Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  event.setAccepted(true);
  QCoreApplication::sendEvent(viewport, &event);
}

}  // namespace

class ViewZoomTest : public QObject {
  Q_OBJECT
 private slots:
  void steps_data() {
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("ups");  // positive: zoom in steps, negative: zoom out steps
    QTest::addColumn<QList<double>>("emitted");

    // Five steps give four signals: the fourth would reach 2.0736 and is cut to 2.0, the fifth
    // changes nothing and so emits nothing.
    QTest::newRow("in to the limit") << 0.3 << 2.0 << 5 << QList<double>{1.2, 1.44, 1.728, 2.0};
    // Six steps reach 1 / 2.985984, about 0.335. The seventh would give about 0.279 and is cut to
    // 0.3; the eighth is silent.
    QTest::newRow("out to the limit") << 0.3 << 2.0 << -8
                                      << QList<double>{1 / 1.2,     1 / 1.44,     1 / 1.728, 1 / 2.0736,
                                                       1 / 2.48832, 1 / 2.985984, 0.3};
    // A limit of 0 means no limit on that side, so the fourth step goes past 2.0 to 2.0736.
    QTest::newRow("no limits") << 0.0 << 0.0 << 5 << QList<double>{1.2, 1.44, 1.728, 2.0736, 2.48832};
    QTest::newRow("no lower limit") << 0.0 << 2.0 << -2 << QList<double>{1 / 1.2, 1 / 1.44};
  }

  void steps() {
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, ups);
    QFETCH(QList<double>, emitted);
    BtGraphicsView view;
    view.setScaleRange(min, max);
    QSignalSpy spy(&view, &BtGraphicsView::scaleChanged);
    for (int i = 0; i < std::abs(ups); ++i) ups > 0 ? view.scaleUp() : view.scaleDown();
    const QList<double> got = scales(spy);
    // Comparing the sizes first ends the test on a mismatch, which keeps emitted[i] in range
    // below. The values then compare with QCOMPARE's tolerance for doubles, as repeated division
    // by 1.2 is not exact.
    QCOMPARE(got.size(), emitted.size());
    for (int i = 0; i < got.size(); ++i) QCOMPARE(got[i], emitted[i]);
    // The limits are landed on exactly.
    if (ups > 0 && max > 0) QCOMPARE(view.currentScale(), max);
    if (ups < 0 && min > 0) QCOMPARE(view.currentScale(), min);
  }

  void setupScaleAndRange() {
    BtGraphicsView view;
    QSignalSpy spy(&view, &BtGraphicsView::scaleChanged);
    view.setupScale(1.0);  // unchanged: nothing
    QCOMPARE(spy.count(), 0);
    // A new view already limits its scale to 0.3 to 2.0. Requests outside are moved to the nearer
    // limit, a negative one included.
    view.setupScale(5.0);
    QCOMPARE(view.currentScale(), 2.0);
    view.setupScale(0.01);
    QCOMPARE(view.currentScale(), 0.3);
    view.setupScale(-1);
    QCOMPARE(view.currentScale(), 0.3);

    view.setScaleRange(2.0, 0.5);  // swapped, and the current scale is pulled inside
    double lo = 0, hi = 0;
    view.scaleRange(lo, hi);
    QCOMPARE(lo, 0.5);
    QCOMPARE(hi, 2.0);
    QCOMPARE(view.currentScale(), 0.5);
    // A negative lower limit is stored as 0. The current 0.5 already lies within 0 to 1.5.
    view.setScaleRange(-3, 1.5);
    view.scaleRange(lo, hi);
    QCOMPARE(lo, 0.0);
    QCOMPARE(hi, 1.5);

    // Without limits a requested scale is taken as it is.
    view.setScaleRange(0, 0);
    view.setupScale(7.5);
    QCOMPARE(view.currentScale(), 7.5);
    QCOMPARE(spy.last().at(0).toDouble(), 7.5);
  }

  void wheelIsOneStepPerEvent() {
    BtGraphicsView view;
    view.resize(300, 300);
    QSignalSpy spy(&view, &BtGraphicsView::scaleChanged);
    // Only the sign of the turn counts: 1200 is ten ordinary notches of 120 yet zooms in once, and
    // -1 is enough to zoom back out to 1.0.
    wheel(view.viewport(), QPoint(0, 1200));
    QCOMPARE(scales(spy), QList<double>{1.2});
    wheel(view.viewport(), QPoint(0, -1));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(view.currentScale(), 1.0);
    // A horizontal-only turn is left to the parent.
    QWheelEvent sideways(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(120, 0), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
    // Starts out accepted, so finding it not accepted afterwards proves that the view ignored it.
    sideways.setAccepted(true);
    QCoreApplication::sendEvent(view.viewport(), &sideways);
    QVERIFY(!sideways.isAccepted());
    QCOMPARE(spy.count(), 2);
  }
};

class ViewInteractionTest : public QObject {
  Q_OBJECT
 private slots:
  void panningAndVoidPresses() {
    Canvas c;
    BtNodeItem* node = makeNode(1, {0, 0});
    c.scene.addItem(node);
    QVERIFY(c.show());
    QSignalSpy voids(c.view.get(), &BtGraphicsView::voidPressed);

    // This press lands on the node, which covers the origin, so it must not be reported as a press
    // on empty space.
    c.press({30, 30});
    c.release({30, 30});
    QCOMPARE(voids.count(), 0);

    // Dragging empty space moves the view's scene rectangle by the drag.
    const QRectF before = c.view->sceneRect();
    const QPoint start = c.at({300, 300});
    QTest::mousePress(c.viewport(), Qt::LeftButton, {}, start);
    QCOMPARE(voids.count(), 1);
    // Built by hand because QTest::mouseMove takes no button argument, and the drag needs a move
    // with the left button held.
    QMouseEvent drag(QEvent::MouseMove, start + QPoint(40, 25), c.viewport()->mapToGlobal(start + QPoint(40, 25)),
                     Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(c.viewport(), &drag);
    QTest::mouseRelease(c.viewport(), Qt::LeftButton, {}, start + QPoint(40, 25));
    QCOMPARE(c.view->sceneRect().size(), before.size());
    // The content follows the pointer, so the scene rectangle moves the opposite way: before minus
    // after is about (40, 25). The margin of 3 allows for rounding to whole pixels.
    const QPointF shift = before.topLeft() - c.view->sceneRect().topLeft();
    QVERIFY2(QLineF(shift, QPointF(40, 25)).length() < 3, qPrintable(QString("%1 %2").arg(shift.x()).arg(shift.y())));
    QCOMPARE(node->pos(), QPointF(0, 0));

    // With Shift held nothing pans.
    const QRectF panned = c.view->sceneRect();
    const QPoint p = c.at({300, 300});
    QTest::mousePress(c.viewport(), Qt::LeftButton, Qt::ShiftModifier, p);
    QMouseEvent shifted(QEvent::MouseMove, p + QPoint(50, 50), c.viewport()->mapToGlobal(p + QPoint(50, 50)),
                        Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(c.viewport(), &shifted);
    QTest::mouseRelease(c.viewport(), Qt::LeftButton, Qt::ShiftModifier, p + QPoint(50, 50));
    QCOMPARE(c.view->sceneRect(), panned);
  }

  void ctrlSwitchesToRubberBand() {
    Canvas c;
    BtNodeItem* a = makeNode(1, {0, 0});
    BtNodeItem* b = makeNode(2, {200, 0});
    c.scene.addItem(a);
    c.scene.addItem(b);
    QVERIFY(c.show());
    QCOMPARE(c.view->dragMode(), QGraphicsView::ScrollHandDrag);
    // The mode changes on the key itself, before any mouse press, so the key events must enclose
    // the whole drag.
    QTest::keyPress(c.view.get(), Qt::Key_Control);
    QCOMPARE(c.view->dragMode(), QGraphicsView::RubberBandDrag);
    const QRectF before = c.view->sceneRect();
    // The band runs from (-50, -50) to (400, 120) and encloses both nodes, which together span (0,
    // 0) to (328, 68).
    const QPoint from = c.at({-50, -50});
    const QPoint to = c.at({400, 120});
    QTest::mousePress(c.viewport(), Qt::LeftButton, Qt::ControlModifier, from);
    QMouseEvent move(QEvent::MouseMove, to, c.viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::ControlModifier);
    QCoreApplication::sendEvent(c.viewport(), &move);
    QTest::mouseRelease(c.viewport(), Qt::LeftButton, Qt::ControlModifier, to);
    QTest::keyRelease(c.view.get(), Qt::Key_Control);
    QCOMPARE(c.view->dragMode(), QGraphicsView::ScrollHandDrag);
    QVERIFY(a->isSelected());
    QVERIFY(b->isSelected());
    // An unchanged scene rectangle shows that the drag selected without also panning.
    QCOMPARE(c.view->sceneRect(), before);
  }

  // The nodes span 3128 x 2068 units, as each is 128 x 68. In an 800 x 600 window the width
  // decides: 800 / 3128 is about 0.256, below the usual lower limit.
  void firstShowFitsALargeGraph() {
    BtGraphicsScene scene;
    scene.addItem(makeNode(1, {0, 0}));
    scene.addItem(makeNode(2, {3000, 2000}));
    BtGraphicsView view(&scene);
    view.resize(800, 600);
    // Attached before show(), or a signal sent by the first fit would be missed.
    QSignalSpy spy(&view, &BtGraphicsView::scaleChanged);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Below the 0.3 limit: the fit does not respect the limits and says nothing.
    QVERIFY(view.currentScale() < 0.3);
    QCOMPARE(spy.count(), 0);
    const QRectF shown = view.mapToScene(view.viewport()->rect()).boundingRect();
    QVERIFY(shown.contains(QRectF(0, 0, 3128, 2068)));

    // Shown again later (another tab, say), the user's zoom stays.
    view.setupScale(1.5);
    view.hide();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.currentScale(), 1.5);
  }

  void firstShowCentresASmallGraph() {
    BtGraphicsScene scene;
    scene.addItem(makeNode(1, {100, 100}));
    BtGraphicsView view(&scene);
    view.resize(800, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.currentScale(), 1.0);
    const QPointF centre = view.mapToScene(view.viewport()->rect().center());
    // The node's centre is its position plus half its size: 100 + 64 and 100 + 34.
    QVERIFY(QLineF(centre, QPointF(164, 134)).length() < 2);
  }

  void themeReachesTheBackgroundAtTheNextRepaint() {
    BtGraphicsScene scene;
    BtGraphicsView view(&scene);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QPoint probe(7, 7);  // between grid lines at scale 1 around the centred origin
    QImage before = view.viewport()->grab().toImage();
    // A copy, not a reference, so it keeps the old values while the shared record is edited.
    const GraphicsViewStyle saved = defaultViewStyle();
    defaultViewStyle().BackgroundColor = QColor(250, 250, 250);
    // Both grid colours are set to the background colour too, so the probed pixel has the expected
    // value even if a grid line falls on it.
    defaultViewStyle().FineGridColor = QColor(250, 250, 250);
    defaultViewStyle().CoarseGridColor = QColor(250, 250, 250);
    // The view caches its background; without this the next paint could reuse the old colours.
    view.resetCachedContent();
    view.viewport()->update();
    QImage after = view.viewport()->grab().toImage();
    defaultViewStyle() = saved;
    QCOMPARE(after.pixelColor(probe), QColor(250, 250, 250));
    QVERIFY(before.pixelColor(probe) != QColor(250, 250, 250));
    // The shared style is already restored here, yet the brush still has the theme's colour: the
    // view took it over while painting.
    QCOMPARE(view.backgroundBrush().color(), QColor(250, 250, 250));
  }

  void denseGridLinesAreLeftOut() {
    BtGraphicsScene scene;
    BtGraphicsView view(&scene);
    view.resize(300, 200);
    // Lifts the limits, otherwise the scales 0.1 and 0.2 used below would be raised to 0.3.
    view.setScaleRange(0, 0);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const GraphicsViewStyle saved = defaultViewStyle();
    defaultViewStyle().FineGridColor = Qt::red;
    // Hides the coarse lines in the background, so that only fine lines can add red pixels.
    defaultViewStyle().CoarseGridColor = saved.BackgroundColor;
    auto redPixels = [&] {
      view.resetCachedContent();
      const QImage image = view.viewport()->grab().toImage();
      int count = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          count += image.pixelColor(x, y).red() > image.pixelColor(x, y).green() + 15;
      // The background is grey, with equal red and green, so it adds nothing; the margin of 15
      // still counts lines blended into it by smoothing.
      return count;
    };
    const int atOne = redPixels();
    view.setupScale(0.1);  // fine lines 1.5 pixels apart
    const int zoomedOut = redPixels();
    view.setupScale(0.2);  // 3 pixels apart: drawn again
    const int atTwoTenths = redPixels();
    defaultViewStyle() = saved;
    QVERIFY(atOne > 0);
    QCOMPARE(zoomedOut, 0);
    QVERIFY(atTwoTenths > 0);
  }
};

// Far out, a node whose status changes is repainted from its own pixels and the nodes above
// them; what reaches the screen must be what a repaint of everything draws.
class ViewRecolourTest : public QObject {
  Q_OBJECT

  class Box : public NodeContent {
   public:
    explicit Box(QSize size) : size_(size) {}
    QSize size() const override { return size_; }
    void paint(QPainter& painter, double) const override { painter.fillRect(QRect(QPoint(), size_), Qt::darkBlue); }

   private:
    QSize size_;
  };

  static constexpr double kScale = 1.0 / 64;  // a 128 x 68 node is 2 x 1 pixels: drawn simply

  // 0 and 1 share pixels (1 above); 2 alone; 3 and 4 at the ends of links that cross the pixels
  // of 5; 6 lies under 7, a node big enough to be drawn in full.
  struct Far {
    // Declared before the view, which is built on it and, members being destroyed in reverse
    // order, goes away first.
    BtGraphicsScene scene;
    BtGraphicsView view{&scene};
    // Plain pointers in order of adding; the scene owns the items. Indexes start at 0 but node ids
    // at 1.
    QList<BtNodeItem*> nodes;

    Far() {
      auto add = [&](QPointF pos, QSize size = {120, 60}) {
        auto* node = new BtNodeItem(NodeId(nodes.size() + 1));
        node->setHasInput(true);
        node->setHasOutput(true);
        node->setContent(std::make_unique<Box>(size));
        node->setPos(pos);
        scene.addItem(node);
        nodes << node;
      };
      add({0, 0});
      add({40, 20});
      add({6000, 0});
      add({-3000, -3000});
      add({3000, 3000});
      add({0, 0 + 1500});
      add({-6000, 6000});
      // At 1/64 this content is about 19 x 14 pixels, and it covers node 6 completely.
      add({-6400, 5800}, {1200, 900});
      canvastest::connect(scene, nodes[3], nodes[4]);
      canvastest::connect(scene, nodes[0], nodes[5]);
      view.resize(600, 400);
      view.show();
    }

    QImage onScreen() {
      // Reads the window's pixels as they stand. Grabbing the widget would render it anew and hide
      // an area that a partial repaint had missed.
      return view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    }
  };

  // Several rounds, about 50 ms in all, because handling one event can queue another update that
  // needs its own pass.
  static void settle() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::processEvents();
      QTest::qWait(10);
    }
  }

  static void compareWithFullRepaint(Far& far, const QList<int>& changed) {
    // Must be taken before the repaint() below, which redraws the whole viewport at once and would
    // wipe out any difference.
    const QImage afterChange = far.onScreen();
    far.view.viewport()->repaint();
    const QImage full = far.onScreen();
    // Two failed grabs would be equal null images and pass the comparison.
    QVERIFY(!full.isNull());
    QCOMPARE(afterChange.size(), full.size());
    QCOMPARE(afterChange, full);
    // The change reached the screen: one that was not repainted at all would pass the comparison.
    for (int index : changed) {
      BtNodeItem* node = far.nodes[index];
      // These pixels are relative to the viewport while the grabbed image starts at the view's
      // corner, hence the viewport's position added below.
      const QRect pixels = node->simplePixels(node->deviceTransform(far.view.viewportTransform()));
      bool covered = false;
      for (BtNodeItem* other : far.nodes.mid(index + 1))
        covered = covered || other->sceneBoundingRect().intersects(node->sceneBoundingRect());
      if (!covered) QCOMPARE(afterChange.pixelColor(pixels.center() + far.view.viewport()->pos()), node->simpleColor());
    }
  }

 private slots:
  void statusStepsLookLikeAFullRepaint_data() {
    QTest::addColumn<QList<int>>("changed");
    QTest::addColumn<bool>("fromPixels");  // painted from the nodes' pixels alone
    QTest::newRow("a node alone") << QList<int>{2} << true;
    QTest::newRow("a node under another") << QList<int>{0} << true;
    QTest::newRow("a node over another") << QList<int>{1} << true;
    QTest::newRow("a node crossed by links") << QList<int>{5} << true;
    QTest::newRow("nodes far apart") << QList<int>{0, 2, 3, 5} << true;
    // Node 7 above is drawn in full, so the shortcut does not apply and the counter must stay
    // where it was.
    QTest::newRow("a node under one drawn in full") << QList<int>{6} << false;
  }

  void statusStepsLookLikeAFullRepaint() {
    QFETCH(QList<int>, changed);
    QFETCH(bool, fromPixels);
    Far far;
    QVERIFY(QTest::qWaitForWindowExposed(&far.view));
    // Set directly, because setupScale would stop at 0.3, and only after the first show, which
    // picks a scale of its own. The 600 x 400 window then spans about 38400 x 25600 units, enough
    // for all the nodes.
    far.view.setTransform(QTransform::fromScale(kScale, kScale));
    far.view.centerOn(0, 1000);
    // Every node has shown a status once, as on a replayed tree.
    for (BtNodeItem* node : far.nodes) node->setOutline(QColor(46, 194, 126), 3.0);
    // Lets the outlines reach the screen before they are cleared; otherwise both changes could
    // merge into one repaint.
    settle();
    for (BtNodeItem* node : far.nodes) node->clearOutline();
    settle();

    // Read after settling, so that paints from the preparation are not counted.
    const int before = far.view.recolouredPaints();
    for (int index : changed) far.nodes[index]->setOutline(QColor(224, 27, 36), 3.0);
    settle();
    compareWithFullRepaint(far, changed);
    // A failed check inside the helper only returns from the helper, so the failure has to be
    // looked up here to stop.
    if (QTest::currentTestFailed()) return;
    for (int index : changed) far.nodes[index]->clearOutline();
    settle();
    compareWithFullRepaint(far, changed);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(far.view.recolouredPaints() > before, fromPixels);
  }

  void aNodeDrawnInFullIsRepaintedWhole() {
    Far far;
    QVERIFY(QTest::qWaitForWindowExposed(&far.view));
    // The identity transform, scale 1, at which a node is far too large for simple drawing.
    far.view.setTransform(QTransform());
    far.view.centerOn(far.nodes[2]->sceneBoundingRect().center());
    settle();
    const int before = far.view.recolouredPaints();
    far.nodes[2]->setOutline(QColor(224, 27, 36), 3.0);
    settle();
    // No indexes are passed, since the helper's colour check expects a simply drawn node; only the
    // two images are compared.
    compareWithFullRepaint(far, {});
    QCOMPARE(far.view.recolouredPaints(), before);
  }
};

KX_TEST(ViewZoomTest)
KX_TEST(ViewRecolourTest)
KX_TEST(ViewInteractionTest)
#include "tst_view.moc"
