/*
 * Pins the colours and sizes a newly built style record starts with, and shows that the three
 * default accessors each hand out one shared, writable record. Fresh records are built from the
 * built-in values, so writes through an accessor do not reach them.
 */
#include "graph/ConnectionStyle.h"
#include "graph/GraphicsViewStyle.h"
#include "graph/NodeStyle.h"
#include "kx_test.h"

using namespace BtGraphics;

class StyleRecordTest : public QObject {
  Q_OBJECT
 private slots:
  void builtInValues() {
    const NodeStyle node;
    QCOMPARE(node.DashedBoundaryColor.alpha(), 0);
    QCOMPARE(node.SelectedBoundaryColor, QColor(255, 165, 0));
    QCOMPARE(node.ConnectionPointDiameter, 8.0);
    QCOMPARE(node.HoveredPenWidth, 1.5);
    const ConnectionStyle conn;
    QCOMPARE(conn.NormalColor, QColor(0, 139, 139));
    QCOMPARE(conn.PointDiameter, 10.0);
    const GraphicsViewStyle view;
    QCOMPARE(view.BackgroundColor, QColor(53, 53, 53));
  }

  void processWideInstancesAreShared() {
    // A theme writes through one accessor and every later reader sees it; a fresh record does not.
    defaultConnectionStyle().NormalColor = Qt::red;
    // The accessor is called again instead of keeping a reference, so an accessor returning a copy
    // would fail here.
    QCOMPARE(defaultConnectionStyle().NormalColor, QColor(Qt::red));
    QCOMPARE(ConnectionStyle().NormalColor, QColor(0, 139, 139));
    defaultNodeStyle().ConnectionPointDiameter = 6.0;
    QCOMPARE(defaultNodeStyle().ConnectionPointDiameter, 6.0);
    defaultViewStyle().BackgroundColor = Qt::white;
    QCOMPARE(defaultViewStyle().BackgroundColor, QColor(Qt::white));
  }
};

KX_TEST(StyleRecordTest)
#include "tst_styles.moc"
