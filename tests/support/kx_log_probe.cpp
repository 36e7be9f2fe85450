// Runs the program's message handler, crash log and plug-in scan the way kestrix2 sets them
// up, one case per run, so tests can watch standard error, the log file and the crash log of
// a process of their own:
//   kx_log_probe message <debug|info|warning|critical|unknown> <text>
//   kx_log_probe threads <threads> <messages per thread> [padding length]
//   kx_log_probe recreate        logs, removes the log folder, logs again
//   kx_log_probe fatal           qFatal
//   kx_log_probe segv            a crash after the crash log is set up
//   kx_log_probe early-segv      a crash before it is set up
//   kx_log_probe stack-overflow  a recursion without end on the main thread
//   kx_log_probe throw           an exception nobody catches
//   kx_log_probe throw-twice     two threads throw one at the same moment, nobody catches either
//   kx_log_probe fault-together [mixed]
//                                two threads fault by SIGSEGV at the same moment (segvOnThread,
//                                segvOnOtherThread); with "mixed", the first by SIGILL (trapOnThread)
//   kx_log_probe fault-beside-signal
//                                a thread faults by SIGSEGV (segvOnThread) as it sends the main
//                                thread SIGSEGV
//   kx_log_probe fault-as-report-stalls
//                                a fault by SIGSEGV with standard error a full pipe, which the report
//                                waits for; a report is given up after a second without a write
//   kx_log_probe wait            prints "waiting" and waits for a signal from outside
//   kx_log_probe out-of-memory [thread]
//                                allocates until memory runs out (the address space limited to
//                                what the probe takes and a little more), nobody catching the
//                                std::bad_alloc; with "thread", a thread that has allocated
//                                nothing yet then asks for a few bytes
//   kx_log_probe plugins         scans the probe's own folder and prints the registries
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <barrier>
#include <csignal>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/crash_log.h"
#include "app/message_handler.h"
#include "app/plugin_registries.h"
#include "app/settings_table.h"
#include "kx_address_space.h"
#include "model/settings_file.h"

namespace {

int logOne(const QString& type, const QString& text) {
  if (type == u"debug")
    qDebug().noquote() << text;
  else if (type == u"info")
    qInfo().noquote() << text;
  else if (type == u"warning")
    qWarning().noquote() << text;
  else if (type == u"critical")
    qCritical().noquote() << text;
  else if (type == u"unknown")
    messageHandler(static_cast<QtMsgType>(42), QMessageLogContext(), text);
  else
    return 2;
  return 0;
}

void logFromThreads(int threads, int messages, int padding) {
  // Long messages leave the streams in several writes each.
  const QString pad = padding > 0 ? QStringLiteral(" ") + QString(padding, QLatin1Char('x')) : QString();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([t, messages, &pad] {
      for (int i = 0; i < messages; ++i) qInfo().noquote() << QStringLiteral("t%1 %2%3").arg(t).arg(i).arg(pad);
    });
  for (std::thread& worker : workers) worker.join();
}

[[noreturn]] void throwTwice() {
  std::barrier meet(2);
  const auto thrower = [&meet] {
    meet.arrive_and_wait();
    throw std::runtime_error("probe exception on a thread");
  };
  std::thread first(thrower);
  std::thread second(thrower);
  first.join();
  second.join();
  std::abort();  // not reached: the first uncaught exception ends the process
}

// Faults that no sanitizer takes for its own (a store through a null pointer would be one), each in
// a function a trace names.
[[gnu::noinline]] void segvOnThread() {
  void* const closed = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(closed) = 1;
}
// Stores another value, so that the compiler cannot fold it into segvOnThread.
[[gnu::noinline]] void segvOnOtherThread() {
  void* const closed = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  *static_cast<volatile int*>(closed) = 2;
}
[[gnu::noinline]] void trapOnThread() {
  __builtin_trap();
}

// Two threads meet, then fault at once: by the same signal, which the first one's report may not
// hold back from the second, or by two. The main thread, "beside a signal", is sent SIGSEGV by one
// of them right before it faults.
enum class Together { SameSignal, MixedSignals, BesideSignal };

[[noreturn]] void faultTogether(Together how) {
  std::barrier meet(2);
  const pthread_t mainThread = ::pthread_self();
  std::thread first([&] {
    meet.arrive_and_wait();
    if (how == Together::BesideSignal) ::pthread_kill(mainThread, SIGSEGV);
    if (how == Together::MixedSignals)
      trapOnThread();
    else
      segvOnThread();
  });
  std::thread second([&] {
    meet.arrive_and_wait();
    if (how != Together::BesideSignal) segvOnOtherThread();
  });
  first.join();
  second.join();
  std::abort();  // not reached: the first fault ends the process
}

// Faults with standard error a full pipe that nobody reads, so that the report cannot write on.
[[noreturn]] void faultAsTheReportStalls() {
  setCrashReportPatience(1);
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_NONBLOCK) != 0) std::_Exit(2);
  const char block[4096] = {};
  while (::write(pipeEnds[1], block, sizeof(block)) > 0) {
  }
  ::fcntl(pipeEnds[1], F_SETFL, 0);
  ::dup2(pipeEnds[1], STDERR_FILENO);
  segvOnThread();
  std::abort();  // not reached
}

// Each call keeps a frame of its own that the compiler can neither fold nor reuse.
int recurseForever(int depth) {
  volatile char frame[256];
  frame[depth % sizeof(frame)] = char(depth);
  if (depth < 0) return 0;  // never: the overflow ends it
  return recurseForever(depth + 1) + frame[0];
}

// Holds on to everything it gets: the memory is gone for good.
[[noreturn]] void exhaustMemory(bool onAnotherThread) {
  std::barrier ready(2);
  std::thread late;
  if (onAnotherThread)
    late = std::thread([&ready] {
      ready.arrive_and_wait();
      auto few = std::make_unique<std::vector<int>>(16);
      std::printf("not reached %zu\n", few->size());
    });
  constexpr std::uint64_t kHeadroom = 64u << 20;
  if (!kxtest::limitAddressSpace(kHeadroom)) {
    std::fprintf(stderr, "cannot limit the address space\n");
    std::_Exit(2);
  }
  std::vector<std::unique_ptr<char[]>> held;
  held.reserve(1 << 16);
  try {
    for (;;) held.push_back(std::make_unique_for_overwrite<char[]>(1 << 20));
  } catch (const std::bad_alloc&) {
  }
  // Then every small block left in the thread's own pages.
  try {
    for (;;) held.push_back(std::make_unique_for_overwrite<char[]>(64));
  } catch (const std::bad_alloc&) {
    if (!onAnotherThread) throw;
  }
  ready.arrive_and_wait();
  late.join();
  std::abort();  // not reached
}

void printRegistries() {
  for (auto it = LogParserRegistry().cbegin(); it != LogParserRegistry().cend(); ++it)
    std::printf("parser %s\n", qPrintable(it.key()));
  for (auto it = LogWriterRegistry().cbegin(); it != LogWriterRegistry().cend(); ++it)
    std::printf("writer %s\n", qPrintable(it.key()));
  std::printf("stored writer %s\n", qPrintable(QSettings().value(kestrix::settings::kMonitorCurrentLogger).toString()));
}

}  // namespace

int main(int argc, char* argv[]) {
  qInstallMessageHandler(messageHandler);
  const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (mode == u"early-segv") std::raise(SIGSEGV);

  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName("VelmoraRobotics");
  QCoreApplication::setApplicationName("Kestrix2");
  kestrix::useSettingsFile();
  setupCrashLog();

  const QStringList args = QCoreApplication::arguments().mid(2);
  if (mode == u"message" && args.size() == 2) return logOne(args[0], args[1]);
  if (mode == u"threads" && args.size() >= 2) {
    logFromThreads(args[0].toInt(), args[1].toInt(), args.value(2).toInt());
    return 0;
  }
  if (mode == u"recreate") {
    qInfo("before");
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).removeRecursively();
    qInfo("after");
    return 0;
  }
  if (mode == u"fatal") qFatal("probe fatal");
  if (mode == u"segv") std::raise(SIGSEGV);
  if (mode == u"stack-overflow") return recurseForever(0);
  if (mode == u"throw") throw std::runtime_error("probe exception");
  if (mode == u"throw-twice") throwTwice();
  if (mode == u"fault-together")
    faultTogether(args.value(0) == u"mixed" ? Together::MixedSignals : Together::SameSignal);
  if (mode == u"fault-beside-signal") faultTogether(Together::BesideSignal);
  if (mode == u"fault-as-report-stalls") faultAsTheReportStalls();
  if (mode == u"wait") {
    std::puts("waiting");
    std::fflush(stdout);
    for (;;) ::pause();
  }
  if (mode == u"out-of-memory") exhaustMemory(args.value(0) == u"thread");
  if (mode == u"plugins") {
    RegisterPlugins(QDir(QCoreApplication::applicationDirPath()));
    printRegistries();
    return 0;
  }
  std::fprintf(stderr, "unknown case\n");
  return 2;
}
