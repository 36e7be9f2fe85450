// What a FlatLogParser parse leaves behind, and its copy of the model library kept apart from the
// program's.
#include <QDir>

#include "fbl_fixtures.h"
#include "kx_test.h"

using namespace kxtest;

namespace {

fbl::Tree smallTree(std::uint16_t rootUid) {
  return {.nodes = {{.uid = rootUid, .name = "root", .model = "Seq", .children = {7}},
                    {.uid = 7, .name = "go", .model = "Go"}},
          .models = plainModels()};
}

}  // namespace

class FlatLogLifecycleTest : public FlatLogParserTest {
  Q_OBJECT
 private slots:
  // The program keeps the log of a parse and hands it to other threads: later parses and resets
  // must leave it alone.
  void logOfAParseIsNeverChangedAgain() {
    QVERIFY(parseFbl(*parser, fblLog(smallTree(1), {{.seconds = 1, .uid = 1, .status = 1}})));
    const std::shared_ptr<kestrix::LogInfo> kept = parser->logInfo;
    const QByteArray keptXml = parser->treeXml;
    QVERIFY(kept && kept->uids);
    const auto uidsBefore = kept->uids;

    QVERIFY(parseFbl(*parser, fblLog(smallTree(9), {{.seconds = 2, .uid = 9, .status = 3}})));
    QVERIFY(parser->logInfo != kept);
    QVERIFY(parser->logInfo->uids != kept->uids);
    QCOMPARE(uidList(*parser->logInfo), (QList<int>{9, 7}));
    QCOMPARE(describe(parser->logInfo->transitions), QString("2000000 9 3"));
    QVERIFY(parser->treeXml.contains("_uid=\"9\""));

    parser->reset();
    QVERIFY(parser->logInfo && parser->logInfo != kept);
    QVERIFY(!parser->logInfo->uids);
    QVERIFY(parser->treeXml.isNull());

    QCOMPARE(kept->uids, uidsBefore);
    QCOMPARE(uidList(*kept), (QList<int>{1, 7}));
    QCOMPARE(describe(kept->transitions), QString("1000000 1 1"));
    QVERIFY(kept->snapshots.empty());
    QVERIFY(keptXml.contains("_uid=\"1\""));
  }

  // Past the opening, a failure leaves a new empty log with an empty uid list and no tree text,
  // whichever step refused the file; the log of the last good parse is untouched.
  void failureLeavesAnEmptyLog_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("prefix") << QByteArray(4, '\0');
    QTest::newRow("verification") << QByteArray(
        "\x08\0\0\0"
        "abcdefgh",
        12);
    fbl::Tree unknown = smallTree(1);
    unknown.nodes[1].model = "Ghost";
    QTest::newRow("structure") << fblLog(unknown);
    fbl::Tree childless = smallTree(1);
    childless.nodes[0].children.clear();
    QTest::newRow("read back") << fblLog(childless, {{.seconds = 1, .uid = 1}});
  }
  void failureLeavesAnEmptyLog() {
    QFETCH(QByteArray, bytes);
    QVERIFY(parseFbl(*parser, fblLog(smallTree(1), {{.seconds = 3, .uid = 7, .status = 2}})));
    const auto previous = parser->logInfo;

    QVERIFY(!parseFbl(*parser, bytes));
    QVERIFY(parser->treeXml.isNull());
    QVERIFY(parser->logInfo && parser->logInfo != previous);
    QVERIFY(parser->logInfo->uids);
    QVERIFY(parser->logInfo->uids->empty());
    QVERIFY(parser->logInfo->transitions.empty());
    QVERIFY(parser->logInfo->snapshots.empty());
    QCOMPARE(uidList(*previous), (QList<int>{1, 7}));
    QCOMPARE(describe(previous->transitions), QString("3000000 7 2"));
  }

  // A file that does not open changes nothing at all.
  void unopenedFileChangesNothing() {
    QVERIFY(parseFbl(*parser, fblLog(smallTree(1))));
    const auto log = parser->logInfo;
    const QByteArray xml = parser->treeXml;
    const auto parsed = parser->parse(QDir(tempDir()).filePath("missing.fbl"));
    QVERIFY(!parsed);
    QCOMPARE(parsed.error(), std::string("Can't open file"));
    QCOMPARE(parser->logInfo, log);
    QCOMPARE(parser->treeXml, xml);
    QCOMPARE(parser->treeXml.constData(), xml.constData());
  }
};

// The plug-in's model library is a copy of its own: inside a program that links the model library
// too, exports its symbols and works in format 4, a parse writes format 3 and leaves the program's
// format and uid counter alone.
class FlatLogOwnCopyTest : public QObject {
  Q_OBJECT
 private slots:
  void programStateStaysApart() {
    const QString log = writeTemp("own.fbl", fblLog(smallTree(1), {{.seconds = 1, .uid = 7, .status = 2}}));
    const Run run = runTool("kx_fbl_host_check", {pluginPath(kFlatLogParser), log});
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("program exports kestrix::currentFormat: yes\n"
                                 "xml: TRLIC_format=\"3\"\n"
                                 "program format: 4\n"
                                 "program uids drawn by the parse: 0\n"));
  }
};

KX_TEST(FlatLogLifecycleTest)
KX_TEST(FlatLogOwnCopyTest)

#include "tst_flat_log_parser.moc"
