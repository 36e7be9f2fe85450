// Replays the ".btlog" reader fuzz target's seeds and every finding kept under
// fuzz/regressions/btlog/ with the normal build.
#include "fuzz/btlog_parse_check.h"
#include "fuzz/btlog_seeds.h"
#include "kx_test.h"
#include "log_fuzz_replay.h"

class BtlogFuzzReplayTest : public QObject {
  Q_OBJECT
 private slots:
  // The seeds cover both outcomes: logs that read and logs that are refused.
  void seeds() {
    const QStringList refused{"size_past_end", "negative_size", "bad_xml", "magic_only", "protocol_2"};
    int parsed = 0;
    for (const auto& [name, bytes] : kxfuzz::btlogSeeds()) {
      const QString seed = QString::fromStdString(name);
      const bool shouldRead = std::none_of(refused.begin(), refused.end(), [&](const QString& r) { return seed.endsWith(r); });
      const auto outcome = kxtest::checkBytes(kxfuzz::checkBtlogInput, QByteArray::fromStdString(bytes));
      QVERIFY2(outcome == (shouldRead ? kxfuzz::LogOutcome::Parsed : kxfuzz::LogOutcome::Refused), qPrintable(seed));
      parsed += shouldRead;
    }
    QVERIFY(parsed >= 10);
  }

  void regressions() {
    kxtest::verifyRegressions(QStringLiteral(KX_FUZZ_DIR "/regressions/btlog"), kxfuzz::checkBtlogInput);
  }
};

KX_TEST(BtlogFuzzReplayTest)
#include "tst_btlog_fuzz_replay.moc"
