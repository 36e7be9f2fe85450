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
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdio>
#include <string>
#include <vector>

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

// Reads the whole file into a block of 1 MiB at a time and decodes the records after the header with
// a minimal loop. No checks, no order: the floor of the job.
std::vector<kestrix::LogTransition> bareRead(const QString& path, bool current) {
  std::vector<kestrix::LogTransition> out;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  if (fd < 0) return out;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  ::lseek(fd, 0, SEEK_SET);
  const std::size_t head = current ? 19 : 0;
  std::vector<uchar> header(head + 4);
  if (::read(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size())) return out;
  const auto xmlSize = qFromLittleEndian<qint32>(header.data() + head);
  std::vector<char> xml(static_cast<std::size_t>(xmlSize) + 8);
  if (::read(fd, xml.data(), xml.size()) != static_cast<ssize_t>(xml.size())) return out;
  const std::uint64_t t0 = qFromLittleEndian<quint64>(xml.data() + xmlSize);
  const std::size_t record = current ? 9 : 8;
  const std::size_t count = (static_cast<std::size_t>(size) - header.size() - xml.size()) / record;
  out.reserve(count);
  std::vector<uchar> block(record * 116508);  // about 1 MiB of whole records
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got <= 0) break;
    const uchar* p = block.data();
    for (std::size_t i = 0, n = static_cast<std::size_t>(got) / record; i < n; ++i, p += record) {
      if (current) {
        const std::uint64_t offset = qFromLittleEndian<quint32>(p) | (std::uint64_t{qFromLittleEndian<quint16>(p + 4)} << 32);
        out.push_back({static_cast<std::int64_t>(t0 + offset), qFromLittleEndian<quint16>(p + 6), static_cast<BT::NodeStatus>(p[8])});
      } else {
        const std::uint64_t w = qFromLittleEndian<quint64>(p);
        out.push_back({static_cast<std::int64_t>(t0 + (w & ((1ULL << 45) - 1))), static_cast<std::uint16_t>(w >> 45),
                       static_cast<BT::NodeStatus>(w >> 61)});
      }
    }
  }
  ::close(fd);
  return out;
}

void registerBenchmarks() {
  using logbench::timedRuns;
  timedRuns(benchmark::RegisterBenchmark(
                "BM_Parse/current", [](benchmark::State& s) { logbench::parseRuns(s, parser(), workload().current); }),
            kRuns);
  timedRuns(benchmark::RegisterBenchmark("BM_BareRead/current",
                                         [](benchmark::State& s) {
                                           logbench::bareRuns(s, [] { return bareRead(workload().current, true); });
                                         }),
            kRuns);
  timedRuns(benchmark::RegisterBenchmark(
                "BM_Parse/legacy", [](benchmark::State& s) { logbench::parseRuns(s, parser(), workload().legacy); }),
            kRuns);
  timedRuns(benchmark::RegisterBenchmark("BM_BareRead/legacy",
                                         [](benchmark::State& s) {
                                           logbench::bareRuns(s, [] { return bareRead(workload().legacy, false); });
                                         }),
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
