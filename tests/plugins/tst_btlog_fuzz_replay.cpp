// Replays the ".btlog" reader fuzz target's seeds and every finding kept under
// fuzz/regressions/btlog/ with the normal build.
#include <QDir>
#include <QFile>

#include "fuzz/btlog_parse_check.h"
#include "fuzz/btlog_seeds.h"
#include "kx_test.h"

namespace {

kxfuzz::LogOutcome check(const QByteArray& input) {
  return kxfuzz::checkBtlogInput(reinterpret_cast<const std::uint8_t*>(input.constData()),
                                 static_cast<std::size_t>(input.size()));
}

}  // namespace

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
      const auto outcome = check(QByteArray::fromStdString(bytes));
      QVERIFY2(outcome == (shouldRead ? kxfuzz::LogOutcome::Parsed : kxfuzz::LogOutcome::Refused), qPrintable(seed));
      parsed += shouldRead;
    }
    QVERIFY(parsed >= 10);
  }

  void regressions() {
    const QDir dir(QStringLiteral(KX_FUZZ_DIR "/regressions/btlog"));
    const QStringList files = dir.entryList(QDir::Files);
    QVERIFY(!files.isEmpty());
    for (const QString& name : files) {
      QFile file(dir.filePath(name));
      QVERIFY(file.open(QIODevice::ReadOnly));
      QVERIFY2(check(file.readAll()) != kxfuzz::LogOutcome::Broken, qPrintable(name));
    }
  }
};

KX_TEST(BtlogFuzzReplayTest)
#include "tst_btlog_fuzz_replay.moc"
