/*
 * Checks the analysis of which trees use which others as subtrees. The input is a graph from each
 * tree's ID to the IDs it uses, or a map of whole trees from which the same relations are read.
 * The report names trees that use themselves, trees on a longer circle, and the main tree, which
 * stays empty unless exactly one of several trees is unused by the rest and there is no circle.
 */
#include "kx_test.h"
#include "model/subtree_cycles.h"

using namespace kestrix;

namespace {

using Names = std::unordered_set<std::string>;

// The nodes are only listed, not linked as parent and child, so subtree uses have to be found
// through the flat node list.
std::shared_ptr<TreeInstance> treeUsing(const std::string& id, const std::vector<std::string>& subtrees) {
  auto tree = std::make_shared<TreeInstance>();
  tree->treeId = id;
  auto sequence = std::make_shared<NodeModel>();
  sequence->registrationId = "Sequence";
  sequence->type = BT::NodeType::Control;
  tree->nodes.push_back(std::make_shared<NodeInstance>(sequence));
  for (const auto& sub : subtrees) tree->nodes.push_back(std::make_shared<NodeInstance>(makeSubTreeModel(sub)));
  tree->nodes.push_back(std::make_shared<NodeInstance>(nullptr));  // nodes without a model are skipped
  return tree;
}

}  // namespace

class SubtreeCyclesTest : public QObject {
  Q_OBJECT
 private slots:
  void graphs_data() {
    QTest::addColumn<SubtreeGraph>("graph");
    QTest::addColumn<QString>("mainTree");
    QTest::addColumn<Names>("selfReferences");
    QTest::addColumn<Names>("onCycle");
    QTest::newRow("empty") << SubtreeGraph{} << "" << Names{} << Names{};
    QTest::newRow("hierarchy") << SubtreeGraph{{"A", {"B", "C"}}, {"B", {"C"}}, {"C", {}}} << "A" << Names{} << Names{};
    // A tree that uses itself is reported as a self reference only, not as being on a circle.
    QTest::newRow("self reference") << SubtreeGraph{{"A", {"A", "B"}}, {"B", {}}} << "" << Names{"A"} << Names{};
    QTest::newRow("two use each other") << SubtreeGraph{{"A", {"B"}}, {"B", {"A"}}} << "" << Names{} << Names{"A", "B"};
    // R leads into the circle but is not on it, so it is not listed. Nothing uses R, yet it is not
    // named main while a circle exists.
    QTest::newRow("circle of three off a root") << SubtreeGraph{{"R", {"A"}}, {"A", {"B"}}, {"B", {"C"}}, {"C", {"A"}}}
                                                << "" << Names{} << Names{"A", "B", "C"};
    // A and C are both unused by others, so neither can be chosen as main.
    QTest::newRow("two hierarchies") << SubtreeGraph{{"A", {"B"}}, {"B", {}}, {"C", {"D"}}, {"D", {}}} << "" << Names{}
                                     << Names{};
    // X has no entry of its own. Without it A and B are unrelated, which again leaves two
    // candidates.
    QTest::newRow("unknown tree ignored") << SubtreeGraph{{"A", {"X"}}, {"B", {}}} << "" << Names{} << Names{};
    QTest::newRow("unknown tree beside a known one")
        << SubtreeGraph{{"A", {"X", "B"}}, {"B", {}}} << "A" << Names{} << Names{};
    // A lone tree is not reported as main either.
    QTest::newRow("single tree") << SubtreeGraph{{"A", {}}} << "" << Names{} << Names{};
  }
  void graphs() {
    QFETCH(SubtreeGraph, graph);
    QFETCH(QString, mainTree);
    QFETCH(Names, selfReferences);
    QFETCH(Names, onCycle);
    const SubtreeCycleReport report = CheckSubtreeCycles(graph);
    QCOMPARE(QString::fromStdString(report.mainTree), mainTree);
    QVERIFY(report.selfReferences == selfReferences);
    QVERIFY(report.treesOnCycle == onCycle);
  }

  void fromTrees() {
    std::unordered_map<std::string, std::shared_ptr<TreeInstance>> trees{
        {"A", treeUsing("A", {"B", "C"})}, {"B", treeUsing("B", {"C"})}, {"C", treeUsing("C", {})}};
    QCOMPARE(QString::fromStdString(CheckSubtreeCycles(trees).mainTree), QString("A"));
    // C now closes two circles at once: A, C, A and A, B, C, A.
    trees["C"] = treeUsing("C", {"A"});
    const auto report = CheckSubtreeCycles(trees);
    QVERIFY(report.mainTree.empty());
    // Either all three trees or two of them may be reported, but a single tree or none fails the
    // test.
    QVERIFY((report.treesOnCycle == Names{"A", "B", "C"}) || (report.treesOnCycle == Names{"A", "C"}) ||
            (report.treesOnCycle == Names{"B", "C"}) || (report.treesOnCycle == Names{"A", "B"}));
    // The type is spelled out so that the call takes a map of trees and not a graph.
    QVERIFY(CheckSubtreeCycles(std::unordered_map<std::string, std::shared_ptr<TreeInstance>>{}).mainTree.empty());
  }

  // A long chain that closes on itself is found without deep recursion.
  void longChain() {
    constexpr int kTrees = 100000;
    SubtreeGraph graph;
    // The remainder closes the chain: T99999 uses (99999 + 1) % 100000, which is T0.
    for (int i = 0; i < kTrees; ++i) graph["T" + std::to_string(i)] = {"T" + std::to_string((i + 1) % kTrees)};
    const auto report = CheckSubtreeCycles(graph);
    QCOMPARE(report.treesOnCycle.size(), std::size_t(kTrees));
    // Emptying the list opens the circle but keeps T99999 as a known tree. Nothing uses T0 any
    // more, so it becomes the main tree.
    graph["T" + std::to_string(kTrees - 1)].clear();
    const auto clean = CheckSubtreeCycles(graph);
    QVERIFY(clean.treesOnCycle.empty());
    QCOMPARE(QString::fromStdString(clean.mainTree), QString("T0"));
  }
};

KX_TEST(SubtreeCyclesTest)
#include "tst_subtree_cycles.moc"
