// Hashing a large generated tree, as the editor does after every write-back.
#include <benchmark/benchmark.h>

#include "model/TreeInstance.h"

namespace {

kestrix::TreeInstance makeTree(int fanout, int depth) {
  auto control = std::make_shared<kestrix::NodeModel>();
  control->registrationId = "Sequence";
  control->type = BT::NodeType::Control;
  auto action = std::make_shared<kestrix::NodeModel>();
  action->registrationId = "Act";
  action->type = BT::NodeType::Action;
  for (int i = 0; i < 4; ++i)
    action->ports.push_back({"p" + std::to_string(i), PortDirection::Input, "{key}", "int", "a port"});

  kestrix::TreeInstance tree;
  tree.treeId = "Main";
  std::function<kestrix::NodeInstance::Ptr(int)> build = [&](int level) {
    auto node = std::make_shared<kestrix::NodeInstance>(level < depth ? control : action);
    tree.nodes.push_back(node);
    if (level < depth)
      for (int i = 0; i < fanout; ++i) {
        auto child = build(level + 1);
        node->children.push_back({child->uid, child});
        child->parent = {node->uid, node};
      }
    return node;
  };
  build(0);
  return tree;
}

void BM_TreeHash(benchmark::State& state) {
  auto tree = makeTree(static_cast<int>(state.range(0)), 4);
  for (auto _ : state) benchmark::DoNotOptimize(tree.hash());
  state.counters["nodes"] = static_cast<double>(tree.nodes.size());
}
BENCHMARK(BM_TreeHash)->Arg(4)->Arg(8);

}  // namespace

BENCHMARK_MAIN();
