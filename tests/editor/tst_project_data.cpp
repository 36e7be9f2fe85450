/*
 * Tests the tree and model store behind DataController: the ordering of its TreeID keys, lookup
 * through includes and wildcards, moving and removing trees, node statuses and names, node
 * queries, and the hierarchy built from trees that name each other. Most tests load small XML
 * documents under invented absolute paths, then compare results as short strings whose order
 * counts too. StoreTest makes a new controller for each run, since its tests change the store;
 * QueryTest loads one fixture and only reads it. HierarchyTest assembles its trees by hand,
 * without XML. Log captures check that a lookup warns exactly when it should.
 */
#include <map>

#include "editor/DataController.h"
#include "editor/ProjectData.h"
#include "editor_fixtures.h"
#include "kx_log_capture.h"
#include "kx_test.h"

using kestrix::NodeInstance;
using kestrix::NodeModel;
using kestrix::TreeInstance;

namespace {

// Turns each key into base file name, slash and tree name, so "/p/lib/b.xml" with tree "Grasp"
// gives "b.xml/Grasp". The strings follow map order, so comparing the list also checks the TreeID
// order. Files of equal base name in different folders would look alike here.
QStringList keysOf(const ProjectData::TreeMap& trees) {
  QStringList keys;
  for (const auto& [id, tree] : trees) keys << QFileInfo(id.file).fileName() + "/" + id.name;
  return keys;
}

// The text goes in as the log shows it, so a line break in a message has to be passed as a
// backslash and an n, not as a real newline.
QString warningLine(const QString& text) {
  return "[headless] \"Error\" : \"" + text + "\"";
}

}  // namespace

class TreeIDTest : public QObject {
  Q_OBJECT
 private slots:
  void order() {
    std::map<TreeID, int> map{
        {TreeID("/b.xml", "A"), 1}, {TreeID("/B.xml", "Z"), 2}, {TreeID("", "Q"), 3}, {TreeID("/b.xml", "a"), 4}};
    QStringList order;
    for (const auto& [id, v] : map) order << id.file + ":" + id.name;
    // Case-sensitive by UTF-16 code unit: upper case sorts first; an empty file before every other.
    QCOMPARE(order, QStringList({":Q", "/B.xml:Z", "/b.xml:A", "/b.xml:a"}));
    QVERIFY(TreeID("/b.xml", "A") == TreeID("/b.xml", "A"));
    QVERIFY(!(TreeID("/b.xml", "A") == TreeID("/B.xml", "A")));
    // Equal keys must hash alike, or a hash container would miss an entry it holds.
    QCOMPARE(qHash(TreeID("f", "n")), qHash(TreeID("f", "n")));
  }

  void metaType() {
    QCOMPARE(QByteArray(QMetaType::fromType<TreeID>().name()), QByteArray("TreeID"));
    // The round trip through QVariant needs the type to be known to Qt's meta-type system.
    const QVariant v = QVariant::fromValue(TreeID("/x.xml", "Main"));
    QCOMPARE(v.value<TreeID>().name, QString("Main"));
  }
};

// ---------------------------------------------------------------------------------------------

class StoreTest : public QObject {
  Q_OBJECT
 private:
  DataController* dc = nullptr;
  // Points into dc, so it is valid only until cleanup() deletes the controller; init() sets both
  // afresh.
  ProjectData* store = nullptr;

  // Loads the trees under file and then records its includes, which are read relative to that
  // file's folder. An empty list leaves the recorded includes as they are. A failed QVERIFY
  // returns from this helper only: the test is marked failed, but its body runs on.
  void add(const QString& file, const QByteArray& trees, const QStringList& includes = {}) {
    QVERIFY(kxtest::addTrees(*dc, file, kxtest::document(trees)));
    if (!includes.isEmpty()) store->setIncludes(file, includes);
  }
  // The parts are joined without escaping, so id must be valid as attribute text and node must be
  // well-formed XML.
  static QByteArray tree(const QByteArray& id, const QByteArray& node = "<AlwaysSuccess/>") {
    return "<BehaviorTree ID=\"" + id + "\">" + node + "</BehaviorTree>";
  }

 private slots:
  // Qt Test runs this before each test function and each data row, and cleanup() after it, so no
  // row sees trees, models or cached names of another.
  void init() {
    dc = new DataController;
    dc->setFormat(BT::BTFormat::V4);
    store = &dc->projectData();
  }
  void cleanup() { delete dc; }

  // Both files hold a tree "Grasp". The file's own tree wins without an ambiguity warning; the
  // include is consulted only once that tree is gone.
  void ownTreeHidesIncludes() {
    add("/p/a.xml", tree("Main") + tree("Grasp"), {"lib/b.xml"});
    add("/p/lib/b.xml", tree("Grasp"));
    kxtest::LogCapture log;
    QCOMPARE(keysOf(store->findTrees(TreeID("/p/a.xml", "Grasp"), false)), QStringList{"a.xml/Grasp"});
    // Through the include when the file has no such tree itself.
    QCOMPARE(keysOf(store->findTrees(TreeID("/p/a.xml", "Grasp"), false)).size(), 1);
    store->removeTree(TreeID("/p/a.xml", "Grasp"));
    // The include "lib/b.xml" of "/p/a.xml" resolves to "/p/lib/b.xml", which now supplies the
    // tree.
    QCOMPARE(keysOf(store->findTrees(TreeID("/p/a.xml", "Grasp"), false)), QStringList{"b.xml/Grasp"});
    QVERIFY(log.texts().isEmpty());
  }

  // The silent rows expect the same warning as the first: silent mutes the not-found message but
  // not this one.
  void ambiguousIncludes_data() {
    QTest::addColumn<bool>("silent");
    QTest::addColumn<bool>("deeper");
    QTest::newRow("two includes") << false << false;
    QTest::newRow("two includes, silent") << true << false;
    QTest::newRow("include of an include, silent") << true << true;
  }
  // Two included files hold "Arm", so the lookup returns nothing rather than picking one. In the
  // deeper row one of them is reached through b.xml and d.xml, the other directly from a.xml;
  // being nearer gives no precedence.
  void ambiguousIncludes() {
    QFETCH(bool, silent);
    QFETCH(bool, deeper);
    // The second path has to be normalized first: "sub/./../c.xml" becomes "/p/c.xml".
    add("/p/a.xml", tree("Main"), {"b.xml", "sub/./../c.xml"});
    add("/p/b.xml", tree("Other"), deeper ? QStringList{"d.xml"} : QStringList{});
    // In the rows that are not deeper this is a second load into b.xml, and "Arm" must be found
    // there afterwards.
    add(deeper ? "/p/d.xml" : "/p/b.xml", tree("Arm"));
    add("/p/c.xml", tree("Arm"));
    kxtest::LogCapture log;
    QVERIFY(store->findTrees(TreeID("/p/a.xml", "Arm"), silent).empty());
    QCOMPARE(log.texts(), QStringList{warningLine("There is a problem in your includes!\\nMore than one tree with name "
                                                  "[Arm] exists\\nin the file and its includes.")});
  }

  // A name that neither the file nor its includes hold is looked for in all files, so z.xml
  // answers though a.xml does not include it.
  void scanIgnoresTheFile() {
    add("/p/a.xml", tree("Main"), {"b.xml"});
    add("/p/b.xml", tree("Helper"));
    add("/q/z.xml", tree("MoveBase") + tree("moveArm") + tree("Unrelated"));
    kxtest::LogCapture log;
    QCOMPARE(keysOf(store->findTrees(TreeID("/p/a.xml", "Unrelated"), false)), QStringList{"z.xml/Unrelated"});
    // The pattern ignores case, unlike the order of the results: "MoveBase" precedes "moveArm"
    // because upper case sorts first.
    QCOMPARE(keysOf(store->findTrees(TreeID("/p/a.xml", "MOVE*"), false)),
             QStringList({"z.xml/MoveBase", "z.xml/moveArm"}));
    // With a star for the file as well, all trees come back: one from a.xml, one from b.xml and
    // three from z.xml.
    QCOMPARE(store->findTrees(TreeID("*", "*"), false).size(), size_t(5));
    QVERIFY(log.texts().isEmpty());
    // Silent and loud lookups both return an empty result; only the loud one below logs a line,
    // which quotes the name as asked, question mark included.
    QVERIFY(store->findTrees(TreeID("/p/a.xml", "Nothing?"), true).empty());
    QVERIFY(log.texts().isEmpty());
    QVERIFY(store->findTrees(TreeID("/p/a.xml", "Nothing?"), false).empty());
    QCOMPARE(log.texts(), QStringList{warningLine("Can't find tree with name [Nothing?] in any file")});
  }

  // a.xml includes b.xml, which includes a.xml and itself. A walk that did not remember visited
  // files would never return from the search for "Missing". Reaching b.xml by more than one route
  // must not make "B" ambiguous either.
  void includeCycleEnds() {
    add("/p/a.xml", tree("A"), {"b.xml"});
    add("/p/b.xml", tree("B"), {"./a.xml", "b.xml"});
    QVERIFY(store->findTrees(TreeID("/p/a.xml", "Missing"), true).empty());
    QCOMPARE(keysOf(store->findTrees(TreeID("/p/a.xml", "B"), true)), QStringList{"b.xml/B"});
  }

  void includeFiles() {
    // Four paths but three files: the first two both resolve to "/p/lib/x.xml", and "../up.xml"
    // climbs from "/p" to "/up.xml".
    store->setIncludes("/p/a.xml", {"lib/x.xml", "./lib/../lib/x.xml", "/abs/y.xml", "../up.xml"});
    QCOMPARE(store->includeFilesOf("/p/a.xml"), (std::set<QString>{"/abs/y.xml", "/p/lib/x.xml", "/up.xml"}));
    // includePaths() keeps the entries as listed, duplicates included, while includeFilesOf()
    // resolves and merges them.
    QCOMPARE(store->includePaths("/p/a.xml").size(), 4);
    store->removeIncludes("/p/a.xml");
    QVERIFY(store->includeFilesOf("/p/a.xml").empty());
    // A file the store has never heard of yields an empty list, not an error.
    QVERIFY(store->includePaths("/nowhere.xml").isEmpty());
  }

  // Takes one exact key. A miss gives a false result either way, and silent decides only whether
  // the warning is logged.
  void getTree() {
    add("/p/a.xml", tree("A"));
    kxtest::LogCapture log;
    QVERIFY(store->getTree(TreeID("/p/a.xml", "A"), false));
    QVERIFY(!store->getTree(TreeID("/p/a.xml", "B"), true));
    QVERIFY(log.texts().isEmpty());
    QVERIFY(!store->getTree(TreeID("/p/a.xml", "B"), false));
    QCOMPARE(log.texts(), QStringList{warningLine("Can't find tree with file [/p/a.xml] and name [B]")});
  }

  void moveInstance() {
    add("/p/a.xml", tree("A") + tree("B"));
    const auto a = store->getTree(TreeID("/p/a.xml", "A"), true);
    const auto b = store->getTree(TreeID("/p/a.xml", "B"), true);
    // Called for its effect on the cache, so that hashBefore is read after a hash has been
    // computed.
    a->hash();
    const auto hashBefore = a->cachedHash;
    // Onto a taken key: refused, both trees kept.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, store->moveInstance(TreeID("/p/a.xml", "A"), TreeID("/p/a.xml", "B")));
    QCOMPARE(store->getTree(TreeID("/p/a.xml", "A"), true), a);
    QCOMPARE(store->getTree(TreeID("/p/a.xml", "B"), true), b);
    // A source key that holds no tree is refused with the same exception type.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, store->moveInstance(TreeID("/p/a.xml", "X"), TreeID("/p/a.xml", "Y")));
    // Another file only: the tree keeps its ID.
    QCOMPARE(store->moveInstance(TreeID("/p/a.xml", "A"), TreeID("/p/c.xml", "A")), a);
    QCOMPARE(a->treeId, std::string("A"));
    QCOMPARE(a->cachedHash, hashBefore);
    // A new name renames the tree itself and refreshes its hash.
    QCOMPARE(store->moveInstance(TreeID("/p/c.xml", "A"), TreeID("/p/c.xml", "Renamed")), a);
    QCOMPARE(a->treeId, std::string("Renamed"));
    QVERIFY(a->cachedHash != hashBefore);
    QCOMPARE(store->treeNames("/p/c.xml"), QStringList{"Renamed"});
    // Moving a tree onto its own key must succeed and return it, not count as a key already taken.
    QCOMPARE(store->moveInstance(TreeID("/p/c.xml", "Renamed"), TreeID("/p/c.xml", "Renamed")), a);
  }

  // Statuses arrive under 16-bit keys while nodes carry wider uids. Uid 65537 is 0x10001, whose
  // low 16 bits are 1, so it shares key 1 with the node of uid 1.
  void statusesAndNames() {
    add("/p/a.xml", tree("A",
                         "<Sequence _uid=\"0\"><AlwaysSuccess _uid=\"65537\" name=\"high\"/>"
                         "<AlwaysFailure _uid=\"1\" name=\"low\"/><AlwaysSuccess _uid=\"2\"/></Sequence>"));
    // Copies the list of pointers, not the nodes, so status changes made by the store show here.
    // Index 0 is the Sequence, and 1 to 3 are its children in document order.
    const auto nodes = store->getTree(TreeID("/p/a.xml", "A"), true)->nodes;
    // What changed a node comes back, for the views: key 1 once, though two nodes share it.
    QCOMPARE(store->applyStatus({{0, BT::NodeStatus::FAILURE}, {1, BT::NodeStatus::RUNNING}}),
             (BT::NodeStatusMap{{1, BT::NodeStatus::RUNNING}}));
    QCOMPARE(nodes[0]->status, BT::NodeStatus::IDLE);     // uid 0 is never touched
    QCOMPARE(nodes[1]->status, BT::NodeStatus::RUNNING);  // 0x10001 shares key 1
    QCOMPARE(nodes[2]->status, BT::NodeStatus::RUNNING);
    QCOMPARE(nodes[3]->status, BT::NodeStatus::IDLE);  // not in the map
    // Statuses the nodes hold already, and uids no node has, change nothing.
    QCOMPARE(
        store->applyStatus({{1, BT::NodeStatus::RUNNING}, {2, BT::NodeStatus::IDLE}, {9, BT::NodeStatus::FAILURE}}),
        BT::NodeStatusMap());
    // Key 1 already holds RUNNING, so only key 2 is reported back as a change.
    QCOMPARE(store->applyStatus({{1, BT::NodeStatus::RUNNING}, {2, BT::NodeStatus::IDLE_FROM_SUCCESS}}),
             (BT::NodeStatusMap{{2, BT::NodeStatus::IDLE_FROM_SUCCESS}}));
    QCOMPARE(nodes[3]->status, BT::NodeStatus::IDLE_FROM_SUCCESS);

    QCOMPARE(store->nodeName(1), QString("low"));  // the 16-bit uid means 0x0001 only
    QCOMPARE(store->nodeName(7), QString("-"));
    // The lookup of 7 just above found nothing. It must not be remembered as a miss, or this later
    // tree would stay nameless.
    add("/p/b.xml", tree("B", "<AlwaysSuccess _uid=\"7\" name=\"late\"/>"));
    QCOMPARE(store->nodeName(7), QString("late"));
    // Cached names stay until the store is cleared.
    nodes[2]->name = "renamed";
    QCOMPARE(store->nodeName(1), QString("low"));
    // Has to drop the cached names along with the trees; otherwise key 1 would still answer "low".
    store->clear();
    QCOMPARE(store->nodeName(1), QString("-"));
    QVERIFY(!store->findNodeByUid(65537));
  }

  // Compares the full uid, unlike the status keys: 1 finds nothing here, although 65537 has the
  // same low 16 bits.
  void findNodeByUid() {
    add("/p/a.xml", tree("A", "<AlwaysSuccess _uid=\"65537\" name=\"high\"/>"));
    add("/p/b.xml", tree("B", "<AlwaysSuccess _uid=\"65537\" name=\"second\"/>"));
    const auto found = store->findNodeByUid(65537);
    QVERIFY(found);
    QCOMPARE(found->tree, TreeID("/p/a.xml", "A"));  // the first in TreeID order
    QCOMPARE(store->findNodeByUid(1).error(), std::string("No tree contains a node with the uid."));
  }

  // Covers lookup, adding and removal of models. Lookups of an unknown name return Undefined or an
  // error, never a null model presented as a success.
  void models() {
    QCOMPARE(store->modelType("Sequence"), BT::NodeType::Control);
    QCOMPARE(store->modelType("Nope"), BT::NodeType::Undefined);
    QCOMPARE(store->getModel("Nope").error(), std::string("Model not found."));
    auto mine = std::make_shared<NodeModel>();
    mine->registrationId = "Mine";
    mine->type = BT::NodeType::Control;
    QVERIFY(store->addModel(mine));
    // An equal copy under the same registration ID is refused, and the store keeps the object it
    // was given first, as the pointer comparison shows.
    auto again = std::make_shared<NodeModel>(*mine);
    QVERIFY(!store->addModel(again));
    QCOMPARE(*store->getModel("Mine"), mine);
    QCOMPARE(store->customModelNames(), QStringList{"Mine"});
    QCOMPARE(store->modelNames().size(), 43);

    // The type argument works both ways: a non-empty text must match the model's type, while an
    // empty one accepts any type and receives the type of the removed model.
    QString type = "Action";
    QVERIFY(!store->removeModel("Mine", type, false));  // a Control model is not an Action
    QVERIFY(store->getModel("Mine"));
    type.clear();
    QVERIFY(store->removeModel("Mine", type, false));
    QCOMPARE(type, QString("Control"));
    type.clear();
    // A built-in model goes only when the last argument is true. The repeated call then fails
    // because the model is no longer there.
    QVERIFY(!store->removeModel("Sequence", type, false));  // built-in
    QVERIFY(store->removeModel("Sequence", type, true));
    QVERIFY(!store->removeModel("Sequence", type, true));
  }

  // b.xml is loaded first on purpose of order: the usages must still start with a.xml, because
  // they follow TreeID order.
  void usage() {
    add("/p/b.xml", tree("B", "<Sequence><Inverter><AlwaysSuccess/></Inverter><SubTree ID=\"A\"/></Sequence>"));
    add("/p/a.xml", tree("A", "<Sequence><AlwaysSuccess name=\"one\"/><AlwaysSuccess name=\"two\"/></Sequence>"));
    const auto usages = store->treesUsingModel("AlwaysSuccess");
    // One entry per tree, not per node: the two nodes of tree "A" share an entry, and the node
    // nested inside the Inverter of "B" is found too.
    QCOMPARE(usages.size(), size_t(2));
    QCOMPARE(usages[0].tree, TreeID("/p/a.xml", "A"));
    QCOMPARE(usages[0].nodes.size(), size_t(2));
    QCOMPARE(usages[0].nodes[1]->name, std::string("two"));
    // Model names are matched with case here, unlike the wildcard searches.
    QVERIFY(store->treesUsingModel("alwayssuccess").empty());
    QCOMPARE(store->treeNamesInUse(), (std::set<QString>{"A", "B"}));
    // Only the file that defines "A" counts; b.xml merely refers to it through a SubTree node.
    QCOMPARE(store->filesWithTree("A"), (std::set<QString>{"/p/a.xml"}));
    store->removeTreesOfFile("/p/a.xml");
    QCOMPARE(keysOf(store->trees()), QStringList{"b.xml/B"});
  }
};

// ---------------------------------------------------------------------------------------------

class QueryTest : public QObject {
  Q_OBJECT
 private:
  // Shared by all test functions of this class, so none of them may change the trees.
  DataController* dc = nullptr;

  // Keeps order, repeats and empty names, so the expected lists pin down exactly which nodes were
  // found and in what sequence.
  static QStringList names(const std::vector<NodeInstance::Ptr>& nodes) {
    QStringList out;
    for (const auto& node : nodes) out << QString::fromStdString(node->name);
    return out;
  }

 private slots:
  // Runs once for the class. The fixture has nine nodes and some deliberate traps: tree IDs "Main"
  // and "main" differing only in case, names in mixed case, one empty name and one name containing
  // a slash.
  void initTestCase() {
    dc = new DataController;
    dc->setFormat(BT::BTFormat::V4);
    QVERIFY(kxtest::addTrees(*dc, "/p/a.xml",
                             kxtest::document("<BehaviorTree ID=\"Main\"><Sequence name=\"root\">"
                                              "<AlwaysSuccess name=\"goLeft\"/><Delay name=\"Move\" _uid=\"1002\">"
                                              "<AlwaysFailure name=\"GORight\"/></Delay><Sleep name=\"\"/>"
                                              "</Sequence></BehaviorTree>")));
    QVERIFY(kxtest::addTrees(*dc, "/p/b.xml",
                             kxtest::document("<BehaviorTree ID=\"main\"><SequenceWithMemory name=\"gone\">"
                                              "<AlwaysSuccess name=\"go/left\"/></SequenceWithMemory></BehaviorTree>"
                                              "<BehaviorTree ID=\"Other\"><Timeout name=\"goal\" msec=\"5\">"
                                              "<AlwaysSuccess name=\"stay\"/></Timeout></BehaviorTree>")));
  }
  void cleanupTestCase() { delete dc; }

  void byName_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");
    // The tree part ignores case as well, so "gone" from tree "main" is found. "go/left" in the
    // same tree is not, since the star does not run across a slash.
    QTest::newRow("tree and name pattern") << "Main/go*" << QStringList{"goLeft", "GORight", "gone"};
    // Here "goal" comes before "gone": both are in b.xml, and tree "Other" sorts before "main"
    // because upper case comes first.
    QTest::newRow("name pattern in every tree") << "go*" << QStringList{"goLeft", "GORight", "goal", "gone"};
    QTest::newRow("leading slash: every tree") << "/goal" << QStringList{"goal"};
    // An empty name part asks for nodes whose name is empty, not for all nodes; only the Sleep
    // node qualifies.
    QTest::newRow("trailing slash: empty names") << "Main/" << QStringList{""};
    QTest::newRow("star") << "Other/*" << QStringList{"goal", "stay"};
    QTest::newRow("no match") << "Nope/*" << QStringList{};
  }
  void byName() {
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    kxtest::LogCapture log;
    QCOMPARE(names(dc->findNodesByName(query)), found);
    auto queried = dc->findNodesForQuery(query);  // without "::" the same search
    QVERIFY(queried);
    QCOMPARE(names(*queried), found);
    QVERIFY(log.texts().isEmpty());
  }

  void byTypeAndPort() {
    // Searches by model ID: "Seq*" takes Sequence and SequenceWithMemory.
    QCOMPARE(names(dc->findNodesByType("Seq*")), QStringList({"root", "gone"}));
    // Five nodes in "Main", two in "main" and two in "Other".
    QCOMPARE(dc->findNodesByType("*").size(), size_t(9));
    // "*" takes the nodes whose model has at least one port, each once.
    QCOMPARE(names(dc->findNodesByPortName("*")), QStringList({"Move", "", "goal"}));
    // Port names ignore case, and the pattern must cover the whole name: the Delay node matches
    // "delay_?sec" below but not "MSEC".
    QCOMPARE(names(dc->findNodesByPortName("MSEC")), QStringList({"", "goal"}));
    QCOMPARE(names(dc->findNodesByPortName("delay_?sec")), QStringList({"Move"}));
  }

  // A query with "::" is a name and a uid. The name must match exactly, case included, unlike in a
  // pattern search.
  void query_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("error");
    QTest::newRow("name and uid") << "Move::1002"
                                  << "";
    QTest::newRow("name in other case") << "move::1002"
                                        << "Name mismatch";
    QTest::newRow("uid no number") << "Move::x"
                                   << "wrong format!";
    QTest::newRow("three parts") << "a::1::2"
                                 << "wrong format!";
    QTest::newRow("unknown uid") << "Move::5555"
                                 << "No tree contains a node with the uid.";
    // A negative number still parses, so the error is the one for an unknown uid rather than for
    // the format.
    QTest::newRow("negative uid") << "Move::-1"
                                  << "No tree contains a node with the uid.";
  }
  void query() {
    QFETCH(QString, query);
    QFETCH(QString, error);
    const auto result = dc->findNodesForQuery(query);
    if (error.isEmpty()) {
      QVERIFY(result);
      QCOMPARE(names(*result), QStringList{"Move"});
      QCOMPARE((*result)[0]->uid, 1002u);
    } else {
      QVERIFY(!result);
      QCOMPARE(QString::fromStdString(result.error()), error);
    }
  }

  // findNode() reports a missing uid as an error, whereas nodeName() answers with a dash that can
  // be shown as it is.
  void location() {
    const auto found = dc->findNode(1002);
    QVERIFY(found);
    QCOMPARE(found->tree, TreeID("/p/a.xml", "Main"));
    QCOMPARE(found->name, std::string("Move"));
    QCOMPARE(dc->findNode(99999).error(), std::string("No tree contains a node with the uid."));
    QCOMPARE(dc->nodeName(1002), QString("Move"));
    QCOMPARE(dc->nodeName(4321), QString("-"));
  }
};

// ---------------------------------------------------------------------------------------------

class HierarchyTest : public QObject {
  Q_OBJECT
 private:
  // "key=treeId@path>sub1,sub2": a tree under key with that ID, full path (may be empty) and SubTree
  // nodes naming the given full paths.
  static DataController::TreeSet build(const QStringList& entries) {
    // For example "m=M@m>m/a" gives key "m", tree ID "M", full path "m" and one SubTree node
    // naming "m/a". An entry without ">" gets no SubTree node, because empty parts are skipped.
    DataController::TreeSet set;
    auto action = std::make_shared<NodeModel>();
    action->registrationId = "Act";
    action->type = BT::NodeType::Action;
    for (const QString& entry : entries) {
      const QString key = entry.section('=', 0, 0);
      const QString rest = entry.section('=', 1);
      const QString id = rest.section('@', 0, 0);
      const QString path = rest.section('@', 1).section('>', 0, 0);
      const QStringList subs = rest.section('>', 1).split(',', Qt::SkipEmptyParts);
      auto tree = std::make_shared<TreeInstance>();
      tree->treeId = id.toStdString();
      tree->fullPath = path.toStdString();
      tree->nodes.push_back(std::make_shared<NodeInstance>(action));
      for (const QString& sub : subs) {
        // Each SubTree node uses the same model name "S", so a link can be recognized only by its
        // full path attribute, set next.
        auto node = std::make_shared<NodeInstance>(kestrix::makeSubTreeModel("S"));
        node->specialAttributes[SpecialAttribute::FullPath] = sub.toStdString();
        tree->nodes.push_back(node);
      }
      set.insert(key, tree);
    }
    return set;
  }

 private slots:
  // In an expected entry the last word is the key of the direct parent. A tree without a parent
  // leaves it empty, hence the trailing space.
  void table_data() {
    QTest::addColumn<QStringList>("trees");
    QTest::addColumn<QString>("mainTree");
    QTest::addColumn<QStringList>("entries");  // "name key parentKey"
    QTest::newRow("empty") << QStringList{} << "" << QStringList{};
    // The paths x and y belong to no tree in the set, so they add no entries.
    QTest::newRow("single tree with subtrees") << QStringList{"k=Main@>x,y"} << "k" << QStringList{"Main k "};
    // The children come out as A, then B, although the main tree names "main/b" first.
    QTest::newRow("main with two subtrees") << QStringList{"m=Main@main>main/b,main/a", "b=B@main/b", "a=A@main/a"}
                                            << "m" << QStringList{"Main m ", "A a m", "B b m"};
    // C hangs below "a", the tree that names it, and not below the main tree.
    QTest::newRow("chain M-A-C") << QStringList{"c=C@m/a/c", "m=M@m>m/a", "a=A@m/a>m/a/c"} << "m"
                                 << QStringList{"M m ", "A a m", "C c a"};
    // Key "0" sorts before "m", yet the tree with a subtree becomes the main one and the lone tree
    // goes last.
    QTest::newRow("unrelated tree beside a chain")
        << QStringList{"0=Lone@lone", "m=M@m>m/a", "a=A@m/a"} << "m" << QStringList{"M m ", "A a m", "Lone 0 "};
    QTest::newRow("path naming no tree") << QStringList{"m=M@m>nowhere", "n=N@n"} << "m" << QStringList{"M m ", "N n "};
    QTest::newRow("two unrelated trees") << QStringList{"b=B@", "a=A@"} << "a" << QStringList{"A a ", "B b "};
    // Each tree has the other as parent, so none is a natural root. One must still be chosen, and
    // the other is listed once below it.
    QTest::newRow("trees naming each other")
        << QStringList{"p=P@p>q", "q=Q@q>p"} << "q" << QStringList{"Q q ", "P p q"};
    // A link to itself does not make a tree its own child: s keeps an empty parent and appears
    // once.
    QTest::newRow("tree naming itself") << QStringList{"s=S@s>s", "t=T@t"} << "s" << QStringList{"S s ", "T t "};
  }
  void table() {
    QFETCH(QStringList, trees);
    QFETCH(QString, mainTree);
    QFETCH(QStringList, entries);
    const TreeHierarchyResult result = DataController::buildTreeHierarchy(build(trees));
    QCOMPARE(result.mainTree, mainTree);
    QStringList got;
    for (const auto& e : result.entries) got << e.treeName + " " + e.key + " " + e.parentKey;
    QCOMPARE(got, entries);
  }

  void longCycleEnds() {
    // A ring of 500 trees, each naming the next: every tree listed once, each after its parent.
    QStringList entries;
    // The first entry reads "k000=T000@p000>p001", and the last names p000, which closes the ring.
    // Padding to three digits makes the keys sort in numeric order.
    for (int i = 0; i < 500; ++i)
      entries << QString("k%1=T%1@p%1>p%2").arg(i, 3, 10, QChar('0')).arg((i + 1) % 500, 3, 10, QChar('0'));
    const TreeHierarchyResult result = DataController::buildTreeHierarchy(build(entries));
    QCOMPARE(result.entries.size(), size_t(500));
    QSet<QString> seen;
    for (const auto& e : result.entries) {
      // Checked before the entry's own key goes in, so an entry naming itself as parent would fail
      // as well.
      QVERIFY(e.parentKey.isEmpty() || seen.contains(e.parentKey));
      seen.insert(e.key);
    }
    // Together with the entry count, this shows that no key is listed twice.
    QCOMPARE(seen.size(), 500);
  }
};

KX_TEST(TreeIDTest)
KX_TEST(StoreTest)
KX_TEST(QueryTest)
KX_TEST(HierarchyTest)
#include "tst_project_data.moc"
