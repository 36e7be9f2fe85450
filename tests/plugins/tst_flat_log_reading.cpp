// What FlatLogParser makes of a ".fbl" file: refused files and their texts, the transitions, and the
// tree it rebuilds, each compared with a golden XML text.
#include <QDir>
#include <QElapsedTimer>
#include <cstdint>

#include "fbl_fixtures.h"
#include "kx_growth.h"
#include "kx_test.h"
#include "plugins/FlatLogParser/flat_log_reader.h"

using namespace kxtest;

namespace {

using fbl::HandBuffer;
using fbl::Node;
using fbl::NodeModel;
using fbl::Record;
using fbl::Tree;

// A well-formed buffer and its size.
const std::string& validBuffer() {
  static const std::string buffer = fbl::buildBuffer(chain(3));
  return buffer;
}

std::string le32(std::uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// Bytes that a fixed seed makes, the same on every run.
std::string noise(std::size_t size, std::uint64_t seed) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    out.push_back(static_cast<char>(seed >> 56));
  }
  return out;
}

// A control node over `nodes` leaves that all use one model: "Wide" with `ports` ports, or, with
// subTrees, "SubTreePlus" nodes of one name, each remapping one of 1,000 ports (as many as a model
// may have), so that they share all of them.
Tree manyValues(int nodes, int ports, bool subTrees) {
  Tree tree{.nodes = {{.uid = 1, .model = "Seq"}}, .models = {{"Seq", 3}, {"Wide", 1}}};
  for (int i = 0; i < ports; ++i) tree.models[1].ports.push_back({"p" + std::to_string(i)});
  for (int i = 0; i < nodes; ++i) {
    const auto uid = static_cast<std::uint16_t>(i + 2);
    tree.nodes[0].children.push_back(uid);
    if (subTrees)
      tree.nodes.push_back(
          {.uid = uid, .name = "S", .model = "SubTreePlus", .remaps = {{"r" + std::to_string(i % 1000), "v"}}});
    else
      tree.nodes.push_back({.uid = uid, .model = "Wide"});
  }
  return tree;
}

// Checks what a failed parse leaves: no tree text, an empty log with an empty uid list.
void checkEmptyAfterFailure(const LogParser& parser) {
  QVERIFY(parser.treeXml.isNull());
  QVERIFY(parser.logInfo && parser.logInfo->uids);
  QVERIFY(parser.logInfo->uids->empty());
  QVERIFY(parser.logInfo->transitions.empty());
}

}  // namespace

class FlatLogErrorsTest : public FlatLogParserTest {
  Q_OBJECT
 private slots:
  // The size prefix must fit the file, and the verifier sees exactly the bytes it declares. Each
  // refused file gives its text, from the plug-in and through kx_logdump alike.
  void refused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const std::string& buffer = validBuffer();
    const auto size = static_cast<std::uint32_t>(buffer.size());
    const std::string record(12, '\x01');
    auto row = [](const char* name, const std::string& bytes, const QString& error) {
      QTest::newRow(name) << QByteArray::fromStdString(bytes) << error;
    };
    row("empty file", "", kFblCorrupted);
    row("3 bytes", "\x01\x00\x00", kFblCorrupted);
    row("zero prefix", le32(0) + buffer, kFblCorrupted);
    row("prefix one byte past the end", le32(size + 1) + buffer, kFblCorrupted);
    // Not greater than the file's size, yet past its end all the same.
    row("prefix four bytes past the end", le32(size + 4) + buffer, kFblCorrupted);
    row("prefix far past the end", le32(0xFFFFFFFF) + buffer, kFblCorrupted);
    row("8 bytes after a prefix of 8", le32(8) + "abcdefgh", kFblVerification);
    row("random bytes", le32(400) + noise(400, 7), kFblVerification);
    row("prefix 8 bytes short", le32(size - 8) + buffer, kFblVerification);
    // The whole buffer is there, but the prefix leaves its end in the record area.
    row("buffer reaching into the records", le32(size - 12) + buffer + record, kFblVerification);
    row("root offset past the end", fbl::encode({.buffer = buffer, .patches = {{4, le32(0x7FFFFFF0)}}}),
        kFblVerification);
    {
      // A node without its required instance_name.
      using F = HandBuffer;
      HandBuffer b;
      const auto tree = b.table(b.root(), {F::ref(1), F::ref(2)});
      const auto node = b.table(b.tables(tree[0], 1)[0], {F::u16(0, 1), F::ref(4)});
      b.string(node[0], "Go");
      const auto model = b.table(b.tables(tree[1], 1)[0], {F::ref(0), F::u8(1, 1)});
      b.string(model[0], "Go");
      row("required name missing", fbl::encode({.buffer = b.bytes()}), kFblVerification);
    }
  }

  void refused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const auto parsed = parseFbl(*parser, bytes);
    QVERIFY(!parsed);
    QCOMPARE(QString::fromStdString(parsed.error()), error);
    checkEmptyAfterFailure(*parser);
    verifyDumpRefuses(kFlatLogParser, "dumped.fbl", bytes, error);
  }

  // The prefix is checked against the file before anything is allocated: under a 1 GiB address
  // space, a block of the 4 GiB it declares would fail with another text.
  void declaredSizeIsNotAllocated() {
    KX_SKIP_IF_SANITIZED(kSanitizerTakesTheAddressSpace);
    const QString path = writeTemp("huge.fbl", QByteArray::fromStdString(le32(0xFFFFFFF0) + validBuffer()));
    const Run run = dumpInOneGiB(kFlatLogParser, path);
    QVERIFY(run.finished);
    QCOMPARE(run.err, QByteArray("Log file is corrupted\n"));
    QCOMPARE(run.exitCode, 1);
  }

  void unopenable_data() { addUnopenableRows("fbl", "/dev/zero"); }

  void unopenable() {
    QFETCH(QString, path);
    verifyUnopenable(path);
  }
};

class FlatLogRecordsTest : public FlatLogParserTest {
  Q_OBJECT
 private slots:
  void records_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("transitions");
    const std::string& buffer = validBuffer();
    auto row = [&buffer](const char* name, std::vector<Record> records, const std::string& tail,
                         const QString& expected) {
      QTest::newRow(name) << fblLog({.buffer = buffer, .records = std::move(records), .tail = tail}) << expected;
    };
    row("no record area", {}, "", "");
    row("11 bytes", {}, std::string(11, '\x05'), "");
    row("25 bytes: two records, the last byte ignored", {{7, 1, 2, 1}, {7, 2, 3, 2}}, "\x09",
        "7000001 2 1\n7000002 3 2");
    row("seconds and microseconds", {{3, 250000, 1, 2}}, "", "3250000 1 2");
    // The microseconds are added as they are, even past a second.
    row("microseconds past a second", {{1, 2500000, 1, 2}}, "", "3500000 1 2");
    // Uids and statuses as the file gives them, whether the tree or the enumeration knows them; the
    // unused byte plays no part.
    row("largest values", {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFF, 0xFF, 0xAB}}, "", "4294971589967295 65535 255");
    row("out of order", {{5, 0, 1, 2}, {4, 999999, 2, 1}, {5, 0, 3, 3}}, "", "4999999 2 1\n5000000 1 2\n5000000 3 3");
    row("equal times keep file order", {{2, 0, 9, 1}, {2, 0, 8, 2}, {1, 0, 7, 3}, {2, 0, 6, 0}}, "",
        "1000000 7 3\n2000000 9 1\n2000000 8 2\n2000000 6 0");
  }

  void records() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, transitions);
    const auto parsed = parseFbl(*parser, bytes);
    QVERIFY2(parsed, parsed ? "" : parsed.error().c_str());
    QCOMPARE(describe(parser->logInfo->transitions), transitions);
    QVERIFY(parser->logInfo->snapshots.empty());
    QCOMPARE(uidList(*parser->logInfo), (QList<int>{1, 2, 3}));
  }
};

class FlatLogTreeTest : public FlatLogParserTest {
  Q_OBJECT
 private slots:
  // Each log's XML equals its golden text byte for byte, and the uid list follows the node table.
  void rebuilt_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<int>>("uids");
    auto row = [](const char* name, const Tree& tree, const QList<int>& uids) {
      QTest::newRow(name) << fblLog(tree) << uids;
    };

    // Written byte by byte from the format's tables, apart from the schema.
    QTest::newRow("hand_assembled") << fblLog({.buffer = fbl::handAssembledTree()}) << QList<int>{10, 11, 12, 13};

    row("nav_example",
        {.nodes = {{.uid = 1,
                    .name = "Nav",
                    .model = "SubTreePlus",
                    .children = {2},
                    .remaps = {{"goal", "{target}"}, {"speed", "2"}}},
                   {.uid = 2, .name = "Go", .model = "Go"}},
         .models = plainModels()},
        {1, 2});

    // SubTree nodes of one name share one model, its ports the names all their remaps give, in the
    // order first seen; a node without a remap of a port writes it empty, and a name remapped twice
    // on one node takes the later value.
    row("shared_subtree_model",
        {.nodes = {{.uid = 1, .name = "root", .model = "Seq", .children = {2, 4, 6}},
                   {.uid = 2, .name = "Nav", .model = "SubTreePlus", .children = {3}, .remaps = {{"goal", "{a}"}}},
                   {.uid = 3, .name = "Go", .model = "Go"},
                   {.uid = 4,
                    .name = "Nav",
                    .model = "SubTree",
                    .children = {5},
                    .remaps = {{"goal", "{b}"}, {"speed", "3"}, {"goal", "{c}"}}},
                   {.uid = 5, .name = "Go", .model = "Go"},
                   {.uid = 6, .name = "Dock", .model = "SubTreePlus", .children = {7}},
                   {.uid = 7, .name = "Go", .model = "Go"}},
         .models = plainModels()},
        {1, 2, 3, 4, 5, 6, 7});

    // The first model of an ID is the one used; a remap naming no port of it is ignored; ports
    // without a remap are written empty.
    row("first_model_and_unknown_remap",
        {.nodes =
             {{.uid = 1, .name = "root", .model = "Seq", .children = {2}},
              {.uid = 2, .name = "say_hi", .model = "Say", .remaps = {{"volume", "3"}, {"colour", "red"}, {"b", "x"}}}},
         .models = {{"Seq", 3},
                    {"Say", 1, {{"text", 0, "std::string", "What to say"}, {"volume", 0, "int"}}},
                    {"Say", 2, {{"b", 0}}}}},
        {1, 2});

    // The uid list is the table's order; the XML follows the child links from the first node. A
    // link to no node is left out; nodes that no link reaches (a loop among them included) are in
    // the uid list but not in the tree, while their models are still listed.
    row("table_order_and_links",
        {.nodes = {{.uid = 5, .name = "root", .model = "Seq", .children = {1, 42, 9}},
                   {.uid = 3, .name = "inner", .model = "Check"},
                   {.uid = 9, .name = "wrap", .model = "Wrap", .children = {3}},
                   {.uid = 1, .name = "first", .model = "Go"},
                   {.uid = 7, .name = "lost", .model = "Lost", .children = {8}},
                   {.uid = 8, .name = "loop", .model = "Wrap", .children = {7}}},
         .models = {{"Seq", 3}, {"Check", 2}, {"Wrap", 4}, {"Go", 1}, {"Lost", 4}}},
        {5, 3, 9, 1, 7, 8});

    // Only used models are listed, SubTree models (type 5) never, and an unused model of a type the
    // writer refuses does no harm. Model IDs that are no element name are written in the typed form.
    // Names equal to the model ID are not written; values keep their special characters.
    row("models_and_names",
        {.nodes =
             {{.uid = 1, .name = "Sequence", .model = "Sequence", .children = {2, 3, 4}, .status = 2},
              {.uid = 2, .name = "", .model = "Move To", .remaps = {{"target", "<a & \"b\">\nnext line"}}, .status = 1},
              {.uid = 3, .name = "ask", .model = "Ask", .remaps = {{"answer", "{reply}"}, {"state", "{s}"}}},
              {.uid = 4, .name = "Sub", .model = "SubTree", .children = {5}},
              {.uid = 5, .name = "Go", .model = "Go", .status = 13}},
         .models = {{"Unused", 1, {{"x", 0}}},
                    {"Sequence", 3},
                    {"Move To", 1, {{"target", 0, "Pose2D"}}},
                    {"Ask", 1, {{"answer", 1, "std::string", "The reply\nas typed"}, {"state", 2, "int"}}},
                    {"Sub", 5, {{"x", 3}}},
                    {"Weird", 9},
                    {"Go", 1}},
         .header = 0xBEEF},
        {1, 2, 3, 4, 5});
  }

  void rebuilt() {
    QFETCH(QByteArray, bytes);
    QFETCH(QList<int>, uids);
    const auto parsed = parseFbl(*parser, bytes);
    QVERIFY2(parsed, parsed ? "" : parsed.error().c_str());
    QCOMPARE(QString::fromUtf8(parser->treeXml), QString::fromUtf8(golden(QTest::currentDataTag())));
    QCOMPARE(uidList(*parser->logInfo), uids);
  }

  // Every golden text is a tree the model library reads in format 3, as Log-replay mode will.
  void goldenTextsVerify() {
    const QStringList files = QDir(goldenDir()).entryList({"*.xml"}, QDir::Files);
    QVERIFY(files.size() >= 6);
    for (const QString& name : files) {
      const Run run = runTool("kx_xmltool", {"verify", QDir(goldenDir()).filePath(name), "--format", "3"});
      QVERIFY2(run.exitCode == 0, qPrintable(name + ": " + run.err));
      QCOMPARE(run.out, QByteArray("OK\n"));
    }
  }
};

class FlatLogStructureTest : public FlatLogParserTest {
  Q_OBJECT
 private slots:
  // Nodes that form no tree the program can load are refused before anything is written, in the
  // order of the checks; what the writers let through is refused when the text is read back.
  void refused_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const QString corrupted = "Log file is corrupted: ";
    auto row = [&corrupted](const char* name, std::vector<Node> nodes, const QString& error,
                            std::vector<NodeModel> models = plainModels()) {
      QTest::newRow(name) << fblLog(Tree{.nodes = std::move(nodes), .models = std::move(models)}) << corrupted + error;
    };
    const QString noNodes = "the log holds no nodes";
    row("no nodes", {}, noNodes);
    {
      // A nodes vector that is there but empty.
      using F = HandBuffer;
      HandBuffer b;
      const auto tree = b.table(b.root(), {F::ref(1)});
      b.tables(tree[0], 0);
      QTest::newRow("empty nodes vector") << fblLog({.buffer = b.bytes()}) << corrupted + noNodes;
    }
    row("unknown model", {{.uid = 1, .model = "Seq", .children = {7}}, {.uid = 7, .name = "x", .model = "Ghost"}},
        "node 7 uses the unknown model [Ghost]");
    row("SubTree model dropped", {{.uid = 1, .model = "Seq", .children = {2}}, {.uid = 2, .name = "s", .model = "Sub"}},
        "node 2 uses the unknown model [Sub]", {{"Seq", 3}, {"Sub", 5}});
    row("unknown model before a shared uid",
        {{.uid = 4, .model = "Seq", .children = {4}}, {.uid = 4, .model = "Seq"}, {.uid = 6, .model = "Nope"}},
        "node 6 uses the unknown model [Nope]");
    row("uid used twice",
        {{.uid = 1, .model = "Seq", .children = {4}}, {.uid = 4, .model = "Go"}, {.uid = 4, .model = "Go"}},
        "uid 4 is used by more than one node");
    row("uid used twice before a shared child",
        {{.uid = 1, .model = "Seq", .children = {2, 2}}, {.uid = 2, .model = "Go"}, {.uid = 1, .model = "Go"}},
        "uid 1 is used by more than one node");
    row("shared child",
        {{.uid = 1, .model = "Seq", .children = {2, 3}},
         {.uid = 2, .model = "Wrap", .children = {3}},
         {.uid = 3, .model = "Go"}},
        "node 3 is linked as a child more than once");
    row("child listed twice", {{.uid = 1, .model = "Seq", .children = {2, 2}}, {.uid = 2, .model = "Go"}},
        "node 2 is linked as a child more than once");
    row("root its own child", {{.uid = 1, .model = "Seq", .children = {1}}}, "the child links form a cycle at node 1");
    row("cycle back to the root",
        {{.uid = 1, .model = "Seq", .children = {2}},
         {.uid = 2, .model = "Wrap", .children = {3}},
         {.uid = 3, .model = "Seq", .children = {1}}},
        "the child links form a cycle at node 1");
    {
      // A cycle is told as such however deep it closes.
      Tree loop = chain(150);
      loop.nodes.back().model = "Wrap";
      loop.nodes.back().children = {1};
      QTest::newRow("cycle deeper than the limit")
          << fblLog(loop) << corrupted + "the child links form a cycle at node 1";
    }
    QTest::newRow("97 levels") << fblLog(chain(97)) << corrupted + "the tree is nested deeper than 96 levels";
    {
      // 500 nodes of a model with 600 ports hold 300,000 values, from a buffer of a few dozen KiB.
      const Tree wide = manyValues(500, 600, false);
      QTest::newRow("more port values than bytes")
          << fblLog(wide)
          << corrupted + QStringLiteral("the nodes would hold 300000 port values, too many for a tree of %1 bytes")
                             .arg(fbl::buildBuffer(wide).size());
    }

    // What the writers let through.
    row("used model of type 9", {{.uid = 1, .model = "Weird"}}, "NodeType not recognized: Weird", {{"Weird", 9}});
    row("used model of type 0", {{.uid = 1, .model = "Blank"}}, "NodeType not recognized: Blank", {{"Blank", 0}});
    row("used model of a negative type", {{.uid = 1, .model = "Low"}}, "NodeType not recognized: Low", {{"Low", -3}});
    row("port of direction 7", {{.uid = 1, .name = "x", .model = "Odd"}},
        "Node 'x' contains port 'p' in the XML that doesn't match a any of the ports in the model",
        {{"Odd", 1, {{"p", 7}}}});
    row("remapping port on an action", {{.uid = 1, .name = "x", .model = "Odd"}},
        "Node 'x' contains port 'p' in the XML that doesn't match a any of the ports in the model",
        {{"Odd", 1, {{"p", 3}}}});
    row("port name that is no XML name", {{.uid = 1, .name = "x", .model = "Odd"}},
        "Error parsing the XML:\nError=XML_ERROR_PARSING_ATTRIBUTE ErrorID=7 (0x7) Line number=4: XMLElement name=Odd",
        {{"Odd", 1, {{"a b", 0}}}});
    row("decorator with two children",
        {{.uid = 1, .model = "Wrap", .children = {2, 3}}, {.uid = 2, .model = "Go"}, {.uid = 3, .model = "Go"}},
        "Error at line 4:\nA Decorator node must have exactly 1 child");
    row("subtree without a child",
        {{.uid = 1, .model = "Seq", .children = {2}}, {.uid = 2, .name = "Nav", .model = "SubTreePlus"}},
        "Error at line 5:\nA Decorator node must have exactly 1 child");
    row("action with a child", {{.uid = 1, .model = "Go", .children = {2}}, {.uid = 2, .model = "Go"}},
        "Error at line 4:\nAn Action node must not have any child");
    row("control without children", {{.uid = 1, .model = "Seq"}},
        "Error at line 4:\nA Control node must have at least 1 child");
  }

  void refused() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const auto parsed = parseFbl(*parser, bytes);
    QVERIFY(!parsed);
    QCOMPARE(QString::fromStdString(parsed.error()), error);
    checkEmptyAfterFailure(*parser);
  }

  // Nodes sharing a SubTree model each hold a value for every port the others remap: 20,000 of them
  // in a file of about 1 MiB would ask for 20,000,000 values. Refused before any is made: under a
  // 1 GiB address space, making them would fail with another text.
  void portValuesAreBounded() {
    KX_SKIP_IF_SANITIZED(kSanitizerTakesTheAddressSpace);
    const Tree wide = manyValues(20000, 0, true);
    const QString path = writeTemp("wide.fbl", fblLog(wide));
    const Run run = dumpInOneGiB(kFlatLogParser, path);
    QVERIFY(run.finished);
    QCOMPARE(QString::fromUtf8(run.err),
             QStringLiteral(
                 "Log file is corrupted: the nodes would hold 20000000 port values, too many for a tree of %1 bytes\n")
                 .arg(fbl::buildBuffer(wide).size()));
    QCOMPARE(run.exitCode, 1);
  }

  // The deepest tree the XML library takes: 96 nodes from the root to the leaf.
  void chainOf96Levels() {
    const auto parsed = parseFbl(*parser, fblLog(chain(96)));
    QVERIFY2(parsed, parsed ? "" : parsed.error().c_str());
    QCOMPARE(parser->logInfo->uids->size(), std::size_t{96});
    QCOMPARE(parser->treeXml.count("<Wrap "), 95);
    QCOMPARE(parser->treeXml.count("<Go "), 1);
  }

  // Tables may share one string or vector, so a small log can name one long text for every node or
  // port; and a name can hold a NUL byte, where the written XML would cut it, or be one the tree's
  // XML keeps for the node itself. Each such log is refused; under a 512 MiB address space, copying
  // the shared texts would end with another text.
  void refusedWhereTheTreeWouldNotMatch_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    const QString corrupted = "Log file is corrupted: ";
    const QString tooMuchText =
        corrupted + "the tree's texts would take more than %1 bytes, too many for a tree of %2 bytes";
    auto shared = [&tooMuchText](const char* name, const std::string& buffer) {
      QTest::newRow(name) << fblLog({.buffer = buffer})
                          << tooMuchText.arg(flatlog::textBytesLimit(buffer.size())).arg(buffer.size());
    };
    shared("instance name shared by 4095 nodes", fbl::sharedNameBuffer(4095, 256 * 1024));
    shared("port value shared by 4095 nodes", fbl::sharedValueBuffer(4095, 256 * 1024));
    shared("ports list shared by 900 unused models", fbl::sharedPortsBuffer(900, 900, 64 * 1024));

    // Each tree's root is a "Seq" node over node 2.
    auto row = [&corrupted](const char* name, std::vector<Node> nodes, const QString& error,
                            std::vector<NodeModel> models = {}) {
      models.insert(models.end(), plainModels().begin(), plainModels().end());
      nodes.insert(nodes.begin(), {.uid = 1, .name = "root", .model = "Seq", .children = {2}});
      QTest::newRow(name) << fblLog(Tree{.nodes = std::move(nodes), .models = std::move(models)}) << corrupted + error;
    };
    const auto reserved = [](const char* model, const char* port) {
      return QStringLiteral("the model [%1] has a port named [%2], which a node's XML keeps for itself")
          .arg(model, port);
    };
    row("model port named _uid", {{.uid = 2, .model = "Odd", .remaps = {{"_uid", "9"}}}}, reserved("Odd", "_uid"),
        {{"Odd", 1, {{"_uid", 0}}}});
    row("model port named name", {{.uid = 2, .name = "x", .model = "Odd", .remaps = {{"name", "y"}}}},
        reserved("Odd", "name"), {{"Odd", 1, {{"name", 0}}}});
    row("model port named _fullpath", {{.uid = 2, .model = "Odd", .remaps = {{"_fullpath", "a/b"}}}},
        reserved("Odd", "_fullpath"), {{"Odd", 1, {{"_fullpath", 1}}}});
    const Node go{.uid = 3, .name = "go", .model = "Go"};
    row("SubTree remap named _uid",
        {{.uid = 2, .name = "Nav", .model = "SubTreePlus", .children = {3}, .remaps = {{"_uid", "9"}}}, go},
        reserved("Nav", "_uid"));
    row("SubTree remap named __autoremap",
        {{.uid = 2, .name = "Nav", .model = "SubTree", .children = {3}, .remaps = {{"__autoremap", "true"}}}, go},
        reserved("Nav", "__autoremap"));

    // A node's element holds an attribute per port, and the XML library compares each attribute
    // with all before it: models and SubTree remaps are bounded before the tree is written.
    std::vector<fbl::PortModel> ports;
    std::vector<fbl::Remap> remaps;
    for (int i = 0; i < 1001; ++i) {
      ports.push_back({.name = "p" + std::to_string(i)});
      remaps.push_back({"p" + std::to_string(i), "v"});
    }
    row("model of 1001 ports", {{.uid = 2, .model = "Wide"}}, "the model [Wide] has more than 1000 ports",
        {{"Wide", 1, ports}});
    row("SubTree remapping 1001 ports",
        {{.uid = 2, .name = "Nav", .model = "SubTreePlus", .children = {3}, .remaps = remaps}, go},
        "the SubTree [Nav] remaps more than 1000 ports");

    using namespace std::string_literals;
    row("instance name holding a NUL byte", {{.uid = 2, .name = "go\0x"s, .model = "Go"}},
        "the name of node 2 holds a NUL byte");
    row("SubTree name holding a NUL byte", {{.uid = 2, .name = "Nav\0x"s, .model = "SubTreePlus", .children = {3}}, go},
        "the name of node 2 holds a NUL byte");
    row("SubTree name starting with a NUL byte",
        {{.uid = 2, .name = "\0Nav"s, .model = "SubTreePlus", .children = {3}}, go},
        "the name of node 2 holds a NUL byte");
    row("empty SubTree name", {{.uid = 2, .model = "SubTreePlus", .children = {3}}, go},
        "the model of node 2 has an empty ID");
    row("model of an empty ID", {{.uid = 2, .name = "x", .model = ""}}, "the model of node 2 has an empty ID",
        {{"", 1}});
    row("model ID holding a NUL byte", {{.uid = 2, .name = "x", .model = "Go\0x"s}},
        "node 2 names its model with a NUL byte", {{"Go\0x"s, 1}});
    row("model port name holding a NUL byte", {{.uid = 2, .model = "Odd", .remaps = {{"p\0q"s, "1"}}}},
        "a port of the model [Odd] has a name holding a NUL byte", {{"Odd", 1, {{"p\0q"s, 0}}}});
    row("SubTree remap name holding a NUL byte",
        {{.uid = 2, .name = "Nav", .model = "SubTreePlus", .children = {3}, .remaps = {{"goal\0x"s, "{g}"}}}, go},
        "node 2 remaps a port whose name holds a NUL byte");
  }

  void refusedWhereTheTreeWouldNotMatch() {
    KX_SKIP_IF_SANITIZED(kSanitizerTakesTheAddressSpace);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const QString path = writeTemp("refused.fbl", bytes);
    const Run run = runLimited(512 * 1024, tool("kx_logdump"), {pluginPath(kFlatLogParser), path});
    QVERIFY(run.finished);
    QCOMPARE(QString::fromUtf8(run.err), error + "\n");
    QCOMPARE(run.exitCode, 1);
  }

  // Four times the remaps on one SubTree node cost at most about four times as much (written out
  // and read back, 60,000 of them took many seconds).
  void manyRemapsCostTheirBytes() {
    const auto log = [](int count) {
      Node subTree{.uid = 2, .name = "Nav", .model = "SubTreePlus", .children = {3}};
      for (int i = 0; i < count; ++i) subTree.remaps.push_back({"p" + std::to_string(i), "v"});
      return writeTemp(QStringLiteral("remaps%1.fbl").arg(count),
                       fblLog(Tree{.nodes = {{.uid = 1, .name = "root", .model = "Seq", .children = {2}},
                                             subTree,
                                             {.uid = 3, .name = "go", .model = "Go"}},
                                   .models = plainModels()}));
    };
    const QString small = log(15'000);
    const QString large = log(60'000);
    const Growth growth = measureGrowth(1, 4, [&](int size) { QVERIFY(!parser->parse(size == 1 ? small : large)); });
    QVERIFY2(growth.ratio() <= kxtest::kGrowthBound, qPrintable(growth.text()));
  }

  // A chain of 20,000 nodes is refused as too deep, not walked by anything that recurses.
  void longChainIsRefused() {
    const auto parsed = parseFbl(*parser, fblLog(chain(20000)));
    QVERIFY(!parsed);
    QCOMPARE(parsed.error(), std::string("Log file is corrupted: the tree is nested deeper than 96 levels"));
  }
};

KX_TEST(FlatLogErrorsTest)
KX_TEST(FlatLogRecordsTest)
KX_TEST(FlatLogTreeTest)
KX_TEST(FlatLogStructureTest)

#include "tst_flat_log_reading.moc"
