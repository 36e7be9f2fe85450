#include <future>

#include "kx_test.h"
#include "model/allocator.h"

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
};

KX_TEST(AllocatorTest)
#include "tst_allocator.moc"
