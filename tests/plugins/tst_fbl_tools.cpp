// The ".fbl" log generator: the file layout it writes, its command line, the trees it makes, and a
// generated log read back through the plug-in.
#include <QFile>
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "fbl_fixtures.h"
#include "kx_test.h"

using namespace kxtest;

namespace {

using fbl::LogFile;
using fbl::Record;

Run generate(const QStringList& args) {
  return runTool("kx_fbl_gen", args);
}

QByteArray hex(const char* text) {
  return QByteArray::fromHex(text);
}

}  // namespace

class FblGeneratorTest : public QObject {
  Q_OBJECT
 private slots:
  // The layout, byte by byte, so the generator cannot share a misreading with the parser.
  void layout_data() {
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("expected");
    // seconds, microseconds, uid, the unused byte (10), status (11)
    const Record record{0x01020304, 0x05060708, 0x090A, 0x0B, 0x0C};
    const QByteArray recordBytes = hex("04030201 08070605 0a09 0c 0b");
    auto row = [](const char* name, const LogFile& file, const QByteArray& expected) {
      QTest::newRow(name) << fblLog(file) << expected;
    };
    row("prefix, buffer, record, tail", {.buffer = "ABCDEF", .records = {record}, .tail = "!?"},
        hex("06000000") + "ABCDEF" + recordBytes + "!?");
    row("prefix given", {.buffer = "AB", .prefix = 0xA1B2C3D4}, hex("d4c3b2a1") + "AB");
    row("patches", {.buffer = "ABCDEF", .records = {record}, .patches = {{0, "\x07"}, {12, "xy"}, {21, "zzzz"}}},
        hex("07000000") + "ABCDEF" + hex("0403 7879 08070605 0a09 0c") + "z");
    row("truncated", {.buffer = "ABCDEF", .records = {record}, .truncate = 7}, hex("06000000") + "ABC");
    row("truncated past the end", {.buffer = "AB", .truncate = 100}, hex("02000000") + "AB");
  }
  void layout() {
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, expected);
    QCOMPARE(encoded.toHex(' '), expected.toHex(' '));
  }

  // Each option lands in its field; the file streamed by the command equals the one encoded whole.
  void commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("expected");
    const std::string tree = fbl::buildBuffer(fbl::generatedTree(10, 1));
    auto row = [](const char* name, const QStringList& args, const LogFile& file) {
      QTest::newRow(name) << args << fblLog(file);
    };
    row("defaults", {}, {.buffer = tree});
    row("raw options", {"--prefix", "4294967295", "--tail", "0aFF", "--transitions", "3", "--truncate", "60"},
        {.buffer = tree,
         .prefix = 0xFFFFFFFF,
         .records = fbl::transitions(3, 10, 1),
         .tail = "\x0a\xff",
         .truncate = 60});
    row("generated", {"--nodes", "30", "--transitions", "50", "--seed", "9"},
        {.buffer = fbl::buildBuffer(fbl::generatedTree(30, 9)), .records = fbl::transitions(50, 30, 9)});
  }
  void commandLine() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, expected);
    verifyGeneratorWrites("kx_fbl_gen", "fbl", args, expected);
  }

  void usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no file") << QStringList{"--nodes", "3"};
    QTest::newRow("two files") << QStringList{"a", "b"};
    QTest::newRow("unknown option") << QStringList{"a", "--frobnicate"};
    QTest::newRow("no nodes") << QStringList{"a", "--nodes", "0"};
    QTest::newRow("more nodes than uids") << QStringList{"a", "--nodes", "65536"};
    QTest::newRow("negative transitions") << QStringList{"a", "--transitions", "-1"};
    QTest::newRow("prefix beyond 32 bits") << QStringList{"a", "--prefix", "4294967296"};
    QTest::newRow("truncate not a number") << QStringList{"a", "--truncate", "10k"};
    QTest::newRow("odd hex") << QStringList{"a", "--tail", "abc"};
    QTest::newRow("not hex") << QStringList{"a", "--tail", "zz"};
    QTest::newRow("value missing") << QStringList{"a", "--seed"};
  }
  void usageErrors() {
    QFETCH(QStringList, args);
    verifyGeneratorRefuses("kx_fbl_gen", args);
  }

  void sameSeedSameBytes() {
    verifySameSeedSameBytes("kx_fbl_gen", "fbl");
  }

  // A generated tree is one a real runtime logs: uids 1 to K in pre-order and table order, every
  // kind of node, subtrees remapped in more than one way, shallow nesting.
  void generatedTree() {
    const fbl::Tree tree = fbl::generatedTree(2000, 3);
    QCOMPARE(tree.nodes.size(), std::size_t{2000});
    std::map<std::uint16_t, const fbl::Node*> byUid;
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
      QCOMPARE(int(tree.nodes[i].uid), int(i) + 1);
      byUid[tree.nodes[i].uid] = &tree.nodes[i];
    }
    std::map<std::string, int> typeOf;
    std::set<int> modelTypes;
    for (const fbl::NodeModel& model : tree.models) {
      typeOf[model.id] = model.type;
      modelTypes.insert(model.type);
    }
    QCOMPARE(modelTypes, (std::set<int>{1, 2, 3, 4, 5}));

    std::vector<int> preOrder;
    int deepest = 0;
    std::set<std::size_t> navigateRemaps;
    std::set<int> typesUsed;
    std::function<void(std::uint16_t, int)> walk = [&](std::uint16_t uid, int depth) {
      const fbl::Node& node = *byUid.at(uid);
      preOrder.push_back(uid);
      deepest = std::max(deepest, depth);
      const bool subTree = node.model == "SubTreePlus";
      const int type = subTree ? 4 : typeOf.at(node.model);
      typesUsed.insert(subTree ? 5 : type);
      if (node.name == "Navigate") navigateRemaps.insert(node.remaps.size());
      if (type == 1 || type == 2) QVERIFY(node.children.empty());
      if (type == 3) QVERIFY(!node.children.empty());
      if (type == 4) QCOMPARE(node.children.size(), std::size_t{1});
      for (std::uint16_t child : node.children) walk(child, depth + 1);
    };
    walk(1, 1);
    QCOMPARE(preOrder.size(), std::size_t{2000});
    QVERIFY(std::is_sorted(preOrder.begin(), preOrder.end()));
    QVERIFY2(deepest <= 12, qPrintable(QString::number(deepest)));
    QCOMPARE(typesUsed, (std::set<int>{1, 2, 3, 4, 5}));
    QCOMPARE(navigateRemaps, (std::set<std::size_t>{1, 2}));
  }

  // A generated log reads back in full: every uid in order, every transition in time order, and a
  // tree the model library accepts in format 3.
  void generatedLogReadsBack() {
    const QString log = QDir(tempDir()).filePath("g.fbl");
    QCOMPARE(generate({log, "--nodes", "2000", "--transitions", "1000"}).exitCode, 0);

    const Run dump = logdump({pluginPath(kFlatLogParser), log});
    QCOMPARE(dump.err, QByteArray());
    QCOMPARE(dump.exitCode, 0);
    verifyGeneratedDump(dump.out, "parser: FlatLogParser fbl legacy=true", 2000, 1000);
    if (QTest::currentTestFailed()) return;

    const Run xml = logdump({"--xml", pluginPath(kFlatLogParser), log});
    QCOMPARE(xml.exitCode, 0);
    QCOMPARE(xml.out.count("_uid=\""), 2000);
    verifyDumpedTree(xml.out, {"--format", "3"});
  }
};

KX_TEST(FblGeneratorTest)

#include "tst_fbl_tools.moc"
