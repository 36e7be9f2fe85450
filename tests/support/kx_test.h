#pragma once
// Test registry: each test file ends with KX_TEST(ClassName) for each QObject test class.
// The area's executable runs one class per process: `tst_<area> ClassName [QtTest options]`.
#include <QObject>
#include <QString>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace kxtest {

using Factory = std::function<std::unique_ptr<QObject>()>;
bool registerTest(const char* name, Factory factory);

// Folder where the running test may write; removed when the process ends.
QString tempDir();
// An empty folder of that name inside tempDir(), made anew.
QString freshDir(const QString& name);

// How long a test waits for a state (a condition, a signal, a file) that normally comes within a
// second or a few: far above that, so that only a fault reaches it, never a crowded machine, where
// a test runs ten times slower and more. Every ctest TIMEOUT stays above it.
inline constexpr int kStateWaitMs = 60000;

// How long a test may still wait for a child process to end, in milliseconds: until nine tenths of
// the test's own time limit, so that it still says what it waited for before that limit ends it;
// -1 (no end) where it was given none. A child's end has no time of its own to wait for: a crashing
// one writes its trace, which in a sanitized build on a busy machine takes far longer than alone.
// The limit is the ctest TIMEOUT, handed to the test as KX_TEST_TIMEOUT (seconds from its start).
int timeLeftMs();

// Whether the event loop has turned since it was made: a call that waits for nothing turns it not,
// however slow the machine.
struct TurnWatch {
  QObject context;
  bool turned = false;
  TurnWatch() {
    QTimer::singleShot(0, &context, [this] { turned = true; });
  }
};

}  // namespace kxtest

#define KX_TEST(Cls) \
  static const bool kx_registered_##Cls = kxtest::registerTest(#Cls, [] { return std::make_unique<Cls>(); });
