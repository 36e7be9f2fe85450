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
#include <QPluginLoader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "btlog_gen.h"
#include "plugins/LogParser.h"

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
  static LogParser* loaded = qobject_cast<LogParser*>(
      QPluginLoader(QCoreApplication::applicationDirPath() + "/libTraceLogParser.so").instance());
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

void warmUp(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return;
  std::vector<char> block(1 << 20);
  while (file.read(block.data(), static_cast<qint64>(block.size())) > 0) {
  }
}

void parseRuns(benchmark::State& state, const QString& path) {
  LogParser* p = parser();
  if (!p) return state.SkipWithError("libTraceLogParser.so did not load");
  std::size_t count = 0;
  for (auto _ : state) {
    const auto parsed = p->parse(path);
    state.PauseTiming();
    if (!parsed) return state.SkipWithError(parsed.error().c_str());
    count = p->logInfo->transitions.size();
    p->reset();
    state.ResumeTiming();
  }
  state.counters["transitions"] = static_cast<double>(count);
}

void bareRuns(benchmark::State& state, const QString& path, bool current) {
  std::size_t count = 0;
  for (auto _ : state) {
    auto transitions = bareRead(path, current);
    state.PauseTiming();
    count = transitions.size();
    transitions = {};
    state.ResumeTiming();
  }
  state.counters["transitions"] = static_cast<double>(count);
}

// Resident memory figures of this process, in KiB.
long statusKiB(const char* field) {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ')[0].toLong();
  return -1;
}

// In a process of its own (run as "--memory FILE"): the peak resident memory the first parse adds,
// in KiB, printed on standard output.
int measureMemory(const QString& path) {
  LogParser* p = parser();
  if (!p) return 1;
  QFile clear("/proc/self/clear_refs");
  if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) return 1;
  clear.close();
  const long before = statusKiB("VmRSS:");
  const auto parsed = p->parse(path);
  const long peak = statusKiB("VmHWM:");
  if (!parsed || before < 0 || peak < 0) return 1;
  std::printf("%ld\n", peak - before);
  p->reset();
  return 0;
}

double memoryRatio(const QString& path, const char* layout) {
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(), {"--memory", path});
  if (!child.waitForFinished(600000) || child.exitCode() != 0) return -1;
  const double addedKiB = child.readAllStandardOutput().trimmed().toDouble();
  const double transitionsKiB = static_cast<double>(kTransitions * sizeof(kestrix::LogTransition)) / 1024.0;
  std::printf("%s: first parse adds %.1f MiB at its peak; the transitions take %.1f MiB: %.2f (limit %.1f)\n", layout,
              addedKiB / 1024.0, transitionsKiB / 1024.0, addedKiB / transitionsKiB, kMaxMemoryRatio);
  return addedKiB / transitionsKiB;
}

void registerBenchmarks() {
  auto settings = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(kRuns)->ReportAggregatesOnly(true);
  };
  settings(benchmark::RegisterBenchmark("BM_Parse/current", [](benchmark::State& s) { parseRuns(s, workload().current); }));
  settings(benchmark::RegisterBenchmark("BM_BareRead/current",
                                        [](benchmark::State& s) { bareRuns(s, workload().current, true); }));
  settings(benchmark::RegisterBenchmark("BM_Parse/legacy", [](benchmark::State& s) { parseRuns(s, workload().legacy); }));
  settings(benchmark::RegisterBenchmark("BM_BareRead/legacy",
                                        [](benchmark::State& s) { bareRuns(s, workload().legacy, false); }));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 3 && std::string(argv[1]) == "--memory") {
    kestrix::tuneAllocator();
    return measureMemory(QString::fromLocal8Bit(argv[2]));
  }
  if (!parser()) {
    std::fprintf(stderr, "libTraceLogParser.so did not load from %s\n", qPrintable(QCoreApplication::applicationDirPath()));
    return 1;
  }
  std::printf("writing the logs...\n");
  std::fflush(stdout);
  const Workload& files = workload();
  std::printf("current layout: %lld bytes; legacy layout: %lld bytes\n", QFile(files.current).size(),
              QFile(files.legacy).size());
  warmUp(files.current);
  warmUp(files.legacy);

  bool within = true;
  for (const auto& [path, layout] : {std::pair{files.current, "current"}, std::pair{files.legacy, "legacy"}}) {
    const double ratio = memoryRatio(path, layout);
    within = within && ratio >= 0 && ratio <= kMaxMemoryRatio;
  }

  registerBenchmarks();
  RatioReporter reporter;
  if (!runBenchmarks(argc, argv, reporter)) return 1;
  for (const char* layout : {"current", "legacy"}) {
    const double parse = medianTime(reporter, std::string("BM_Parse/") + layout, 1, kRuns);
    const double bare = medianTime(reporter, std::string("BM_BareRead/") + layout, 1, kRuns);
    if (parse <= 0 || bare <= 0) continue;
    std::printf("%s: parse %.1f ms / bare read and decode %.1f ms: %.2f (limit %.1f)\n", layout, parse, bare,
                parse / bare, kMaxTimeRatio);
    within = within && parse / bare <= kMaxTimeRatio;
  }
  return within ? 0 : 1;
}
