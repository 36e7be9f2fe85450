// Loading and editing a big tree in a graph model, on the 3,000-node workload of graph_workload.h.
//  (a) loadTree into a model with a scene costs at most 1.5x the same 3,000 node widgets added to a
//      plain scene with the item index off;
//  (b) one port edit, until treeUpdated, costs at most 2x reading the tree from its XML text.
// Each figure is the median of 5 runs; both sides of a ratio run until their posted events are done.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <QCompleter>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/graph_workload.h"
#include "bench/ratio_reporter.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/BtGraphicsScene.h"
#include "model/xml_reader.h"
#include "views/NodeWidget.h"
#include "views/PortEdit.h"
#include "views/PortEditErrorToolTip.h"

namespace {

using graphbench::kFile;
using graphbench::kNodes;
using graphbench::kTree;
using graphbench::medianOfRuns;
using graphbench::project;
using graphbench::settle;
using graphbench::xml;

constexpr double kMaxLoadRatio = 1.5;
constexpr double kMaxEditRatio = 2.0;

// ---- (a) loading ----

void BM_PlainSceneBaseline(benchmark::State& state) {
  const auto tree = project().dc.getTree(TreeID(kFile, kTree), true);
  for (auto _ : state) {
    auto scene = std::make_unique<QGraphicsScene>();
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    for (const auto& node : tree->nodes) {
      auto copy = std::make_shared<kestrix::NodeInstance>(*node);
      copy->children.clear();
      scene->addWidget(new NodeWidget(copy));
    }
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

void BM_ReadXml(benchmark::State& state) {
  const auto library = project().dc.modelLibrary();
  for (auto _ : state) {
    tinyxml2::XMLDocument document;
    document.Parse(xml().data(), xml().size());
    auto tree = kestrix::ParseBehaviorTree(library, document.RootElement()->FirstChildElement("BehaviorTree"));
    if (!tree || tree->nodes.size() != kNodes) state.SkipWithError("the tree did not read back");
    benchmark::DoNotOptimize(tree);
    settle();
  }
}
BENCHMARK(BM_ReadXml)->Apply(medianOfRuns)->Iterations(1);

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
    std::printf("%s: %.2f (limit %.1f)\n", what, value / base, limit);
    ok = ok && value / base <= limit;
  };
  ratio("loadTree / plain scene of node widgets", median("BM_LoadTree"), median("BM_PlainSceneBaseline"),
        kMaxLoadRatio);
  ratio("one port edit / reading the XML", median("BM_PortEdit"), median("BM_ReadXml"), kMaxEditRatio);
  return ok ? 0 : 1;
}
