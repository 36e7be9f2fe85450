#pragma once
// A test row run by a user without rights to what it may not write: file permissions bind every
// user but root, so a test process of root runs the row again in a child that gives up root for
// the user "nobody" before it starts. The child makes its files in a home folder of its own.
#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTest>
#include <optional>

#include "program_runs.h"

namespace kxtest {

inline const char* unprivilegedVariable() {
  return "KX_UNPRIVILEGED";
}

// What the parent makes of the child's run of the current row.
struct UnprivilegedRun {
  bool passed = false;
  QString skipped;  // the child's reason, when it skipped
  QByteArray output;
};

inline UnprivilegedRun runRowUnprivileged(const QObject& test) {
  constexpr int kCannotDrop = 77;
  const QString function = QString::fromLatin1(QTest::currentTestFunction());
  const QString tag = QString::fromLatin1(QTest::currentDataTag());
  const QString row = tag.isEmpty() ? function : function + u':' + tag;
  const QByteArray name = QByteArray(test.metaObject()->className()) + "::" + function.toLatin1() +
                          (tag.isEmpty() ? QByteArray("()") : "(" + tag.toUtf8() + ")");
  const Run child = runTestInChild(QString::fromLatin1(test.metaObject()->className()), row,
                                   {{unprivilegedVariable(), "1"}}, 100000, [] {
                                     if (::geteuid() != 0) return;
                                     constexpr gid_t kNobody = 65534;
                                     if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 ||
                                         ::setuid(kNobody) != 0)
                                       ::_exit(kCannotDrop);
                                   });
  UnprivilegedRun result;
  result.output = child.out + child.err;
  if (child.finished && child.status == QProcess::NormalExit && child.exitCode == kCannotDrop) {
    result.skipped = QStringLiteral("cannot run as an unprivileged user here");
    return result;
  }
  const QByteArray skipLine = "SKIP   : " + name + ' ';
  if (const qsizetype skip = child.out.indexOf(skipLine); skip >= 0) {
    const qsizetype from = skip + skipLine.size();
    result.skipped = QString::fromUtf8(child.out.mid(from, child.out.indexOf('\n', from) - from)).trimmed();
    return result;
  }
  result.passed = child.finished && child.status == QProcess::NormalExit && child.exitCode == 0 &&
                  child.out.contains("PASS   : " + name);
  return result;
}

}  // namespace kxtest

// First line of a test function whose rows need a user bound by file permissions: in the test
// process it runs the current row in a child (as "nobody" when the test runs as root) and ends
// with the child's verdict; in the child it goes on.
#define KX_RUN_UNPRIVILEGED()                                                              \
  do {                                                                                     \
    if (!qEnvironmentVariableIsSet(kxtest::unprivilegedVariable())) {                      \
      const kxtest::UnprivilegedRun kxChild = kxtest::runRowUnprivileged(*this);           \
      if (!kxChild.skipped.isEmpty()) QSKIP(qPrintable(kxChild.skipped));                  \
      QVERIFY2(kxChild.passed, kxChild.output.constData());                                \
      return;                                                                              \
    }                                                                                      \
  } while (false)
