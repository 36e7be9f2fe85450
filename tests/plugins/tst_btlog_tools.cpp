// The log generator and kx_logdump: the file layout the generator writes, its command line, and a
// generated log read back through the plug-in.
#include <QFile>

#include "btlog_fixtures.h"
#include "kx_test.h"

using namespace kxtest;

namespace {

Run generate(const QStringList& args) {
  return runTool("kx_btlog_gen", args);
}

}  // namespace

// The tests build on each other: layout() pins btlog::encode to literal bytes, commandLine() then
// takes encode() as its reference for what the tool writes, and generatedLogReadsBack() sends a
// tool-made log through the plug-in. A wrong expectation in layout_data() would therefore weaken
// the command-line rows too.
class BtlogGeneratorTest : public QObject {
  Q_OBJECT
 private slots:
  // The layout, byte by byte, so the generator cannot share a misreading with the parser.
  void layout_data() {
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("expected");
    const std::string xml = "<root>0123456789</root>";  // 23 bytes
    const Record record{0x0A0B0C0D0E0F, 0x1234, 0x56};
    auto row = [](const char* name, const LogFile& file, const QByteArray& expected) {
      QTest::newRow(name) << QByteArray::fromStdString(btlog::encode(file)) << expected;
    };
    // The start time 0x0102030405060708, low byte first.
    const QByteArray t0("\x08\x07\x06\x05\x04\x03\x02\x01", 8);
    // The 23 in the QByteArray call counts the header: 18 bytes of magic, 1 of protocol and 4 of
    // size. It has to be given because the size field holds NUL bytes. The field's own 0x17 is
    // also 23, the length of the XML. The last 10 bytes are one record (6 of timestamp, 2 of uid,
    // 1 of status) and the tail "!".
    row("current", {.xml = xml, .t0 = 0x0102030405060708, .records = {record}, .tail = "!"},
        QByteArray("TRLIC4-FileLogger2\x01\x17\0\0\0", 23) + xml.c_str() + t0 + QByteArray("\x0F\x0E\x0D\x0C\x0B\x0A\x34\x12\x56!", 10));
    // W = offset | uid << 45 | (status & 7) << 61
    const std::uint64_t word = 0x0A0B0C0D0E0FULL | (0x1234ULL << 45) | (6ULL << 61);
    // The older layout starts right at the size field, with no magic or protocol, and packs a
    // record into 8 bytes. Only three bits of the status survive: 0x56 & 7 = 6. The timestamp
    // takes 44 bits, so it stays below the uid, which starts at bit 45.
    row("legacy", {.variant = Variant::Legacy, .xml = xml, .t0 = 0x0102030405060708, .records = {record}},
        QByteArray("\x17\0\0\0", 4) + xml.c_str() + t0 + QByteArray::fromStdString(le64(word)));
    // Without a protocol byte the file ends after the magic, even though an XML text is set.
    row("magic only", {.protocol = std::nullopt, .xml = xml}, "TRLIC4-FileLogger2");
    // A declared size replaces the real length but does not cut the text: -2 is written as FE FF
    // FF FF and both letters still follow. Leaving out the start time drops the record as well,
    // giving 18 + 1 + 4 + 2 = 25 bytes. The literal is split before "ab" because those letters
    // would otherwise be read as part of the \xFF escape.
    row("declared size, no start time", {.protocol = 7, .xml = "ab", .declaredSize = -2, .t0 = std::nullopt, .records = {record}},
        QByteArray("TRLIC4-FileLogger2\x07\xFE\xFF\xFF\xFF" "ab", 25));
  }
  void layout() {
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, expected);
    // Compared as spaced hex so that a failure shows readable bytes.
    QCOMPARE(encoded.toHex(' '), expected.toHex(' '));
  }

  // Each option lands in its field.
  void commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("expected");
    const QString xmlPath = writeTemp("tree.xml", QByteArray("<root><BehaviorTree _uid=\"4\"/></root>"));
    const std::string xml = "<root><BehaviorTree _uid=\"4\"/></root>";
    auto row = [](const char* name, const QStringList& args, const LogFile& file) {
      QTest::newRow(name) << args << QByteArray::fromStdString(btlog::encode(file));
    };
    // The first record holds the largest value of each field: 2^48 - 1, 65535 and 255. Repeated
    // --record options keep their order, and --tail takes hex digits of either case.
    row("fields", {"--xml", xmlPath, "--protocol", "2", "--size", "-5", "--t0", "18446744073709551615", "--record",
                   "281474976710655:65535:255", "--record", "0:1:2", "--tail", "0aFF"},
        {.protocol = 2, .xml = xml, .declaredSize = -5, .t0 = 18446744073709551615ULL,
         .records = {{281474976710655ULL, 65535, 255}, {0, 1, 2}}, .tail = "\x0a\xff"});
    row("legacy without start time", {"--legacy", "--xml", xmlPath, "--no-t0", "--tail", "01"},
        {.variant = Variant::Legacy, .xml = xml, .t0 = std::nullopt, .tail = "\x01"});
    row("no protocol", {"--xml", xmlPath, "--no-protocol"}, {.protocol = std::nullopt, .xml = xml});
    // The tree and the transitions come from the same seed, and an explicit --record is added
    // after the generated ones.
    row("generated", {"--nodes", "30", "--transitions", "50", "--seed", "9", "--t0", "77", "--record", "5:6:7"},
        [] {
          LogFile file{.xml = btlog::treeDocument(30, 9), .t0 = 77, .records = btlog::transitions(50, 30, 9)};
          file.records.push_back({5, 6, 7});
          return file;
        }());
  }
  void commandLine() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, expected);
    verifyGeneratorWrites("kx_btlog_gen", "btlog", args, expected);
  }

  // Each tag also names the folder its row runs in, so tags must be distinct and valid as folder
  // names. The output is called "a" because the check looks for a file of that name. The numeric
  // rows sit one past the limit: 256 for a byte, 65536 for a 16-bit uid, 2147483648 for a signed
  // 32-bit size.
  void usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no file") << QStringList{"--nodes", "3"};
    QTest::newRow("two files") << QStringList{"a", "b"};
    QTest::newRow("unknown option") << QStringList{"a", "--frobnicate"};
    QTest::newRow("protocol 256") << QStringList{"a", "--protocol", "256"};
    QTest::newRow("protocol and no protocol") << QStringList{"a", "--protocol", "1", "--no-protocol"};
    QTest::newRow("xml and nodes") << QStringList{"a", "--xml", "x", "--nodes", "3"};
    QTest::newRow("no nodes") << QStringList{"a", "--nodes", "0"};
    QTest::newRow("size beyond 32 bits") << QStringList{"a", "--size", "2147483648"};
    QTest::newRow("t0 and no t0") << QStringList{"a", "--no-t0", "--t0", "3"};
    QTest::newRow("record of two fields") << QStringList{"a", "--record", "1:2"};
    QTest::newRow("record uid too large") << QStringList{"a", "--record", "1:65536:2"};
    QTest::newRow("odd hex") << QStringList{"a", "--tail", "abc"};
    QTest::newRow("not hex") << QStringList{"a", "--tail", "zz"};
    QTest::newRow("value missing") << QStringList{"a", "--transitions"};
  }
  void usageErrors() {
    QFETCH(QStringList, args);
    verifyGeneratorRefuses("kx_btlog_gen", args);
  }

  void sameSeedSameBytes() {
    verifySameSeedSameBytes("kx_btlog_gen", "btlog");
  }

  // A generated log reads back in full: every uid in order, every transition in time order, and a
  // tree the model library accepts.
  void generatedLogReadsBack_data() {
    QTest::addColumn<QStringList>("variant");
    QTest::newRow("current") << QStringList{};
    QTest::newRow("legacy") << QStringList{"--legacy"};
  }
  void generatedLogReadsBack() {
    QFETCH(QStringList, variant);
    const QString log = QDir(tempDir()).filePath("g.btlog");
    QCOMPARE(generate(QStringList{log, "--nodes", "2000", "--transitions", "1000"} + variant).exitCode, 0);

    const Run dump = logdump({pluginPath(kTraceLogParser), log});
    QCOMPARE(dump.exitCode, 0);
    // Both rows expect legacy=false, so that word does not tell which layout the file has.
    verifyGeneratedDump(dump.out, "parser: TraceLogParser btlog legacy=false", 2000, 1000);
    // A failed check inside the helper returns only from the helper, so the test has to stop
    // itself here.
    if (QTest::currentTestFailed()) return;

    const Run xml = logdump({"--xml", pluginPath(kTraceLogParser), log});
    QCOMPARE(xml.exitCode, 0);
    verifyDumpedTree(xml.out, {});
  }
};

// Exit code 2 covers both a bad command line and a plug-in that is no log parser; the error text
// tells them apart.
class LogdumpTest : public QObject {
  Q_OBJECT
 private slots:
  void notAParser_data() {
    QTest::addColumn<QString>("plugin");
    QTest::newRow("a writer plug-in") << binDir() + "/test_plugins/libtestlogwriter.so";
    QTest::newRow("a text file") << writeTemp("notes.txt", QByteArray("not a plug-in\n"));
    QTest::newRow("missing") << QDir(tempDir()).filePath("libMissing.so");
  }
  void notAParser() {
    QFETCH(QString, plugin);
    // The log holds a well-formed tree, which leaves the plug-in path as the thing to refuse.
    const QString log = writeTemp("x.btlog", btlog::encode({.xml = kSmallTree}));
    const Run run = logdump({plugin, log});
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err, "Not a log parser plug-in: " + plugin.toUtf8() + "\n");
    QCOMPARE(run.out, QByteArray());
  }

  void usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("no file") << QStringList{pluginPath(kTraceLogParser)};
    QTest::newRow("three paths") << QStringList{pluginPath(kTraceLogParser), "a", "b"};
    QTest::newRow("unknown option") << QStringList{"--all", pluginPath(kTraceLogParser), "a"};
    QTest::newRow("max not a number") << QStringList{"--max", "x", pluginPath(kTraceLogParser), "a"};
  }
  void usageErrors() {
    QFETCH(QStringList, args);
    const Run run = logdump(args);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.err.startsWith("usage: kx_logdump"));
  }

  // --max limits the lines, not the count.
  void maxTransitions() {
    // Three transitions over two uids, so the count, the uid list and a limit of 2 all give
    // different results.
    const QString log = writeTemp(
        "m.btlog", btlog::encode({.xml = kSmallTree, .t0 = 0, .records = {{1, 1, 1}, {2, 2, 2}, {3, 1, 3}}}));
    const Run run = logdump({"--max", "2", pluginPath(kTraceLogParser), log});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("parser: TraceLogParser btlog legacy=false\nuids: 1 2\ntransitions: 3\n1 1 1\n2 2 2\n"));
    // A limit of 0 means no transition lines, not an unlimited number; the three heading lines
    // stay.
    QCOMPARE(logdump({"--max", "0", pluginPath(kTraceLogParser), log}).out,
             QByteArray("parser: TraceLogParser btlog legacy=false\nuids: 1 2\ntransitions: 3\n"));
  }
};

KX_TEST(BtlogGeneratorTest)
KX_TEST(LogdumpTest)

#include "tst_btlog_tools.moc"
