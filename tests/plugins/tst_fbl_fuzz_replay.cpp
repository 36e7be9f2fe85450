// Replays the ".fbl" reader fuzz target's seeds and every finding kept under fuzz/regressions/fbl/
// with the normal build.
#include "fuzz/fbl_parse_check.h"
#include "fuzz/fbl_seeds.h"
#include "kx_test.h"
#include "log_fuzz_replay.h"

class FblFuzzReplayTest : public QObject {
  Q_OBJECT
 private slots:
  // The seeds cover both outcomes: logs that read and logs refused at each step.
  void seeds() {
    int parsed = 0;
    for (const auto& [name, bytes] : kxfuzz::fblSeeds()) {
      const bool shouldRead = !QString::fromStdString(name).startsWith("refused_");
      const auto outcome = kxtest::checkBytes(kxfuzz::checkFblInput, QByteArray::fromStdString(bytes));
      QVERIFY2(outcome == (shouldRead ? kxfuzz::LogOutcome::Parsed : kxfuzz::LogOutcome::Refused), name.c_str());
      parsed += shouldRead;
    }
    QVERIFY(parsed >= 5);
  }

  void regressions() {
    kxtest::verifyRegressions(QStringLiteral(KX_FUZZ_DIR "/regressions/fbl"), kxfuzz::checkFblInput);
  }
};

KX_TEST(FblFuzzReplayTest)
#include "tst_fbl_fuzz_replay.moc"
