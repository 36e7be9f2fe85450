// Node names by 16-bit uid, as Log replay asks for every transition of a log: the data
// controller's cached lookup against a plain uid -> name hash built over the same trees.
// Fails (exit code 1) when the controller costs more than 3x the plain hash.
#include <benchmark/benchmark.h>

#include <QHash>
#include <cstdio>
#include <map>

#include "bench/ratio_reporter.h"
#include "editor/DataController.h"

namespace {

constexpr int kTrees = 40;
constexpr int kNodesPerTree = 500;  // 20,000 nodes
constexpr int kLookups = 1'000'000;

std::vector<kestrix::TreeInstance::Ptr> makeTrees() {
  auto action = std::make_shared<kestrix::NodeModel>();
  action->registrationId = "Act";
  action->type = BT::NodeType::Action;
  std::vector<kestrix::TreeInstance::Ptr> trees;
  // Uids run on across the trees, from 1000 to 1000 + 40 * 500 - 1 = 20,999, so no two nodes share
  // one and the casts to 16 bits lose nothing.
  kestrix::UID uid = 1000;
  for (int t = 0; t < kTrees; ++t) {
    auto tree = std::make_shared<kestrix::TreeInstance>();
    tree->treeId = "Tree" + std::to_string(t);
    for (int n = 0; n < kNodesPerTree; ++n) {
      auto node = std::make_shared<kestrix::NodeInstance>(action);
      node->uid = uid++;
      node->name = "node_" + std::to_string(node->uid);
      tree->nodes.push_back(node);
    }
    trees.push_back(tree);
  }
  return trees;
}

const std::vector<kestrix::TreeInstance::Ptr>& trees() {
  static const auto all = makeTrees();
  return all;
}

// Every uid once, then a fixed pseudo-random order of lookups.
const std::vector<std::uint16_t>& lookups() {
  static const std::vector<std::uint16_t> order = [] {
    std::vector<std::uint16_t> uids;
    uids.reserve(kLookups);
    std::uint32_t state = 12345;
    for (int i = 0; i < kLookups; ++i) {
      state = state * 1664525u + 1013904223u;
      // The remainder lies in 0 to 19,999, which gives uids 1000 to 20,999, so each lookup hits a
      // node. With more than 64,536 nodes the uids would no longer fit 16 bits.
      uids.push_back(std::uint16_t(1000 + (state >> 8) % (kTrees * kNodesPerTree)));
    }
    return uids;
  }();
  return order;
}

void BM_DataControllerNodeName(benchmark::State& state) {
  for (auto _ : state) {
    // A fresh controller in each iteration keeps answers from an earlier one out of the figure.
    // Adding the trees is not timed, but any work the controller leaves until the first nodeName
    // call is.
    state.PauseTiming();
    auto dc = std::make_unique<DataController>();
    int t = 0;
    for (const auto& tree : trees()) dc->addTree(TreeID("/bench/file.xml", QString("Tree%1").arg(t++)), tree);
    state.ResumeTiming();
    qsizetype total = 0;
    // The first pass asks in tree order, the second in scattered order. Summing the lengths gives
    // the lookups a result that DoNotOptimize keeps alive.
    for (const auto& tree : trees())
      for (const auto& node : tree->nodes) total += dc->nodeName(std::uint16_t(node->uid)).size();
    for (std::uint16_t uid : lookups()) total += dc->nodeName(uid).size();
    benchmark::DoNotOptimize(total);
    state.PauseTiming();
    dc.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DataControllerNodeName)->Unit(benchmark::kMillisecond);

void BM_PlainHashBaseline(benchmark::State& state) {
  for (auto _ : state) {
    // The hash is filled inside the timed loop, so the baseline pays for building its 20,000
    // entries as well as for the million lookups.
    QHash<std::uint16_t, QString> names;
    for (const auto& tree : trees())
      for (const auto& node : tree->nodes) names.insert(std::uint16_t(node->uid), QString::fromStdString(node->name));
    qsizetype total = 0;
    for (std::uint16_t uid : lookups()) {
      const auto it = names.constFind(uid);
      total += it == names.cend() ? 1 : it->size();
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_PlainHashBaseline)->Unit(benchmark::kMillisecond);

// Remembers the real time per iteration of each benchmark.
class TimeKeeper : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    // Aggregate rows are passed over, and so are runs without iterations, which would divide by
    // zero. If a name comes up twice, the last run stays.
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && run.iterations > 0)
        seconds[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TimeKeeper keeper;
  benchmark::RunSpecifiedBenchmarks(&keeper);
  benchmark::Shutdown();
  // The bare function names match only while the benchmarks are registered without options that
  // extend the reported name, such as Iterations or UseRealTime. Otherwise the program exits with
  // 0 and compares nothing.
  const auto controller = keeper.seconds.find("BM_DataControllerNodeName");
  const auto baseline = keeper.seconds.find("BM_PlainHashBaseline");
  if (controller == keeper.seconds.end() || baseline == keeper.seconds.end()) return 0;  // filtered run
  return reportTarget("nodeName / plain hash", controller->second / baseline->second, 3.0) ? 0 : 1;
}
