#include <QProcess>
#include <future>

#include "kx_give_back_jobs.h"
#include "kx_sanitizer.h"
#include "kx_test.h"
#include "model/allocator.h"
#include "program_runs.h"

// Linking mimalloc only replaces the C library's allocator if the program ends up depending on it
// ahead of the C library; a linker that drops unused libraries would leave the program on the C
// library's allocator without a word.
class AllocatorTest : public QObject {
  Q_OBJECT
 private slots:
  void programsRunOnMimalloc() {
    if (!kestrix::builtWithMimalloc()) QSKIP("built without mimalloc");
    QVERIFY(kestrix::allocatorIsMimalloc());
    // So does every other thread.
    QVERIFY(std::async(std::launch::async, [] { return kestrix::allocatorIsMimalloc(); }).get());
  }

  // The C library's allocator is told apart from the one in use: mimalloc here, a sanitizer's in
  // a sanitized build.
  void allocatorInUse() {
    QCOMPARE(kestrix::allocatorIsCLibrary(), !kestrix::builtWithMimalloc() && !kxtest::kSanitizedBuild);
  }

  // As closing a log gives memory back, from several jobs at once. In the sanitized build (no
  // custom allocator) their first trims beside the sanitizer's allocator crashed.
  void giveBackFromSeveralJobs() { kxtest::giveBackFromJobs(32); }

  // The same in a program built without the custom allocator. The C library trims its heap only
  // where it serves malloc: beside another allocator its heap is set up by the first trim, which
  // crashes now and then when several threads make it at once. Each run has one such first trim.
  void giveBackWithoutTheCustomAllocator_data() {
    QTest::addColumn<QString>("preload");
    QTest::addColumn<QByteArray>("allocator");
    QTest::newRow("the C library's") << QString() << QByteArray(kxtest::kSanitizedBuild ? "another" : "C library");
#ifdef KX_MIMALLOC_LIBRARY
    QTest::newRow("mimalloc preloaded") << QStringLiteral(KX_MIMALLOC_LIBRARY) << QByteArray("another");
#endif
  }
  void giveBackWithoutTheCustomAllocator() {
    QFETCH(QString, preload);
    QFETCH(QByteArray, allocator);
    if (!preload.isEmpty())
      KX_SKIP_IF_SANITIZED(
          "sanitized build: the sanitizer's runtime must come first, no allocator can be preloaded ahead of it");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!preload.isEmpty()) environment.insert("LD_PRELOAD", preload);
    for (int run = 0; run < 20; ++run) {
      QProcess probe;
      probe.setProcessEnvironment(environment);
      probe.start(kxtest::binDir() + "/kx_allocator_probe", {"32"});
      QVERIFY2(probe.waitForFinished(kxtest::timeLeftMs()), "the probe did not end");
      const QByteArray out = probe.readAllStandardOutput();
      QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
               qPrintable(QStringLiteral("run %1 ended with %2:\n%3")
                              .arg(run)
                              .arg(probe.exitStatus() == QProcess::NormalExit ? QString::number(probe.exitCode())
                                                                              : QStringLiteral("a crash"))
                              .arg(QString::fromLocal8Bit(out + probe.readAllStandardError()))));
      QCOMPARE(out, "allocator: " + allocator + "\ngiven back\n");
    }
  }
};

KX_TEST(AllocatorTest)
#include "tst_allocator.moc"
