/*
 * Test classes register by name during static initialisation, and main runs the one its first
 * argument names. Before the application object exists, main points the home and XDG folders into
 * a temporary folder, which tempDir and freshDir then use. The exit code is QtTest's result, or 2
 * for a missing or unknown class.
 */
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>

#include "kx_test.h"
#include "model/allocator.h"
#include "model/settings_file.h"

#ifdef KX_TEST_GUI
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

namespace kxtest {

namespace {
// Built on first use: registrations run from other files' static initialisers, in no fixed order,
// so a plain global might not exist yet.
std::map<std::string, Factory>& registry() {
  static std::map<std::string, Factory> tests;
  return tests;
}
QTemporaryDir* g_home = nullptr;
// The test's time limit counts from its start.
const QElapsedTimer g_started = [] {
  QElapsedTimer timer;
  timer.start();
  return timer;
}();
}  // namespace

bool registerTest(const char* name, Factory factory) {
  registry()[name] = std::move(factory);
  return true;
}

QString tempDir() { return g_home ? g_home->path() : QDir::tempPath(); }

int timeLeftMs() {
  bool given = false;
  const double limitS = qEnvironmentVariable("KX_TEST_TIMEOUT").toDouble(&given);
  if (!given || limitS <= 0) return -1;
  // Nine tenths of the limit in milliseconds: with 100 s given and 30 s gone, 90000 - 30000 =
  // 60000. Later the floor holds it at 0, because -1 means no end.
  return int(std::clamp<qint64>(qint64(limitS * 900) - g_started.elapsed(), 0, INT_MAX));
}

QString freshDir(const QString& name) {
  QDir dir(tempDir() + "/" + name);
  dir.removeRecursively();
  QDir().mkpath(dir.path());
  return dir.path();
}

}  // namespace kxtest

int main(int argc, char* argv[]) {
  kestrix::tuneAllocator();  // as the program does
  // Keep every test away from the user's settings, logs and data.
  QTemporaryDir home;
  kxtest::g_home = &home;
  for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
    const QByteArray dir = (home.path() + "/" + var).toUtf8();
    QDir().mkpath(QString::fromUtf8(dir));
    qputenv(var, dir);
  }
  QStandardPaths::setTestModeEnabled(true);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  TestApp app(argc, argv);
  TestApp::setOrganizationName("VelmoraRobotics");
  TestApp::setApplicationName("Kestrix2");
  kestrix::useSettingsFile();  // the program's settings file

  auto& tests = kxtest::registry();
  if (argc < 2 || !tests.count(argv[1])) {
    std::fprintf(stderr, "usage: %s <TestClass> [QtTest options]\nclasses:\n", argv[0]);
    for (const auto& entry : tests) std::fprintf(stderr, "  %s\n", entry.first.c_str());
    return 2;
  }
  auto test = tests.at(argv[1])();
  // Hand QtTest the program name followed by the remaining options.
  QStringList args{QString::fromLocal8Bit(argv[0])};
  // Starts at 2 because QtTest would take the class name for a test function.
  for (int i = 2; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  return QTest::qExec(test.get(), args);
}
