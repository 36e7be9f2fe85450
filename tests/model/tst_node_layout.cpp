/*
 * Checks the automatic placement of a tree of nodes, which writes new positions into the map it is
 * given. The depth of a node decides its place along the direction of the layout, and its siblings
 * and descendants decide its place across it. Examples are written once in horizontal coordinates
 * and transposed for the vertical layout, so both directions must give mirrored results. Further
 * tests cover missing ids, malformed child lists and very deep trees.
 */
#include "kx_test.h"
#include "model/node_layout.h"

using namespace kestrix;
using BtGraphics::PortLayout;

namespace {

// Sizes and positions are given as seen in the horizontal layout, and build swaps their axes when
// the vertical one is asked for. The children are listed in the order in which they are to be
// placed.
struct NodeShape {
  std::uint32_t id;
  QSizeF size;  // as seen in Horizontal layout
  QPointF position;
  QList<std::uint32_t> children;
};

// Builds the map; for Vertical the same tree is given transposed.
ShapedNodeMap build(const QList<NodeShape>& shapes, PortLayout layout) {
  ShapedNodeMap map;
  for (const NodeShape& s : shapes) {
    ShapedNode n;
    n.id = s.id;
    const bool v = layout == PortLayout::Vertical;
    n.size = v ? s.size.transposed() : s.size;
    n.position = v ? s.position.transposed() : s.position;
    n.children = s.children;
    map[s.id] = n;
  }
  return map;
}

// The counterpart of build for results: it swaps x and y for the vertical layout, so that one list
// of wanted positions serves both.
QPointF expected(QPointF horizontal, PortLayout layout) {
  return layout == PortLayout::Vertical ? horizontal.transposed() : horizontal;
}

using Positions = QList<QPair<std::uint32_t, QPointF>>;

}  // namespace

class AutomaticNodeReorderTest : public QObject {
  Q_OBJECT
 private slots:
  void workedExamples_data() {
    QTest::addColumn<PortLayout>("layout");
    QTest::addColumn<bool>("keepRoot");
    QTest::addColumn<QPointF>("rootPos");
    QTest::addColumn<Positions>("want");  // horizontal coordinates

    // Root of height 40 with three leaves of height 40: the leaves are centred on the root.
    for (PortLayout layout : {PortLayout::Horizontal, PortLayout::Vertical}) {
      const char* name = layout == PortLayout::Horizontal ? "horizontal" : "vertical";
      // The leaves start at 5 + 80 + 60 = 145: the root's position, its width and the gap between
      // depths. Across, a leaf takes its height of 40 and a gap of 20, so neighbours are 60 apart
      // and the middle one is level with the root.
      QTest::addRow("%s keep root at 0", name)
          << layout << true << QPointF(5, 0) << Positions{{1, {5, 0}}, {2, {145, -60}}, {3, {145, 0}}, {4, {145, 60}}};
      QTest::addRow("%s keep root at 100", name)
          << layout << true << QPointF(5, 100)
          << Positions{{1, {5, 100}}, {2, {145, 40}}, {3, {145, 100}}, {4, {145, 160}}};
      // Without keepRoot just the coordinate across the layout goes back to 0, so 100 is dropped
      // while the 5 along the layout stays.
      QTest::addRow("%s root restarts at 0", name)
          << layout << false << QPointF(5, 100)
          << Positions{{1, {5, 0}}, {2, {145, -60}}, {3, {145, 0}}, {4, {145, 60}}};
    }
  }

  void workedExamples() {
    QFETCH(PortLayout, layout);
    QFETCH(bool, keepRoot);
    QFETCH(QPointF, rootPos);
    QFETCH(Positions, want);
    ShapedNodeMap map = build({{1, {80, 40}, rootPos, {2, 3, 4}},
                               {2, {50, 40}, {0, 0}, {}},
                               {3, {50, 40}, {0, 0}, {}},
                               {4, {50, 40}, {0, 0}, {}}},
                              layout);
    AutomaticNodeReorder(map, 1, layout, keepRoot);
    for (const auto& [id, pos] : want) QCOMPARE(map.at(id).position, expected(pos, layout));
    // Sizes come back as they went in.
    QCOMPARE(map.at(1).size, layout == PortLayout::Vertical ? QSizeF(40, 80) : QSizeF(80, 40));
    // No records were added, since all child ids are in the map.
    QCOMPARE(map.size(), size_t(4));
  }

  void laterSubtreeKeepsClearAndPushesItsParent() {
    // R -> A, B; A -> a1..a3; B -> b1..b3; all 50 x 40.
    for (PortLayout layout : {PortLayout::Horizontal, PortLayout::Vertical}) {
      ShapedNodeMap map = build({{1, {50, 40}, {0, 0}, {2, 3}},
                                 {2, {50, 40}, {}, {4, 5, 6}},
                                 {3, {50, 40}, {}, {7, 8, 9}},
                                 {4, {50, 40}, {}, {}},
                                 {5, {50, 40}, {}, {}},
                                 {6, {50, 40}, {}, {}},
                                 {7, {50, 40}, {}, {}},
                                 {8, {50, 40}, {}, {}},
                                 {9, {50, 40}, {}, {}}},
                                layout);
      AutomaticNodeReorder(map, 1, layout, false);
      // Centred on the root, A would sit at -30 and B at 30. The leaves of B would then start at
      // -30, among those of A, which end at 30. They have to start at 90, so B moves by 120 to
      // 150, and the root goes to the middle of -30 and 150, which is 60.
      const Positions want{{1, {0, 60}},   {2, {110, -30}}, {3, {110, 150}}, {4, {220, -90}}, {5, {220, -30}},
                           {6, {220, 30}}, {7, {220, 90}},  {8, {220, 150}}, {9, {220, 210}}};
      for (const auto& [id, pos] : want) QCOMPARE(map.at(id).position, expected(pos, layout));
    }
  }

  void singleNode() {
    ShapedNodeMap map = build({{1, {50, 40}, {7, 9}, {}}}, PortLayout::Horizontal);
    AutomaticNodeReorder(map, 1, PortLayout::Horizontal, true);
    QCOMPARE(map.at(1).position, QPointF(7, 9));
    AutomaticNodeReorder(map, 1, PortLayout::Horizontal, false);
    // In the horizontal layout y is the coordinate that restarts at 0. In the vertical layout
    // below it is x, and y keeps its 9.
    QCOMPARE(map.at(1).position, QPointF(7, 0));
    map.at(1).position = QPointF(7, 9);
    AutomaticNodeReorder(map, 1, PortLayout::Vertical, false);
    QCOMPARE(map.at(1).position, QPointF(0, 9));
  }

  void columnsTakeTheWidestNode() {
    // Depth 1 holds widths 50 and 120, so depth 2 starts 120 + 60 further on.
    ShapedNodeMap map =
        build({{1, {30, 40}, {0, 0}, {2, 3}}, {2, {50, 40}, {}, {4}}, {3, {120, 40}, {}, {}}, {4, {10, 40}, {}, {}}},
              PortLayout::Horizontal);
    AutomaticNodeReorder(map, 1, PortLayout::Horizontal, true);
    QCOMPARE(map.at(2).position.x(), 90.0);
    QCOMPARE(map.at(3).position.x(), 90.0);
    // Node 4 hangs below the narrow node 2, yet it starts behind the widest node of that depth, so
    // nodes of one depth stay in line: 90 + 120 + 60 = 270.
    QCOMPARE(map.at(4).position.x(), 90.0 + 120 + 60);
  }

  void missingIdsGetDefaultRecords() {
    ShapedNodeMap map;
    AutomaticNodeReorder(map, 42, PortLayout::Horizontal, true);
    QCOMPARE(map.size(), size_t(1));
    // A default QSizeF is -1 by -1 and counts as invalid. The unknown root gets a record with that
    // size, so the map can grow during the call.
    QVERIFY(!map.at(42).size.isValid());

    map = build({{1, {50, 40}, {0, 0}, {99}}}, PortLayout::Horizontal);
    AutomaticNodeReorder(map, 1, PortLayout::Horizontal, true);
    QVERIFY(map.contains(99));
    QCOMPARE(map.at(99).size, QSizeF(-1, -1));
    // A child without a record is placed like any other, at 50 + 60 = 110, behind its parent's
    // width and the gap.
    QCOMPARE(map.at(99).position.x(), 110.0);
  }

  void malformedMapsPlaceEachIdOnce() {
    // A cycle back to the root, a child listed twice and a child claimed by two parents.
    ShapedNodeMap map = build({{1, {50, 40}, {0, 0}, {2, 3, 3}},
                               {2, {50, 40}, {}, {1, 3, 4}},
                               {3, {50, 40}, {}, {2}},
                               {4, {50, 40}, {}, {4}}},
                              PortLayout::Horizontal);
    AutomaticNodeReorder(map, 1, PortLayout::Horizontal, true);
    // 2 and 3 both sit at depth 1 (the root claimed them), 4 below 2.
    QCOMPARE(map.at(2).position, QPointF(110, -30));
    // The second mention of 3 takes no room: two children, 60 apart around 0, give -30 and 30.
    // Node 2 also lists 1 and 3, which are already claimed, so 4 is its sole child and sits level
    // with it.
    QCOMPARE(map.at(3).position, QPointF(110, 30));
    QCOMPARE(map.at(4).position, QPointF(220, -30));
    QCOMPARE(map.at(1).position, QPointF(0, 0));
  }

  void veryDeepChain() {
    // Deep enough to overflow the call stack of a recursive placement.
    constexpr std::uint32_t n = 200000;
    ShapedNodeMap map;
    for (std::uint32_t i = 0; i < n; ++i) {
      ShapedNode node;
      node.id = i;
      node.size = QSizeF(10, 10);
      // The last node gets no child, so the chain ends inside the map and no default record is
      // added.
      if (i + 1 < n) node.children = {i + 1};
      map[i] = node;
    }
    AutomaticNodeReorder(map, 0, PortLayout::Vertical, true);
    // Each step down takes a height of 10 and the gap of 60, which makes 70. With one child per
    // node nothing moves sideways, so x stays 0.
    QCOMPARE(map.at(n - 1).position, QPointF(0, (n - 1) * 70.0));
  }
};

KX_TEST(AutomaticNodeReorderTest)
#include "tst_node_layout.moc"
