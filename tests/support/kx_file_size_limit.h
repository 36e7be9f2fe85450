#pragma once
// Writes that fail part-way, as on a full disk: under a file-size limit (RLIMIT_FSIZE) every write
// that would make a file larger fails, after the bytes that still fitted went in. SIGXFSZ is
// ignored, so the write fails instead of the process ending.
#include <sys/resource.h>

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTest>
#include <csignal>
#include <optional>

#include "program_runs.h"

namespace kxtest {

// Limits the size of the files the process writes while it lives, so that larger writes fail.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old);
    set(bytes);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // For good; only calls a forked child may make before it runs a program.
  static void set(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
    rlimit small{};
    getrlimit(RLIMIT_FSIZE, &small);
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }

 private:
  rlimit old{};
};

// The program that process starts runs under a file-size limit of bytes.
inline void limitFileSize(QProcess& process, rlim_t bytes) {
  process.setChildProcessModifier([bytes] { FileSizeLimit::set(bytes); });
}

// A test row run in a child process of its own, whose writes fail past a limit: the limit is the
// child's alone, whatever else the test process runs. The parent runs the row again as a child
// (this very test program) and takes over its verdict; the child runs the row itself and limits
// its writes with a ChildFileSizeLimit where the row writes.
inline const char* fileSizeLimitVariable() {
  return "KX_FILE_SIZE_LIMIT";
}

// In the child, while it lives: writes past the parent's limit fail.
class ChildFileSizeLimit {
 public:
  ChildFileSizeLimit() : limit(rlim_t(qEnvironmentVariable(fileSizeLimitVariable()).toULongLong())) {}

 private:
  FileSizeLimit limit;
};

// In the parent: the child's output when the row did not pass there, else nothing.
inline std::optional<QByteArray> rowFailsInChild(const QObject& test, rlim_t bytes) {
  const QString function = QString::fromLatin1(QTest::currentTestFunction());
  const QString tag = QString::fromLatin1(QTest::currentDataTag());
  const QString row = tag.isEmpty() ? function : function + u':' + tag;
  const Run child = runTestInChild(QString::fromLatin1(test.metaObject()->className()), row,
                                   {{fileSizeLimitVariable(), QString::number(bytes)}});
  const QByteArray passed = "PASS   : " + QByteArray(test.metaObject()->className()) + "::" + function.toLatin1() +
                            (tag.isEmpty() ? QByteArray("()") : "(" + tag.toUtf8() + ")");
  if (child.finished && child.status == QProcess::NormalExit && child.exitCode == 0 && child.out.contains(passed))
    return std::nullopt;
  return child.out + child.err;
}

}  // namespace kxtest

// First line of a test function whose rows run under a file-size limit: in the test process it
// runs the current row in a child and ends with the child's verdict; in the child it goes on.
#define KX_RUN_WITH_FILE_SIZE_LIMIT(bytes)                                                   \
  do {                                                                                       \
    if (!qEnvironmentVariableIsSet(kxtest::fileSizeLimitVariable())) {                       \
      const std::optional<QByteArray> kxChildOutput = kxtest::rowFailsInChild(*this, bytes); \
      QVERIFY2(!kxChildOutput, kxChildOutput ? kxChildOutput->constData() : "");             \
      return;                                                                                \
    }                                                                                        \
  } while (false)
