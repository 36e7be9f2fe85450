// Replays the ".fbl" reader fuzz target's seeds and every finding kept under fuzz/regressions/fbl/
// with the normal build.
#include <QDir>
#include <QFile>

#include "fuzz/fbl_parse_check.h"
#include "fuzz/fbl_seeds.h"
#include "kx_test.h"

namespace {

kxfuzz::LogOutcome check(const QByteArray& input) {
  return kxfuzz::checkFblInput(reinterpret_cast<const std::uint8_t*>(input.constData()),
                               static_cast<std::size_t>(input.size()));
}

}  // namespace

class FblFuzzReplayTest : public QObject {
  Q_OBJECT
 private slots:
  // The seeds cover both outcomes: logs that read and logs refused at each step.
  void seeds() {
    int parsed = 0;
    for (const auto& [name, bytes] : kxfuzz::fblSeeds()) {
      const bool shouldRead = !QString::fromStdString(name).startsWith("refused_");
      const auto outcome = check(QByteArray::fromStdString(bytes));
      QVERIFY2(outcome == (shouldRead ? kxfuzz::LogOutcome::Parsed : kxfuzz::LogOutcome::Refused), name.c_str());
      parsed += shouldRead;
    }
    QVERIFY(parsed >= 5);
  }

  void regressions() {
    const QDir dir(QStringLiteral(KX_FUZZ_DIR "/regressions/fbl"));
    const QStringList files = dir.entryList(QDir::Files);
    QVERIFY(!files.isEmpty());
    for (const QString& name : files) {
      QFile file(dir.filePath(name));
      QVERIFY(file.open(QIODevice::ReadOnly));
      QVERIFY2(check(file.readAll()) != kxfuzz::LogOutcome::Broken, qPrintable(name));
    }
  }
};

KX_TEST(FblFuzzReplayTest)
#include "tst_fbl_fuzz_replay.moc"
