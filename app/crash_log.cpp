#include "app/crash_log.h"

#include <ucontext.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <backward.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <string_view>

#include "app/app_version.h"
#include "model/regular_file.h"

std::string crashLogPath;
std::string crashLogHeader;

namespace {

constexpr char kSeparator[] = "-----------------------------";

// Writes all of text to a descriptor with write(2), which a signal handler may call.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    text.remove_prefix(std::size_t(wrote));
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

// Appends the trace already shown on standard error to the crash log. Only a regular file is
// opened, without blocking: a named pipe at the path would hold the crashing program forever.
void saveCrashBacklog(backward::Printer& printer, backward::StackTrace& trace) {
  writeAll(STDERR_FILENO, "\nSaving backlog in: ");
  writeAll(STDERR_FILENO, crashLogPath);
  if (crashLogPath.empty()) return;
  const int fd = kestrix::openRegularDescriptor(crashLogPath.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (fd < 0) return;
  writeAll(fd, crashLogHeader);
  writeAll(fd, "\n");
  {
    DescriptorBuffer buffer(fd);
    std::ostream out(&buffer);
    printer.print(trace, out);
  }
  writeAll(fd, kSeparator);
  writeAll(fd, "\n");
  ::close(fd);
}

// The crash library's signal handling, with the crash log added to its report.
class CrashHandler {
 public:
  CrashHandler() {
    // Its own stack, so a stack overflow can still be reported.
    constexpr std::size_t kStackSize = 8 * 1024 * 1024;
    signalStack = std::malloc(kStackSize);
    if (signalStack) {
      stack_t stack{};
      stack.ss_sp = signalStack;
      stack.ss_size = kStackSize;
      sigaltstack(&stack, nullptr);
    }
    for (const int signal : backward::SignalHandling::make_default_signals()) {
      // A signal ignored by whoever started the program stays ignored: with SIGXFSZ ignored, a
      // write past the file-size limit fails and its writer reports it, instead of a crash.
      struct sigaction inherited {};
      if (sigaction(signal, nullptr, &inherited) == 0 && !(inherited.sa_flags & SA_SIGINFO) &&
          inherited.sa_handler == SIG_IGN)
        continue;
      struct sigaction action {};
      action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESETHAND;
      sigfillset(&action.sa_mask);
      sigdelset(&action.sa_mask, signal);
      action.sa_sigaction = &onCrash;
      sigaction(signal, &action, nullptr);
    }
  }

 private:
  // Held for the whole process and never freed: a crash while the program ends still needs it.
  // Without a pointer of the program's own, only the kernel would know of it, and a leak check
  // would report it at every exit.
  static inline void* signalStack = nullptr;

  [[noreturn]] static void onCrash(int, siginfo_t* info, void* context) {
    auto* machine = static_cast<ucontext_t*>(context);
    void* crashAddress = nullptr;
#if defined(__x86_64__)
    crashAddress = reinterpret_cast<void*>(machine->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    crashAddress = reinterpret_cast<void*>(machine->uc_mcontext.pc);
#endif
    backward::StackTrace trace;
    if (crashAddress)
      trace.load_from(crashAddress, 32, machine, info->si_addr);
    else
      trace.load_here(32, machine, info->si_addr);

    // No colours: the crash log must receive the very text shown on standard error.
    backward::Printer printer;
    printer.address = true;
    printer.color_mode = backward::ColorMode::never;
    printer.print(trace, stderr);
    psiginfo(info, nullptr);
    saveCrashBacklog(printer, trace);

    // The handler was reset on entry: the signal now takes its default action.
    raise(info->si_signo);
    _exit(EXIT_FAILURE);
  }
};

const CrashHandler crashHandler;

}  // namespace

std::string defaultCrashLogPath() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  return QDir::cleanPath(folder + QDir::separator() + QStringLiteral("crash_log.txt")).toStdString();
}

void setupCrashLog() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (!QDir(folder).exists()) QDir(folder).mkpath(QStringLiteral("."));
  crashLogPath = defaultCrashLogPath();
  crashLogHeader = QStringLiteral("version: %1").arg(QLatin1String(kApplicationVersion)).toStdString();
}
