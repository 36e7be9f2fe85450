// Replays the XML reader fuzz target's seed files and every saved finding with the normal build.
#include <QDir>
#include <QFile>

#include "fuzz/xml_roundtrip_check.h"
#include "kx_test.h"

namespace {

QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

kxfuzz::Outcome check(const QByteArray& input) {
  return kxfuzz::checkXmlInput(reinterpret_cast<const std::uint8_t*>(input.constData()),
                               static_cast<std::size_t>(input.size()));
}

}  // namespace

class FuzzReplayTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { kestrix::setCurrentFormat(BT::BTFormat::V4); }

  // The realistic tree files read and round-trip in both formats and with both printers.
  void seeds() {
    const QDir data(KX_TEST_DATA_DIR);
    const QStringList files = data.entryList({"*.xml"}, QDir::Files);
    QVERIFY(files.size() >= 10);
    for (const QString& name : files) {
      const QByteArray text = readFile(data.filePath(name));
      for (char first : {'0', '1', '2', '3'}) {
        const auto outcome = check(first + text);
        QVERIFY2(outcome == kxfuzz::Outcome::Stable, qPrintable(name + " with format byte " + first));
      }
    }
  }

  void regressions() {
    const QDir dir(QStringLiteral(KX_TEST_DATA_DIR "/../../../fuzz/regressions"));
    QVERIFY(dir.exists());
    for (const QString& name : dir.entryList(QDir::Files)) {
      const auto outcome = check(readFile(dir.filePath(name)));
      QVERIFY2(outcome != kxfuzz::Outcome::WriterBroke && outcome != kxfuzz::Outcome::Unstable, qPrintable(name));
    }
  }
};

KX_TEST(FuzzReplayTest)
#include "tst_fuzz_replay.moc"
