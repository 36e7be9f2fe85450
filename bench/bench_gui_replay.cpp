// The replay engine, the transitions table and its filter on the shared replay workload: a project
// of "MainTree" (1,000 nodes, one a SubTree node of "Arm") and "Arm" (1,000 nodes) and a log of
// 10,000,000 transitions over them and 50 uids no tree holds. Each figure is the median of 3 runs
// against a baseline that does the bare job; (b) is the median ratio of 11 rounds run in turns with
// its baseline, after 2 rounds left out (bench/in_turns.h):
//   (a) snapshots (step 200) plus LogPlayer::load    <= 2x   a flat status array copied out every 200 transitions
//   (b) the table's fill function                    <= 2x   appending the same rows to a vector reserved for them
//   (c) one seek (mean of 10,000)                    <= 1.5x one snapshot into an empty map plus 200 transitions
//   (d) filter "move" over 1,000,000 rows            <= 0.3x a stock QSortFilterProxyModel over the same names
//       filter "move -base" over 10,000,000 rows     <= 2x   the same word tests in a plain loop
//       switch to full names with "MainTree/" set    <= 1x   the same word test on every row's full name
//                                                            in a plain loop (set from the figure measured on
//                                                            the program as it is, with room for a shared machine)
// Prints every figure, its baseline, the ratio and the peak memory; fails (exit
// code 1) when a ratio misses its limit.
#include <benchmark/benchmark.h>

#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "bench/in_turns.h"
#include "editor/DataController.h"
#include "gui_bench_application.h"
#include "model/log_snapshots.h"
#include "ratio_reporter.h"
#include "replay/LogPlayer.h"
#include "replay/TransitionsFilterModel.h"
#include "replay/TransitionsModel.h"
#include "replay/transitions_table.h"
#include "tests/support/kx_replay_project.h"
#include "tests/support/kx_replay_workload.h"

namespace {

constexpr int kRuns = 3;
// The fill against its baseline: rounds in turns, the first ones left out (bench/in_turns.h).
constexpr int kFillWarmUps = 2;
constexpr int kFillRounds = 11;
constexpr double kMaxSwitchRatio = 1.0;  // measured 0.54x
constexpr int kSeeks = 10'000;
constexpr std::size_t kFilterRows = 1'000'000;
constexpr std::size_t kUidCount = std::size_t(1) << 16;

struct Workload {
  kxtest::replay::WorkloadShape shape;
  DataController data;
  std::shared_ptr<kestrix::LogInfo> log;
  LogPlayer player;
  std::unique_ptr<TransitionsModel> table;  // the last filled, all rows

  Workload() {
    data.setFormat(BT::BTFormat::V4);
    if (!kxtest::replay::loadProject(data, "/bench/replay.btlog", kxtest::replay::projectXml(shape)))
      qFatal("project not loaded");
    log = kxtest::replay::makeLog(shape);
  }
  void ensureSnapshots() {
    if (log->snapshots.empty()) log->snapshots = kestrix::BuildLogSnapshots(log->uids, log->transitions, 200);
  }
  TransitionsModel& filledTable() {
    if (!table) {
      table = std::make_unique<TransitionsModel>(&data);
      kestrix::fillTransitionsModel(*table, *log, data);
    }
    return *table;
  }
};

std::unique_ptr<Workload> made;  // made on first use, gone before the application

Workload& workload() {
  if (!made) made = std::make_unique<Workload>();
  return *made;
}

// (a) -------------------------------------------------------------------------------------------

void snapshotsAndLoad(benchmark::State& state) {
  Workload& w = workload();
  for (auto _ : state) {
    state.PauseTiming();
    w.player.clear();
    std::vector<LogSnapshot>().swap(w.log->snapshots);
    state.ResumeTiming();
    w.log->snapshots = kestrix::BuildLogSnapshots(w.log->uids, w.log->transitions, 200);
    w.player.load(w.log);
  }
  if (w.player.currentIndex() < 0) state.SkipWithError("not loaded");
}

void plainSnapshotLoop(benchmark::State& state) {
  Workload& w = workload();
  const auto& transitions = w.log->transitions;
  const auto& uids = *w.log->uids;
  for (auto _ : state) {
    std::vector<std::int32_t> flat(kUidCount, 0);
    auto buffer = std::make_unique<std::vector<std::int32_t>>();
    buffer->reserve((transitions.size() / 200 + 2) * uids.size());
    for (std::size_t i = 0; i < transitions.size(); ++i) {
      flat[transitions[i].uid] = static_cast<std::int32_t>(transitions[i].status);
      if (i % 200 == 0)
        for (std::uint16_t uid : uids) buffer->push_back(flat[uid]);
    }
    benchmark::DoNotOptimize(buffer->data());
    state.PauseTiming();
    buffer.reset();
    state.ResumeTiming();
  }
}

// (b) -------------------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The table's fill into a new model; the model goes before the baseline's turn (untimed), so that
// each side finds the memory the other left.
double fillTableOnce() {
  Workload& w = workload();
  w.table.reset();
  auto model = std::make_unique<TransitionsModel>(&w.data);
  const auto start = Clock::now();
  kestrix::fillTransitionsModel(*model, *w.log, w.data);
  const double ms = millisecondsSince(start);
  benchmark::DoNotOptimize(model->rowCount());
  return ms;
}

// The same rows appended to a vector reserved for them, as the fill reserves its own.
double plainRowsOnce() {
  Workload& w = workload();
  std::vector<TransitionsModel::Row> rows;
  const auto start = Clock::now();
  rows.reserve(w.log->transitions.size());
  std::vector<std::int32_t> previous(kUidCount, 0);
  for (const kestrix::LogTransition& t : w.log->transitions) {
    const auto status = static_cast<std::int32_t>(t.status);
    rows.push_back(TransitionsModel::Row{t.timestamp, t.uid, status, previous[t.uid]});
    previous[t.uid] = status;
  }
  benchmark::DoNotOptimize(rows.data());
  return millisecondsSince(start);
}

std::optional<inturns::Figure> fillFigure;

void fillTableInTurns(benchmark::State& state) {
  const std::function<double()> sides[] = {fillTableOnce, plainRowsOnce};
  for (auto _ : state) {
    const auto samples = inturns::run<double>(sides, kFillWarmUps, kFillRounds);
    fillFigure = inturns::Figure{"(b) fill the table", samples[0], samples[1], 2.0};
    state.SetIterationTime(inturns::median(samples[0]) / 1000);
  }
}

// (c) -------------------------------------------------------------------------------------------

std::vector<Microseconds> seekTimes(const kestrix::LogInfo& log) {
  kxtest::replay::Random random(77);
  const Microseconds first = log.transitions.front().timestamp;
  const auto span = static_cast<std::uint64_t>(log.transitions.back().timestamp - first + 1);
  std::vector<Microseconds> times;
  for (int i = 0; i < kSeeks; ++i) times.push_back(first + Microseconds(random.next() % span));
  return times;
}

void seeks(benchmark::State& state) {
  Workload& w = workload();
  w.ensureSnapshots();
  if (w.player.currentIndex() < 0) w.player.load(w.log);
  const auto times = seekTimes(*w.log);
  for (auto _ : state)
    for (Microseconds t : times) w.player.seek(t);
  benchmark::DoNotOptimize(w.player.statuses().size());
}

void plainSeeks(benchmark::State& state) {
  Workload& w = workload();
  w.ensureSnapshots();
  const auto& snapshots = w.log->snapshots;
  const auto& transitions = w.log->transitions;
  kxtest::replay::Random random(78);
  std::vector<std::size_t> chosen;
  for (int i = 0; i < kSeeks; ++i) chosen.push_back(std::size_t(random.below(int(snapshots.size()) - 1)));
  BT::NodeStatusMap map;
  map.reserve(w.log->uids->size() + std::size_t(w.shape.strangerUids));
  for (auto _ : state) {
    for (std::size_t k : chosen) {
      map.clear();
      const LogSnapshot& snapshot = snapshots[k];
      for (std::size_t i = 0; i < snapshot.statuses.size(); ++i)
        map.emplace((*snapshot.uids)[i], static_cast<BT::NodeStatus>(snapshot.statuses[i]));
      for (std::size_t i = snapshot.lastIndex + 1; i <= snapshot.lastIndex + 200; ++i) {
        BT::NodeStatus& held = map[transitions[i].uid];
        held = kestrix::statusAfterTransition(held, transitions[i].status);
      }
      benchmark::DoNotOptimize(map.size());
    }
  }
}

// (d) -------------------------------------------------------------------------------------------

// The first 1,000,000 rows as our model and as a one-column QStandardItemModel of their names. Each
// run filters through a new proxy, so both proxies map from nothing, lazily.
struct FirstMillion {
  std::unique_ptr<TransitionsModel> model;
  std::unique_ptr<QStandardItemModel> names;
};
std::unique_ptr<FirstMillion> firstMillion;

FirstMillion& million() {
  if (firstMillion) return *firstMillion;
  Workload& w = workload();
  firstMillion = std::make_unique<FirstMillion>();
  kestrix::LogInfo part;
  part.uids = w.log->uids;
  part.transitions.assign(w.log->transitions.begin(), w.log->transitions.begin() + kFilterRows);
  firstMillion->model = std::make_unique<TransitionsModel>(&w.data);
  kestrix::fillTransitionsModel(*firstMillion->model, part, w.data);
  QList<QStandardItem*> items;
  items.reserve(qsizetype(kFilterRows));
  for (int row = 0; row < int(kFilterRows); ++row)
    items << new QStandardItem(firstMillion->model->transitionAt(row).name);
  firstMillion->names = std::make_unique<QStandardItemModel>();
  firstMillion->names->invisibleRootItem()->appendRows(items);
  return *firstMillion;
}

void filterMillion(benchmark::State& state) {
  FirstMillion& m = million();
  for (auto _ : state) {
    state.PauseTiming();
    auto proxy = std::make_unique<TransitionsFilterModel>(m.model.get());
    state.ResumeTiming();
    proxy->setFilterText(QStringLiteral("move"));
    benchmark::DoNotOptimize(proxy->rowCount());
    state.PauseTiming();
    proxy.reset();
    state.ResumeTiming();
  }
}

void stockFilterMillion(benchmark::State& state) {
  FirstMillion& m = million();
  for (auto _ : state) {
    state.PauseTiming();
    auto stock = std::make_unique<QSortFilterProxyModel>();
    stock->setFilterCaseSensitivity(Qt::CaseInsensitive);
    stock->setSourceModel(m.names.get());
    state.ResumeTiming();
    stock->setFilterFixedString(QStringLiteral("move"));
    benchmark::DoNotOptimize(stock->rowCount());
    state.PauseTiming();
    stock.reset();
    state.ResumeTiming();
  }
}

std::unique_ptr<TransitionsFilterModel> allRowsProxy;

TransitionsFilterModel& allRows() {
  if (!allRowsProxy) allRowsProxy = std::make_unique<TransitionsFilterModel>(&workload().filledTable());
  return *allRowsProxy;
}

void filterAll(benchmark::State& state) {
  TransitionsFilterModel& proxy = allRows();
  workload().filledTable().setShowFullName(false);
  for (auto _ : state) {
    state.PauseTiming();
    proxy.setFilterText(QString());
    proxy.rowCount();
    state.ResumeTiming();
    proxy.setFilterText(QStringLiteral("move -base"));
    benchmark::DoNotOptimize(proxy.rowCount());
  }
}

void plainWordLoop(benchmark::State& state) {
  TransitionsModel& model = workload().filledTable();
  model.setShowFullName(false);
  const QString wanted = QStringLiteral("move");
  const QString unwanted = QStringLiteral("base");
  for (auto _ : state) {
    std::vector<int> accepted;
    for (int row = 0; row < model.rowCount(); ++row) {
      const QString& name = model.transitionAt(row).name;
      if (name.contains(wanted, Qt::CaseInsensitive) && !name.contains(unwanted, Qt::CaseInsensitive))
        accepted.push_back(row);
    }
    benchmark::DoNotOptimize(accepted.data());
  }
}

// The floor of the switch: the word test of every row's full name in a plain loop.
void plainFullNameLoop(benchmark::State& state) {
  TransitionsModel& model = workload().filledTable();
  model.setShowFullName(true);
  const QString wanted = QStringLiteral("MainTree/");
  for (auto _ : state) {
    std::vector<int> accepted;
    for (int row = 0; row < model.rowCount(); ++row)
      if (model.transitionAt(row).name.contains(wanted, Qt::CaseInsensitive)) accepted.push_back(row);
    benchmark::DoNotOptimize(accepted.data());
  }
  model.setShowFullName(false);
}

// Switches the model to full names while the proxy filters by `text`, set with short names shown.
void switchNames(benchmark::State& state, const QString& text) {
  TransitionsModel& model = workload().filledTable();
  TransitionsFilterModel& proxy = allRows();
  for (auto _ : state) {
    state.PauseTiming();
    proxy.setFilterText(QString());
    model.setShowFullName(false);
    proxy.setFilterText(text);
    proxy.rowCount();
    state.ResumeTiming();
    model.setShowFullName(true);
    benchmark::DoNotOptimize(proxy.rowCount());
  }
}

void switchToFullNames(benchmark::State& state) {
  switchNames(state, QStringLiteral("MainTree/"));
  if (allRows().rowCount() == 0) state.SkipWithError("no MainTree rows");
}

// The switch with no filter text: what the names' change costs the proxy before any re-filtering
// (the base class's handling of the model's dataChanged over every row).
void switchWithoutText(benchmark::State& state) {
  switchNames(state, QString());
}

// The rows the switch ends on, reached by setting the text while full names are shown: one filter
// pass over the same accepted rows.
void filterAllFullNames(benchmark::State& state) {
  TransitionsModel& model = workload().filledTable();
  TransitionsFilterModel& proxy = allRows();
  for (auto _ : state) {
    state.PauseTiming();
    proxy.setFilterText(QString());
    model.setShowFullName(true);
    proxy.rowCount();
    state.ResumeTiming();
    proxy.setFilterText(QStringLiteral("MainTree/"));
    benchmark::DoNotOptimize(proxy.rowCount());
  }
}

}  // namespace

int main(int argc, char** argv) {
  GuiBenchApplication app(argc, argv);

  registerMedian("BM_SnapshotsAndLoad", snapshotsAndLoad, 1, kRuns);
  registerMedian("BM_PlainSnapshotLoop", plainSnapshotLoop, 1, kRuns);
  benchmark::RegisterBenchmark("BM_FillTableInTurns", fillTableInTurns)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  registerMedian("BM_Seeks", seeks, 1, kRuns);
  registerMedian("BM_PlainSeeks", plainSeeks, 1, kRuns);
  registerMedian("BM_FilterMillion", filterMillion, 1, kRuns);
  registerMedian("BM_StockFilterMillion", stockFilterMillion, 1, kRuns);
  registerMedian("BM_FilterAll", filterAll, 1, kRuns);
  registerMedian("BM_PlainWordLoop", plainWordLoop, 1, kRuns);
  registerMedian("BM_SwitchToFullNames", switchToFullNames, 1, kRuns);
  registerMedian("BM_FilterAllFullNames", filterAllFullNames, 1, kRuns);
  registerMedian("BM_PlainFullNameLoop", plainFullNameLoop, 1, kRuns);
  registerMedian("BM_SwitchWithoutText", switchWithoutText, 1, kRuns);

  RatioReporter reporter;
  const bool ran = runBenchmarks(argc, argv, reporter);
  allRowsProxy.reset();
  firstMillion.reset();
  made.reset();
  if (!ran) return 1;

  const auto median = [&](const std::string& name) { return medianTime(reporter, name, 1, kRuns); };
  const RatioFigure snapshots[] = {{"(a) snapshots + load", "BM_SnapshotsAndLoad", "BM_PlainSnapshotLoop", 2.0}};
  bool failed = !reportFigures(snapshots, median, 30);
  if (fillFigure) failed = !inturns::report(*fillFigure, 30) || failed;
  const RatioFigure figures[] = {
      {"(c) one seek (mean)", "BM_Seeks", "BM_PlainSeeks", 1.5, 1000.0 / kSeeks, "us"},
      {"(d) \"move\", 1,000,000 rows", "BM_FilterMillion", "BM_StockFilterMillion", 0.3},
      {"(d) \"move -base\", all rows", "BM_FilterAll", "BM_PlainWordLoop", 2.0},
      {"(d) full names, \"MainTree/\"", "BM_SwitchToFullNames", "BM_PlainFullNameLoop", kMaxSwitchRatio},
      {"    the same, vs that text set", "BM_SwitchToFullNames", "BM_FilterAllFullNames", 0},
      {"    the switch without a text, vs that", "BM_SwitchWithoutText", "BM_FilterAllFullNames", 0},
  };
  failed = !reportFigures(figures, median, 30) || failed;
  std::printf("peak memory: %.0f MB\n", peakResidentMegabytes());
  return failed ? 1 : 0;
}
