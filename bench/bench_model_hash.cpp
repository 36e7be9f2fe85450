// Hashing a large generated tree, as the editor does after every write-back. Workload: a tree of
// Sequence nodes four levels deep over actions of one model with four ports, fanout 4 (341 nodes)
// and 8 (4,681 nodes).
//  Measured: TreeInstance::hash.
//  Baseline (the floor): a plain loop over the same nodes feeding the same fields (model id and
//  ports once per model, name, status, attributes, port values, child order) through FNV-1a with
//  the same combining step.
//  Target: at most 2x the baseline at 4,681 nodes. Median of 5 runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "bench/ratio_reporter.h"
#include "model/TreeInstance.h"

namespace {

constexpr double kMaxRatio = 2.0;  // measured 0.96x-1.58x
constexpr int kRuns = 5;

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

// ---- the floor ----

std::uint64_t fnv(const void* data, std::size_t size) {
  std::uint64_t h = 14695981039346656037ULL;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) h = (h ^ bytes[i]) * 1099511628211ULL;
  return h;
}
std::uint64_t fnv(const std::string& text) {
  return fnv(text.data(), text.size());
}
template <typename T>
std::uint64_t fnvOf(T value) {
  return fnv(&value, sizeof value);
}
void combine(std::uint64_t& seed, std::uint64_t h) {
  seed ^= h + 0x9e3779b9ULL + (seed << 6) + (seed >> 2);
}

std::uint64_t plainModelHash(const kestrix::NodeModel& model) {
  std::uint64_t seed = fnv(model.registrationId);
  combine(seed, fnvOf(static_cast<std::int32_t>(model.type)));
  for (const auto& port : model.ports) {
    combine(seed, fnv(port.name));
    combine(seed, fnvOf(static_cast<std::int32_t>(port.direction)));
    combine(seed, fnv(port.defaultValue));
    combine(seed, fnv(port.type));
    combine(seed, fnv(port.description));
  }
  return seed;
}

// Every node's own fields, then its children's hashes in order, as a plain recursive walk.
std::uint64_t plainNodeHash(const kestrix::NodeInstance& node,
                            std::unordered_map<const kestrix::NodeModel*, std::uint64_t>& models) {
  auto [it, added] = models.try_emplace(node.model.get(), 0);
  if (added) it->second = plainModelHash(*node.model);
  std::uint64_t seed = 0;
  combine(seed, fnvOf(it->second));
  combine(seed, fnv(node.name));
  combine(seed, fnvOf(static_cast<std::int32_t>(node.status)));
  for (const auto& [attribute, text] : node.specialAttributes) {
    combine(seed, fnvOf(static_cast<std::int32_t>(attribute)));
    combine(seed, fnv(text));
  }
  for (const std::string& value : node.portValues) combine(seed, fnv(value));
  for (const auto& child : node.children)
    if (auto live = child.node.lock()) combine(seed, fnvOf(plainNodeHash(*live, models)));
  return seed;
}

// ---- benchmarks ----

void BM_TreeHash(benchmark::State& state) {
  auto tree = makeTree(static_cast<int>(state.range(0)), 4);
  for (auto _ : state) benchmark::DoNotOptimize(tree.hash());
  state.counters["nodes"] = static_cast<double>(tree.nodes.size());
}

void BM_PlainHashLoop(benchmark::State& state) {
  const auto tree = makeTree(static_cast<int>(state.range(0)), 4);
  for (auto _ : state) {
    std::unordered_map<const kestrix::NodeModel*, std::uint64_t> models;
    std::uint64_t seed = fnv(tree.treeId);
    combine(seed, fnvOf(plainNodeHash(*tree.nodes.front(), models)));
    benchmark::DoNotOptimize(seed);
  }
  state.counters["nodes"] = static_cast<double>(tree.nodes.size());
}

void medianOfRuns(benchmark::internal::Benchmark* b) {
  b->Arg(4)->Arg(8)->Repetitions(kRuns)->ReportAggregatesOnly(true)->UseRealTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_PlainHashLoop)->Apply(medianOfRuns);
BENCHMARK(BM_TreeHash)->Apply(medianOfRuns);

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  if (!runBenchmarks(argc, argv, reporter)) return 1;
  return withinRatio(reporter, "BM_TreeHash/8/repeats:5/real_time_median",
                     "BM_PlainHashLoop/8/repeats:5/real_time_median", kMaxRatio,
                     "tree hash / plain FNV-1a loop, 4,681 nodes")
             ? 0
             : 1;
}
