#include "app/crash_log.h"

#include <cxxabi.h>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <atomic>
#include <backward.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string_view>
#include <vector>

#include "app/app_version.h"
#include "model/regular_file.h"

std::string crashLogPath;
std::string crashLogHeader;

namespace {

constexpr char kSeparator[] = "-----------------------------";
// What stands for the trace when the memory it takes cannot be had (nothing else throws there), or
// when making it stalled.
constexpr char kNoTrace[] = "(no stack trace: out of memory)\n";
constexpr char kTraceCutShort[] = "\n(stack trace cut short: out of memory)\n";
constexpr char kTraceStalled[] = "(no stack trace: making it stalled)\n";

// How far the crash report has come: each of its writes counts.
std::atomic<unsigned> reportProgress{0};

// Writes all of text to a descriptor with write(2), which a signal handler may call.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    text.remove_prefix(std::size_t(wrote));
    reportProgress.fetch_add(1, std::memory_order_relaxed);
  }
}

// The crash library prints into a stream: this one passes every character straight to write(2),
// without the C library's buffers and locks.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd(fd) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    writeAll(fd, std::string_view(&c, 1));
    return ch;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    writeAll(fd, std::string_view(text, std::size_t(count)));
    return count;
  }

 private:
  int fd;
};

// Prints the trace to a descriptor; when memory runs out part-way, says so there.
void printTrace(backward::Printer& printer, backward::StackTrace& trace, int fd) {
  try {
    DescriptorBuffer buffer(fd);
    std::ostream out(&buffer);
    printer.print(trace, out);
  } catch (...) {
    writeAll(fd, kTraceCutShort);
  }
}

// Address space held back from the start and given back when the program crashes: a crash for
// want of memory (an allocation that failed, under an address-space limit) leaves none for the
// stack trace, whose allocator then needs a new block of its own for the thread and whose symbol
// reader maps the program's files. Reserved only, never touched: it costs no memory.
constexpr std::size_t kReserveSize = std::size_t(64) << 20;
std::atomic<void*> reserve{nullptr};

void holdReserve() {
  void* const held = ::mmap(nullptr, kReserveSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (held != MAP_FAILED) reserve.store(held);
}

// The crash handler's own stack, of the main thread from the start and of a thread that ends the
// program by an uncaught exception from then on: another thread may have none or one of a few pages
// (the sanitizers give each thread such a one), and the trace's symbol reader needs far more.
constexpr std::size_t kSignalStackSize = std::size_t(8) << 20;
static_assert(kSignalStackSize < kReserveSize);

void useAsSignalStack(void* stack) {
  stack_t alternate{};
  alternate.ss_sp = stack;
  alternate.ss_size = kSignalStackSize;
  sigaltstack(&alternate, nullptr);
}

// Gives back the reserve but for a stack of the crash handler's size, made in its place, so that
// it takes no address space beyond what was held; null when the reserve is gone.
void* releaseReserveKeepingAStack() {
  auto* const held = static_cast<char*>(reserve.exchange(nullptr));
  if (!held) return nullptr;
  ::munmap(held + kSignalStackSize, kReserveSize - kSignalStackSize);
  void* const stack = ::mmap(held, kSignalStackSize, PROT_READ | PROT_WRITE,
                             MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (stack != MAP_FAILED) return stack;
  ::munmap(held, kSignalStackSize);
  return nullptr;
}

// Whether this thread runs on a signal stack of the crash handler's size: the main thread's, or
// one given to a thread that an uncaught exception ends.
bool onHandlerSizedStack() {
  stack_t current{};
  return sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_ONSTACK) &&
         current.ss_size >= kSignalStackSize;
}

// Runs work on a stack of the crash handler's size, then comes back.
void runOnStack(void* stack, void (*work)()) {
  // Kept out of the frame: the stack this runs on may be small.
  static ucontext_t back, there;
  if (getcontext(&there) != 0) return work();
  there.uc_stack.ss_sp = stack;
  there.uc_stack.ss_size = kSignalStackSize;
  there.uc_link = &back;
  makecontext(&there, work, 0);
  if (swapcontext(&back, &there) != 0) work();
}

// The thread that reports the crash (its kernel id, which a signal handler may ask for), 0 until
// one does, and the signal of that crash.
std::atomic<pid_t> reportingThread{0};
volatile sig_atomic_t reportedSignal = 0;

// A signal sent to the process (by kill, from this process or another) or to this thread by
// another process: not raised by a fault or an abort of this thread.
bool sentFromElsewhere(const siginfo_t& info) {
  return info.si_code <= 0 && !(info.si_code == SI_TKILL && info.si_pid == ::getpid());
}

// Ends the process by the signal's default action, from a handler of it or not.
[[noreturn]] void endWith(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(EXIT_FAILURE);
}

// Why the program ends, when an uncaught exception ended it: the lines the terminate handler
// wrote to standard error, kept for the crash log. Fixed in size, so that keeping them needs
// no memory.
char crashReason[1024];
std::size_t crashReasonSize = 0;

void addToReason(std::string_view text) {
  text = text.substr(0, sizeof(crashReason) - crashReasonSize);
  std::memcpy(crashReason + crashReasonSize, text.data(), text.size());
  crashReasonSize += text.size();
}

// Whether the crash's entry has begun: it is written once.
std::atomic<bool> entryBegun{false};

// Appends the entry to the crash log: the reason of an uncaught exception when there is one, then
// the trace, or why there is none. Only a regular file is opened, without blocking: a named pipe
// at the path would hold the crashing program forever.
void appendEntry(backward::Printer* printer, backward::StackTrace* trace, std::string_view noTrace) {
  if (crashLogPath.empty()) return;
  const int fd = kestrix::openRegularDescriptor(crashLogPath.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (fd < 0) return;
  writeAll(fd, crashLogHeader);
  writeAll(fd, "\n");
  writeAll(fd, std::string_view(crashReason, crashReasonSize));
  if (printer && trace)
    printTrace(*printer, *trace, fd);
  else
    writeAll(fd, noTrace);
  writeAll(fd, kSeparator);
  writeAll(fd, "\n");
  ::close(fd);
}

// Says on standard error where the trace shown there goes, and appends it to the crash log.
void saveCrashBacklog(backward::Printer* printer, backward::StackTrace* trace) {
  if (entryBegun.exchange(true)) return;
  writeAll(STDERR_FILENO, "\nSaving backlog in: ");
  writeAll(STDERR_FILENO, crashLogPath);
  appendEntry(printer, trace, kNoTrace);
}

// A thread that crashes while another one's crash is reported waits for that report to end the
// process, however long it takes: the default action it would take first would end the process
// with the entry half written.
[[noreturn]] void waitForTheReport() {
  for (;;) ::pause();
}

// A report that has written nothing for two minutes cannot go on: the crash came while its thread
// held a lock the report needs itself (the allocator's, when a signal from outside came in the
// middle of an allocation), a thread that crashed meanwhile holds one (the loader's, which the
// trace's symbol reader takes) and waits, or nobody reads standard error. A tick a second looks at
// it, on whichever thread takes the alarm; the report is then given up: its entry says so, unless
// it has begun, and the process ends as the first crash would have ended it.
std::atomic<int> reportPatience{120};  // seconds
unsigned progressSeen = 0;  // only the tick uses these: the next alarm is set at its end
int stillSeconds = 0;

void onReportTick(int) {
  const unsigned progress = reportProgress.load();
  stillSeconds = progress == progressSeen ? stillSeconds + 1 : 0;
  progressSeen = progress;
  if (stillSeconds >= reportPatience.load()) {
    if (!entryBegun.exchange(true)) appendEntry(nullptr, nullptr, kTraceStalled);
    endWith(reportedSignal != 0 ? reportedSignal : SIGABRT);
  }
  ::alarm(1);
}

void watchTheReport() {
  progressSeen = reportProgress.load();
  struct sigaction tick {};
  tick.sa_handler = &onReportTick;
  // The report's calls go on when a tick comes in their middle.
  tick.sa_flags = SA_RESTART;
  sigfillset(&tick.sa_mask);
  sigaction(SIGALRM, &tick, nullptr);
  ::alarm(1);
}

// An uncaught exception (or another call of std::terminate) says what it was, on standard error
// and in the crash log, as libstdc++'s own handler would say it, then aborts: the abort signal
// brings the stack trace and the crash-log entry. The first thread to get here reports; any
// other waits for that report to end the process, so that no second abort cuts it short.
std::atomic<pthread_t> terminatingThread{};
// For the exception's type name, given before memory can run out.
char* demangleBuffer = nullptr;
std::size_t demangleSize = 0;

void describeException() {
  const std::type_info* const type = abi::__cxa_current_exception_type();
  if (!type) {
    addToReason("terminate called without an active exception\n");
    return;
  }
  const char* name = type->name();
  int status = -1;
  std::size_t size = demangleSize;
  if (char* const demangled = abi::__cxa_demangle(name, demangleBuffer, &size, &status); demangled && status == 0) {
    demangleBuffer = demangled;  // grown, when the name did not fit
    demangleSize = size;
    name = demangled;
  }
  addToReason("terminate called after throwing an instance of '");
  addToReason(name);
  addToReason("'\n");
  try {
    throw;
  } catch (const std::exception& error) {
    addToReason("  what():  ");
    addToReason(error.what());
    addToReason("\n");
  } catch (...) {
  }
}

[[noreturn]] void onTerminate() {
  const pthread_t self = ::pthread_self();
  pthread_t none{};
  if (reportingThread.load() != 0) waitForTheReport();  // a crash signal is being reported
  if (!terminatingThread.compare_exchange_strong(none, self)) {
    if (!::pthread_equal(none, self)) waitForTheReport();
    // Terminated again while reporting: what could be said is said.
    endWith(SIGABRT);
  }
  if (void* const stack = releaseReserveKeepingAStack()) useAsSignalStack(stack);
  describeException();
  writeAll(STDERR_FILENO, std::string_view(crashReason, crashReasonSize));
  std::abort();
}

// The crash's trace, loaded where the crash came (none where memory ran out), for the stack it is
// printed on.
struct LoadedTrace {
  siginfo_t* info = nullptr;
  backward::Printer* printer = nullptr;
  backward::StackTrace* trace = nullptr;
};
LoadedTrace loaded;

void printLoaded() {
  // Straight to the descriptor: the lock of the C library's stream may be held by a thread that
  // crashed meanwhile, which waits for this report.
  if (loaded.trace) printTrace(*loaded.printer, *loaded.trace, STDERR_FILENO);
  psiginfo(loaded.info, nullptr);
  saveCrashBacklog(loaded.printer, loaded.trace);
}

// The crash library's signal handling, with the crash log added to its report.
class CrashHandler {
 public:
  CrashHandler() {
    // Its own stack, so a stack overflow can still be reported. Mapped, not allocated: it is
    // held for the whole process, and a leak check at exit counts only the allocator's blocks.
    if (void* const stack = ::mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        stack != MAP_FAILED)
      useAsSignalStack(stack);
    // Kept for the whole process, not reset on entry, and none of them held back while one is
    // handled: a second crash while the first is reported, on this thread or another, comes here
    // too (to wait, or to end the process as the first would) instead of taking its default
    // action at once, which would end the process with the entry half written. Nor is the alarm
    // that watches the report, which may find no other thread to come to.
    const std::vector<int> crashSignals = backward::SignalHandling::make_default_signals();
    struct sigaction action {};
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    action.sa_sigaction = &onCrash;
    sigfillset(&action.sa_mask);
    for (const int signal : crashSignals) sigdelset(&action.sa_mask, signal);
    sigdelset(&action.sa_mask, SIGALRM);
    for (const int signal : crashSignals) {
      // A signal ignored by whoever started the program stays ignored: with SIGXFSZ ignored, a
      // write past the file-size limit fails and its writer reports it, instead of a crash.
      struct sigaction inherited {};
      if (sigaction(signal, nullptr, &inherited) == 0 && !(inherited.sa_flags & SA_SIGINFO) &&
          inherited.sa_handler == SIG_IGN)
        continue;
      sigaction(signal, &action, nullptr);
    }
    holdReserve();
    demangleSize = 1024;
    demangleBuffer = static_cast<char*>(std::malloc(demangleSize));
    if (!demangleBuffer) demangleSize = 0;
    std::set_terminate(onTerminate);
  }

 private:
  // The first thread to crash reports and ends the process by its signal; any other waits for it.
  static void onCrash(int signal, siginfo_t* info, void* context) {
    pid_t none = 0;
    if (!reportingThread.compare_exchange_strong(none, ::gettid())) {
      if (none != ::gettid()) waitForTheReport();
      // Here again while reporting. A crash signal sent from outside meanwhile (the same one twice)
      // is no fault of the report: it goes on. A fault or an abort of the report itself ends the
      // process as the first crash would have.
      if (sentFromElsewhere(*info)) return;
      endWith(reportedSignal);
    }
    reportedSignal = signal;
    watchTheReport();
    report(info, static_cast<ucontext_t*>(context));
    endWith(signal);
  }

  static void report(siginfo_t* info, ucontext_t* machine) {
    // A stack of the handler's size for the trace's symbol reader, where this thread is on
    // another: its own, or the few pages the sanitizers give every thread for their handlers.
    void* stack = releaseReserveKeepingAStack();
    if (stack && onHandlerSizedStack()) {
      ::munmap(stack, kSignalStackSize);
      stack = nullptr;
    }
    void* crashAddress = nullptr;
#if defined(__x86_64__)
    crashAddress = reinterpret_cast<void*>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    crashAddress = reinterpret_cast<void*>(machine->uc_mcontext.pc);
#endif
    // The trace takes memory, which may be what ran out: what it could not do is said. An
    // exception left to pass the signal's frame would end the process at once.
    std::optional<backward::Printer> printer;
    std::optional<backward::StackTrace> trace;
    bool traced = false;
    try {
      // No colours: the crash log must receive the very text shown on standard error.
      printer.emplace();
      printer->address = true;
      printer->color_mode = backward::ColorMode::never;
      trace.emplace();
      if (crashAddress)
        trace->load_from(crashAddress, 32, machine, info->si_addr);
      else
        trace->load_here(32, machine, info->si_addr);
      traced = true;
    } catch (...) {
      writeAll(STDERR_FILENO, kNoTrace);
    }
    // Loaded here, since the unwinder walks from where it runs; printed on the larger stack.
    loaded = {info, traced ? &*printer : nullptr, traced ? &*trace : nullptr};
    if (stack)
      runOnStack(stack, &printLoaded);
    else
      printLoaded();
  }
};

const CrashHandler crashHandler;

}  // namespace

std::string defaultCrashLogPath() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  return QDir::cleanPath(folder + QDir::separator() + QStringLiteral("crash_log.txt")).toStdString();
}

void setCrashReportPatience(int seconds) {
  reportPatience.store(seconds);
}

void setupCrashLog() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (!QDir(folder).exists()) QDir(folder).mkpath(QStringLiteral("."));
  crashLogPath = defaultCrashLogPath();
  crashLogHeader = QStringLiteral("version: %1").arg(QLatin1String(kApplicationVersion)).toStdString();
}
