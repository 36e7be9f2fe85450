// What the command executor adds to the work a command does, in a window of 5,000 widgets: a
// set_value by selector against the bare setter on a widget already at hand, the same with the
// change list, and a transaction of property writes that fails and is undone against the same
// writes and undos made directly. Prints each ratio and fails (exit code 1) past its limit.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cstdio>

#include "grouped_window.h"
#include "gui_bench_application.h"
#include "pantomat/CommandExecutor.h"
#include "ratio_reporter.h"

namespace {

constexpr int kSteps = 10;
using pantomatbench::kTarget;

// Groups of line edits and labels.
QWidget& window() {
  return pantomatbench::groupedWindow<QLineEdit>("text");
}

const QStringList kTexts = {"alpha", "beta"};

QLineEdit* target() { return window().findChild<QLineEdit*>(kTarget); }

void BM_FloorSetText(benchmark::State& state) {
  QLineEdit* edit = target();
  int i = 0;
  for (auto _ : state) edit->setText(kTexts[++i & 1]);
}
BENCHMARK(BM_FloorSetText);

void BM_ExecuteSetValue(benchmark::State& state) {
  window();
  pantomat::CommandExecutor executor;
  const QJsonObject params[] = {{{"target", "@name:" + kTarget}, {"value", kTexts[0]}},
                                {{"target", "@name:" + kTarget}, {"value", kTexts[1]}}};
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(executor.execute("set_value", params[++i & 1]));
}
BENCHMARK(BM_ExecuteSetValue);

void BM_ExecuteCommandTracked(benchmark::State& state) {
  window();
  pantomat::CommandExecutor executor;
  const pantomat::CommandRequest requests[] = {
      {"r", "set_value", {{"target", "@name:" + kTarget}, {"value", kTexts[0]}}, {{"track_changes", true}}},
      {"r", "set_value", {{"target", "@name:" + kTarget}, {"value", kTexts[1]}}, {{"track_changes", true}}}};
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(executor.executeCommand(requests[++i & 1]));
}
BENCHMARK(BM_ExecuteCommandTracked);

// Writes of kSteps properties and their undo in reverse, as the transaction below does them.
void BM_FloorWriteAndUndo(benchmark::State& state) {
  QLineEdit* edit = target();
  for (auto _ : state) {
    QVariantList old;
    for (int s = 0; s < kSteps; ++s) {
      old << edit->property("text");
      edit->setProperty("text", kTexts[s & 1]);
    }
    for (int s = kSteps - 1; s >= 0; --s) edit->setProperty("text", old[s]);
  }
}
BENCHMARK(BM_FloorWriteAndUndo);

void BM_TransactionRolledBack(benchmark::State& state) {
  window();
  pantomat::CommandExecutor executor;
  pantomat::TransactionRequest request{"t", {}, true};
  for (int s = 0; s < kSteps; ++s)
    request.steps.append({{},
                          "set_property",
                          {{"target", "@name:" + kTarget}, {"property", "text"}, {"value", kTexts[s & 1]}},
                          {}});
  request.steps.append({{}, "no_such_command", {}, {}});
  for (auto _ : state) benchmark::DoNotOptimize(executor.executeTransaction(request));
}
BENCHMARK(BM_TransactionRolledBack);

}  // namespace

int main(int argc, char** argv) {
  GuiBenchApplication app(argc, argv);
  RatioReporter reporter;
  if (!runBenchmarks(argc, argv, reporter)) return 1;
  bool ok = withinRatio(reporter, "BM_ExecuteSetValue", "BM_FloorSetText", 3.0);
  ok = withinRatio(reporter, "BM_ExecuteCommandTracked", "BM_FloorSetText", 5.0) && ok;
  ok = withinRatio(reporter, "BM_TransactionRolledBack", "BM_FloorWriteAndUndo", 3.0) && ok;
  return ok ? 0 : 1;
}
