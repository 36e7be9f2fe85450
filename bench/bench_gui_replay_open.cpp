// Opening a long log in Log-replay mode, and playing it. Workload (fixed seed): ".btlog" logs written
// with the generator library, a 1,000-node tree with 10,000,000 transitions and the same tree with
// 100,000, read by the real TraceLogParser plug-in into an offscreen main window (1600 x 800, shown)
// in Log-replay mode.
//
// Figures, each the median of 3 runs:
//   (a) LogReplayMode::openFile of the 10,000,000-transition log, from a mode without a log until
//       it returns, <= 1.3x the parse alone plus the longest of the three steps that openFile runs
//       side by side, each measured alone in the same run: the table task (a transitions model
//       filled from the log with a fresh data controller's names), the snapshot task
//       (BuildLogSnapshots) and showing the main tree (the view made for a loaded tree).
//   (b) one playback tick through the whole mode (controls, player, the mode's status hand-out to
//       the project data and the views, the transitions panel) with the 1,000-node main tree shown,
//       median of 1,000 ticks from the middle of the log: the 10,000,000-transition log <= 1.3x the
//       100,000-transition log (the same density of transitions per tick).
// Prints every figure, its baseline, the ratio and the peak memory; the exit status is 1 when a
// ratio misses its limit.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>
#include <QPluginLoader>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/plugin_registries.h"
#include "btlog_gen.h"
#include "editor/DataController.h"
#include "model/log_snapshots.h"
#include "plugins/LogParser.h"
#include "ratio_reporter.h"
#include "replay/LogPlayer.h"
#include "replay/LogReplayMode.h"
#include "replay/ReplayControlsWidget.h"
#include "replay/TransitionsModel.h"
#include "replay/transitions_table.h"
#include "tests/support/kx_replay_controls_peer.h"
#include "tests/support/kx_replay_project.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNodes = 1000;
constexpr std::uint64_t kSeed = 42;
constexpr std::size_t kLarge = 10'000'000;
constexpr std::size_t kSmall = 100'000;
constexpr int kRuns = 3;
constexpr int kTicks = 1000;
constexpr double kOpenLimit = 1.3;
constexpr double kTickLimit = 1.3;

double seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

struct Logs {
  QTemporaryDir dir;
  std::map<std::size_t, QString> paths;
  Logs() {
    const std::string tree = kxtest::btlog::treeDocument(kNodes, kSeed);
    for (std::size_t size : {kSmall, kLarge}) {
      const QString path = dir.filePath(QString("replay_%1.btlog").arg(size));
      if (!kxtest::btlog::writeLog(path, {.xml = tree, .t0 = 1'700'000'000'000'000}, size, kNodes, kSeed))
        qFatal("log not written");
      paths[size] = path;
    }
  }
};

std::unique_ptr<Logs> logs;
LogParser* parser = nullptr;
std::unique_ptr<MainWindow> window;

LogReplayMode& mode() {
  return *window->findChild<LogReplayMode*>();
}

// The parsed log and its tree text, kept for the parts measured alone.
struct Parsed {
  std::shared_ptr<kestrix::LogInfo> log;
  QByteArray treeXml;
};

Parsed& parsedLarge() {
  static Parsed parsed = [] {
    if (!parser->parse(logs->paths[kLarge])) qFatal("log not parsed");
    Parsed p{std::exchange(parser->logInfo, nullptr), parser->treeXml};
    parser->reset();
    return p;
  }();
  return parsed;
}

// (a) ------------------------------------------------------------------------------------------

void openFile(benchmark::State& state) {
  for (auto _ : state) {
    mode().clear();
    settle();
    const auto start = Clock::now();
    const bool opened = mode().openFile(logs->paths[kLarge]);
    state.SetIterationTime(seconds(Clock::now() - start));
    if (!opened) state.SkipWithError("not opened");
    settle();
  }
  mode().clear();
  settle();
}

void parseAlone(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto parsed = parser->parse(logs->paths[kLarge]);
    state.SetIterationTime(seconds(Clock::now() - start));
    if (!parsed) state.SkipWithError("not parsed");
    parser->reset();
  }
}

void tableAlone(benchmark::State& state) {
  const Parsed& parsed = parsedLarge();
  for (auto _ : state) {
    DataController data;  // a cold name cache, as at every open
    data.setFormat(BT::BTFormat::V4);
    if (!kxtest::replay::loadProject(data, logs->paths[kLarge], parsed.treeXml)) state.SkipWithError("no tree");
    const auto start = Clock::now();
    auto model = std::make_unique<TransitionsModel>(&data);
    model->reserve(parsed.log->transitions.size());
    kestrix::fillTransitionsModel(*model, *parsed.log, data);
    state.SetIterationTime(seconds(Clock::now() - start));
    benchmark::DoNotOptimize(model->rowCount());
  }
}

void snapshotsAlone(benchmark::State& state) {
  const Parsed& parsed = parsedLarge();
  for (auto _ : state) {
    const auto start = Clock::now();
    auto snapshots = kestrix::BuildLogSnapshots(parsed.log->uids, parsed.log->transitions, 200);
    state.SetIterationTime(seconds(Clock::now() - start));
    benchmark::DoNotOptimize(snapshots.data());
  }
}

void showTreeAlone(benchmark::State& state) {
  const Parsed& parsed = parsedLarge();
  const QString path = logs->paths[kLarge];
  for (auto _ : state) {
    mode().clear();
    if (!mode().loadTree(path, parsed.treeXml)) state.SkipWithError("no tree");
    settle();
    const QString main = mode().mainTreeName();
    const auto start = Clock::now();
    emit mode().treeShowRequested(TreeID(path + "/" + main, main));
    state.SetIterationTime(seconds(Clock::now() - start));
  }
  mode().clear();
  settle();
}

// (b) ------------------------------------------------------------------------------------------

void tickMedian(benchmark::State& state) {
  const std::size_t size = std::size_t(state.range(0));
  mode().clear();
  settle();
  if (!mode().openFile(logs->paths[size])) state.SkipWithError("not opened");
  settle();
  LogPlayer& player = *mode().player();
  ReplayControlsWidget& controls = *mode().controls();
  const auto& transitions = player.transitions();
  for (auto _ : state) {
    player.seek((transitions.front().timestamp + transitions.back().timestamp) / 2);
    settle();
    std::vector<double> ticks;
    ticks.reserve(kTicks);
    for (int i = 0; i < kTicks; ++i) {
      const int before = player.currentIndex();
      const auto start = Clock::now();
      kxtest::ReplayControlsPeer::tick(controls);
      ticks.push_back(seconds(Clock::now() - start));
      if (player.currentIndex() < before) state.SkipWithError("playback stopped before its ticks");
      QCoreApplication::processEvents();  // the repaints between ticks, untimed
    }
    std::nth_element(ticks.begin(), ticks.begin() + kTicks / 2, ticks.end());
    state.SetIterationTime(ticks[kTicks / 2]);
  }
  mode().clear();
  settle();
}

void registerRuns(const char* name, void (*function)(benchmark::State&), std::int64_t arg = -1) {
  auto* b = benchmark::RegisterBenchmark(name, function);
  if (arg >= 0) b->Arg(arg);
  b->Iterations(1)->Repetitions(kRuns)->ReportAggregatesOnly(true)->UseManualTime()->Unit(benchmark::kMillisecond);
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  QApplication::setOrganizationName("VelmoraRobotics");
  QApplication::setApplicationName("Kestrix2Bench");

  // The plug-in is registered before the window is built, as the program does.
  parser = qobject_cast<LogParser*>(
      QPluginLoader(QCoreApplication::applicationDirPath() + "/libTraceLogParser.so").instance());
  if (!parser) qFatal("libTraceLogParser.so not found beside the benchmark");
  registerLogParser(parser->name(), std::shared_ptr<LogParser>(parser, [](LogParser*) {}));
  logs = std::make_unique<Logs>();
  window = std::make_unique<MainWindow>();
  window->setMode("Log Replay");
  window->resize(1600, 800);
  window->show();
  settle();

  registerRuns("BM_OpenFile", openFile);
  registerRuns("BM_ParseAlone", parseAlone);
  registerRuns("BM_TableAlone", tableAlone);
  registerRuns("BM_SnapshotsAlone", snapshotsAlone);
  registerRuns("BM_ShowTreeAlone", showTreeAlone);
  registerRuns("BM_TickMedian", tickMedian, std::int64_t(kSmall));
  registerRuns("BM_TickMedian", tickMedian, std::int64_t(kLarge));

  RatioReporter reporter;
  const bool ran = runBenchmarks(argc, argv, reporter);
  window.reset();
  if (!ran) return 1;

  const auto median = [&](const std::string& name) {
    const auto it = reporter.times.find(name + "/iterations:1/repeats:" + std::to_string(kRuns) +
                                        "/manual_time_median");
    return it == reporter.times.end() ? -1.0 : it->second;
  };
  bool failed = false;
  const auto report = [&](const char* what, double measured, double baseline, double limit) {
    if (measured < 0 || baseline < 0) return;  // a filtered run
    const double ratio = measured / baseline;
    const bool over = ratio > limit;
    failed = failed || over;
    std::printf("%-44s %10.2f ms  baseline %10.2f ms  ratio %5.2fx (limit %.1fx)%s\n", what, measured, baseline, ratio,
                limit, over ? "  OVER" : "");
  };

  const double parse = median("BM_ParseAlone");
  const double table = median("BM_TableAlone");
  const double snapshots = median("BM_SnapshotsAlone");
  const double show = median("BM_ShowTreeAlone");
  std::printf("alone: parse %.2f ms, table %.2f ms, snapshots %.2f ms, show main tree %.2f ms\n", parse, table,
              snapshots, show);
  if (parse >= 0 && table >= 0 && snapshots >= 0 && show >= 0)
    report("(a) openFile, 10M vs parse + longest step", median("BM_OpenFile"),
           parse + std::max({table, snapshots, show}), kOpenLimit);
  report("(b) median tick, 10M vs 100k", median("BM_TickMedian/" + std::to_string(kLarge)),
         median("BM_TickMedian/" + std::to_string(kSmall)), kTickLimit);
  std::printf("peak memory: %.0f MB\n", peakMegabytes());
  return failed ? 1 : 0;
}
