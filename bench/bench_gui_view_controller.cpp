// Showing a big tree through the view controller (the 3,000-node workload, 1600 x 800, until the
// new view's viewport has handled its first paint):
//  S: onTreeShowRequested in a shown window holding the split view, at most 7x
//  F: the floor: the same tree as plain QGraphicsItems (bench/plain_tree_scene.h) in a plain
//     QGraphicsView, fitted, added as a new tab of a QTabWidget in a shown window of that size.
//  The limit was set from the figure measured on the program as it is, with room for a shared
//  machine. Also shown, without a limit: S against a GraphicsWidget made, loaded with loadTree and
//  shown on its own (B), the controller's own share.
// Each figure is the median of 5 runs; the tab of a run is closed outside the timing.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>

#include "bench/first_paint.h"
#include "bench/graph_workload.h"
#include "bench/plain_tree_scene.h"
#include "bench/ratio_reporter.h"
#include "views/GraphicsWidget.h"
#include "views/SplitWidget.h"
#include "views/ViewController.h"

namespace {

using graphbench::kFile;
using graphbench::kRuns;
using graphbench::kTree;
using graphbench::project;
using graphbench::settle;

constexpr double kMaxShowRatio = 7.0;  // measured 4.6x
const QSize kSize(1600, 800);

void medianOfRuns(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRuns)->ReportAggregatesOnly(true);
}

// Until the tree view's viewport has handled its first paint.
void untilViewPainted(GraphicsWidget* view) {
  graphbench::untilFirstPaint(view->findChild<QGraphicsView*>("graphicsView")->viewport());
}

void BM_BareTreeView(benchmark::State& state) {
  for (auto _ : state) {
    auto view = std::make_unique<GraphicsWidget>(&project().dc.projectData(), &project().vc);
    view->resize(kSize);
    view->loadTree(TreeID(kFile, kTree));
    view->show();
    untilViewPainted(view.get());
    state.PauseTiming();
    view.reset();
    settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BareTreeView)->Apply(medianOfRuns)->Iterations(1);

void BM_PlainTabFloor(benchmark::State& state) {
  const auto tree = project().dc.getTree(TreeID(kFile, kTree), true);
  QWidget window;
  auto* tabs = new QTabWidget;
  (new QVBoxLayout(&window))->addWidget(tabs);
  window.resize(kSize);
  window.show();
  settle();
  for (auto _ : state) {
    auto* scene = new QGraphicsScene;
    graphbench::addPlainTree(*scene, *tree);
    auto* view = new QGraphicsView(scene);
    scene->setParent(view);
    tabs->setCurrentIndex(tabs->addTab(view, kTree));
    view->fitInView(scene->itemsBoundingRect(), Qt::KeepAspectRatio);
    graphbench::untilFirstPaint(view->viewport());
    state.PauseTiming();
    delete view;
    settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlainTabFloor)->Apply(medianOfRuns)->Iterations(1);

void BM_ShowThroughController(benchmark::State& state) {
  QWidget window;
  auto* controller = new ViewController(&project().dc, &window);
  controller->setModeFlags(0xf0);
  (new QVBoxLayout(&window))->addWidget(controller->splitWidget());
  window.resize(kSize);
  window.show();
  settle();
  const TreeID id(kFile, kTree);
  for (auto _ : state) {
    controller->onTreeShowRequested(id);
    GraphicsWidget* view = controller->currentGraphicsWidget();
    if (!view) {
      state.SkipWithError("no tree view");
      break;
    }
    untilViewPainted(view);
    state.PauseTiming();
    controller->onTreeRemoved(id);
    settle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ShowThroughController)->Apply(medianOfRuns)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  if (!graphbench::setUpApplication()) return 2;

  RatioReporter reporter;
  if (!runBenchmarks(argc, argv, reporter)) return 1;
  const double bare = medianTime(reporter, "BM_BareTreeView", 1, kRuns);
  const double floor = medianTime(reporter, "BM_PlainTabFloor", 1, kRuns);
  const double shown = medianTime(reporter, "BM_ShowThroughController", 1, kRuns);
  if (shown <= 0 || floor <= 0) return 1;
  if (bare > 0) std::printf("S against a bare tree view (no limit): %.3fx\n", shown / bare);
  return reportTarget("S showing through the controller / plain items in a new tab", shown / floor, kMaxShowRatio) ? 0
                                                                                                                   : 1;
}
