// Reading long ".fbl" logs through the real FlatLogParser plug-in. Workload (fixed seed): a log of
// 10,000,000 transitions over a generated 2,000-node tree with subtrees.
//  Time. Measured: LogParser::parse of the file. Baseline: the least any reader does, a bare read
//  of the whole file in large blocks that decodes its records with a minimal loop into a reserved
//  vector of transitions. Target: at most 2x the baseline. Median of 3 runs, after a read that puts
//  the file in the page cache.
//  Memory. The peak resident memory the first parse adds in a fresh process (VmHWM after it, with
//  the peak reset just before, against VmRSS before it). Target: at most 1.5x the transitions' own
//  size, 10,000,000 x sizeof(kestrix::LogTransition).
//  Hostile tree. A log whose 20,000 nodes form one chain is refused as too deep; target: within a
//  second (median of 3).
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
#include "fbl_gen.h"

namespace {

constexpr int kNodes = 2000;
constexpr std::size_t kTransitions = 10'000'000;
constexpr std::uint64_t kSeed = 42;
constexpr int kChain = 20'000;
constexpr int kRuns = 3;
constexpr double kMaxTimeRatio = 2.0;
constexpr double kMaxMemoryRatio = 1.5;
constexpr double kMaxChainMs = 1000;

struct Workload {
  QTemporaryDir dir;
  QString log;
  QString chain;
};

Workload& workload() {
  static Workload files = [] {
    Workload w;
    w.log = w.dir.filePath("long.fbl");
    kxtest::fbl::writeLog(w.log, {.buffer = kxtest::fbl::buildBuffer(kxtest::fbl::generatedTree(kNodes, kSeed))},
                          kTransitions, kNodes, kSeed);
    kxtest::fbl::Tree chain{.models = {{"Wrap", 4}, {"Go", 1}}};
    for (int i = 1; i <= kChain; ++i) {
      kxtest::fbl::Node node{.uid = static_cast<std::uint16_t>(i), .name = "n", .model = i < kChain ? "Wrap" : "Go"};
      if (i < kChain) node.children = {static_cast<std::uint16_t>(i + 1)};
      chain.nodes.push_back(std::move(node));
    }
    w.chain = w.dir.filePath("chain.fbl");
    kxtest::fbl::writeFile(w.chain, kxtest::fbl::encode({.buffer = kxtest::fbl::buildBuffer(chain)}));
    return w;
  }();
  return files;
}

LogParser* parser() {
  static LogParser* loaded = logbench::loadParser("libFlatLogParser.so");
  return loaded;
}

// Reads the whole file in blocks of 1 MiB, skips the tree and decodes the records with a minimal
// loop. No checks, no tree, no order: the floor of the job.
std::vector<kestrix::LogTransition> bareRead(const QString& path) {
  std::vector<kestrix::LogTransition> out;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  if (fd < 0) return out;
  const off_t size = ::lseek(fd, 0, SEEK_SET) == 0 ? ::lseek(fd, 0, SEEK_END) : 0;
  ::lseek(fd, 0, SEEK_SET);
  uchar prefix[4];
  if (::read(fd, prefix, 4) != 4) return out;
  const std::size_t bufferSize = qFromLittleEndian<quint32>(prefix);
  std::vector<char> buffer(bufferSize);
  if (::read(fd, buffer.data(), bufferSize) != static_cast<ssize_t>(bufferSize)) return out;
  out.reserve((static_cast<std::size_t>(size) - 4 - bufferSize) / 12);
  std::vector<uchar> block(12 * 87381);  // about 1 MiB of whole records
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got <= 0) break;
    const uchar* p = block.data();
    for (std::size_t i = 0, n = static_cast<std::size_t>(got) / 12; i < n; ++i, p += 12)
      out.push_back(
          {static_cast<std::int64_t>(qFromLittleEndian<quint32>(p) * 1'000'000ULL + qFromLittleEndian<quint32>(p + 4)),
           qFromLittleEndian<quint16>(p + 8), static_cast<BT::NodeStatus>(p[11])});
  }
  ::close(fd);
  return out;
}

void registerBenchmarks() {
  using logbench::timedRuns;
  timedRuns(benchmark::RegisterBenchmark(
                "BM_Parse", [](benchmark::State& s) { logbench::parseRuns(s, parser(), workload().log); }),
            kRuns);
  timedRuns(benchmark::RegisterBenchmark(
                "BM_BareRead",
                [](benchmark::State& s) { logbench::bareRuns(s, [] { return bareRead(workload().log); }); }),
            kRuns);
  timedRuns(benchmark::RegisterBenchmark(
                "BM_RefuseChain", [](benchmark::State& s) { logbench::parseRuns(s, parser(), workload().chain, true); }),
            kRuns);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (const std::optional<int> exit = logbench::start(argc, argv, parser, "libFlatLogParser.so")) return *exit;
  const Workload& files = workload();
  std::printf("log: %lld bytes; chain: %lld bytes\n", QFile(files.log).size(), QFile(files.chain).size());
  logbench::warmUp(files.log);

  const double memory = logbench::memoryRatio(files.log, "", kTransitions, kMaxMemoryRatio);
  bool within = memory >= 0 && memory <= kMaxMemoryRatio;

  registerBenchmarks();
  RatioReporter reporter;
  if (!runBenchmarks(argc, argv, reporter)) return 1;
  const RatioFigure figure{"parse / bare read and decode", "BM_Parse", "BM_BareRead", kMaxTimeRatio};
  const auto median = [&](const std::string& name) { return medianTime(reporter, name, 1, kRuns); };
  within = reportFigures({&figure, 1}, median, 0) && within;
  const double chain = medianTime(reporter, "BM_RefuseChain", 1, kRuns);
  if (chain > 0) {
    std::printf("chain of %d nodes refused in %.1f ms (limit %.0f)\n", kChain, chain, kMaxChainMs);
    within = within && chain <= kMaxChainMs;
  }
  return within ? 0 : 1;
}
