// Replay queries on the shared replay workload: a log of 10,000,000 transitions over 2,000 tree
// nodes and 50 uids no tree holds, and one of 100,000 transitions of the same density. Each figure
// is measured against a baseline that does the bare job, (a) and (c) with the two in turns and the
// median of 9 rounds' ratios, the others as the median of 3 runs:
//   (a) LogPlayer::queryStatistics over 200 uids   <= 1.5x the floor: one plain pass on one thread
//       collecting each listed node's events into a vector of its own (a flat slot table by uid),
//       a RUNNING event's duration closed by the node's next transition, then the vectors joined
//       in list order (also shown, no limit: the query's walk on one thread, and the query against
//       one nodeStatistics call, which collects a two-hundredth of the events)
//   (b) two lanes (those 200 nodes; 20 nodes) painted into a 1000 x 40 image, a 1-second range in
//       mid-log                                     <= 1.5x the same paint on the 100,000-transition log
//   (c) the same lanes over the whole log          <= 0.2x the plain loop drawing every event
//   (d) the ".btstats" export of the 200-node query <= 3x  writing the same bytes from memory with QSaveFile
// Prints every figure, its baseline, the ratio, the export's own peak memory and the process's;
// fails (exit code 1) when a ratio misses its limit.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui_bench_application.h"
#include "in_turns.h"
#include "ratio_reporter.h"
#include "replay/LogPlayer.h"
#include "replay/LogQuery.h"
#include "replay/QueryBuilderWidget.h"
#include "replay/TimelineWidget.h"
#include "replay/query_files.h"
#include "tests/support/kx_replay_workload.h"
#include "tests/support/kx_timeline_reference.h"

namespace {

constexpr int kRuns = 3;
constexpr double kMaxQueryRatio = 1.5;
constexpr int kPaints = 500;  // paints per run of (b)
constexpr const QSize kImage(1000, 40);

std::vector<std::uint16_t> uidRange(std::uint16_t first, int count) {
  std::vector<std::uint16_t> uids;
  for (int i = 0; i < count; ++i) uids.push_back(std::uint16_t(first + i));
  return uids;
}

// One log with its player and the two lanes of the figures.
struct LogLanes {
  LogPlayer player;
  kestrix::LogQuery::Ptr many;  // the 200 nodes
  kestrix::LogQuery::Ptr few;   // 20 nodes
  Microseconds first = 0;
  Microseconds span = 0;

  explicit LogLanes(std::size_t transitions) {
    kxtest::replay::WorkloadShape shape;
    shape.transitions = transitions;
    player.load(kxtest::replay::makeLog(shape));  // no snapshots: statistics need none
    first = player.rangeStart();
    span = player.rangeDuration();
    many = kestrix::LogQuery::create();
    many->color = "#ef2929";
    many->order = 0;
    many->results = player.queryStatistics(uidRange(1, 200));
    few = kestrix::LogQuery::create();
    few->color = "#8ae234";
    few->order = 1;
    few->results = player.queryStatistics(uidRange(1001, 20));
  }
};

std::unique_ptr<LogLanes> bigLog;
std::unique_ptr<LogLanes> smallLog;

LogLanes& big() {
  if (!bigLog) bigLog = std::make_unique<LogLanes>(10'000'000);
  return *bigLog;
}
LogLanes& small() {
  if (!smallLog) smallLog = std::make_unique<LogLanes>(100'000);
  return *smallLog;
}

// A timeline of the two lanes, as the replay controls hold it, without a slider.
std::unique_ptr<TimelineWidget> timelineOf(LogLanes& lanes, Microseconds start, Microseconds duration) {
  auto timeline = std::make_unique<TimelineWidget>();
  timeline->resize(kImage);
  timeline->setTimeRange(start, duration);
  timeline->addQuery(lanes.many);
  timeline->addQuery(lanes.few);
  return timeline;
}

QImage blankImage() {
  QImage image(kImage, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// (a) -------------------------------------------------------------------------------------------

void queryStatistics(benchmark::State& state) {
  LogLanes& lanes = big();
  const auto uids = uidRange(1, 200);
  for (auto _ : state) {
    QueryStatistics statistics = lanes.player.queryStatistics(uids);
    benchmark::DoNotOptimize(statistics.events.data());
  }
}

// The same walk on the calling thread alone, for comparison (no limit).
void queryStatisticsOneThread(benchmark::State& state) {
  LogLanes& lanes = big();
  const auto uids = uidRange(1, 200);
  for (auto _ : state) {
    QueryStatistics statistics = kestrix::queryStatistics(lanes.player.transitions(), uids, 1);
    benchmark::DoNotOptimize(statistics.events.data());
  }
}

// The floor of (a).
QueryStatistics plainQuery(const LogPlayer& player, const std::vector<std::uint16_t>& uids) {
  std::vector<int> slotOf(std::size_t(1) << 16, -1);
  for (std::size_t i = 0; i < uids.size(); ++i) slotOf[uids[i]] = int(i);
  std::vector<std::vector<QueryEvent>> events(uids.size());
  std::vector<std::ptrdiff_t> open(uids.size(), -1);
  QueryStatistics merged;
  for (const kestrix::LogTransition& transition : player.transitions()) {
    const int slot = slotOf[transition.uid];
    if (slot < 0) continue;
    std::vector<QueryEvent>& list = events[std::size_t(slot)];
    if (open[std::size_t(slot)] >= 0) {
      QueryEvent& running = list[std::size_t(open[std::size_t(slot)])];
      running.duration = transition.timestamp - running.transition.timestamp;
      merged.runningTime += running.duration;
      open[std::size_t(slot)] = -1;
    }
    if (transition.status == BT::NodeStatus::RUNNING) open[std::size_t(slot)] = std::ptrdiff_t(list.size());
    if (transition.status == BT::NodeStatus::SUCCESS) ++merged.successCount;
    if (transition.status == BT::NodeStatus::FAILURE) ++merged.failureCount;
    if (transition.status == BT::NodeStatus::RUNNING || transition.status == BT::NodeStatus::SUCCESS ||
        transition.status == BT::NodeStatus::FAILURE)
      list.push_back(QueryEvent{transition, 0});
  }
  std::size_t total = 0;
  for (const auto& list : events) total += list.size();
  merged.events.reserve(total);
  for (const auto& list : events) merged.events.insert(merged.events.end(), list.begin(), list.end());
  return merged;
}

void plainQueryLoop(benchmark::State& state) {
  LogLanes& lanes = big();
  const auto uids = uidRange(1, 200);
  for (auto _ : state) {
    QueryStatistics merged = plainQuery(lanes.player, uids);
    benchmark::DoNotOptimize(merged.events.data());
  }
}

// (a) itself: the query and its floor in turns, 5 of each per round, the figure the median of the
// rounds' ratios. The query spreads its walk over the thread pool, so that its time, measured
// apart from the floor's, moved with the scheduling of the moment (0.91x to 1.40x on a quiet
// machine as medians of 3).
constexpr int kQueryWarmUps = 1;
constexpr int kQueryRounds = 9;
constexpr int kQueriesPerRound = 5;
std::optional<inturns::Figure> queryFigure;

void queryInTurns(benchmark::State& state) {
  LogLanes& lanes = big();
  const auto uids = uidRange(1, 200);
  const std::function<double()> sides[] = {[&] {
                                             return inturns::millisecondsEach(kQueriesPerRound, [&] {
                                               QueryStatistics statistics = lanes.player.queryStatistics(uids);
                                               benchmark::DoNotOptimize(statistics.events.data());
                                             });
                                           },
                                           [&] {
                                             return inturns::millisecondsEach(kQueriesPerRound, [&] {
                                               QueryStatistics statistics = plainQuery(lanes.player, uids);
                                               benchmark::DoNotOptimize(statistics.events.data());
                                             });
                                           }};
  for (auto _ : state) {
    const auto samples = inturns::run<double>(sides, kQueryWarmUps, kQueryRounds);
    queryFigure = inturns::Figure{"(a) queryStatistics, 200 uids", samples[0], samples[1], kMaxQueryRatio};
    state.SetIterationTime(inturns::median(samples[0]) / 1000);
  }
}

void nodeStatistics(benchmark::State& state) {
  LogLanes& lanes = big();
  for (auto _ : state) {
    QueryStatistics statistics = lanes.player.nodeStatistics(100);
    benchmark::DoNotOptimize(statistics.events.data());
  }
}

// (b) -------------------------------------------------------------------------------------------

void paintSecond(benchmark::State& state, LogLanes& lanes) {
  const auto timeline = timelineOf(lanes, lanes.first + lanes.span / 2, 1'000'000);
  QImage image = blankImage();
  for (auto _ : state)
    for (int i = 0; i < kPaints; ++i) timeline->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  benchmark::DoNotOptimize(image.constBits());
}

void paintSecondBig(benchmark::State& state) {
  paintSecond(state, big());
}
void paintSecondSmall(benchmark::State& state) {
  paintSecond(state, small());
}

// (c) -------------------------------------------------------------------------------------------

// The two sides run in turns (a round paints the timeline 20 times and runs the plain loop 3 times),
// the figure the median of the rounds' ratios: the timeline's paint and the plain loop lean on the
// machine differently (one walk over the events against one fill per event), so that sides measured
// one after the other caught different moments of it.
constexpr int kWholeLogWarmUps = 1;
constexpr int kWholeLogRounds = 9;
constexpr int kWholeLogPaints = 20;
constexpr int kWholeLogPlainPaints = 3;
std::optional<inturns::Figure> wholeLogFigure;

void paintWholeLogInTurns(benchmark::State& state) {
  LogLanes& lanes = big();
  const auto timeline = timelineOf(lanes, lanes.first, lanes.span);
  QImage image = blankImage();
  QImage plainImage = blankImage();
  const std::function<double()> sides[] = {
      [&] {
        return inturns::millisecondsEach(
            kWholeLogPaints, [&] { timeline->render(&image, QPoint(), QRegion(), QWidget::RenderFlags()); });
      },
      [&] {
        return inturns::millisecondsEach(kWholeLogPlainPaints, [&] {
          QPainter painter(&plainImage);
          kxtest::replay::paintTimelineReference(painter, kImage, 0, lanes.first, lanes.span, {lanes.many, lanes.few});
        });
      }};
  for (auto _ : state) {
    const auto samples = inturns::run<double>(sides, kWholeLogWarmUps, kWholeLogRounds);
    wholeLogFigure = inturns::Figure{"(c) paint the whole log", samples[0], samples[1], 0.2};
    state.SetIterationTime(inturns::median(samples[0]) / 1000);
  }
  benchmark::DoNotOptimize(image.constBits());
  benchmark::DoNotOptimize(plainImage.constBits());
}

// (d) -------------------------------------------------------------------------------------------

std::unique_ptr<QTemporaryDir> exportFolder;
double exportPeakMegabytes = -1;
double memoryPeakMegabytes = -1;
double exportMegabytes = 0;

QString exportPath(const char* name) {
  if (!exportFolder) exportFolder = std::make_unique<QTemporaryDir>();
  return exportFolder->filePath(QString::fromLatin1(name));
}

// Resident memory now and at its highest since the last reset (Linux).
double statusMegabytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
  return -1;
}
void resetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

void exportStatistics(benchmark::State& state) {
  LogLanes& lanes = big();
  QueryBuilderWidget panel;
  panel.addQuery(lanes.many);
  const QString path = exportPath("many.btstats");
  resetPeak();
  const double before = statusMegabytes("VmRSS:");
  for (auto _ : state)
    if (!panel.exportStatistics(path)) state.SkipWithError("export failed");
  exportPeakMegabytes = statusMegabytes("VmHWM:") - before;
}

void writeFromMemory(benchmark::State& state) {
  LogLanes& lanes = big();
  QBuffer bytes;
  bytes.open(QIODevice::WriteOnly);
  kestrix::writeStatistics(bytes, {lanes.many});
  const QString path = exportPath("memory.btstats");
  resetPeak();
  const double before = statusMegabytes("VmRSS:");
  for (auto _ : state) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data()) != bytes.size() || !file.commit())
      state.SkipWithError("write failed");
  }
  memoryPeakMegabytes = statusMegabytes("VmHWM:") - before;
  exportMegabytes = double(bytes.size()) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  GuiBenchApplication app(argc, argv);

  struct Entry {
    const char* name;
    void (*function)(benchmark::State&);
    int iterations;
  };
  const Entry entries[] = {
      {"BM_QueryStatistics200", queryStatistics, 5},
      {"BM_NodeStatistics", nodeStatistics, 5},
      {"BM_QueryStatistics200OneThread", queryStatisticsOneThread, 5},
      {"BM_PlainQueryLoop", plainQueryLoop, 5},
      {"BM_PaintSecondBigLog", paintSecondBig, 1},
      {"BM_PaintSecondSmallLog", paintSecondSmall, 1},
      {"BM_ExportStatistics", exportStatistics, 3},
      {"BM_WriteFromMemory", writeFromMemory, 3},
  };
  for (const Entry& entry : entries) registerMedian(entry.name, entry.function, entry.iterations, kRuns);
  benchmark::RegisterBenchmark("BM_QueryInTurns", queryInTurns)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_PaintWholeLogInTurns", paintWholeLogInTurns)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);

  RatioReporter reporter;
  const bool ran = runBenchmarks(argc, argv, reporter);
  if (bigLog)
    std::printf("200-node lane: %zu events; 20-node lane: %zu events\n", bigLog->many->results.events.size(),
                bigLog->few->results.events.size());
  bigLog.reset();
  smallLog.reset();
  exportFolder.reset();
  if (!ran) return 1;

  const auto iterationsOf = [&](const char* name) {
    for (const Entry& entry : entries)
      if (std::string(entry.name) == name) return entry.iterations;
    return 1;
  };
  const auto median = [&](const std::string& name) {
    return medianTime(reporter, name, iterationsOf(name.c_str()), kRuns);
  };
  const RatioFigure figures[] = {
      {"    the walk on one thread", "BM_QueryStatistics200OneThread", "BM_PlainQueryLoop", 0},
      {"    the query vs one nodeStatistics", "BM_QueryStatistics200", "BM_NodeStatistics", 0},
      {"    its walk on one thread vs that", "BM_QueryStatistics200OneThread", "BM_NodeStatistics", 0},
      {"(b) paint 1 s of 10M (one paint)", "BM_PaintSecondBigLog", "BM_PaintSecondSmallLog", 1.5, 1000.0 / kPaints,
       "us"},
      {"(d) export .btstats, 200 nodes", "BM_ExportStatistics", "BM_WriteFromMemory", 3.0},
  };
  bool failed = queryFigure && !inturns::report(*queryFigure, 34);
  failed = !reportFigures(figures, median, 34) || failed;
  if (wholeLogFigure) failed = !inturns::report(*wholeLogFigure, 34) || failed;
  if (exportMegabytes > 0)
    std::printf(
        "export's own peak memory: %.1f MB above the resident memory before it (writing from memory: %.1f MB "
        "above the %.0f MB of bytes it holds)\n",
        std::max(0.0, exportPeakMegabytes), std::max(0.0, memoryPeakMegabytes), exportMegabytes);
  std::printf("process peak memory: %.0f MB\n", peakResidentMegabytes());
  return failed ? 1 : 0;
}
