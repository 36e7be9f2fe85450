#pragma once
// A test row run by a user without rights to what it may not write: file permissions bind every
// user but root, so a test process of root runs the row again in a child that gives up root for
// the user "nobody" before it starts. The child makes its files in a home folder of its own.
//
// The child starts in a fresh folder open to all, where it also makes its home. When the build
// folder lies in a folder only its owner may enter (root's home, a folder from mktemp -d), the
// child cannot start the test program from there, so it starts a copy kept in that fresh folder:
// the test programs link no library of the build folder. Such a child reaches nothing else of the
// build or source folder, which rows run this way do not read.
#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <optional>

#include "program_runs.h"

namespace kxtest {

inline const char* unprivilegedVariable() {
  return "KX_UNPRIVILEGED";
}

// What the parent makes of the child's run of the current row.
struct UnprivilegedRun {
  bool passed = false;
  QString skipped;  // why the row did not run, when it did not
  QByteArray output;
};

namespace unprivileged {

constexpr uid_t kNobody = 65534;  // the user "nobody", the group "nogroup"
constexpr int kCannotDrop = 77;
constexpr int kCannotReach = 78;

// In the child before the program starts: gives up root, and ends with an exit code of its own
// when that user may not start the program.
inline std::function<void()> dropRootFor(const QString& program) {
  return [path = QFile::encodeName(program)] {
    if (::geteuid() != 0) return;
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(kCannotDrop);
    if (::access(path.constData(), X_OK) != 0) ::_exit(kCannotReach);
  };
}

// The child ended before the program started, with that code.
inline bool endedBeforeStart(const Run& child, int code) {
  return child.finished && child.status == QProcess::NormalExit && child.exitCode == code && child.out.isEmpty();
}

constexpr QFile::Permissions kOpenToAll = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther;

// A fresh folder open to all, with a temporary folder of the user "nobody" inside; removed with
// everything in it when it goes.
struct Place {
  QTemporaryDir dir{QDir::tempPath() + "/kx-unprivileged-XXXXXX"};
  bool ready = dir.isValid() && QFile::setPermissions(dir.path(), kOpenToAll) && QDir(dir.path()).mkdir("tmp") &&
               ::chown(QFile::encodeName(tmp()).constData(), kNobody, kNobody) == 0;

  QString tmp() const { return dir.path() + "/tmp"; }
  // A copy of this test program that every user may start, or nothing.
  QString copyOfProgram() const {
    const QString copy = dir.path() + '/' + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return QFile::copy(QCoreApplication::applicationFilePath(), copy) && QFile::setPermissions(copy, kOpenToAll)
               ? copy
               : QString();
  }
};

}  // namespace unprivileged

inline UnprivilegedRun runRowUnprivileged(const QObject& test) {
  using namespace unprivileged;
  const QString function = QString::fromLatin1(QTest::currentTestFunction());
  const QString tag = QString::fromLatin1(QTest::currentDataTag());
  const QString row = tag.isEmpty() ? function : function + u':' + tag;
  const QByteArray name = QByteArray(test.metaObject()->className()) + "::" + function.toLatin1() +
                          (tag.isEmpty() ? QByteArray("()") : "(" + tag.toUtf8() + ")");
  const QString testClass = QString::fromLatin1(test.metaObject()->className());
  QList<std::pair<QString, QString>> variables{{unprivilegedVariable(), "1"}};
  ChildStart how;
  UnprivilegedRun result;
  const bool asRoot = ::geteuid() == 0;
  std::optional<Place> place;
  if (asRoot) {
    place.emplace();
    if (!place->ready) {
      result.skipped = "no folder for the unprivileged user (uid 65534) could be made in " + QDir::tempPath();
      return result;
    }
    how.workingDirectory = place->dir.path();
    variables.append({"TMPDIR", place->tmp()});
  }
  const QString program = QCoreApplication::applicationFilePath();
  how.modifier = dropRootFor(program);
  Run child = runTestInChild(testClass, row, variables, timeLeftMs(), how);
  if (place && endedBeforeStart(child, kCannotReach)) {
    how.program = place->copyOfProgram();
    if (how.program.isEmpty()) {
      result.skipped = "the build folder is not open to the unprivileged user (uid 65534) and no copy of " +
                       program + " could be made in " + place->dir.path();
      return result;
    }
    how.modifier = dropRootFor(how.program);
    child = runTestInChild(testClass, row, variables, timeLeftMs(), how);
  }
  result.output = child.out + child.err;
  if (endedBeforeStart(child, kCannotDrop)) {
    result.skipped = QStringLiteral("cannot run as an unprivileged user here");
    return result;
  }
  if (endedBeforeStart(child, kCannotReach)) {
    result.skipped = "neither the build folder nor the temporary folder is open to the unprivileged user "
                     "(uid 65534): " + program + ", " + how.program;
    return result;
  }
  if (!child.failedToStart.isEmpty()) {
    result.skipped = QString(asRoot ? "the unprivileged user (uid 65534) cannot start %1: %2"
                                    : "cannot start %1: %2")
                         .arg(how.program.isEmpty() ? program : how.program, child.failedToStart);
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
