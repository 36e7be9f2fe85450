// Selector lookups over a window of 5,000 widgets, as automation clients make them for every
// command target. Floors: Qt's own findChild and findChildren over the same window. Prints each
// ratio and fails (exit code 1) when an uncached lookup costs more than 3x its floor or a cached
// one more than a tenth of the uncached lookup.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "grouped_window.h"
#include "gui_bench_application.h"
#include "pantomat/ElementFinder.h"
#include "ratio_reporter.h"

namespace {

using pantomatbench::kTarget;

// Groups of push buttons and labels; the target is the last named button.
QWidget& window() {
  return pantomatbench::groupedWindow<QPushButton>("button");
}

void BM_FloorFindChild(benchmark::State& state) {
  QWidget& w = window();
  for (auto _ : state) benchmark::DoNotOptimize(w.findChild<QWidget*>(kTarget));
}
BENCHMARK(BM_FloorFindChild);

void BM_ResolveName(benchmark::State& state) {
  window();
  pantomat::ElementFinder finder;
  QString error;
  for (auto _ : state) benchmark::DoNotOptimize(finder.resolve("@name:" + kTarget, error));
}
BENCHMARK(BM_ResolveName);

void BM_FindNameCached(benchmark::State& state) {
  window();
  pantomat::ElementFinder finder;
  const QString selector = "@name:" + kTarget;
  for (auto _ : state) benchmark::DoNotOptimize(finder.find(selector).widget);
}
BENCHMARK(BM_FindNameCached);

// An unnamed widget deep in the window: its path carries an index at every unnamed level.
void BM_ResolvePath(benchmark::State& state) {
  pantomat::ElementFinder finder;
  const QString path = "bench/group49/QPushButton[45]";
  QString error;
  for (auto _ : state) benchmark::DoNotOptimize(finder.resolve(path, error));
}
BENCHMARK(BM_ResolvePath);

void BM_FindPathCached(benchmark::State& state) {
  window();
  pantomat::ElementFinder finder;
  const QString path = "bench/group49/QPushButton[45]";
  for (auto _ : state) benchmark::DoNotOptimize(finder.find(path).widget);
}
BENCHMARK(BM_FindPathCached);

// Every match carries its path, and a path lists the direct children of each ancestor: the floor
// lists the matches and, for each, its parent's children.
void BM_FloorFindChildren(benchmark::State& state) {
  QWidget& w = window();
  for (auto _ : state) {
    qsizetype total = 0;
    for (QPushButton* button : w.findChildren<QPushButton*>())
      total += button->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size();
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_FloorFindChildren);

void BM_FindAllClass(benchmark::State& state) {
  window();
  pantomat::ElementFinder finder;
  for (auto _ : state) benchmark::DoNotOptimize(finder.findAll("@class:QPushButton", {100000, false}).size());
}
BENCHMARK(BM_FindAllClass);

}  // namespace

int main(int argc, char** argv) {
  GuiBenchApplication app(argc, argv);
  RatioReporter reporter;
  if (!runBenchmarks(argc, argv, reporter)) return 1;
  bool ok = withinRatio(reporter, "BM_ResolveName", "BM_FloorFindChild", 3.0);
  ok = withinRatio(reporter, "BM_FindNameCached", "BM_ResolveName", 0.1) && ok;
  ok = withinRatio(reporter, "BM_FindPathCached", "BM_ResolvePath", 0.1) && ok;
  ok = withinRatio(reporter, "BM_FindAllClass", "BM_FloorFindChildren", 3.0) && ok;
  return ok ? 0 : 1;
}
