// What a TraceLogParser parse leaves behind.
#include <QDir>

#include "btlog_fixtures.h"
#include "kx_test.h"

using namespace kxtest;

// Parses small logs built in memory and checks how long the results stay valid. A test holds the
// shared pointer of one parse, makes the parser parse again, fail or reset, then compares what it
// held with what the parser has now. The order matters: the first parse has to succeed, or there
// is no earlier log to compare with.
class TraceLogLifecycleTest : public TraceLogParserTest {
  Q_OBJECT

  static QByteArray fileOf(std::uint64_t t0, std::vector<Record> records) {
    return QByteArray::fromStdString(btlog::encode({.xml = kSmallTree, .t0 = t0, .records = std::move(records)}));
  }

 private slots:
  // The program keeps the log of a parse and hands it to other threads: later parses and resets
  // must leave it alone.
  void logOfAParseIsNeverChangedAgain() {
    QVERIFY(parseBytes(*parser, fileOf(100, {{1, 1, 1}, {2, 2, 2}})));
    const std::shared_ptr<kestrix::LogInfo> kept = parser->logInfo;
    const QByteArray keptXml = parser->treeXml;
    QVERIFY(kept && kept->uids);
    const QString before = describe(kept->transitions);
    const auto uidsBefore = kept->uids;

    const std::string other = R"(<root><BehaviorTree _uid="9"/></root>)";
    QVERIFY(parseBytes(*parser, btlog::encode({.xml = other, .t0 = 5, .records = {{1, 9, 3}}})));
    // kept still owns the first log, so its address cannot be reused, and a different pointer here
    // means a different object.
    QVERIFY(parser->logInfo != kept);
    QVERIFY(parser->logInfo->uids != kept->uids);
    QCOMPARE(uidList(*parser->logInfo), QList<int>{9});
    QCOMPARE(describe(parser->logInfo->transitions), QString("6 9 3"));

    parser->reset();
    // A reset leaves an empty log object in place, not a null pointer; only its uid list is null.
    QVERIFY(parser->logInfo && parser->logInfo != kept);
    QVERIFY(!parser->logInfo->uids);
    QVERIFY(parser->logInfo->transitions.empty());
    QVERIFY(parser->logInfo->snapshots.empty());
    QVERIFY(parser->treeXml.isNull());

    QCOMPARE(kept->uids, uidsBefore);
    QCOMPARE(uidList(*kept), (QList<int>{1, 2}));
    QCOMPARE(describe(kept->transitions), before);
    QCOMPARE(keptXml, QByteArray::fromStdString(kSmallTree));
  }

  // Up to the point where the XML has parsed, a failing parse keeps the log of the last good one.
  void failureKeepsThePreviousLog_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("protocol") << QByteArray::fromStdString(btlog::encode({.protocol = 3, .xml = kSmallTree}));
    QTest::newRow("size") << QByteArray::fromStdString(btlog::encode({.xml = kSmallTree, .declaredSize = -1}));
    // The legacy layout has no protocol byte to refuse, so a bad size stands for its early
    // failures.
    QTest::newRow("legacy size")
        << QByteArray::fromStdString(btlog::encode({.variant = Variant::Legacy, .xml = kSmallTree, .declaredSize = 5}));
    QTest::newRow("XML") << QByteArray::fromStdString(btlog::encode({.xml = "<root><a></root>"}));
  }
  void failureKeepsThePreviousLog() {
    QFETCH(QByteArray, bytes);
    // Start time 7 plus offset 3 gives the timestamp 10 expected below.
    QVERIFY(parseBytes(*parser, fileOf(7, {{3, 2, 1}})));
    const auto previous = parser->logInfo;
    QVERIFY(!parseBytes(*parser, bytes));
    QCOMPARE(parser->logInfo, previous);
    QCOMPARE(describe(previous->transitions), QString("10 2 1"));
    // A file that cannot be opened counts as a failed parse too, and leaves the same log object in
    // place.
    QVERIFY(!parser->parse(QDir(tempDir()).filePath("missing.btlog")));
    QCOMPARE(parser->logInfo, previous);
  }
};

KX_TEST(TraceLogLifecycleTest)

#include "tst_trace_log_parser.moc"
