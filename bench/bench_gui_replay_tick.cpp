// Playback ticks of the replay as Log-replay mode wires it: the controls' moveForward goes to
// LogPlayer::advance, and every snapshotIsReady goes to the controls' and the transitions panel's
// onPositionUpdated (the panel's with the current index). The panel is shown offscreen at
// 400 x 800 with the log's table behind it and "Hide transition to IDLE" on. Logs of 100,000 and
// 10,000,000 transitions of the same density come from the shared replay workload.
//
// A run is 1,000 ticks at speed 1 from the middle of the log, each timed until its handlers
// return (the repaints between ticks are not timed). A round is a run of each log, their ticks
// taking turns one by one, so that both logs' ticks sample the same moments of the machine: 2 rounds
// left out as warm-up, then 9 rounds, each figure the median of the rounds' ratios:
//   (a) median tick, 10,000,000 transitions          <= 1.3x the median tick, 100,000 transitions
//   (b) time inside LogPlayer::advance               <= 2x   the same crossed transitions applied
//                                                            to a BT::NodeStatusMap in a plain loop
//                                                            (both from the same runs)
// Whichever of the two touches a tick's transitions first finds them out of the cache (the
// repaints between ticks pass over them) and leaves them in it for the other, which then takes
// half the time: so the plain loop runs before the player on every other tick and after it on the
// others. (a) counts the ticks of the second kind, whose timing holds the tick alone.
// and, the median of 3 runs:
//   (c) setModel of the 10,000,000-row table into    <= 1.5x a stock QSortFilterProxyModel over
//       the shown panel, until the event loop idles          the same table set on a plain
//                                                            QTableView of the same size
//
// The tick through the whole mode with trees of 20, 2,000 and 20,000 nodes shown: the real main
// window (1600 x 800, offscreen) in Log-replay mode opens a log of 200,000 transitions over the
// tree, at the density of the generator's logs (about 3 per millisecond, on nodes drawn at random),
// and shows the tree fitted into its view. A tick is timed from the controls' moveForward until
// the event loop has painted what it changed (the tree, the controls, the transitions panel);
// 1,000 ticks from the middle of the log, the three trees taking turns as above (1 round left out,
// then 9), each figure the median of the rounds' ratios:
//   (d) median tick, 2,000-node tree                  <= 2x the median tick, 20-node tree
//   (e) median tick, 20,000-node tree                 <= 4x the median tick, 20-node tree
// After each run the tree view must hold the player's statuses.
//
// Prints every figure, its baseline, the ratio and the peak memory; fails (exit code 1) when a
// ratio misses its limit.
#include <benchmark/benchmark.h>

#include <QCheckBox>
#include <QGraphicsScene>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "bench/in_turns.h"
#include "editor/DataController.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "gui_bench_application.h"
#include "model/log_snapshots.h"
#include "ratio_reporter.h"
#include "replay/LogPlayer.h"
#include "replay/LogReplayMode.h"
#include "replay/ReplayControlsWidget.h"
#include "replay/TransitionsModel.h"
#include "replay/TransitionsWidget.h"
#include "replay/transitions_table.h"
#include "replay_ticks.h"
#include "tests/support/kx_fake_log_parser.h"
#include "tests/support/kx_replay_project.h"
#include "tests/support/kx_replay_workload.h"
#include "views/GraphicsWidget.h"
#include "views/ViewController.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
// Rounds in turns of the runs that compare sizes (bench/in_turns.h).
constexpr int kTickWarmUps = 2;
constexpr int kTickRounds = 9;
constexpr int kTreeWarmUps = 1;
constexpr int kTreeRounds = 9;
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
  Microseconds tickTime = 0;  // of the tick under way

  explicit Rig(std::size_t transitions) : log(theProject().log(transitions)) {
    showPanel(panel);
    controls.resize(800, 40);
    controls.show();
    const Microseconds first = log->transitions.front().timestamp;
    const Microseconds duration = log->transitions.back().timestamp - first;
    model = theProject().table(*log);
    panel.setModel(model, first, duration);

    QObject::connect(&controls, &ReplayControlsWidget::moveForward, &player, [this](Microseconds t) {
      tickTime = t;
      if (running && running->plainFirst) applyPlain(*running, t);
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

  // A run in steps, so that the runs of both logs can take turns tick by tick.
  struct Run {
    BT::NodeStatusMap plain;
    std::size_t plainNext = 0;  // the first transition the plain loop has not applied
    bool plainFirst = false;    // in the tick under way
    int ticksDone = 0;
    std::vector<double> ticks;
    TickRun result;
  };
  Run* running = nullptr;

  void begin(Run& run) {
    replayticks::seekToMiddle(player, settle);
    run.plain = player.statuses();
    run.plainNext = std::size_t(player.currentIndex() + 1);
    run.ticksDone = 0;
    run.ticks.clear();
    run.ticks.reserve(kTicks);
    run.result = TickRun{};
    running = &run;
  }

  // The transitions the player crosses up to t, applied bare, as LogPlayer::advance applies them.
  void applyPlain(Run& run, Microseconds t) {
    const auto& transitions = log->transitions;
    const auto plainStart = Clock::now();
    std::size_t k = run.plainNext;
    for (; k < transitions.size() && transitions[k].timestamp <= t; ++k) {
      BT::NodeStatus& held = run.plain[transitions[k].uid];
      held = kestrix::statusAfterTransition(held, transitions[k].status);
    }
    run.result.plainApply += nanoseconds(Clock::now() - plainStart);
    run.plainNext = k;
    benchmark::DoNotOptimize(run.plain.size());
  }

  void tick(Run& run) {
    run.plainFirst = run.ticksDone++ % 2 == 0;
    const double taken = replayticks::timedTickNs(player, controls, [] {});
    run.result.advance += nanoseconds(advanceEnd - advanceStart);
    if (!run.plainFirst) {
      run.ticks.push_back(taken);
      applyPlain(run, tickTime);
    }
    QCoreApplication::processEvents();  // the repaints between ticks, untimed
  }

  TickRun finish(Run& run) {
    running = nullptr;
    if (run.plain != player.statuses()) qFatal("the plain loop and the player disagree");
    run.result.medianTick = inturns::median(std::move(run.ticks));
    return run.result;
  }
};

std::map<std::size_t, std::unique_ptr<Rig>> rigs;

Rig& rig(std::size_t transitions) {
  auto& made = rigs[transitions];
  if (!made) made = std::make_unique<Rig>(transitions);
  return *made;
}

// (a), (b): the figures of the runs of both logs, in turns; kept for the report.
std::vector<inturns::Figure> tickFigures;

void ticksInTurns(benchmark::State& state) {
  Rig& small = rig(kSmall);
  Rig& large = rig(kLarge);
  Rig* const logs[] = {&small, &large};
  for (auto _ : state) {
    // runs[log][round]: a round is a run of each log, their ticks alternating, the log that ticks
    // first changing from tick to tick and from round to round.
    std::vector<TickRun> runs[2];
    for (int round = 0; round < kTickWarmUps + kTickRounds; ++round) {
      Rig::Run run[2];
      for (int k = 0; k < 2; ++k) logs[k]->begin(run[k]);
      for (int i = 0; i < kTicks; ++i)
        for (int j = 0; j < 2; ++j) {
          const int k = (i + round + j) % 2;
          logs[k]->tick(run[k]);
        }
      for (int k = 0; k < 2; ++k) {
        const TickRun done = logs[k]->finish(run[k]);
        if (round >= kTickWarmUps) runs[k].push_back(done);
      }
    }
    const auto microseconds = [](const std::vector<TickRun>& of, double TickRun::*field) {
      std::vector<double> values;
      for (const TickRun& run : of) values.push_back(run.*field / 1000);
      return values;
    };
    tickFigures = {
        {"(a) median tick, 10M vs 100k", microseconds(runs[1], &TickRun::medianTick),
         microseconds(runs[0], &TickRun::medianTick), 1.3, "us"},
        {"(b) advance, 100k", microseconds(runs[0], &TickRun::advance), microseconds(runs[0], &TickRun::plainApply),
         2.0, "us"},
        {"(b) advance, 10M", microseconds(runs[1], &TickRun::advance), microseconds(runs[1], &TickRun::plainApply), 2.0,
         "us"},
    };
    state.SetIterationTime(inturns::median(tickFigures[0].measured) * 1e-6);
  }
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

// (d), (e) -------------------------------------------------------------------------------------

constexpr int kTreeSizes[] = {20, 2000, 20'000};
constexpr std::size_t kTreeLogTransitions = 200'000;
constexpr int kTreeLogMaxStep = 740;  // about 333 µs between transitions on average, as kx_btlog_gen's logs

void settleAll() {
  for (int i = 0; i < 3; ++i) settle();
}

// The main window in Log-replay mode with a log over a tree of `nodes` nodes opened and shown.
struct TreeRig {
  QTemporaryDir dir;
  QString path;
  MainWindow window;
  LogReplayMode* mode = nullptr;

  explicit TreeRig(int nodes) {
    kxtest::replay::WorkloadShape shape;
    shape.mainTreeNodes = nodes;
    shape.armTreeNodes = 0;
    shape.strangerUids = 0;
    shape.transitions = kTreeLogTransitions;
    shape.maxStep = kTreeLogMaxStep;
    path = dir.filePath(QString("tree_%1.tlog").arg(nodes));
    kxtest::FakeLogParser::logs()[path] =
        kxtest::FakeLog{std::nullopt, kxtest::replay::projectXml(shape), kxtest::replay::makeLog(shape)};
    window.setMode("Log Replay");
    window.resize(1600, 800);
    window.show();
    settleAll();
    mode = window.findChild<LogReplayMode*>();
    if (!mode || !mode->openFile(path)) qFatal("the tree's log did not open");
    settleAll();
  }

  GraphicsWidget* shown() { return window.findChild<ViewController*>()->currentGraphicsWidget(); }

  // Every node of the shown tree holds the player's status of its uid (when the player has one).
  bool viewAgreesWithPlayer() {
    GraphicsWidget* view = shown();
    if (!view) return false;
    const BT::NodeStatusMap& statuses = mode->player()->statuses();
    BehaviorTreeInstanceGraphModel* model = view->model();
    for (NodeId id : model->allNodeIds()) {
      const GraphNode* node = model->findNode(id);
      if (!node || !node->instance || node->instance->uid == 0) continue;
      const auto found = statuses.find(std::uint16_t(node->instance->uid & 0xFFFFu));
      if (found != statuses.end() && found->second != node->instance->status) return false;
    }
    return true;
  }

  double medianTick() {
    LogPlayer& player = *mode->player();
    replayticks::seekToMiddle(player, settleAll);
    // Each tick timed until the event loop has painted what it changed.
    const double median = replayticks::medianTickNs(player, *mode->controls(), kTicks, settleAll, [] {});
    if (!viewAgreesWithPlayer()) qFatal("the tree view does not show the player's statuses");
    return median;
  }
};

std::map<int, std::unique_ptr<TreeRig>> treeRigs;

// (d), (e): the three trees' runs in turns; kept for the report.
std::vector<inturns::Figure> treeFigures;

void treeTicksInTurns(benchmark::State& state) {
  std::vector<std::function<double()>> sides;
  for (const int nodes : kTreeSizes) {
    auto& made = treeRigs[nodes];
    if (!made) made = std::make_unique<TreeRig>(nodes);
    sides.push_back([rig = made.get()] { return rig->medianTick() / 1000; });
  }
  for (auto _ : state) {
    const auto ticks = inturns::run<double>(sides, kTreeWarmUps, kTreeRounds);
    treeFigures = {
        {"(d) tree tick, 2,000 vs 20 nodes", ticks[1], ticks[0], 2.0, "us"},
        {"(e) tree tick, 20,000 vs 20 nodes", ticks[2], ticks[0], 4.0, "us"},
    };
    state.SetIterationTime(inturns::median(ticks[2]) * 1e-6);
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

// One run of a function that measures its sides in turns itself.
void registerInTurns(const char* name, void (*function)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, function)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

std::string withArg(const char* name, std::size_t transitions) {
  return std::string(name) + "/" + std::to_string(transitions);
}

}  // namespace

int main(int argc, char** argv) {
  GuiBenchApplication app(argc, argv);
  // Before any window: the mode collects its parsers when it is made.
  kxtest::registerFakeLogParsers();

  registerInTurns("BM_TicksInTurns", ticksInTurns);
  registerRuns("BM_SetModelPanel", setModelIntoPanel, kLarge);
  registerRuns("BM_SetModelStock", stockProxyIntoTable, kLarge);
  registerInTurns("BM_TreeTicksInTurns", treeTicksInTurns);

  RatioReporter reporter;
  const bool ran = runBenchmarks(argc, argv, reporter);
  rigs.clear();
  treeRigs.clear();
  project.reset();
  if (!ran) return 1;

  const auto median = [&](const std::string& name) { return medianTime(reporter, name, 1, kRuns, "manual_time"); };
  bool failed = false;
  for (const inturns::Figure& figure : tickFigures) failed = !inturns::report(figure, 30) || failed;
  const RatioFigure setModel[] = {
      {"(c) setModel, 10M rows", withArg("BM_SetModelPanel", kLarge), withArg("BM_SetModelStock", kLarge), 1.5, 1,
       "us"},
  };
  failed = !reportFigures(setModel, median, 30) || failed;
  for (const inturns::Figure& figure : treeFigures) failed = !inturns::report(figure, 30) || failed;
  std::printf("peak memory: %.0f MB\n", peakResidentMegabytes());
  return failed ? 1 : 0;
}
