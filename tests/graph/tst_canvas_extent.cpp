// The extent of a canvas's items, which fitting the view and a saved picture take: the buckets that
// hold the node and connection items add nothing to it, also before the event loop has let a bucket
// follow its children.
#include "graph/BtConnectionItem.h"
#include "graph/BtNodeItem.h"
#include "graph_model_fixture.h"
#include "kx_test.h"

using namespace BtGraphics;
using graphtest::Graph;
using graphtest::tree;

namespace {

// More nodes than several buckets hold: 40 branches of three leaves.
QByteArray wideTree() {
  QByteArray body = "<Sequence name=\"top\">";
  for (int branch = 0; branch < 40; ++branch) {
    body += "<Sequence name=\"b" + QByteArray::number(branch) + "\">";
    for (int leaf = 0; leaf < 3; ++leaf) body += "<Say text=\"" + QByteArray::number(leaf) + "\"/>";
    body += "</Sequence>";
  }
  return tree("Main", body + "</Sequence>");
}

// What the canvas draws: its node and connection items.
QRectF drawnExtent(const QGraphicsScene& scene) {
  QRectF extent;
  for (const QGraphicsItem* item : scene.items())
    if (item->type() == BtNodeItem::Type || item->type() == BtConnectionItem::Type) extent |= item->sceneBoundingRect();
  return extent;
}

}  // namespace

class CanvasExtentTest : public QObject {
  Q_OBJECT
 private slots:
  void extentIsWhatIsDrawn_data() {
    QTest::addColumn<bool>("movedAway");
    // Loading builds the nodes spread out one after the other and then arranges them.
    QTest::newRow("loaded") << false;
    QTest::newRow("a node moved far away and back") << true;
  }
  void extentIsWhatIsDrawn() {
    QFETCH(bool, movedAway);
    Graph g(wideTree());
    g.load();
    if (movedAway) {
      QCoreApplication::sendPostedEvents();
      BtNodeItem* item = g.node("b7").item;
      const QPointF home = item->pos();
      item->setPos(home + QPointF(50000, 80000));
      QCoreApplication::sendPostedEvents();
      item->setPos(home);
    }
    QCOMPARE(g.scene.itemsBoundingRect(), drawnExtent(g.scene));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(g.scene.itemsBoundingRect(), drawnExtent(g.scene));
  }
};

KX_TEST(CanvasExtentTest)

#include "tst_canvas_extent.moc"
