#pragma once
// What the log-reading benchmarks share: the parser plug-in they load, a read that puts a file in the
// page cache, the timed parse and bare-read runs, and the peak resident memory a first parse adds,
// measured in a process of its own (the benchmark run again as "--memory FILE").
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QPluginLoader>
#include <QProcess>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "model/allocator.h"
#include "plugins/LogParser.h"
#include "process_memory.h"
#include "ratio_reporter.h"

namespace logbench {

// The plug-in of that file name beside the benchmark; null when it does not load.
inline LogParser* loadParser(const char* library) {
  return qobject_cast<LogParser*>(QPluginLoader(QCoreApplication::applicationDirPath() + "/" + library).instance());
}

inline void warmUp(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  std::vector<char> block(1 << 20);
  while (file.read(block.data(), static_cast<qint64>(block.size())) > 0) {
  }
}

// Times LogParser::parse of the file; a run whose outcome is not the expected one (read, or refused)
// stops the benchmark with an error.
inline void parseRuns(benchmark::State& state, LogParser* parser, const QString& path, bool refused = false) {
  if (!parser) return state.SkipWithError("the parser plug-in did not load");
  std::size_t count = 0;
  for (auto _ : state) {
    const auto parsed = parser->parse(path);
    state.PauseTiming();
    if (bool(parsed) == refused) return state.SkipWithError(parsed ? "the log was read" : parsed.error().c_str());
    count = parser->logInfo->transitions.size();
    parser->reset();
    state.ResumeTiming();
  }
  state.counters["transitions"] = static_cast<double>(count);
}

// Times the baseline: a read that returns the transitions, freed outside the timing.
template <typename BareRead>
void bareRuns(benchmark::State& state, BareRead bareRead) {
  std::size_t count = 0;
  for (auto _ : state) {
    auto transitions = bareRead();
    state.PauseTiming();
    count = transitions.size();
    transitions = {};
    state.ResumeTiming();
  }
  state.counters["transitions"] = static_cast<double>(count);
}

using procmem::statusKiB;

// In the process of its own: the peak resident memory the first parse adds, in KiB, printed on
// standard output.
inline int measureMemory(LogParser* parser, const QString& path) {
  if (!parser) return 1;
  if (!procmem::resetPeak()) return 1;
  const long before = statusKiB("VmRSS:");
  const auto parsed = parser->parse(path);
  const long peak = statusKiB("VmHWM:");
  if (!parsed || before < 0 || peak < 0) return 1;
  std::printf("%ld\n", peak - before);
  parser->reset();
  return 0;
}

// The peak a first parse of the file adds, against the size of the transitions it holds; printed
// after `label`. -1 when the measuring process failed.
inline double memoryRatio(const QString& path, const char* label, std::size_t transitions, double limit) {
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(), {"--memory", path});
  if (!child.waitForFinished(600000) || child.exitCode() != 0) return -1;
  const double addedKiB = child.readAllStandardOutput().trimmed().toDouble();
  const double transitionsKiB = static_cast<double>(transitions * sizeof(kestrix::LogTransition)) / 1024.0;
  std::printf("%sfirst parse adds %.1f MiB at its peak; the transitions take %.1f MiB\n", label, addedKiB / 1024.0,
              transitionsKiB / 1024.0);
  reportTarget(std::string(label) + "peak memory of the first parse / the transitions", addedKiB / transitionsKiB,
               limit);
  return addedKiB / transitionsKiB;
}

// The start of a log benchmark's main(), after its application is made: in the measuring process the
// measure's exit status; otherwise 1 with a message when the parser (the plug-in `library`, loaded
// by `parser`) does not load; nothing when the benchmark goes on to write its logs.
inline std::optional<int> start(int argc, char** argv, LogParser* (*parser)(), const char* library) {
  if (argc == 3 && std::string(argv[1]) == "--memory") {
    kestrix::tuneAllocator();
    return measureMemory(parser(), QString::fromLocal8Bit(argv[2]));
  }
  if (!parser()) {
    std::fprintf(stderr, "%s did not load from %s\n", library, qPrintable(QCoreApplication::applicationDirPath()));
    return 1;
  }
  std::printf("writing the logs...\n");
  std::fflush(stdout);
  return std::nullopt;
}

// One run per repetition, timed in milliseconds, only the aggregates reported.
inline void timedRuns(benchmark::internal::Benchmark* benchmark, int runs) {
  benchmark->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(runs)->ReportAggregatesOnly(true);
}

}  // namespace logbench
