// Undo and redo on a big graph, against loading it (L: loadTree of the 3,000-node workload):
//  U1: undo then redo of one port edit, at most 0.1x L;
//  Ub: undo then redo of deleting one branch of about 300 nodes, at most 0.3x L;
//  E:  one port edit with undo recording on, until its command is pushed and the tree written
//      back, at most 0.05x L.
// An undo that costs like a reload fails these. Each figure is the median of 5 runs; every run
// lasts until its posted events are done.
#include <benchmark/benchmark.h>

#include <QCompleter>
#include <QElapsedTimer>
#include <QUndoStack>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>

#include "bench/graph_workload.h"
#include "bench/ratio_reporter.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/BtGraphicsScene.h"
#include "views/NodeWidget.h"
#include "views/PortEdit.h"
#include "views/PortEditErrorToolTip.h"

namespace {

using graphbench::kFile;
using graphbench::kRuns;
using graphbench::kTree;
using graphbench::medianOfRuns;
using graphbench::project;
using graphbench::settle;

constexpr double kMaxPortUndoRatio = 0.1;
constexpr double kMaxBranchUndoRatio = 0.3;
constexpr double kMaxEditRatio = 0.05;
constexpr std::size_t kBranchSize = 300;

// A graph model on a scene, loaded and switched on as a tree view does it. Its edits reach the
// stored tree; the next graph loads the tree as it was.
struct LoadedGraph {
  kestrix::TreeInstance::Ptr stored = project().dc.getTree(TreeID(kFile, kTree), true);
  std::vector<kestrix::NodeInstance::Ptr> storedNodes = stored->nodes;
  BtGraphics::BtGraphicsScene scene;
  BehaviorTreeInstanceGraphModel model{&project().dc.projectData(), &project().vc};
  ~LoadedGraph() {
    model.setAutoUpdate(false);
    stored->nodes = storedNodes;
    stored->hash();
  }
  LoadedGraph() {
    model.setScene(&scene);
    model.loadTree(TreeID(kFile, kTree));
    model.setAutoUpdate(true);
    model.setUndoRecording(true);
    settle();
  }
  NodeId byName(const std::string& name) const {
    for (NodeId id : model.allNodeIds())
      if (model.findNode(id)->instance->name == name) return id;
    return InvalidNodeId;
  }
  // The node whose branch (itself and all below it) holds closest to count nodes.
  NodeId branchOfAbout(std::size_t count) const {
    std::unordered_map<NodeId, std::size_t> sizes;
    NodeId best = InvalidNodeId;
    std::size_t bestGap = SIZE_MAX;
    // Children come before their parents in reverse pre-order of the ids.
    const BtGraphics::NodeIdSet ids = model.allNodeIds();
    for (NodeId id = *std::ranges::max_element(ids) + 1; id-- > 0;) {
      if (!model.findNode(id)) continue;
      std::size_t size = 1;
      for (const auto& child : model.childNodes(id, false)) size += sizes[child.first];
      sizes[id] = size;
      const std::size_t gap = size > count ? size - count : count - size;
      if (id != model.rootId() && gap < bestGap) {
        bestGap = gap;
        best = id;
      }
    }
    return best;
  }
};

void BM_LoadTree(benchmark::State& state) {
  for (auto _ : state) {
    auto graph = std::make_unique<LoadedGraph>();
    state.PauseTiming();
    if (!graph->model.lastValidity()) state.SkipWithError("the generated tree loaded invalid");
    graph.reset();
    settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadTree)->Apply(medianOfRuns)->Iterations(1);

void BM_UndoRedoPortEdit(benchmark::State& state) {
  LoadedGraph graph;
  GraphNode* node = graph.model.findNode(graph.byName("work_7"));
  node->instance->portValues[0] = "{key_other}";
  node->widget->onInstanceUpdated();
  graph.model.pushUndoCommand(UndoCommandType::Edit, graph.byName("work_7"));
  settle();
  for (auto _ : state) {
    graph.model.undoStack()->undo();
    graph.model.undoStack()->redo();
    settle();
  }
  if (graph.model.undoStack()->count() != 1) state.SkipWithError("the undo stack changed");
}
BENCHMARK(BM_UndoRedoPortEdit)->Apply(medianOfRuns)->Iterations(1);

void BM_UndoRedoBranchDeletion(benchmark::State& state) {
  LoadedGraph graph;
  const NodeId branch = graph.branchOfAbout(kBranchSize);
  const std::size_t before = graph.model.allNodeIds().size();
  graph.model.deleteNodeAndChildren(branch);
  graph.model.pushUndoCommand(UndoCommandType::DeleteSelection, {});
  settle();
  const std::size_t deleted = before - graph.model.allNodeIds().size();
  for (auto _ : state) {
    graph.model.undoStack()->undo();
    graph.model.undoStack()->redo();
    settle();
  }
  state.counters["branch"] = static_cast<double>(deleted);
}
BENCHMARK(BM_UndoRedoBranchDeletion)->Apply(medianOfRuns)->Iterations(1);

void BM_RecordedPortEdit(benchmark::State& state) {
  LoadedGraph graph;
  NodeWidget* widget = graph.model.findNode(graph.byName("work_7"))->widget;
  int updates = 0;
  QObject::connect(&graph.model, &BehaviorTreeInstanceGraphModel::treeUpdated, [&updates] { ++updates; });
  for (auto _ : state) {
    const int steps = graph.model.undoStack()->count();
    const bool written = graphbench::finishPortEdit(widget, updates);
    if (!written || graph.model.undoStack()->count() != steps + 1)
      state.SkipWithError("the edit was not recorded and written back");
    settle();
    state.PauseTiming();
    graph.model.undoStack()->clear();  // the snapshots of every run would pile up
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RecordedPortEdit)->Apply(medianOfRuns)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  graphbench::BenchApplication app(argc, argv);
  if (!app.ready) return 2;

  RatioReporter reporter;
  if (!runBenchmarks(argc, argv, reporter)) return 1;
  const auto median = [&](const std::string& name, int iterations) {
    return medianTime(reporter, name, iterations, kRuns);
  };
  bool ok = true;
  const double load = median("BM_LoadTree", 1);
  const auto ratio = [&](const char* what, double value, double limit) {
    if (value <= 0 || load <= 0) return;
    std::printf("%s: %.3f of loadTree (limit %.2f)\n", what, value / load, limit);
    ok = ok && value / load <= limit;
  };
  ratio("U1 undo and redo of a port edit", median("BM_UndoRedoPortEdit", 1), kMaxPortUndoRatio);
  ratio("Ub undo and redo of a branch deletion", median("BM_UndoRedoBranchDeletion", 1), kMaxBranchUndoRatio);
  ratio("E  a recorded port edit", median("BM_RecordedPortEdit", 20), kMaxEditRatio);
  return ok ? 0 : 1;
}
