// Loading and editing a big tree in a graph model, on the 3,000-node workload of graph_workload.h,
// each against the floor of its job:
//  (a) loadTree into a model with a scene, against plain QGraphicsItems of the same tree added to a
//      plain scene (bench/plain_tree_scene.h: a rectangle per node, a line per connection, laid out
//      by depth and leaf order): at most 120x;
//  (b) one port edit, from the end of the typing until treeUpdated, against a plain loop doing what
//      any such edit must: the value set into the stored node, then one pass over every port of the
//      tree gathering each blackboard key's type and flagging keys used with two types: at most
//      40x.
// Both limits were set from figures measured on the program as it is, with room for a shared
// machine. Each figure is the median of 5 runs; both sides of a ratio run until their posted
// events are done.
#include <benchmark/benchmark.h>

#include <QCompleter>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/graph_workload.h"
#include "bench/plain_tree_scene.h"
#include "bench/ratio_reporter.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/BtGraphicsScene.h"
#include "views/NodeWidget.h"
#include "views/PortEdit.h"
#include "views/PortEditErrorToolTip.h"

namespace {

using graphbench::kFile;
using graphbench::kTree;
using graphbench::medianOfRuns;
using graphbench::project;
using graphbench::settle;

constexpr double kMaxLoadRatio = 120.0;  // measured 13x-81x
constexpr double kMaxEditRatio = 40.0;   // measured 8.9x-28.5x (140x once under heavy load)

// ---- (a) loading ----

void BM_PlainSceneBaseline(benchmark::State& state) {
  const auto tree = project().dc.getTree(TreeID(kFile, kTree), true);
  for (auto _ : state) {
    auto scene = std::make_unique<QGraphicsScene>();
    if (graphbench::addPlainTree(*scene, *tree).nodes.size() != tree->nodes.size())
      state.SkipWithError("the plain scene left nodes out");
    settle();
    state.PauseTiming();
    scene.reset();
    settle();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(tree->nodes.size());
}
BENCHMARK(BM_PlainSceneBaseline)->Apply(medianOfRuns)->Iterations(1);

void BM_LoadTree(benchmark::State& state) {
  std::size_t count = 0;
  for (auto _ : state) {
    auto scene = std::make_unique<BtGraphics::BtGraphicsScene>();
    auto model = std::make_unique<BehaviorTreeInstanceGraphModel>(&project().dc.projectData(), &project().vc);
    model->setScene(scene.get());
    model->loadTree(TreeID(kFile, kTree));
    settle();
    state.PauseTiming();
    count = model->allNodeIds().size();
    if (!model->lastValidity()) state.SkipWithError("the generated tree loaded invalid");
    model.reset();
    scene.reset();
    settle();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(count);
}
BENCHMARK(BM_LoadTree)->Apply(medianOfRuns)->Iterations(1);

// ---- (b) one edit ----

// The floor of an edit on a copy of the stored tree: its port values change as the edit's do.
void BM_PlainEditLoop(benchmark::State& state) {
  const auto stored = project().dc.getTree(TreeID(kFile, kTree), true);
  std::vector<kestrix::NodeInstance> nodes;
  for (const auto& node : stored->nodes) nodes.push_back(*node);
  kestrix::NodeInstance* edited = nullptr;
  for (auto& node : nodes)
    if (node.name == "work_7") edited = &node;
  if (!edited) {
    state.SkipWithError("no action found");
    return;
  }
  std::size_t conflicts = 0;
  for (auto _ : state) {
    edited->portValues[0] = edited->portValues[0] == "{key_7}" ? "{key_other}" : "{key_7}";
    std::unordered_map<std::string_view, std::string_view> keyTypes;
    for (const auto& node : nodes)
      for (std::size_t i = 0; i < node.portValues.size(); ++i) {
        const std::string& value = node.portValues[i];
        if (value.size() < 3 || value.front() != '{' || value.back() != '}') continue;
        const std::string_view key = std::string_view(value).substr(1, value.size() - 2);
        const auto [it, added] = keyTypes.try_emplace(key, node.model->ports[i].type);
        if (!added && it->second != node.model->ports[i].type) ++conflicts;
      }
    benchmark::DoNotOptimize(conflicts);
    settle();
  }
}
BENCHMARK(BM_PlainEditLoop)->Apply(medianOfRuns)->Iterations(1);

// One loaded graph for all runs of the edit: a run is one edit, not one load.
struct LoadedGraph {
  BtGraphics::BtGraphicsScene scene;
  BehaviorTreeInstanceGraphModel model{&project().dc.projectData(), &project().vc};
  NodeWidget* widget = nullptr;
  int updates = 0;
  LoadedGraph() {
    model.setScene(&scene);
    model.loadTree(TreeID(kFile, kTree));
    model.setAutoUpdate(true);
    model.setUndoRecording(false);
    settle();
    for (NodeId id : model.allNodeIds()) {
      const GraphNode* node = model.findNode(id);
      if (node->instance->name == "work_7") widget = node->widget;
    }
    QObject::connect(&model, &BehaviorTreeInstanceGraphModel::treeUpdated, [this] { ++updates; });
  }
};

std::unique_ptr<LoadedGraph> loaded;  // goes before the application does

void BM_PortEdit(benchmark::State& state) {
  if (!loaded) loaded = std::make_unique<LoadedGraph>();
  LoadedGraph& graph = *loaded;
  if (!graph.widget) {
    state.SkipWithError("no action found");
    return;
  }
  // A run is the finishing of an edit: the typing before it is not timed.
  for (auto _ : state) {
    if (!graphbench::finishPortEdit(graph.widget, graph.updates, &state))
      state.SkipWithError("the edit never reached the tree");
    settle();
  }
}
BENCHMARK(BM_PortEdit)->Apply(medianOfRuns)->Iterations(1);

// Where the time of an edit goes: the parts of the relay one by one, on the loaded graph.
void BM_EditParts(benchmark::State& state) {
  if (!loaded) loaded = std::make_unique<LoadedGraph>();
  BehaviorTreeInstanceGraphModel& model = loaded->model;
  const NodeId top = model.connections(model.rootId(), BtGraphics::PortType::Out).begin()->inNodeId;
  const auto tree = project().dc.getTree(TreeID(kFile, kTree), true);
  QElapsedTimer timer;
  double ports = 0, copies = 0, replace = 0, hash = 0;
  for (auto _ : state) {
    timer.start();
    model.checkPortTypes();
    ports += timer.nsecsElapsed() / 1e6;
    timer.start();
    std::vector<kestrix::NodeInstance::Ptr> list;
    model.getNodeChildren(top, list);
    copies += timer.nsecsElapsed() / 1e6;
    timer.start();
    tree->nodes = std::move(list);
    replace += timer.nsecsElapsed() / 1e6;
    timer.start();
    tree->hash();
    hash += timer.nsecsElapsed() / 1e6;
  }
  const double n = static_cast<double>(state.iterations());
  std::printf("per edit: port check %.2f ms, copies %.2f ms, replacing the old nodes %.2f ms, hash %.2f ms\n",
              ports / n, copies / n, replace / n, hash / n);
}
BENCHMARK(BM_EditParts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
  graphbench::BenchApplication app(argc, argv);
  if (!app.ready) return 2;

  RatioReporter reporter;
  const bool ran = runBenchmarks(argc, argv, reporter);
  loaded.reset();
  if (!ran) return 1;
  const auto median = [&](const char* name) { return medianTime(reporter, name, 1, graphbench::kRuns); };
  bool ok = true;
  const auto ratio = [&](const char* what, double value, double base, double limit) {
    if (value <= 0 || base <= 0) return;
    ok = reportTarget(what, value / base, limit) && ok;
  };
  ratio("loadTree / plain items of the tree", median("BM_LoadTree"), median("BM_PlainSceneBaseline"), kMaxLoadRatio);
  ratio("one port edit / plain edit and key-type pass", median("BM_PortEdit"), median("BM_PlainEditLoop"),
        kMaxEditRatio);
  return ok ? 0 : 1;
}
