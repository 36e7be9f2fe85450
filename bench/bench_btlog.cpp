// Reading long ".btlog" logs through the real TraceLogParser plug-in. Workload (fixed seed): a log of
// each layout with 10,000,000 transitions over a generated 2,000-node tree.
//  Time. Measured: LogParser::parse of the file. Baseline: the least any reader does, a bare read
//  of the whole file in large blocks that decodes its records with a minimal loop into a reserved
//  vector of transitions. Target: at most 2x the baseline. Median of 3 runs, after a read that puts
//  the files in the page cache.
//  Memory. The peak resident memory the first parse adds in a fresh process (VmHWM after it, with
//  the peak reset just before, against VmRSS before it). Target: at most 1.5x the transitions'
//  own size, 10,000,000 x sizeof(kestrix::LogTransition).
// Every figure and ratio is printed; the exit status is 1 when one is over its limit.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/btlog_bare_read.h"
#include "bench/log_read_bench.h"
#include "bench/ratio_reporter.h"
#include "btlog_gen.h"

namespace {

constexpr int kNodes = 2000;
constexpr std::size_t kTransitions = 10'000'000;
constexpr std::uint64_t kSeed = 42;
constexpr int kRuns = 3;
constexpr double kMaxTimeRatio = 2.0;
constexpr double kMaxMemoryRatio = 1.5;

using kxtest::btlog::Variant;

struct Workload {
  QTemporaryDir dir;
  QString current;
  QString legacy;
};

Workload& workload() {
  static Workload files = [] {
    Workload w;
    const std::string tree = kxtest::btlog::treeDocument(kNodes, kSeed);
    w.current = w.dir.filePath("current.btlog");
    w.legacy = w.dir.filePath("legacy.btlog");
    const std::uint64_t t0 = 1'700'000'000'000'000;
    kxtest::btlog::writeLog(w.current, {.xml = tree, .t0 = t0}, kTransitions, kNodes, kSeed);
    kxtest::btlog::writeLog(w.legacy, {.variant = Variant::Legacy, .xml = tree, .t0 = t0}, kTransitions, kNodes, kSeed);
    return w;
  }();
  return files;
}

LogParser* parser() {
  static LogParser* loaded = logbench::loadParser("libTraceLogParser.so");
  return loaded;
}

std::vector<kestrix::LogTransition> bareRead(const QString& path, bool current) {
  return logbench::bareBtlogRead(path, current);
}

void registerBenchmarks() {
  using logbench::timedRuns;
  timedRuns(benchmark::RegisterBenchmark(
                "BM_Parse/current", [](benchmark::State& s) { logbench::parseRuns(s, parser(), workload().current); }),
            kRuns);
  timedRuns(benchmark::RegisterBenchmark(
                "BM_BareRead/current",
                [](benchmark::State& s) { logbench::bareRuns(s, [] { return bareRead(workload().current, true); }); }),
            kRuns);
  timedRuns(benchmark::RegisterBenchmark(
                "BM_Parse/legacy", [](benchmark::State& s) { logbench::parseRuns(s, parser(), workload().legacy); }),
            kRuns);
  timedRuns(benchmark::RegisterBenchmark(
                "BM_BareRead/legacy",
                [](benchmark::State& s) { logbench::bareRuns(s, [] { return bareRead(workload().legacy, false); }); }),
            kRuns);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (const std::optional<int> exit = logbench::start(argc, argv, parser, "libTraceLogParser.so")) return *exit;
  const Workload& files = workload();
  std::printf("current layout: %lld bytes; legacy layout: %lld bytes\n", QFile(files.current).size(),
              QFile(files.legacy).size());
  logbench::warmUp(files.current);
  logbench::warmUp(files.legacy);

  bool within = true;
  for (const auto& [path, label] : {std::pair{files.current, "current: "}, std::pair{files.legacy, "legacy: "}}) {
    const double ratio = logbench::memoryRatio(path, label, kTransitions, kMaxMemoryRatio);
    within = within && ratio >= 0 && ratio <= kMaxMemoryRatio;
  }

  registerBenchmarks();
  RatioReporter reporter;
  if (!runBenchmarks(argc, argv, reporter)) return 1;
  const RatioFigure figures[] = {
      {"current: parse / bare read and decode", "BM_Parse/current", "BM_BareRead/current", kMaxTimeRatio},
      {"legacy: parse / bare read and decode", "BM_Parse/legacy", "BM_BareRead/legacy", kMaxTimeRatio},
  };
  const auto median = [&](const std::string& name) { return medianTime(reporter, name, 1, kRuns); };
  within = reportFigures(figures, median, 37) && within;
  return within ? 0 : 1;
}
