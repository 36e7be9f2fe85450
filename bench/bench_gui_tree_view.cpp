// Showing a big tree in a tree view. Workload: the generated 3,000-node tree of the graph
// benchmarks (bench/graph_workload.h).
//  Measured: a 1600 x 800 GraphicsWidget is made, loads the tree and is shown, until its view's
//  viewport has handled its first paint event.
//  Baseline (the floor): a plain QGraphicsView of that size over a plain QGraphicsScene holding the
//  same tree as plain QGraphicsItems (bench/plain_tree_scene.h), fitted to its items and shown,
//  until its first paint.
//  Target: at most 5.5x the baseline, set from the figure measured on the program as it is with
//  room for a shared machine. Each figure is the median of 5 runs.
#include <benchmark/benchmark.h>

#include <QGraphicsScene>
#include <QGraphicsView>
#include <cstdio>
#include <memory>

#include "bench/first_paint.h"
#include "bench/graph_workload.h"
#include "bench/plain_tree_scene.h"
#include "bench/ratio_reporter.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "views/GraphicsWidget.h"

namespace {

using graphbench::kFile;
using graphbench::kRuns;
using graphbench::kTree;
using graphbench::project;
using graphbench::settle;
using graphbench::untilFirstPaint;

constexpr double kMaxRatio = 5.5;  // measured 3.6x
const QSize kSize(1600, 800);

void BM_PlainViewBaseline(benchmark::State& state) {
  const auto tree = project().dc.getTree(TreeID(kFile, kTree), true);
  for (auto _ : state) {
    auto scene = std::make_unique<QGraphicsScene>();
    graphbench::addPlainTree(*scene, *tree);
    QGraphicsView view(scene.get());
    view.resize(kSize);
    view.fitInView(scene->itemsBoundingRect(), Qt::KeepAspectRatio);
    view.show();
    untilFirstPaint(view.viewport());
    state.PauseTiming();
    view.hide();
    settle();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(tree->nodes.size());
}
BENCHMARK(BM_PlainViewBaseline)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kRuns)
    ->ReportAggregatesOnly(true);

void BM_TreeView(benchmark::State& state) {
  std::size_t count = 0;
  for (auto _ : state) {
    auto widget = std::make_unique<GraphicsWidget>(&project().dc.projectData(), &project().vc);
    widget->resize(kSize);
    widget->loadTree(TreeID(kFile, kTree));
    widget->show();
    untilFirstPaint(widget->findChild<QGraphicsView*>("graphicsView")->viewport());
    state.PauseTiming();
    count = widget->model()->allNodeIds().size();
    widget.reset();
    settle();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(count);
}
BENCHMARK(BM_TreeView)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kRuns)
    ->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  graphbench::BenchApplication app(argc, argv);
  if (!app.ready) return 2;

  RatioReporter reporter;
  if (!runBenchmarks(argc, argv, reporter)) return 1;
  const double measured = medianTime(reporter, "BM_TreeView", 1, kRuns);
  const double baseline = medianTime(reporter, "BM_PlainViewBaseline", 1, kRuns);
  if (measured <= 0 || baseline <= 0) return 1;
  return reportTarget("tree view shown / plain items shown", measured / baseline, kMaxRatio) ? 0 : 1;
}
