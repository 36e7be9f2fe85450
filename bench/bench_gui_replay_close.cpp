// Closing a long log in Log-replay mode gives its memory back. Workload (fixed seed): a ".btlog" log
// written with the generator library, a 2,000-node tree with 10,000,000 transitions, read by the real
// TraceLogParser plug-in into an offscreen main window (1600 x 800, shown) in Log-replay mode.
//
// The log is opened through the mode, closed with its close button, opened again and closed again.
// Resident memory is read from /proc/self/status after each step (once the event loop has run the
// deferred deletions); each open's peak is the process's peak since just before it (VmHWM, reset
// through /proc/self/clear_refs).
//
// Figures:
//   (a) resident memory after the first close  <= resident memory before the first open + 150 MB
//   (b) peak of the second open                 <= 1.1x the peak of the first open
// Prints every figure; the exit status is 1 when one misses its limit.
#include <QAbstractButton>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/MainWindow.h"
#include "app/plugin_registries.h"
#include "btlog_gen.h"
#include "gui_bench_application.h"
#include "log_read_bench.h"
#include "model/allocator.h"
#include "ratio_reporter.h"
#include "replay/LogReplayMode.h"

namespace {

constexpr int kNodes = 2000;
constexpr std::uint64_t kSeed = 42;
constexpr std::size_t kTransitions = 10'000'000;
constexpr double kCloseSlackMb = 150;
constexpr double kReopenLimit = 1.1;

void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

double residentMb() {
  return double(logbench::statusKiB("VmRSS:")) / 1024.0;
}

double peakMb() {
  return double(logbench::statusKiB("VmHWM:")) / 1024.0;
}

using procmem::resetPeak;

}  // namespace

int main(int argc, char** argv) {
  kestrix::tuneAllocator();
  GuiBenchApplication app(argc, argv);

  LogParser* parser = logbench::loadParser("libTraceLogParser.so");
  if (!parser) qFatal("libTraceLogParser.so not found beside the benchmark");
  registerLogParser(parser->name(), std::shared_ptr<LogParser>(parser, [](LogParser*) {}));

  QTemporaryDir dir;
  const QString path = dir.filePath("close.btlog");
  if (!kxtest::btlog::writeLog(path, {.xml = kxtest::btlog::treeDocument(kNodes, kSeed), .t0 = 1'700'000'000'000'000},
                               kTransitions, kNodes, kSeed))
    qFatal("log not written");

  auto window = std::make_unique<MainWindow>();
  window->setMode("Log Replay");
  window->resize(1600, 800);
  window->show();
  settle();
  LogReplayMode& mode = *window->findChild<LogReplayMode*>();
  auto* closeButton = mode.sideWidget()->findChild<QAbstractButton*>("buttonClose");
  if (!closeButton) qFatal("no close button");

  const auto open = [&](const char* what) {
    if (!resetPeak()) qFatal("/proc/self/clear_refs not writable");
    if (!mode.openFile(path)) qFatal("the log did not open");
    settle();
    const double peak = peakMb();
    std::printf("%-22s resident %7.0f MB  peak %7.0f MB\n", what, residentMb(), peak);
    return peak;
  };
  const auto close = [&](const char* what) {
    closeButton->click();
    settle();
    const double resident = residentMb();
    std::printf("%-22s resident %7.0f MB\n", what, resident);

    return resident;
  };

  const double before = residentMb();
  std::printf("%-22s resident %7.0f MB\n", "before the first open", before);
  const double firstPeak = open("first open");
  const double afterClose = close("first close");
  const double secondPeak = open("second open");
  close("second close");
  std::fflush(stdout);
  window.reset();

  std::printf("(a) resident after the first close %.0f MB, before the first open %.0f MB\n", afterClose, before);
  std::printf("(b) peak of the second open %.0f MB, of the first %.0f MB\n", secondPeak, firstPeak);
  bool failed = !reportTarget("(a) resident after Close - before the first open", std::max(0.0, afterClose - before),
                              kCloseSlackMb, "MB");
  failed = !reportTarget("(b) peak of the second open / of the first", secondPeak / firstPeak, kReopenLimit) || failed;
  return failed ? 1 : 0;
}
