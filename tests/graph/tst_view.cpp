#include <QSignalSpy>
#include <QWheelEvent>

#include "canvas_fixture.h"
#include "graph/GraphicsViewStyle.h"
#include "kx_test.h"

using namespace BtGraphics;
using canvastest::Canvas;
using canvastest::makeNode;

namespace {

QList<double> scales(const QSignalSpy& spy) {
  QList<double> result;
  for (const QList<QVariant>& args : spy) result << args.at(0).toDouble();
  return result;
}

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

    QTest::newRow("in to the limit") << 0.3 << 2.0 << 5 << QList<double>{1.2, 1.44, 1.728, 2.0};
    QTest::newRow("out to the limit") << 0.3 << 2.0 << -8
                                      << QList<double>{1 / 1.2,     1 / 1.44,     1 / 1.728, 1 / 2.0736,
                                                       1 / 2.48832, 1 / 2.985984, 0.3};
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
    wheel(view.viewport(), QPoint(0, 1200));
    QCOMPARE(scales(spy), QList<double>{1.2});
    wheel(view.viewport(), QPoint(0, -1));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(view.currentScale(), 1.0);
    // A horizontal-only turn is left to the parent.
    QWheelEvent sideways(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(120, 0), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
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

    c.press({30, 30});
    c.release({30, 30});
    QCOMPARE(voids.count(), 0);

    // Dragging empty space moves the view's scene rectangle by the drag.
    const QRectF before = c.view->sceneRect();
    const QPoint start = c.at({300, 300});
    QTest::mousePress(c.viewport(), Qt::LeftButton, {}, start);
    QCOMPARE(voids.count(), 1);
    QMouseEvent drag(QEvent::MouseMove, start + QPoint(40, 25), c.viewport()->mapToGlobal(start + QPoint(40, 25)),
                     Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(c.viewport(), &drag);
    QTest::mouseRelease(c.viewport(), Qt::LeftButton, {}, start + QPoint(40, 25));
    QCOMPARE(c.view->sceneRect().size(), before.size());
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
    QTest::keyPress(c.view.get(), Qt::Key_Control);
    QCOMPARE(c.view->dragMode(), QGraphicsView::RubberBandDrag);
    const QRectF before = c.view->sceneRect();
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
    QCOMPARE(c.view->sceneRect(), before);
  }

  void firstShowFitsALargeGraph() {
    BtGraphicsScene scene;
    scene.addItem(makeNode(1, {0, 0}));
    scene.addItem(makeNode(2, {3000, 2000}));
    BtGraphicsView view(&scene);
    view.resize(800, 600);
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
    const GraphicsViewStyle saved = defaultViewStyle();
    defaultViewStyle().BackgroundColor = QColor(250, 250, 250);
    defaultViewStyle().FineGridColor = QColor(250, 250, 250);
    defaultViewStyle().CoarseGridColor = QColor(250, 250, 250);
    view.resetCachedContent();
    view.viewport()->update();
    QImage after = view.viewport()->grab().toImage();
    defaultViewStyle() = saved;
    QCOMPARE(after.pixelColor(probe), QColor(250, 250, 250));
    QVERIFY(before.pixelColor(probe) != QColor(250, 250, 250));
    QCOMPARE(view.backgroundBrush().color(), QColor(250, 250, 250));
  }

  void denseGridLinesAreLeftOut() {
    BtGraphicsScene scene;
    BtGraphicsView view(&scene);
    view.resize(300, 200);
    view.setScaleRange(0, 0);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const GraphicsViewStyle saved = defaultViewStyle();
    defaultViewStyle().FineGridColor = Qt::red;
    defaultViewStyle().CoarseGridColor = saved.BackgroundColor;
    auto redPixels = [&] {
      view.resetCachedContent();
      const QImage image = view.viewport()->grab().toImage();
      int count = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          count += image.pixelColor(x, y).red() > image.pixelColor(x, y).green() + 15;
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

KX_TEST(ViewZoomTest)
KX_TEST(ViewInteractionTest)
#include "tst_view.moc"
