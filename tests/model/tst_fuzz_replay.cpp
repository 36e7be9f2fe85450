// Replays the XML reader fuzz target's seed files and every saved finding with the normal build.
#include <QDir>
#include <QFile>

#include "fuzz/xml_roundtrip_check.h"
#include "kx_test.h"

namespace {

// Reads raw bytes, without the text mode that would translate line ends, so that a saved input is
// replayed byte for byte. A file that cannot be opened gives an empty array, just as an empty file
// does.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The length travels with the pointer, so null bytes inside the input do not cut it short. The
// pointer refers to the array's own data, which has to live until the call returns.
kxfuzz::Outcome check(const QByteArray& input) {
  return kxfuzz::checkXmlInput(reinterpret_cast<const std::uint8_t*>(input.constData()),
                               static_cast<std::size_t>(input.size()));
}

}  // namespace

// Feeds inputs to the same check that the fuzz target uses. An input is one leading format byte
// followed by the XML text. Seeds and small documents get that byte added here and are run with
// sixteen values of it, while saved findings are passed on exactly as stored.
class FuzzReplayTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test runs this after each test function and after each data row. The format is shared by
  // the whole process, so the next test starts from V4 whatever format the last check left behind.
  void cleanup() { kestrix::setCurrentFormat(BT::BTFormat::V4); }

  // The realistic tree files read and come back the same in both formats, with both printers and
  // with every writer option.
  void seeds() {
    const QDir data(KX_TEST_DATA_DIR);
    const QStringList files = data.entryList({"*.xml"}, QDir::Files);
    // A wrong directory would give an empty list and the loop would pass without checking
    // anything. The minimum count prevents that.
    QVERIFY(files.size() >= 10);
    for (const QString& name : files) {
      const QByteArray text = readFile(data.filePath(name));
      // The characters from '0' to '?' are 0x30 to 0x3F, so the low four bits run through all 16
      // combinations.
      for (char first = '0'; first <= '?'; ++first) {
        const auto outcome = check(first + text);
        QVERIFY2(outcome == kxfuzz::Outcome::Stable, qPrintable(name + " with format byte " + first));
      }
    }
  }

  void regressions() {
    const QDir dir(QStringLiteral(KX_TEST_DATA_DIR "/../../../fuzz/regressions"));
    // An empty directory is fine here, since there may be no findings, but a wrong path must fail
    // instead of passing as an empty one.
    QVERIFY(dir.exists());
    for (const QString& name : dir.entryList(QDir::Files)) {
      const auto outcome = check(readFile(dir.filePath(name)));
      // A finding may be refused or come back stable. The test fails just for the outcomes that
      // count as faults.
      QVERIFY2(!kxfuzz::isFault(outcome), qPrintable(name + " gave outcome " + QString::number(int(outcome))));
    }
  }

  // Small documents on the edges of the round trip: each is refused when read, or comes back
  // with the same tree hashes and written as the same text.
  void roundTrip_data() {
    QTest::addColumn<QByteArray>("document");  // the trees and models inside "root"
    // True means that reading must refuse the document, false that it must come back stable.
    QTest::addColumn<bool>("refused");

    QTest::newRow("node of a SubTree model with a child")
        << QByteArray(
               "<BehaviorTree ID='T'><Sequence><P><AlwaysSuccess/></P></Sequence></BehaviorTree>"
               "<TreeNodesModel><SubTree ID='P'/></TreeNodesModel>")
        << true;
    QTest::newRow("typed node of a SubTree model with a child")
        << QByteArray("<BehaviorTree ID='T'><Decorator ID='Grasp'><AlwaysSuccess/></Decorator></BehaviorTree>") << true;
    QTest::newRow("Subtree element with a child")
        << QByteArray("<BehaviorTree ID='T'><Subtree ID='S'><AlwaysSuccess/></Subtree></BehaviorTree>") << true;
    QTest::newRow("typed node of an Action model with a child")
        << QByteArray("<BehaviorTree ID='T'><Control ID='AlwaysSuccess'><AlwaysFailure/></Control></BehaviorTree>")
        << true;
    QTest::newRow("port declared twice")
        << QByteArray(
               "<BehaviorTree ID='T'><A x='{x}'/></BehaviorTree>"
               "<TreeNodesModel><Action ID='A'><input_port name='x'/><input_port name='x'/></Action>"
               "</TreeNodesModel>")
        << true;
    // An XML parser turns a raw carriage return into a line feed or blank, so the character
    // survives a round trip only if it is written as a reference again.
    QTest::newRow("carriage return") << QByteArray("<BehaviorTree ID='T'><Script code='a&#13;b'/></BehaviorTree>")
                                     << false;
    // The same holds for tabs and line feeds in attributes, which a parser turns into blanks when
    // they are written raw. The row puts such characters into a value, a node name, a port default
    // and a port description.
    QTest::newRow("line ends and tabs everywhere")
        << QByteArray(
               "<BehaviorTree ID='T'><Script code='&#13;&#10;a&#9;b&#13;' name='n&#9;&#13;'/></BehaviorTree>"
               "<TreeNodesModel><Action ID='A'><input_port name='p' default='&#9;'>x&#13;&#9;y</input_port>"
               "</Action></TreeNodesModel>")
        << false;
    QTest::newRow("compact node of a SubTree model")
        << QByteArray(
               "<BehaviorTree ID='T'><Sequence><R/><AlwaysSuccess/></Sequence></BehaviorTree>"
               "<TreeNodesModel><SubTree ID='R'/></TreeNodesModel>")
        << false;
    QTest::newRow("compact node of a SubTree model with ports and remappings")
        << QByteArray("<BehaviorTree ID='T'><Grasp object='cup' extra='{e}' name='g'/></BehaviorTree>") << false;
    QTest::newRow("typed node of a SubTree model")
        << QByteArray("<BehaviorTree ID='T'><Action ID='Grasp' object='cup'/></BehaviorTree>") << false;
    // The first A leaves its ports unset and the second sets two of them, so both the defaults and
    // the explicit values meet the names that collide.
    QTest::newRow("model ports named like node fields")
        << QByteArray(
               "<BehaviorTree ID='T'><Sequence><A/><A _fullpath='p' _uid='5'/></Sequence></BehaviorTree>"
               "<TreeNodesModel><Action ID='A'><input_port name='_fullpath' default='d'/>"
               "<input_port name='_uid' default='u'/><input_port name='__autoremap' default='r'/></Action>"
               "</TreeNodesModel>")
        << false;
    QTest::newRow("empty remappings") << QByteArray("<BehaviorTree ID='T'><SubTree ID='' o='' p='x'/></BehaviorTree>")
                                      << false;
    QTest::newRow("writer omissions") << QByteArray(
                                             "<BehaviorTree ID='T'><Parallel name='' success_count='' _description=''>"
                                             "<AlwaysSuccess _skipIf=''/></Parallel></BehaviorTree>")
                                      << false;
  }
  void roundTrip() {
    QFETCH(QByteArray, document);
    QFETCH(bool, refused);
    const QByteArray text = "<root TRLIC_format=\"4\">" + document + "</root>";
    for (char first = '0'; first <= '?'; ++first) {
      const auto outcome = check(first + text);
      // The exact outcome is demanded for each format byte, so a fault cannot pass as a refusal,
      // and a refusal under one option alone is noticed.
      QVERIFY2(outcome == (refused ? kxfuzz::Outcome::Refused : kxfuzz::Outcome::Stable),
               qPrintable(QString("format byte %1 gave outcome %2").arg(first).arg(int(outcome))));
    }
  }
};

KX_TEST(FuzzReplayTest)
#include "tst_fuzz_replay.moc"
