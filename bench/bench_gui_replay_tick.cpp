// Playback ticks of the replay as Log-replay mode wires it: the controls' moveForward goes to
// LogPlayer::advance, and every snapshotIsReady goes to the controls' and the transitions panel's
// onPositionUpdated (the panel's with the current index). The panel is shown offscreen at
// 400 x 800 with the log's table behind it and "Hide transition to IDLE" on. Logs of 100,000 and
// 10,000,000 transitions of the same density come from the shared replay workload.
//
// A run is 1,000 ticks at speed 1 from the middle of the log, each timed until its handlers
// return (the repaints between ticks are not timed). Figures, each the median of 3 runs:
//   (a) median tick, 10,000,000 transitions          <= 1.3x the median tick, 100,000 transitions
//   (b) time inside LogPlayer::advance               <= 2x   the same crossed transitions applied
//                                                            to a BT::NodeStatusMap in a plain loop
//   (c) setModel of the 10,000,000-row table into    <= 1.5x a stock QSortFilterProxyModel over
//       the shown panel, until the event loop idles          the same table set on a plain
//                                                            QTableView of the same size
// Prints every figure, its baseline, the ratio and the peak memory; fails (exit code 1) when a
// ratio misses its limit.
#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "editor/DataController.h"
#include "gui_bench_application.h"
#include "model/log_snapshots.h"
#include "ratio_reporter.h"
#include "replay/LogPlayer.h"
#include "replay/ReplayControlsWidget.h"
#include "replay/TransitionsModel.h"
#include "replay/TransitionsWidget.h"
#include "replay/transitions_table.h"
#include "tests/support/kx_replay_controls_peer.h"
#include "tests/support/kx_replay_project.h"
#include "tests/support/kx_replay_workload.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
constexpr int kTicks = 1000;
constexpr std::size_t kSmall = 100'000;
constexpr std::size_t kLarge = 10'000'000;
constexpr int kMaxStep = 800;  // µs between transitions: 1,000 ticks of 12 ms fit in the small log's second half

double nanoseconds(Clock::duration d) {
  return double(std::chrono::duration_cast<std::chrono::nanoseconds>(d).count());
}

void settle() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
}

// One project; a log per size.
struct Project {
  kxtest::replay::WorkloadShape shape;
  DataController data;
  Project() {
    shape.maxStep = kMaxStep;
    data.setFormat(BT::BTFormat::V4);
    if (!kxtest::replay::loadProject(data, "/bench/replay.btlog", kxtest::replay::projectXml(shape)))
      qFatal("project not loaded");
  }
  std::shared_ptr<kestrix::LogInfo> log(std::size_t transitions) const {
    kxtest::replay::WorkloadShape sized = shape;
    sized.transitions = transitions;
    auto made = kxtest::replay::makeLog(sized);
    made->snapshots = kestrix::BuildLogSnapshots(made->uids, made->transitions, 200);
    return made;
  }
  TransitionsModel* table(const kestrix::LogInfo& log) {
    auto* model = new TransitionsModel(&data);
    kestrix::fillTransitionsModel(*model, log, data);
    return model;
  }
};

std::unique_ptr<Project> project;

Project& theProject() {
  if (!project) project = std::make_unique<Project>();
  return *project;
}

void showPanel(TransitionsWidget& panel) {
  panel.findChild<QCheckBox*>("checkBoxIdle")->setChecked(true);
  panel.resize(400, 800);
  panel.show();
}

// What one run of ticks measured.
struct TickRun {
  double medianTick = 0;  // ns
  double advance = 0;     // ns inside LogPlayer::advance over the run
  double plainApply = 0;  // ns of the same transitions applied in a plain loop
};

// A player, the controls and a panel, wired as Log-replay mode wires them.
struct Rig {
  std::shared_ptr<kestrix::LogInfo> log;
  LogPlayer player;
  ReplayControlsWidget controls;
  TransitionsWidget panel;
  TransitionsModel* model = nullptr;  // the panel's
  Clock::time_point advanceStart;
  Clock::time_point advanceEnd;
  bool signalled = false;

  explicit Rig(std::size_t transitions) : log(theProject().log(transitions)) {
    showPanel(panel);
    controls.resize(800, 40);
    controls.show();
    const Microseconds first = log->transitions.front().timestamp;
    const Microseconds duration = log->transitions.back().timestamp - first;
    model = theProject().table(*log);
    panel.setModel(model, first, duration);

    QObject::connect(&controls, &ReplayControlsWidget::moveForward, &player, [this](Microseconds t) {
      signalled = false;
      advanceStart = Clock::now();
      player.advance(t);
      if (!signalled) advanceEnd = Clock::now();
    });
    // First in line: the player's own work ends where it signals.
    QObject::connect(&player, &LogPlayer::snapshotIsReady, &player, [this] {
      advanceEnd = Clock::now();
      signalled = true;
    });
    QObject::connect(&player, &LogPlayer::snapshotIsReady, &controls,
                     [this] { controls.onPositionUpdated(player.position()); });
    QObject::connect(&player, &LogPlayer::snapshotIsReady, &panel,
                     [this] { panel.onPositionUpdated(player.position(), player.currentIndex()); });

    player.load(log);
    controls.setTimeRange(first, duration, first);
    panel.setTimeRange(first, duration);
    player.setTimeRange(first, duration);
    settle();
  }

  TickRun run() {
    TickRun result;
    const auto& transitions = log->transitions;
    player.seek((transitions.front().timestamp + transitions.back().timestamp) / 2);
    settle();
    BT::NodeStatusMap plain = player.statuses();
    std::vector<double> ticks;
    ticks.reserve(kTicks);
    for (int i = 0; i < kTicks; ++i) {
      const int before = player.currentIndex();
      const auto start = Clock::now();
      kxtest::ReplayControlsPeer::tick(controls);
      const auto end = Clock::now();
      ticks.push_back(nanoseconds(end - start));
      result.advance += nanoseconds(advanceEnd - advanceStart);
      const int after = player.currentIndex();
      if (after < before) qFatal("playback stopped before its 1,000 ticks");
      // The same crossed transitions, applied bare.
      const auto plainStart = Clock::now();
      for (int k = before + 1; k <= after; ++k) {
        BT::NodeStatus& held = plain[transitions[std::size_t(k)].uid];
        held = kestrix::statusAfterTransition(held, transitions[std::size_t(k)].status);
      }
      result.plainApply += nanoseconds(Clock::now() - plainStart);
      benchmark::DoNotOptimize(plain.size());
      QCoreApplication::processEvents();  // the repaints between ticks, untimed
    }
    if (plain != player.statuses()) qFatal("the plain loop and the player disagree");
    std::nth_element(ticks.begin(), ticks.begin() + kTicks / 2, ticks.end());
    result.medianTick = ticks[kTicks / 2];
    return result;
  }
};

std::map<std::size_t, std::unique_ptr<Rig>> rigs;

Rig& rig(std::size_t transitions) {
  auto& made = rigs[transitions];
  if (!made) made = std::make_unique<Rig>(transitions);
  return *made;
}

void tickMedian(benchmark::State& state) {
  Rig& r = rig(std::size_t(state.range(0)));
  for (auto _ : state) state.SetIterationTime(r.run().medianTick * 1e-9);
}

void advanceTime(benchmark::State& state) {
  Rig& r = rig(std::size_t(state.range(0)));
  for (auto _ : state) state.SetIterationTime(r.run().advance * 1e-9);
}

void plainApplyTime(benchmark::State& state) {
  Rig& r = rig(std::size_t(state.range(0)));
  for (auto _ : state) state.SetIterationTime(r.run().plainApply * 1e-9);
}

// (c) -------------------------------------------------------------------------------------------

void setModelIntoPanel(benchmark::State& state) {
  Rig& large = rig(kLarge);
  const Microseconds first = large.log->transitions.front().timestamp;
  const Microseconds duration = large.log->transitions.back().timestamp - first;
  for (auto _ : state) {
    auto panel = std::make_unique<TransitionsWidget>();
    showPanel(*panel);
    TransitionsModel* model = theProject().table(*large.log);
    settle();
    const auto start = Clock::now();
    panel->setModel(model, first, duration);
    settle();
    state.SetIterationTime(nanoseconds(Clock::now() - start) * 1e-9);
    if (panel->findChild<QTableView*>("tableView")->model()->rowCount() == 0) state.SkipWithError("no rows shown");
  }
}

void stockProxyIntoTable(benchmark::State& state) {
  Rig& large = rig(kLarge);
  for (auto _ : state) {
    QTableView view;
    view.resize(400, 800);
    view.show();
    settle();
    const auto start = Clock::now();
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(large.model);
    view.setModel(&proxy);
    settle();
    state.SetIterationTime(nanoseconds(Clock::now() - start) * 1e-9);
    view.setModel(nullptr);
  }
}

void registerRuns(const char* name, void (*function)(benchmark::State&), std::size_t transitions) {
  benchmark::RegisterBenchmark(name, function)
      ->Arg(std::int64_t(transitions))
      ->Iterations(1)
      ->Repetitions(kRuns)
      ->ReportAggregatesOnly(true)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
}

std::string withArg(const char* name, std::size_t transitions) {
  return std::string(name) + "/" + std::to_string(transitions);
}

}  // namespace

int main(int argc, char** argv) {
  GuiBenchApplication app(argc, argv);

  for (std::size_t size : {kSmall, kLarge}) {
    registerRuns("BM_TickMedian", tickMedian, size);
    registerRuns("BM_Advance", advanceTime, size);
    registerRuns("BM_PlainApply", plainApplyTime, size);
  }
  registerRuns("BM_SetModelPanel", setModelIntoPanel, kLarge);
  registerRuns("BM_SetModelStock", stockProxyIntoTable, kLarge);

  RatioReporter reporter;
  const bool ran = runBenchmarks(argc, argv, reporter);
  rigs.clear();
  project.reset();
  if (!ran) return 1;

  const auto median = [&](const std::string& name) { return medianTime(reporter, name, 1, kRuns, "manual_time"); };
  const RatioFigure figures[] = {
      {"(a) median tick, 10M vs 100k", withArg("BM_TickMedian", kLarge), withArg("BM_TickMedian", kSmall), 1.3, 1,
       "us"},
      {"(b) advance, 100k", withArg("BM_Advance", kSmall), withArg("BM_PlainApply", kSmall), 2.0, 1, "us"},
      {"(b) advance, 10M", withArg("BM_Advance", kLarge), withArg("BM_PlainApply", kLarge), 2.0, 1, "us"},
      {"(c) setModel, 10M rows", withArg("BM_SetModelPanel", kLarge), withArg("BM_SetModelStock", kLarge), 1.5, 1,
       "us"},
  };
  const bool failed = !reportFigures(figures, median, 30);
  std::printf("peak memory: %.0f MB\n", peakResidentMegabytes());
  return failed ? 1 : 0;
}
