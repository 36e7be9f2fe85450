#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <csignal>
#include <memory>
#include <vector>

#include "app/crash_log.h"
#include "kx_named_pipe.h"
#include "kx_sanitizer.h"
#include "kx_test.h"
#include "program_runs.h"

namespace {

constexpr char kSeparator[] = "-----------------------------\n";

// "Info: <time stamp> - text": the stamp must read back as a time close to now.
void verifyStampedLine(const QByteArray& line, const QString& level, const QString& text) {
  static const QRegularExpression pattern("^(\\w+): (.+) - (.*)$", QRegularExpression::DotMatchesEverythingOption);
  const auto match = pattern.match(QString::fromUtf8(line));
  QVERIFY2(match.hasMatch(), line.constData());
  QCOMPARE(match.captured(1), level);
  QCOMPARE(match.captured(3), text);
  const QDateTime stamp = QDateTime::fromString(match.captured(2), Qt::TextDate);
  QVERIFY2(stamp.isValid(), qPrintable(match.captured(2)));
  QVERIFY(qAbs(stamp.secsTo(QDateTime::currentDateTime())) < 600);
}

// The lines of a text that contain a marker.
QList<QByteArray> linesWith(const QByteArray& text, const QByteArray& marker) {
  QList<QByteArray> out;
  for (const QByteArray& line : kxtest::lines(text))
    if (line.contains(marker)) out << line;
  return out;
}

// Splits a crash log into its entries' bodies (the text between header and separator).
QList<QByteArray> crashEntries(const QByteArray& crashLog) {
  QList<QByteArray> bodies;
  const QByteArray header = "version: 1.9.0\n";
  qsizetype at = 0;
  while (at < crashLog.size()) {
    if (!crashLog.mid(at).startsWith(header)) return {};
    const qsizetype end = crashLog.indexOf(kSeparator, at);
    if (end < 0) return {};
    bodies << crashLog.mid(at + header.size(), end - at - header.size());
    at = end + qsizetype(sizeof(kSeparator) - 1);
  }
  return bodies;
}

bool isNamedPipe(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// Whether a stopped thread waits for events: blocked in one of the calls an event loop waits in.
bool waitsForEvents(pid_t process, pid_t thread) {
  QFile call(QStringLiteral("/proc/%1/task/%2/syscall").arg(process).arg(thread));
  if (!call.open(QIODevice::ReadOnly)) return false;
  bool isNumber = false;
  const long number = call.readAll().split(' ').value(0).toLong(&isNumber);
  static const QSet<long> waits = {
    SYS_ppoll, SYS_pselect6, SYS_epoll_pwait,
#ifdef SYS_poll
    SYS_poll, SYS_select, SYS_epoll_wait,
#endif
  };
  return isNumber && waits.contains(number);
}

// Sends a crash signal to the main thread of a running program while it waits for events. At any
// other moment it may be in the middle of an allocation, holding the allocator's lock, which its
// own report then waits for (the sanitizers' allocator takes one): that report cannot go on. The
// program is stopped to be looked at, so that it cannot move on before the signal comes.
bool crashWhileWaiting(pid_t process) {
  const QDeadlineTimer deadline(kxtest::kStateWaitMs);
  const QString mainThread = QStringLiteral("/proc/%1/task/%1/stat").arg(process);
  while (!deadline.hasExpired()) {
    ::kill(process, SIGSTOP);
    const bool stopped = QTest::qWaitFor(
        [&] {
          const QByteArray stat = kxtest::Home::read(mainThread);  // "<id> (<name>) <state> ..."
          return stat.mid(stat.lastIndexOf(')') + 2, 1) == "T";
        },
        kxtest::kStateWaitMs);
    if (stopped && waitsForEvents(process, process)) {
      ::tgkill(process, process, SIGSEGV);
      ::kill(process, SIGCONT);
      return true;
    }
    ::kill(process, SIGCONT);
    QTest::qWait(10);  // the program runs on a moment before it is looked at again
  }
  return false;
}

// Starts the program, waits until its window is up and hits it with a crash signal from outside.
// Standard error holds all the program wrote.
kxtest::Run crashRunningProgram(const kxtest::Home& home) {
  auto process = kxtest::start(home, kxtest::kestrix2(), {"--nosplash"});
  QByteArray err;
  if (process->waitForStarted()) {
    QDeadlineTimer deadline(kxtest::kStateWaitMs);
    while (!err.contains("entering event loop") && !deadline.hasExpired() && process->state() == QProcess::Running) {
      process->waitForReadyRead(500);
      err += process->readAllStandardError();
    }
    // A program that never got there, or never waits, is stuck: it ends here, and the caller sees
    // it never started or never crashed.
    if (!err.contains("entering event loop") || !crashWhileWaiting(pid_t(process->processId()))) process->kill();
  }
  kxtest::Run run = kxtest::finish(*process);
  run.err.prepend(err);
  return run;
}

}  // namespace

class MessageHandlerTest : public QObject {
  Q_OBJECT
 private slots:
  void levels_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("level");  // empty: written unformatted
    QTest::addColumn<bool>("inLogFile");
    QTest::newRow("debug") << "debug"
                           << "" << false;
    QTest::newRow("info") << "info"
                          << "Info" << true;
    QTest::newRow("warning") << "warning"
                             << "Warning" << true;
    QTest::newRow("critical") << "critical"
                              << "Critical" << true;
    QTest::newRow("unknown type") << "unknown"
                                  << "" << true;
  }
  void levels() {
    QFETCH(QString, type);
    QFETCH(QString, level);
    QFETCH(bool, inLogFile);
    kxtest::Home home;
    // Placeholders in a message are text, not slots for the time stamp.
    const QString text = "marker 50% %1 %2 \"quoted\" " + type;
    const kxtest::Run run = kxtest::run(home, kxtest::logProbe(), {"message", type, text});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);

    const auto errLines = linesWith(run.err, "marker");
    QCOMPARE(errLines.size(), 1);
    const auto logLines = linesWith(home.log(), "marker");
    QCOMPARE(logLines.size(), inLogFile ? 1 : 0);
    if (level.isEmpty()) {
      QCOMPARE(QString::fromUtf8(errLines[0]), text);
      if (inLogFile) QCOMPARE(QString::fromUtf8(logLines[0]), text);
    } else {
      verifyStampedLine(errLines[0], level, text);
      verifyStampedLine(logLines[0], level, text);
      QCOMPARE(logLines[0], errLines[0]);
    }
  }

  // Lines written by many threads at once stay whole and none is lost; long lines take
  // several writes each.
  void threadsKeepLinesWhole_data() {
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("padding");
    QTest::newRow("short lines") << 8 << 1000 << 0;
    QTest::newRow("long lines") << 4 << 50 << 40000;
  }
  void threadsKeepLinesWhole() {
    QFETCH(int, threads);
    QFETCH(int, messages);
    QFETCH(int, padding);
    kxtest::Home home;
    const kxtest::Run run =
        kxtest::run(home, kxtest::logProbe(),
                    {"threads", QString::number(threads), QString::number(messages), QString::number(padding)});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    const QByteArray pad = padding > 0 ? " " + QByteArray(padding, 'x') : QByteArray();
    static const QRegularExpression pattern("^Info: .+ - t(\\d+) (\\d+)$");
    for (const QByteArray& output : {home.log(), run.err}) {
      const auto lines = kxtest::lines(output);
      QCOMPARE(lines.size(), threads * messages);
      QSet<QString> seen;
      for (const QByteArray& line : lines) {
        QVERIFY2(line.endsWith(pad), line.left(200).constData());
        const auto match = pattern.match(QString::fromUtf8(line.chopped(pad.size())));
        QVERIFY2(match.hasMatch(), line.left(200).constData());
        seen.insert(match.captured(1) + ":" + match.captured(2));
      }
      QCOMPARE(seen.size(), threads * messages);
    }
  }

  void removedFolderComesBack() {
    kxtest::Home home;
    const kxtest::Run run = kxtest::run(home, kxtest::logProbe(), {"recreate"});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    const auto lines = kxtest::lines(home.log());
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].endsWith(" - after"));
  }

  // A fatal message is written to both places, then aborts, which leaves a crash-log entry.
  void fatalAbortsAfterWriting() {
    kxtest::Home home;
    const kxtest::Run run = kxtest::run(home, kxtest::logProbe(), {"fatal"});
    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::CrashExit);
    const auto logLines = linesWith(home.log(), "probe fatal");
    QCOMPARE(logLines.size(), 1);
    verifyStampedLine(logLines[0], "Fatal", "probe fatal");
    const qsizetype fatalAt = run.err.indexOf("Fatal: ");
    QVERIFY(fatalAt >= 0);
    QVERIFY(run.err.indexOf("Stack trace") > fatalAt);
    QCOMPARE(crashEntries(home.crashLog()).size(), 1);
  }
};

class CrashLogTest : public QObject {
  Q_OBJECT
 private slots:
  void setupFixesPathAndHeader() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir(cache).removeRecursively();
    setupCrashLog();
    QVERIFY(QDir(cache).exists());
    QCOMPARE(QString::fromStdString(crashLogPath), QDir::cleanPath(cache + "/crash_log.txt"));
    QCOMPARE(crashLogHeader, std::string("version: 1.9.0"));
  }

  // Every crash appends one entry holding the very trace shown on standard error.
  void entriesAppendTheTraceShown() {
    kxtest::Home home;
    QByteArray previous;
    for (int crash = 1; crash <= 2; ++crash) {
      const kxtest::Run run = kxtest::run(home, kxtest::logProbe(), {"segv"});
      QVERIFY(run.finished);
      QCOMPARE(run.status, QProcess::CrashExit);
      const QByteArray crashLog = home.crashLog();
      QVERIFY(crashLog.startsWith(previous));
      const auto entries = crashEntries(crashLog);
      QCOMPARE(entries.size(), crash);
      const QByteArray& trace = entries.last();
      QVERIFY(trace.startsWith("Stack trace"));
      QVERIFY2(trace.contains(" in main"), trace.constData());
      QVERIFY(run.err.contains(trace));
      QVERIFY(run.err.endsWith("\nSaving backlog in: " + home.crashLogPath().toUtf8()));
      previous = crashLog;
    }
  }

  void crashBeforeSetupGoesToStandardErrorOnly() {
    kxtest::Home home;
    const kxtest::Run run = kxtest::run(home, kxtest::logProbe(), {"early-segv"});
    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::CrashExit);
    QVERIFY(run.err.contains("Stack trace"));
    QVERIFY(run.err.endsWith("\nSaving backlog in: "));
    QVERIFY(!QFile::exists(home.crashLogPath()));
  }

  // An exception nobody catches ends the program as a crash signal does, with an entry that says
  // what was thrown before the trace: also when memory has run out (on the thread that threw, or
  // on a thread that has had no memory of its own yet), and when two threads throw at once, which
  // makes one report, not a second one cut short ("terminate called recursively").
  void uncaughtExceptionIsLogged_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<bool>("memoryRunsOut");
    const QByteArray outOfMemory =
        "terminate called after throwing an instance of 'std::bad_alloc'\n"
        "  what():  std::bad_alloc\n";
    QTest::newRow("exception") << QStringList{"throw"}
                               << QByteArray(
                                      "terminate called after throwing an instance of 'std::runtime_error'\n"
                                      "  what():  probe exception\n")
                               << false;
    QTest::newRow("two threads at once") << QStringList{"throw-twice"}
                                         << QByteArray(
                                                "terminate called after throwing an instance of 'std::runtime_error'\n"
                                                "  what():  probe exception on a thread\n")
                                         << false;
    QTest::newRow("out of memory") << QStringList{"out-of-memory"} << outOfMemory << true;
    QTest::newRow("out of memory, a thread without memory of its own")
        << QStringList{"out-of-memory", "thread"} << outOfMemory << true;
  }
  void uncaughtExceptionIsLogged() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, reason);
    QFETCH(bool, memoryRunsOut);
    if (memoryRunsOut) KX_SKIP_IF_SANITIZED(kxtest::kSanitizerTakesTheAddressSpace);
    kxtest::Home home;
    const kxtest::Run run = kxtest::run(home, kxtest::logProbe(), args);
    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::CrashExit);
    QVERIFY2(run.err.startsWith(reason), run.err.constData());
    QVERIFY2(!run.err.contains("recursively"), run.err.constData());
    QVERIFY2(run.err.endsWith("\nSaving backlog in: " + home.crashLogPath().toUtf8()), run.err.constData());
    const auto entries = crashEntries(home.crashLog());
    QCOMPARE(entries.size(), 1);
    QVERIFY2(entries[0].startsWith(reason + "Stack trace"), entries[0].constData());
    QVERIFY(run.err.contains(entries[0].mid(reason.size())));
  }

  // A stack overflow on the main thread leaves no room on that stack: the report runs on the
  // crash handler's own.
  void stackOverflowIsLogged() {
    kxtest::Home home;
    const kxtest::Run run = kxtest::run(home, kxtest::logProbe(), {"stack-overflow"});
    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::CrashExit);
    const auto entries = crashEntries(home.crashLog());
    QCOMPARE(entries.size(), 1);
    QVERIFY2(entries[0].startsWith("Stack trace"), entries[0].constData());
    QVERIFY2(entries[0].contains("recurseForever"), entries[0].constData());
    QVERIFY(run.err.contains(entries[0]));
  }

  // Crashes that come together leave one entry, written by the first thread to crash while the
  // others wait, and the process ends by that crash's signal: two threads faulting at once, a thread
  // faulting as the main thread gets SIGSEGV, and signals sent from outside back to back (the
  // second reaching the probe's one thread while it writes the entry). A trace names the function
  // that crashed, and each of those has its signal.
  void crashesTogetherLeaveOneEntry_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QList<int>>("sent");  // from outside, once the probe waits
    QTest::addColumn<QByteArrayList>("crashedIn");
    QTest::addColumn<QList<int>>("signalOf");
    QTest::newRow("two threads fault") << QStringList{"fault-together"} << QList<int>{}
                                       << QByteArrayList{"segvOnThread", "segvOnOtherThread"}
                                       << QList<int>{SIGSEGV, SIGSEGV};
    QTest::newRow("two threads fault by two signals")
        << QStringList{"fault-together", "mixed"} << QList<int>{} << QByteArrayList{"trapOnThread", "segvOnOtherThread"}
        << QList<int>{SIGILL, SIGSEGV};
    QTest::newRow("a thread faults as the main thread gets SIGSEGV")
        << QStringList{"fault-beside-signal"} << QList<int>{} << QByteArrayList{"segvOnThread", " in main"}
        << QList<int>{SIGSEGV, SIGSEGV};
    QTest::newRow("SIGSEGV twice") << QStringList{"wait"} << QList<int>{SIGSEGV, SIGSEGV}
                                   << QByteArrayList{" in main"} << QList<int>{SIGSEGV};
    QTest::newRow("SIGSEGV, then SIGABRT") << QStringList{"wait"} << QList<int>{SIGSEGV, SIGABRT}
                                           << QByteArrayList{" in main"} << QList<int>{SIGSEGV};
  }
  void crashesTogetherLeaveOneEntry() {
    QFETCH(QStringList, args);
    QFETCH(QList<int>, sent);
    QFETCH(QByteArrayList, crashedIn);
    QFETCH(QList<int>, signalOf);
    kxtest::Home home;
    auto process = kxtest::start(home, kxtest::logProbe(), args);
    // Taken once: a process id of 0 would send the signals to this test's own process group.
    QVERIFY(process->waitForStarted(kxtest::kStateWaitMs));
    const auto probe = pid_t(process->processId());
    // The first signal once the probe waits, each other one once the report has begun (the same
    // signal sent twice before the first is taken would be taken once).
    QByteArray out, err;
    const auto shown = [&](const QByteArray& text, const QByteArray& marker) {
      return QTest::qWaitFor(
          [&] {
            out += process->readAllStandardOutput();
            err += process->readAllStandardError();
            return text.contains(marker) || process->state() == QProcess::NotRunning;
          },
          kxtest::kStateWaitMs);
    };
    for (qsizetype i = 0; i < sent.size(); ++i) {
      QVERIFY(i == 0 ? shown(out, "waiting\n") : shown(err, "Stack trace"));
      ::kill(probe, sent[i]);
    }
    kxtest::Run run = kxtest::finish(*process);
    run.err.prepend(err);
    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::CrashExit);
    QVERIFY2(run.err.endsWith("\nSaving backlog in: " + home.crashLogPath().toUtf8()), run.err.constData());
    const auto entries = crashEntries(home.crashLog());
    QCOMPARE(entries.size(), 1);
    QVERIFY2(entries[0].startsWith("Stack trace"), entries[0].constData());
    QVERIFY(run.err.contains(entries[0]));
    QList<int> ends;
    for (qsizetype i = 0; i < crashedIn.size(); ++i)
      if (entries[0].contains(crashedIn[i])) ends << signalOf[i];
    QVERIFY2(ends.size() == 1, entries[0].constData());
    QCOMPARE(run.exitCode, ends[0]);
  }

  // A report that cannot go on (standard error is full here; elsewhere it waits for a lock that its
  // own thread, interrupted by the crash, or a crashed thread holds) is given up once it has written
  // nothing for a while (a second in the probe): the entry says so and the process ends by the
  // crash's signal. It never hangs.
  void stalledReportLeavesItsEntry() {
    kxtest::Home home;
    const kxtest::Run run = kxtest::run(home, kxtest::logProbe(), {"fault-as-report-stalls"});
    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::CrashExit);
    QCOMPARE(run.exitCode, SIGSEGV);
    QCOMPARE(crashEntries(home.crashLog()), QList<QByteArray>{"(no stack trace: making it stalled)\n"});
  }

  // The running program, hit by a signal from outside.
  void programCrashIsLogged() {
    kxtest::Home home;
    const kxtest::Run run = crashRunningProgram(home);
    QVERIFY2(run.err.contains("entering event loop"), run.err.constData());
    QVERIFY(run.finished);
    QCOMPARE(run.status, QProcess::CrashExit);
    const auto entries = crashEntries(home.crashLog());
    QCOMPARE(entries.size(), 1);
    QVERIFY(entries[0].startsWith("Stack trace"));
    QVERIFY(run.err.contains(entries[0]));
    QVERIFY(run.err.contains("Saving backlog in: " + home.crashLogPath().toUtf8()));
  }

  // A named pipe in the place of the log file or the crash log is no file to write to: opening it
  // would wait for a reader. The program starts, logs to standard error and ends on a crash signal;
  // the pipes are left alone and a real file beside them is written as always.
  void namedPipesAreNotWritten_data() {
    QTest::addColumn<bool>("logPipe");
    QTest::addColumn<bool>("crashPipe");
    QTest::newRow("log file") << true << false;
    QTest::newRow("crash log") << false << true;
    QTest::newRow("both") << true << true;
  }
  void namedPipesAreNotWritten() {
    QFETCH(bool, logPipe);
    QFETCH(bool, crashPipe);
    kxtest::Home home;
    std::vector<std::unique_ptr<kxtest::NamedPipe>> pipes;
    for (const auto& [wanted, path] : {std::pair{logPipe, home.logPath()}, std::pair{crashPipe, home.crashLogPath()}}) {
      if (!wanted) continue;
      QVERIFY(QDir().mkpath(QFileInfo(path).path()));
      pipes.push_back(std::make_unique<kxtest::NamedPipe>(path));
      QVERIFY(pipes.back()->created());
    }
    const kxtest::Run run = crashRunningProgram(home);
    QVERIFY2(run.finished, run.err.constData());
    QVERIFY2(run.err.contains("entering event loop"), run.err.constData());
    QVERIFY(linesWith(run.err, "[STARTUP] Window shown").value(0).startsWith("Info: "));
    QCOMPARE(run.status, QProcess::CrashExit);
    QVERIFY(run.err.contains("Stack trace"));
    QVERIFY(run.err.contains("Saving backlog in: " + home.crashLogPath().toUtf8()));

    QCOMPARE(isNamedPipe(home.logPath()), logPipe);
    QCOMPARE(isNamedPipe(home.crashLogPath()), crashPipe);
    if (!logPipe) QCOMPARE(linesWith(home.log(), "[STARTUP] Window shown").size(), 1);
    if (!crashPipe) QCOMPARE(crashEntries(home.crashLog()).size(), 1);
  }
};

KX_TEST(MessageHandlerTest)
KX_TEST(CrashLogTest)

#include "tst_log_file.moc"
