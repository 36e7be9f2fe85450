#pragma once
// Runs a built program (the program, the log probe, a tool) in a child process with a home folder
// of its own, so its settings, log file and crash log can be read afterwards. Shared by every area.
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <memory>

#include "kx_test.h"

namespace kxtest {

// Folder of the built programs.
inline QString binDir() {
  return qEnvironmentVariable("KESTRIX2_TEST_BIN");
}

struct Home {
  QTemporaryDir dir;
  // The platform the program runs on; empty: offscreen, on a desktop's screen of 1920 x 1080 (in
  // place of Qt's own 800 x 600 one; the window is 1600 x 800 on either).
  QString platform;
  // Variables added to the program's environment.
  QList<std::pair<QString, QString>> variables;

  QString path() const { return dir.path(); }
  QString logPath() const { return path() + "/.local/share/VelmoraRobotics/Kestrix2/kestrix2.log"; }
  QString iniPath() const { return path() + "/.config/VelmoraRobotics/Kestrix2.ini"; }
  QString crashLogPath() const { return path() + "/.cache/VelmoraRobotics/Kestrix2/crash_log.txt"; }

  static QByteArray read(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QByteArray log() const { return read(logPath()); }
  QByteArray ini() const { return read(iniPath()); }
  QByteArray crashLog() const { return read(crashLogPath()); }

  QProcessEnvironment environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", path());
    for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "KESTRIX2_INTEGRATION_TESTS"})
      env.remove(var);
    env.insert("QT_QPA_PLATFORM",
               platform.isEmpty() ? QStringLiteral("offscreen:configfile=" KX_SUPPORT_DATA_DIR "/offscreen_screen.json")
                                  : platform);
    for (const auto& [name, value] : variables) env.insert(name, value);
    return env;
  }
};

struct Run {
  bool finished = false;
  QProcess::ExitStatus status = QProcess::NormalExit;
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
  QString failedToStart;  // why the program could not be started, when it could not
};

// Starts the program and leaves it running; the caller waits for it. The modifier, when given,
// runs in the child before the program starts there.
inline std::unique_ptr<QProcess> start(const Home& home, const QString& program, const QStringList& args,
                                       const std::function<void()>& modifier = {}) {
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(home.environment());
  process->setWorkingDirectory(home.path());
  if (modifier) process->setChildProcessModifier(modifier);
  process->start(program, args);
  return process;
}

inline Run finish(QProcess& process, int timeoutMs = timeLeftMs()) {
  Run run;
  run.finished = process.waitForFinished(timeoutMs);
  if (!run.finished) {
    process.kill();
    process.waitForFinished();
  }
  run.status = process.exitStatus();
  run.exitCode = process.exitCode();
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

inline Run run(const Home& home, const QString& program, const QStringList& args, int timeoutMs = timeLeftMs()) {
  auto process = start(home, program, args);
  return finish(*process, timeoutMs);
}

// How runTestInChild starts the child, when its defaults do not do.
struct ChildStart {
  QString program;  // a copy of this test program; empty: this very one
  QString workingDirectory;  // empty: this process's
  std::function<void()> modifier;  // runs in the child before the program starts there
};

// Runs one test function of this very test program in a child process, with the given variables
// added to the environment: a crash there fails the caller's row instead of ending every test.
// Its output is read as it comes, so that no full pipe holds the child up. The child's own time
// limit is the caller's wait.
inline Run runTestInChild(const QString& testClass, const QString& function,
                          const QList<std::pair<QString, QString>>& variables, int timeoutMs = timeLeftMs(),
                          const ChildStart& how = {}) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (timeoutMs >= 0) env.insert("KX_TEST_TIMEOUT", QString::number(timeoutMs / 1000.0));
  for (const auto& [name, value] : variables) env.insert(name, value);
  child.setProcessEnvironment(env);
  if (how.modifier) child.setChildProcessModifier(how.modifier);
  if (!how.workingDirectory.isEmpty()) child.setWorkingDirectory(how.workingDirectory);
  child.start(how.program.isEmpty() ? QCoreApplication::applicationFilePath() : how.program, {testClass, function});
  Run run;
  if (!child.waitForStarted(timeoutMs) && child.error() == QProcess::FailedToStart) {
    run.failedToStart = child.errorString();
    run.err = run.failedToStart.toUtf8();
    return run;
  }
  const QDeadlineTimer deadline(timeoutMs);
  while (child.state() != QProcess::NotRunning && !deadline.hasExpired()) {
    child.waitForReadyRead(100);
    run.out += child.readAllStandardOutput();
    run.err += child.readAllStandardError();
  }
  run.finished = child.state() == QProcess::NotRunning || child.waitForFinished(0);
  if (!run.finished) {
    child.kill();
    child.waitForFinished();
  }
  run.out += child.readAllStandardOutput();
  run.err += child.readAllStandardError();
  run.status = child.exitStatus();
  run.exitCode = child.exitCode();
  return run;
}

inline QString kestrix2() {
  return binDir() + "/kestrix2";
}
inline QString logProbe() {
  return binDir() + "/kx_log_probe";
}
inline QString fakeMonitorServer() {
  return binDir() + "/fake_monitor_server";
}

// Lines of a text, without the line ends.
inline QList<QByteArray> lines(const QByteArray& text) {
  QList<QByteArray> out = text.split('\n');
  if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
  return out;
}

}  // namespace kxtest
