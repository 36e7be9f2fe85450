#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

#include "graph/NodeGeometry.h"
#include "graph/NodeStyle.h"
#include "graph/box_fill.h"
#include "graph/node_painter.h"
#include "kx_test.h"

using namespace BtGraphics;

namespace {

int threadsOfThisProcess() {
  return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

QBrush brushOf(const QString& kind, double height) {
  if (kind == "solid") return QColor(90, 100, 110);
  if (kind == "translucent") return QColor(200, 60, 40, 120);
  // A node's own: nearly vertical, so that each row has colours of its own.
  QLinearGradient gradient(QPointF(0, 0), QPointF(2, height));
  gradient.setColorAt(0.0, QColor(128, 128, 128));
  gradient.setColorAt(0.1, QColor(80, 80, 80));
  gradient.setColorAt(0.9, QColor(64, 64, 64));
  gradient.setColorAt(1.0, QColor(58, 58, 58));
  return gradient;
}

// Boxes of the seed's sizes and places, each filled by fillBox, over a patterned background so that
// every partly covered pixel shows how much it was covered.
QImage boxes(quint32 seed, double scale, double radius, const QString& brush, bool inPieces) {
  QImage image(700, 700, QImage::Format_ARGB32_Premultiplied);
  image.fill(QColor(30, 40, 50));
  QPainter painter(&image);
  for (int x = 0; x < image.width(); x += 7) painter.fillRect(x, 0, 3, image.height(), QColor(60, 90, 30));
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  QRandomGenerator random(seed);
  // The view's pan puts the scene at any fraction of a pixel.
  painter.translate(random.bounded(10.0), random.bounded(10.0));
  painter.scale(scale, scale);
  const bool saved = fillBoxesInPieces;
  fillBoxesInPieces = inPieces;
  for (int i = 0; i < 14; ++i) {
    const QRectF box(random.bounded(500.0 / scale), random.bounded(500.0 / scale), 2 + random.bounded(250.0),
                     2 + random.bounded(320.0));
    painter.setBrush(brushOf(brush, box.height()));
    painter.save();
    painter.translate(box.topLeft());  // a node paints in its own coordinates, its boxes anywhere there
    fillBox(painter, QRectF(QPointF(random.bounded(2) ? 0.0 : random.bounded(30.0), random.bounded(30.0)), box.size()),
            radius);
    painter.restore();
  }
  fillBoxesInPieces = saved;
  return image;
}

}  // namespace

class BoxFillTest : public QObject {
  Q_OBJECT
 private slots:
  // First: the process's threads are counted, and no other test may have started Qt's pool.
  void tallNodeIsFilledOnThePaintingThread() {
    NodeGeometry geometry(PortLayout::Vertical);
    geometry.size = QSize(240, 400);
    NodeStyle style;
    QImage image(300, 500, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    const int before = threadsOfThisProcess();
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.translate(10.3, 20.6);
      paintNode(painter, geometry, style, NodePaintState{});
    }
    QCOMPARE(threadsOfThisProcess(), before);
    {
      // The same fill whole, as the engine takes it: its pool's threads start.
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(brushOf("gradient", 400));
      painter.drawRoundedRect(QRectF(10.3, 20.6, 240, 400), 3, 3);
    }
    if (threadsOfThisProcess() == before) QSKIP("this Qt fills on the painting thread anyway: nothing to tell");
  }

  void samePixelsAsTheWholeFill_data() {
    QTest::addColumn<double>("radius");
    QTest::addColumn<QString>("brush");
    for (const QString brush : {"gradient", "solid", "translucent"}) {
      QTest::newRow(qPrintable("node body, " + brush)) << 3.0 << brush;
      QTest::newRow(qPrintable("rounded 4, " + brush)) << 4.0 << brush;
      QTest::newRow(qPrintable("rounded beyond half the width or height, " + brush)) << 40.0 << brush;
      QTest::newRow(qPrintable("rectangle, " + brush)) << 0.0 << brush;
    }
  }

  // At the view's zoom steps and scales far from them, whatever the fraction of a pixel the boxes
  // start at: the same image to the bit as the fill done in one piece.
  void samePixelsAsTheWholeFill() {
    QFETCH(double, radius);
    QFETCH(QString, brush);
    for (const double scale : {1.0, 1.2, 1.44, 1.728, 2.0, 1 / 1.2, 0.3, 0.5787037037037038, 3.7}) {
      for (quint32 seed = 1; seed <= 6; ++seed) {
        const QImage whole = boxes(seed, scale, radius, brush, false);
        const QImage pieces = boxes(seed, scale, radius, brush, true);
        QVERIFY2(pieces == whole, qPrintable(QString("scale %1, seed %2").arg(scale).arg(seed)));
      }
    }
  }

  // A turned picture has no rows to split at: it is filled whole, as before.
  void turnedPictureIsFilledWhole() {
    QImage pieces(300, 300, QImage::Format_ARGB32_Premultiplied), whole = pieces;
    for (QImage* image : {&pieces, &whole}) {
      image->fill(Qt::white);
      QPainter painter(image);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(Qt::NoPen);
      painter.setBrush(brushOf("gradient", 200));
      painter.translate(150, 20);
      painter.rotate(30);
      if (image == &pieces)
        fillBox(painter, QRectF(0, 0, 120, 200), 3);
      else
        painter.drawRoundedRect(QRectF(0, 0, 120, 200), 3, 3);
    }
    QCOMPARE(pieces, whole);
  }
};

KX_TEST(BoxFillTest)
#include "tst_box_fill.moc"
