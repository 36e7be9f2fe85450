// What TraceLogParser makes of a ".btlog" file: refused files and their texts, the transitions of
// both layouts, and the uids it finds in the tree.
#include <QDir>
#include <algorithm>
#include <cstdint>
#include <limits>

#include "btlog_fixtures.h"
#include "kx_growth.h"
#include "kx_test.h"

using namespace kxtest;

namespace {

// Builds ".btlog" files with a generator, damages some of them, and compares what the parser
// returns with texts and lists written out by hand. Refusals, records and uids each have a test
// class, and the data rows feed one checking method per subject. Some cases also go through
// kx_logdump, so that the plug-in is tested in a separate process as well. Both layouts appear
// throughout, because they differ in header and record format but must lead to the same kind of
// result.
QByteArray bytesOf(const LogFile& file) {
  return QByteArray::fromStdString(btlog::encode(file));
}

// A tree document whose node element has the given number of attributes.
std::string wideElement(int attributes) {
  // The _uid comes on top of the given number: wideElement(1024) writes 1025 attributes on A, one
  // more than the bound of 1024.
  std::string out = R"(<root TRLIC_format="4"><BehaviorTree ID="T" _uid="1"><A _uid="2")";
  for (int i = 0; i < attributes; ++i) out += " p" + std::to_string(i) + "=\"v\"";
  return out + "/></BehaviorTree></root>";
}

// Elements nested the given number of levels, root included.
std::string nested(int levels, const std::string& innermost = "<a></a>") {
  // The innermost element counts as one level, so each loop runs levels - 1 times: nested(96) is
  // 95 wrappers around it.
  std::string out;
  for (int i = 1; i < levels; ++i) out += "<a>";
  out += innermost;
  for (int i = 1; i < levels; ++i) out += "</a>";
  return out;
}

}  // namespace

class TraceLogErrorsTest : public TraceLogParserTest {
  Q_OBJECT
 private slots:
  // Each refused file gives its text, from the plug-in and through kx_logdump alike.
  void refused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const std::string xml = kSmallTree;
    const std::string sixty(60, 'x');
    const auto legacy = Variant::Legacy;
    auto row = [](const char* name, const QByteArray& bytes, const QString& error) {
      QTest::newRow(name) << bytes << error;
    };
    // A missing protocol byte is reported as 255, the same text as for a file that really holds
    // 255 there.
    row("magic only", bytesOf({.protocol = std::nullopt}), "Not supporting protocol number [255]");
    row("protocol 0", bytesOf({.protocol = 0, .xml = xml}), "Not supporting protocol number [0]");
    row("protocol 2", bytesOf({.protocol = 2, .xml = xml}), "Not supporting protocol number [2]");
    row("protocol 255", bytesOf({.protocol = 255, .xml = xml}), "Not supporting protocol number [255]");
    // The magic takes 18 bytes and the protocol 1, so 21 bytes leave only 2 of the 4 size bytes.
    row("size field cut short", bytesOf({.xml = xml}).left(21), kCorrupted);
    row("size -1", bytesOf({.xml = xml, .declaredSize = -1}), kCorrupted);
    row("size most negative", bytesOf({.xml = xml, .declaredSize = std::numeric_limits<std::int32_t>::min()}),
        kCorrupted);
    // The start time is left out on purpose: its 8 bytes would follow the XML and supply the
    // missing byte, and the size would then fit the file.
    row("XML one byte shorter than its size",
        bytesOf({.xml = xml, .declaredSize = static_cast<std::int32_t>(xml.size() + 1), .t0 = std::nullopt}),
        kCorrupted);
    row("size 0x7FFFFFFF in 27 bytes", bytesOf({.xml = "abcd", .declaredSize = 0x7FFFFFFF, .t0 = std::nullopt}),
        kCorrupted);
    row("legacy: empty file", QByteArray(), kCorrupted);
    row("legacy: 17 bytes", bytesOf({.variant = legacy, .xml = xml}).left(17), kCorrupted);
    row("legacy: magic one byte short", QByteArray(btlog::kMagic, 17), kCorrupted);
    // Here the bytes are present, since the tree is longer than 13 bytes; the size is refused for
    // being too small.
    row("legacy: size 13", bytesOf({.variant = legacy, .xml = xml, .declaredSize = 13}), kCorrupted);
    row("legacy: size -1", bytesOf({.variant = legacy, .xml = xml, .declaredSize = -1}), kCorrupted);
    row("legacy: size 100 with 60 bytes of XML",
        bytesOf({.variant = legacy, .xml = sixty, .declaredSize = 100, .t0 = std::nullopt}), kCorrupted);
    row("legacy: size 0x7FFFFFFF",
        bytesOf({.variant = legacy, .xml = sixty, .declaredSize = 0x7FFFFFFF, .t0 = std::nullopt}), kCorrupted);
    const QString mismatched =
        "Error parsing the XML:\nError=XML_ERROR_MISMATCHED_ELEMENT ErrorID=14 (0xe) Line number=1: XMLElement name=a";
    row("mismatched element", bytesOf({.xml = "<root><a></root>"}), mismatched);
    row("legacy: mismatched element", bytesOf({.variant = legacy, .xml = "<root><a></root>"}), mismatched);
    row("empty XML", bytesOf({.xml = ""}),
        "Error parsing the XML:\nError=XML_ERROR_EMPTY_DOCUMENT ErrorID=13 (0xd) Line number=0");
    // One level more than the deepest document accepted, which is the 98-level row in
    // TraceLogUidsTest. The two rows hold the limit from both sides, so change them together.
    row("nested 99 deep", bytesOf({.xml = nested(99)}),
        "Error parsing the XML:\nError=XML_ELEMENT_DEPTH_EXCEEDED ErrorID=18 (0x12) Line number=1: Element "
        "nesting is too deep.");
    // The XML library compares each attribute of an element with all before it; the text is
    // counted first.
    row("element past the attribute bound", bytesOf({.xml = wideElement(1024)}),
        "Error parsing the XML:\nError at line 1:\nThe element <A> has more than 1024 attributes");
  }

  void refused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const auto parsed = parseBytes(*parser, bytes);
    QVERIFY(!parsed);
    QCOMPARE(QString::fromStdString(parsed.error()), error);
    verifyDumpRefuses(kTraceLogParser, "dumped.btlog", bytes, error);
  }

  // A declared size is checked against the file before anything is allocated: under a 1 GiB
  // address space, reserving the 2 GiB it asks for would fail with a different text.
  void declaredSizeIsNotAllocated() {
    // Sanitizers reserve far more than 1 GiB of address space for themselves, so the limited
    // process could not run under them.
    KX_SKIP_IF_SANITIZED(kSanitizerTakesTheAddressSpace);
    const QString path =
        writeTemp("huge.btlog", bytesOf({.xml = "abcd", .declaredSize = 0x7FFFFFFF, .t0 = std::nullopt}));
    // 18 bytes of magic, 1 of protocol, 4 of size and 4 of XML: nothing in the file itself needs
    // much memory.
    QCOMPARE(QFileInfo(path).size(), 27);
    const Run run = dumpInOneGiB(kTraceLogParser, path);
    QVERIFY(run.finished);
    QCOMPARE(run.err, QByteArray("Corrupted file\n"));
    QCOMPARE(run.exitCode, 1);
  }

  // Four times the attributes on one element cost at most about four times as much (the library
  // alone takes many seconds for 100,000 of them). One refusal takes a fraction of a millisecond,
  // which the scheduler's and the caches' moods on a crowded machine would outweigh: each figure
  // is that of many refusals.
  void wideElementCostsItsBytes() {
    // Both files are far over the bound of 1024 attributes, so what is measured is the cost of a
    // refusal, which still has to read the text.
    const QString small = writeTemp("wide1.btlog", bytesOf({.xml = wideElement(100'000)}));
    const QString large = writeTemp("wide4.btlog", bytesOf({.xml = wideElement(400'000)}));
    constexpr int kParses = 50;
    const Growth growth = measureGrowth(1, 4, [&](int size) {
      for (int i = 0; i < kParses; ++i) QVERIFY(!parser->parse(size == 1 ? small : large));
    });
    QVERIFY2(growth.ratio() <= kxtest::kGrowthBound, qPrintable(growth.text()));
  }

  void unopenable_data() { addUnopenableRows("btlog", "/dev/urandom"); }

  void unopenable() {
    QFETCH(QString, path);
    verifyUnopenable(path);
  }
};

class TraceLogRecordsTest : public TraceLogParserTest {
  Q_OBJECT
 private slots:
  // Each expected line is timestamp, uid and status, the timestamp being start time plus offset.
  // In the first row the 6 offset bytes, lowest first, give 1 + 2^32 = 4294967297; adding 1000
  // gives 4294968297. The next 2 bytes are uid 5 and the last is status 2.
  void records_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("transitions");
    const std::string xml = kSmallTree;
    const auto legacy = Variant::Legacy;
    auto row = [](const char* name, const LogFile& file, const QString& expected) {
      QTest::newRow(name) << bytesOf(file) << expected;
    };
    // Written byte by byte, apart from the generator's record layout.
    row("offset over 32 bits", {.xml = xml, .t0 = 1000, .tail = std::string("\x01\0\0\0\x01\0\x05\0\x02", 9)},
        "4294968297 5 2");
    // A legacy record is one 64-bit word: the offset in the low 45 bits, the uid in the next 16
    // and the status in the top 3. Here that is 1000, 7 and 2, and the start time 5 makes it 1005.
    row("legacy: packed word",
        {.variant = legacy, .xml = xml, .t0 = 5, .tail = le64((2ULL << 61) | (7ULL << 45) | 1000)}, "1005 7 2");
    // A current record takes 9 bytes and a legacy one 8, so the tails of 5 and 7 bytes are
    // incomplete records. They are dropped without failing the parse.
    row("5-byte tail", {.xml = xml, .t0 = 0, .records = {{1, 2, 3}}, .tail = "abcde"}, "1 2 3");
    row("legacy: 7-byte tail", {.variant = legacy, .xml = xml, .t0 = 0, .records = {{1, 2, 3}}, .tail = "abcdefg"},
        "1 2 3");
    // A log that stops before its 8-byte start time is complete is still accepted, with no
    // transitions.
    row("ends after the XML", {.xml = xml, .t0 = std::nullopt}, "");
    row("ends inside the start time", {.xml = xml, .t0 = std::nullopt, .tail = "\x01\x02\x03"}, "");
    row("legacy: ends inside the start time",
        {.variant = legacy, .xml = xml, .t0 = std::nullopt, .tail = "\x01\x02\x03\x04\x05\x06\x07"}, "");
    row("start time only", {.xml = xml, .t0 = 42}, "");
    // Two records share offset 10. They must come out in file order, uid 2 before uid 4, which an
    // unstable sort would not guarantee.
    const std::vector<Record> unordered{{30, 1, 2}, {10, 2, 1}, {20, 3, 3}, {10, 4, 0}};
    const QString sorted = "110 2 1\n110 4 0\n120 3 3\n130 1 2";
    row("out of order", {.xml = xml, .t0 = 100, .records = unordered}, sorted);
    row("legacy: out of order", {.variant = legacy, .xml = xml, .t0 = 100, .records = unordered}, sorted);
    row("largest fields", {.xml = xml, .t0 = 0, .records = {{0xFFFFFFFFFFFF, 65535, 255}}},
        "281474976710655 65535 255");
    row("legacy: largest fields",
        {.variant = legacy, .xml = xml, .t0 = 0, .records = {{(1ULL << 45) - 1, 65535, 7}}},
        "35184372088831 65535 7");
    // The sum is taken modulo 2^64 and then read as signed: the largest start time plus 0 is -1,
    // and plus 2 is 1.
    row("time wraps below zero", {.xml = xml, .t0 = std::numeric_limits<std::uint64_t>::max(), .records = {{0, 1, 1}, {2, 1, 2}}},
        "-1 1 1\n1 1 2");
    // Sorting uses the signed value, so the record that wraps to the smallest number comes first
    // although it was written second.
    row("time wraps past the largest", {.xml = xml, .t0 = 0x7FFFFFFFFFFFFFFF, .records = {{0, 1, 1}, {1, 2, 2}}},
        "-9223372036854775808 2 2\n9223372036854775807 1 1");
  }

  void records() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, transitions);
    const auto parsed = parseBytes(*parser, bytes);
    QVERIFY2(parsed, parsed ? "" : parsed.error().c_str());
    QVERIFY(parser->logInfo);
    QCOMPARE(describe(parser->logInfo->transitions), transitions);
    QVERIFY(parser->logInfo->snapshots.empty());
  }

  // Records are read in blocks: every block boundary, the short last block and a sort that moves
  // records across blocks must keep every record.
  void manyRecords_data() {
    QTest::addColumn<int>("variant");
    QTest::addColumn<bool>("unordered");
    QTest::newRow("current") << int(Variant::Current) << false;
    QTest::newRow("legacy") << int(Variant::Legacy) << false;
    QTest::newRow("current, out of order") << int(Variant::Current) << true;
    QTest::newRow("legacy, out of order") << int(Variant::Legacy) << true;
  }

  void manyRecords() {
    QFETCH(int, variant);
    QFETCH(bool, unordered);
    // Counted in blocks of 65536, 150001 records are two full blocks and a last one of 18929.
    std::vector<Record> records = btlog::transitions(150001, 40, 11);
    if (unordered) {
      // In the same blocks, the first swap exchanges records of the first and third block, the
      // second the first and last record of the middle one.
      std::swap(records[3], records[140000]);
      std::swap(records[65536], records[65535 + 65536]);
    }
    const std::uint64_t t0 = 1'700'000'000'000'000;
    const LogFile file{.variant = Variant(variant), .xml = kSmallTree, .t0 = t0, .records = records, .tail = "xyz"};
    const auto parsed = parseBytes(*parser, bytesOf(file));
    QVERIFY(parsed);

    std::vector<kestrix::LogTransition> expected;
    for (const Record& r : records)
      expected.push_back({static_cast<std::int64_t>(t0 + r.offset), r.uid, static_cast<BT::NodeStatus>(r.status)});
    // Only timestamps are compared, and the sort is stable, so records with equal times stay in
    // file order as the parser must leave them.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
    const auto& got = parser->logInfo->transitions;
    // This has to come before the loop: it ends the test on a mismatch, so the index below is
    // valid for both lists.
    QCOMPARE(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      if (got[i].timestamp != expected[i].timestamp || got[i].uid != expected[i].uid ||
          got[i].status != expected[i].status)
        QFAIL(qPrintable(QStringLiteral("transition %1 differs").arg(i)));
    }
  }
};

class TraceLogUidsTest : public TraceLogParserTest {
  Q_OBJECT

  QList<int> uidsOf(const std::string& xml, Variant variant = Variant::Current) {
    // A failed parse yields -1, which no expected list contains because uids are stored in 16
    // bits. The failure then shows up as a mismatch, with the error text in the warning.
    const auto parsed = parseBytes(*parser, bytesOf({.variant = variant, .xml = xml}));
    if (!parsed) {
      qWarning() << parsed.error().c_str();
      return {-1};
    }
    return uidList(*parser->logInfo);
  }

 private slots:
  // Both trees in pre-order, their own elements included, the model section left out; values the
  // conversion cannot read are skipped.
  void twoTreesAroundTheModels_data() {
    QTest::addColumn<int>("variant");
    QTest::newRow("current") << int(Variant::Current);
    QTest::newRow("legacy") << int(Variant::Legacy);
  }
  void twoTreesAroundTheModels() {
    QFETCH(int, variant);
    const std::string xml = R"(<root TRLIC_format="4">
  <BehaviorTree ID="First" _uid=" 12">
    <Sequence _uid="12abc"><Act _uid="70000"/></Sequence>
  </BehaviorTree>
  <TreeNodesModel><Action ID="Act" _uid="5"/><Control ID="Sequence" _uid="6"/></TreeNodesModel>
  <BehaviorTree ID="Second">
    <Sequence _uid="-1"><Act _uid="abc"/><Act _uid="+7"/></Sequence>
  </BehaviorTree>
</root>)";
    // 70000 keeps its low 16 bits, 70000 - 65536 = 4464, and -1 becomes 65535. "abc" is skipped,
    // the second tree has no uid of its own, and 5 and 6 belong to the model section.
    QCOMPARE(uidsOf(xml, Variant(variant)), (QList<int>{12, 12, 4464, 65535, 7}));
    QCOMPARE(parser->treeXml, QByteArray::fromStdString(xml));
  }

  // A value is read as the standard string-to-int conversion reads it; no number, or one outside
  // the 32-bit signed range, is skipped.
  void values_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QList<int>>("uids");
    auto row = [](const char* value, QList<int> uids) { QTest::newRow(value) << QString(value) << uids; };
    row("12", {12});
    row("   12", {12});
    row("12abc", {12});
    row("+7", {7});
    row("-0", {0});
    // Only decimal is read, so the number ends at the "x"; "1e5" likewise ends at the "e" and
    // gives 1.
    row("0x10", {0});
    row("1e5", {1});
    row("70000", {4464});
    row("-1", {65535});
    // The range check is made on 32 bits and the cut to 16 comes after it: 0x7FFFFFFF passes and
    // leaves 65535, and -2147483648 leaves 0. One step further on either side is skipped.
    row("2147483647", {65535});
    row("-2147483648", {0});
    row("2147483648", {});
    row("-2147483649", {});
    row("99999999999", {});
    row("99999999999999999999999", {});
    row("abc", {});
    row("", {});
    row(" ", {});
    row("+", {});
    row("- 1", {});
  }
  void values() {
    QFETCH(QString, value);
    QFETCH(QList<int>, uids);
    // The second element, with uid 3, shows that a skipped value does not stop the walk or fail
    // the parse.
    const QList<int> got = uidsOf("<root><BehaviorTree><A _uid=\"" + value.toStdString() + "\"/><B _uid=\"3\"/></BehaviorTree></root>");
    QCOMPARE(got, uids + QList<int>{3});
  }

  void structure_data() {
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QList<int>>("uids");
    auto row = [](const char* name, const std::string& xml, QList<int> uids) {
      QTest::newRow(name) << QString::fromStdString(xml) << uids;
    };
    row("pre-order", R"(<root><BehaviorTree><A _uid="1"><B _uid="2"><C _uid="3"/></B><D _uid="4"/></A><E _uid="5"/></BehaviorTree></root>)",
        {1, 2, 3, 4, 5});
    row("duplicates kept", R"(<root><BehaviorTree><A _uid="4"/><B _uid="4"/></BehaviorTree></root>)", {4, 4});
    // The root may have any name, but its own uid 9 is not collected.
    row("any root name", R"(<log _uid="9"><BehaviorTree _uid="1"><A _uid="2"/></BehaviorTree></log>)", {1, 2});
    // A tree inside another element is not found, so 5 is missing; one inside a tree is walked as
    // an ordinary element, so 7 is there.
    row("trees only as children of the root",
        R"(<root><Other _uid="4"><BehaviorTree _uid="5"/></Other><BehaviorTree _uid="6"><BehaviorTree _uid="7"/></BehaviorTree></root>)",
        {6, 7});
    row("no tree", R"(<root><TreeNodesModel><Action ID="A" _uid="1"/></TreeNodesModel></root>)", {});
    // A document holding only a comment parses and gives an empty list, unlike empty XML, which is
    // refused.
    row("no element", "<!-- nothing -->", {});
    row("text and comments between", "<root>\n  <!-- c -->\n  <BehaviorTree>text<A _uid=\"8\"/>more</BehaviorTree>\n</root>",
        {8});
    // Root and BehaviorTree add two levels to the 96, and the uid sits on the innermost element,
    // so the walk must reach the full depth.
    row("nested 98 deep", "<root><BehaviorTree>" + nested(96, "<a _uid=\"42\"></a>") + "</BehaviorTree></root>", {42});
  }
  void structure() {
    QFETCH(QString, xml);
    QFETCH(QList<int>, uids);
    QCOMPARE(uidsOf(xml.toStdString()), uids);
    QVERIFY(parser->logInfo->uids);  // a new list even when empty
  }

  // The XML is handed over byte for byte: line ends, entities, a byte-order mark, bytes after the
  // root, text that is not UTF-8.
  void xmlUnchanged_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::newRow("line ends and entities")
        << QByteArray("<?xml version=\"1.0\"?>\r\n<root>\r\n  <BehaviorTree _uid=\"1\" a=\"&lt;&#10;\"/>\r\n</root>\r\n\r\n");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF<root><BehaviorTree _uid=\"1\"/></root>");
    QTest::newRow("Latin-1 text") << QByteArray("<root><BehaviorTree name=\"caf\xE9\"/></root>   ");
  }
  void xmlUnchanged() {
    QFETCH(QByteArray, xml);
    for (const Variant variant : {Variant::Current, Variant::Legacy}) {
      // With a start time written after the XML, a copy that ran past the declared size would show
      // up as extra bytes.
      const QString path = writeTemp("xml.btlog", bytesOf({.variant = variant, .xml = xml.toStdString(), .t0 = 3}));
      const auto parsed = parser->parse(path);
      QVERIFY(parsed);
      QCOMPARE(parser->treeXml, xml);
      // The output must equal the XML exactly, so kx_logdump may not even add a line end.
      const Run run = logdump({"--xml", pluginPath(kTraceLogParser), path});
      QCOMPARE(run.exitCode, 0);
      QCOMPARE(run.out, xml);
    }
  }
};

KX_TEST(TraceLogErrorsTest)
KX_TEST(TraceLogRecordsTest)
KX_TEST(TraceLogUidsTest)

#include "tst_trace_log_reading.moc"
