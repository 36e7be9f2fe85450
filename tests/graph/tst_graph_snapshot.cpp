/*
 * Tests how a graph is written to a JSON snapshot and how a graph is rebuilt, restored or extended
 * from one. The tests load a small tree, take or hand-build a snapshot, feed it to the model and
 * then look at nodes, connections, positions and emitted signals. The first class covers the
 * written form and the reading of its parts, the second restoring and undo, the third pasting,
 * including malformed clipboard content. Signal spies are attached after the setup, so that their
 * counts belong to the step under test.
 */
#include <QSignalSpy>
#include <cmath>

#include "graph/BtNodeItem.h"
#include "kx_test.h"
#include "model/xml_reader.h"
#include "undo_fixture.h"

using graphtest::Graph;
using graphtest::tree;
using undotest::namedConnections;
using undotest::nodeObject;

namespace {

// seq -> { a, inv -> b }
const QByteArray kTree = tree("Main",
                              "<Sequence name=\"seq\">"
                              "<Say name=\"a\" text=\"hello\"/>"
                              "<Inverter name=\"inv\"><Move name=\"b\" goal=\"{g}\"/></Inverter>"
                              "</Sequence>");

// Text that does not parse gives an empty object, since QJsonDocument is then null; a test that
// depends on its input must check for that.
QJsonObject parse(const QByteArray& json) {
  return QJsonDocument::fromJson(json).object();
}

QJsonObject point(double x, double y) {
  return QJsonObject{{"x", x}, {"y", y}};
}

// A node object of a model with content; "id" as given.
QJsonObject sayObject(qint64 id, const QString& name, QPointF at) {
  // There is no "uid" and no "node-model-backup" here, so the node depends on "Say" being known
  // unless a test adds a backup. The port "text" holds "t".
  return QJsonObject{{"id", id},
                     {"node-model", "Say"},
                     {"internal-data", QJsonObject{{"_name", name}, {"_ports", QJsonObject{{"text", "t"}}}}},
                     {"position", point(at.x(), at.y())}};
}

}  // namespace

class SnapshotFormTest : public QObject {
  Q_OBJECT
 private slots:
  void unknownIdWritesEmptyObject() {
    Graph g(kTree);
    g.load();
    // The id just below InvalidNodeId belongs to no node of this small graph.
    QVERIFY(g.model->nodeToJson(InvalidNodeId - 1).isEmpty());
    // It still counts as written: no connection to it is dropped for its sake, nor made.
    const QJsonObject s = g.model->toJson({InvalidNodeId - 1}, {}, false);
    QCOMPARE(s.value("nodes").toArray().size(), 1);
    QVERIFY(nodeObject(s, 0).isEmpty());
  }

  void nodeObjectCarriesContentModelAndPlace() {
    Graph g(kTree);
    g.load();
    const GraphNode& b = g.node("b");
    const QJsonObject object = g.model->nodeToJson(g.byName("b"));
    QCOMPARE(object.value("id").toInteger(), qint64(g.byName("b")));
    QCOMPARE(object.value("uid").toInteger(), qint64(b.instance->uid));
    QCOMPARE(object.value("internal-data").toObject(), b.widget->toJson());
    QCOMPARE(object.value("internal-data").toObject().value("_ports").toObject().value("goal").toString(), "{g}");
    QCOMPARE(object.value("node-model").toString(), "Move");
    // The backup is the model as XML text. It is parsed and compared by value, so the check does
    // not depend on how the text is laid out.
    const auto backup = kestrix::ParseNodeModelText(object.value("node-model-backup").toString().toStdString());
    QVERIFY(backup.has_value());
    QVERIFY(**backup == *b.instance->model);
    QCOMPARE(object.value("position").toObject(), point(b.position.x(), b.position.y()));
    QVERIFY(!object.contains("position-transpose"));
  }

  void uidZeroIsNotWrittenAndReadsBackAsNone() {
    Graph g(kTree);
    g.load();
    g.node("a").instance->uid = 0;
    QJsonObject object = g.model->nodeToJson(g.byName("a"));
    QVERIFY(!object.contains("uid"));
    // With the old id the object would describe "a" itself; a fresh id makes it a second node,
    // which the lookup below finds.
    object.insert("id", qint64(BehaviorTreeInstanceGraphModel::nextNodeId()));
    g.model->nodeFromJson(object);
    const GraphNode* copy = g.model->findNode(NodeId(object.value("id").toInteger()));
    QVERIFY(copy);
    QCOMPARE(copy->instance->uid, kestrix::InvalidUID);
  }

  void connectionReading_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<NodeId>("out");
    QTest::addColumn<NodeId>("in");
    QTest::newRow("inNodeId") << QByteArray(R"({"outNodeId": 3, "inNodeId": 4})") << NodeId(3) << NodeId(4);
    // The key "intNodeId" is accepted when "inNodeId" is absent; the next row shows which one
    // counts when both are there.
    QTest::newRow("older intNodeId") << QByteArray(R"({"outNodeId": 3, "intNodeId": 5})") << NodeId(3) << NodeId(5);
    QTest::newRow("inNodeId wins") << QByteArray(R"({"outNodeId": 3, "intNodeId": 5, "inNodeId": 4})") << NodeId(3)
                                   << NodeId(4);
    QTest::newRow("missing ends") << QByteArray("{}") << InvalidNodeId << InvalidNodeId;
    // Neither the string "3" nor the fraction 2.5 is converted to an id; both ends become invalid.
    QTest::newRow("wrong types") << QByteArray(R"({"outNodeId": "3", "inNodeId": 2.5})") << InvalidNodeId
                                 << InvalidNodeId;
    // One bad end does not spoil the other: -7 turns invalid while 4 is still read.
    QTest::newRow("negative") << QByteArray(R"({"outNodeId": -7, "inNodeId": 4})") << InvalidNodeId << NodeId(4);
  }
  void connectionReading() {
    QFETCH(QByteArray, json);
    QFETCH(NodeId, out);
    QFETCH(NodeId, in);
    // No tree is loaded, since reading a connection needs no node with these ids to exist.
    Graph g;
    const BtGraphics::ConnectionId c = g.model->connectionFromJson(parse(json));
    QCOMPARE(c.outNodeId, out);
    QCOMPARE(c.inNodeId, in);
  }

  void basePosition_data() {
    QTest::addColumn<int>("layout");
    QTest::addColumn<QPointF>("base");
    // Written in this order: (10, 50), (10, 5), (30, 5).
    QTest::newRow("horizontal: smallest x, first written wins the tie") << 0 << QPointF(10, 50);
    // The smallest y is 5, shared by the second and third node; the second was written first, so
    // (10, 5) is the base although both would fit.
    QTest::newRow("vertical: smallest y, first written wins the tie") << 1 << QPointF(10, 5);
  }
  void basePosition() {
    QFETCH(int, layout);
    QFETCH(QPointF, base);
    Graph g(kTree);
    g.load();
    g.model->setPortLayout(BtGraphics::PortLayout(layout));
    // The tie rule goes by the order of writing, so the list passed to toJson fixes which node
    // comes first.
    const std::vector<NodeId> order{g.byName("a"), g.byName("inv"), g.byName("b")};
    g.model->setNodePosition(order[0], {10, 50});
    g.model->setNodePosition(order[1], {10, 5});
    g.model->setNodePosition(order[2], {30, 5});
    const QJsonObject s = g.model->toJson(order, {}, false);
    QCOMPARE(s.value("base-position").toObject(), point(base.x(), base.y()));
    QCOMPARE(s.value("layout").toInt(), layout);
    // Without nodes there is nothing to measure, and the base falls back to the origin.
    QCOMPARE(g.model->toJson({}, {}, false).value("base-position").toObject(), point(0, 0));
  }

  void wholeGraphSnapshot() {
    Graph g(kTree);
    g.load();
    const QJsonObject s = g.model->currentSnapshot().object();
    QCOMPARE(s.value("root-position").toObject(), point(g.node("Root").position.x(), g.node("Root").position.y()));
    // Every node but the root, ascending; connections in (out, in) order, the root's included.
    QJsonArray ids;
    for (const QJsonValue& node : s.value("nodes").toArray()) ids << node.toObject().value("id");
    QCOMPARE(ids, (QJsonArray{qint64(g.byName("seq")), qint64(g.byName("a")), qint64(g.byName("inv")),
                              qint64(g.byName("b"))}));
    QJsonArray expected;
    // The pairs are listed by ascending out id and then in id, the order the snapshot uses, so the
    // arrays can be compared directly.
    for (auto [out, in] : {std::pair{"Root", "seq"}, {"seq", "a"}, {"seq", "inv"}, {"inv", "b"}})
      expected << QJsonObject{{"outNodeId", qint64(g.byName(out))}, {"inNodeId", qint64(g.byName(in))}};
    QCOMPARE(s.value("connections").toArray(), expected);
    // The same graph gives the same text, whatever order the connection table holds.
    QCOMPARE(g.model->currentSnapshot().toJson(QJsonDocument::Indented), QJsonDocument(s).toJson());
  }

  void selectionKeepsInnerConnectionsOnly() {
    Graph g(kTree);
    g.load();
    const auto all = snapshot::ordered(g.model->allConnectionIds());
    // "inv" is linked to "seq" above and "b" below. Each link has an end outside the selection, so
    // neither is written.
    const QJsonObject single = g.model->toJson({g.byName("inv")}, all, false);
    QVERIFY(single.value("connections").toArray().isEmpty());
    QVERIFY(!single.contains("root-position"));
    // With both ends selected inv > b is kept, while seq > inv still has its out end outside.
    const QJsonObject pair = g.model->toJson({g.byName("inv"), g.byName("b")}, all, false);
    QCOMPARE(pair.value("connections").toArray(),
             (QJsonArray{QJsonObject{{"outNodeId", qint64(g.byName("inv"))}, {"inNodeId", qint64(g.byName("b"))}}}));
  }

  // Restores a snapshot taken in one port layout into a graph that uses the other. The expected
  // result is a freshly arranged tree, so positions from the snapshot must not survive, not even
  // with x and y swapped.
  void otherLayoutTransposesAndArranges() {
    Graph g(kTree);
    g.load();
    QJsonObject s = g.model->currentSnapshot().object();
    s.insert("layout", 1);
    s.insert("root-position", point(7, 3));
    // A node far away would stay there without the arrangement.
    QJsonArray nodes = s.value("nodes").toArray();
    // Nodes are written by ascending id, so index 1 is "a", after "seq" at index 0.
    QJsonObject a = nodes.at(1).toObject();
    a.insert("position", point(5000, 9000));
    nodes.replace(1, a);
    s.insert("nodes", nodes);
    g.model->restoreSnapshot(std::make_shared<QJsonDocument>(s));

    std::map<NodeId, QPointF> arranged;
    for (NodeId id : g.ids()) arranged[id] = g.model->nodePosition(id);
    // (9000, 5000) is where "a" would be if its position had been swapped but the tree not
    // arranged afterwards.
    QVERIFY(arranged[g.byName("a")] != QPointF(9000, 5000));
    g.model->autoArrangeNodes(g.model->rootId());
    // Arranging a second time must move nothing, which shows that the restore had already arranged
    // the tree from the root.
    for (NodeId id : g.ids()) QCOMPARE(g.model->nodePosition(id), arranged[id]);
    QCOMPARE(namedConnections(g), (QSet<QString>{"Root>seq", "seq>a", "seq>inv", "inv>b"}));

    // Without arranging, a read node goes to (y, x).
    const NodeId id = BehaviorTreeInstanceGraphModel::nextNodeId();
    // loadJson adds the node without arranging, so the swap alone is visible: (40, 90) becomes
    // (90, 40).
    g.model->loadJson(QJsonObject{{"layout", 1}, {"nodes", QJsonArray{sayObject(id, "t", {40, 90})}}});
    QCOMPARE(g.model->nodePosition(id), QPointF(90, 40));
  }

  // Two objects with one id describe one node. The model comes from the first object, while name
  // and position end up as the second gives them, because later objects are read into the node
  // that already exists.
  void nodesSharingAnId() {
    Graph g(kTree);
    g.load();
    const NodeId id = BehaviorTreeInstanceGraphModel::nextNodeId();
    QJsonObject first = sayObject(id, "one", {0, 0});
    QJsonObject second = sayObject(id, "two", {20, 20});
    second.insert("node-model", "Move");  // the node is made from the first object only
    g.model->loadJson(QJsonObject{{"nodes", QJsonArray{first, second}}});
    const GraphNode* node = g.model->findNode(id);
    QVERIFY(node);
    // Name and position are from the second object, but the model stays "Say" although that object
    // asks for "Move".
    QCOMPARE(node->instance->name, std::string("two"));
    QCOMPARE(node->instance->model->registrationId, std::string("Say"));
    QCOMPARE(node->position, QPointF(20, 20));

    // A restore compares the graph's node with the first object of its id.
    QJsonObject s = g.model->currentSnapshot().object();
    QJsonArray nodes = s.value("nodes").toArray();
    QJsonObject again = g.model->nodeToJson(id);
    QJsonObject other = again;
    // QJsonObject has value semantics: the inner object is a copy, so it must be changed and then
    // inserted again to take effect in "other".
    QJsonObject data = other.value("internal-data").toObject();
    data.insert("_name", "three");
    other.insert("internal-data", data);
    // Appended at the end, it follows the object the snapshot already holds for this id. That
    // first one equals the graph's node, so the node is kept, and the appended one is then read
    // into it.
    nodes.append(other);
    s.insert("nodes", nodes);
    QSignalSpy deleted(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeDeleted);
    g.model->restoreSnapshot(std::make_shared<QJsonDocument>(s));
    QCOMPARE(deleted.count(), 0);
    QCOMPARE(g.model->findNode(id)->instance->name, std::string("three"));
  }
};

// Covers going back to an earlier snapshot, directly or by undo. A restore should touch just what
// differs: equal nodes keep their object and their connections, changed ones are read in place,
// missing ones are made again. What a snapshot cannot carry by itself, such as run status or a
// SubTree's expansion, is checked as well.
class RestoreTest : public QObject {
  Q_OBJECT
 private slots:
  void equalSnapshotChangesNothingStored() {
    Graph g(kTree);
    g.load();
    // The hash is computed before the restore; at the end cachedHash is read directly, so a stored
    // tree that was touched in between shows up there.
    const std::uint64_t hash = g.stored()->hash();
    const auto before = g.model->currentSnapshot();
    const QSet<QString> links = namedConnections(g);
    QSignalSpy deleted(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeDeleted);
    QSignalSpy created(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeCreated);
    QSignalSpy unlinked(g.model.get(), &BehaviorTreeInstanceGraphModel::connectionDeleted);
    QSignalSpy linked(g.model.get(), &BehaviorTreeInstanceGraphModel::connectionCreated);
    QSignalSpy updated(g.model.get(), &BehaviorTreeInstanceGraphModel::treeUpdated);

    g.model->restoreSnapshot(std::make_shared<QJsonDocument>(before));
    // Queued work has to run before the counts are read, or a signal sent later would be missed.
    graphtest::runQueued();
    // Nothing differs, so nothing is touched: no node and no connection is made again.
    QCOMPARE(deleted.count(), 0);
    QCOMPARE(created.count(), 0);
    QCOMPARE(unlinked.count(), 0);
    QCOMPARE(linked.count(), 0);
    QCOMPARE(namedConnections(g), links);
    QCOMPARE(g.model->currentSnapshot(), before);
    QCOMPARE(g.stored()->cachedHash, hash);
    QCOMPARE(updated.count(), 0);
    QVERIFY(g.model->lastValidity());
  }

  void restoreBringsBackValidityAndWritesBack() {
    Graph g(kTree);
    g.load();
    const auto saved = g.model->savedSnapshot();
    // A Sequence left without children: invalid, so nothing is written back.
    QVERIFY(g.model->deleteNode(g.byName("a")));
    // After "a" and "inv" are gone "seq" has no child, and "b" is left without a parent until the
    // next line removes it.
    QVERIFY(g.model->deleteNode(g.byName("inv")));
    g.model->deleteNode(g.byName("b"));
    QVERIFY(!g.model->lastValidity());
    QSignalSpy validity(g.model.get(), &BehaviorTreeInstanceGraphModel::treeValidityChanged);
    g.model->restoreSnapshot(saved);
    QVERIFY(g.model->lastValidity());
    // Several nodes come back, but the change of validity is reported once, not once for each step
    // on the way.
    QCOMPARE(validity.count(), 1);
    QCOMPARE(g.model->savedSnapshot(), saved);
    QCOMPARE(g.storedNames(), (QStringList{"seq", "a", "inv", "b"}));
  }

  // What the tree view does when the port layout changes.
  void layoutChangeRedrawsFromTheSavedSnapshot() {
    Graph g(tree("Main", "<Sequence name=\"seq\"><Say name=\"a\"/><SubTree ID=\"Docking\" name=\"dock\"/></Sequence>") +
            tree("Docking", "<Inverter name=\"inv\"><Say name=\"d\"/></Inverter>"));
    g.load();
    emit g.node("dock").widget->expandRequested(true);
    // The expansion is handled through the event queue, so it has not happened yet when emit
    // returns.
    graphtest::runQueued();
    QVERIFY(g.node("dock").expanded);
    // The status is set on the instances directly, with no undo step, and one of the two is on a
    // copy inside the expanded subtree. Both have to outlive the redraw.
    g.node("a").instance->status = BT::NodeStatus::RUNNING;
    g.node("d").instance->status = BT::NodeStatus::FAILURE;
    // Kept by value, as the redraw moves the node and the last check compares with the old place.
    const QPointF innerAt = g.node("d").position;

    g.model->pushUndoCommand(UndoCommandType::Reorder, {});
    g.model->setPortLayout(BtGraphics::PortLayout::Vertical);
    // The order matters for the test: the state is recorded, the layout switched, and then the
    // graph is drawn again, so the items are made for the new layout.
    g.model->reloadSnapshot(true);

    QCOMPARE(g.node("a").instance->status, BT::NodeStatus::RUNNING);
    QCOMPARE(g.node("d").instance->status, BT::NodeStatus::FAILURE);
    QVERIFY(g.node("dock").expanded);
    for (NodeId id : g.ids())
      QCOMPARE(g.model->findNode(id)->item->geometry().layout, BtGraphics::PortLayout::Vertical);
    // Arranged in the new layout: arranging again moves nothing, and the tree grows downwards.
    std::map<NodeId, QPointF> at;
    for (NodeId id : g.ids()) at[id] = g.model->nodePosition(id);
    g.model->autoArrangeNodes(g.model->rootId());
    for (NodeId id : g.ids()) QCOMPARE(g.model->nodePosition(id), at[id]);
    QVERIFY(g.node("d").position.y() > g.node("dock").position.y());
    QVERIFY(g.node("d").position != innerAt);
  }

  // A SubTree node may carry ports its library model lacks. Those live in a model of the node's
  // own, and undoing a deletion has to rebuild that model with the extra port and its value,
  // leaving the shared one alone.
  void subtreeRemappingSurvivesUndo() {
    Graph g(tree("Main",
                 "<Sequence name=\"seq\"><SubTree ID='Docking' name=\"dock\" station=\"s1\" "
                 "extra=\"{bb}\"/></Sequence>"));
    g.load();
    const auto& ports = g.node("dock").instance->model->ports;
    // "station" comes from the library model and "extra" from the tree's XML; the library model
    // itself has one port, as the last check shows.
    QCOMPARE(ports.size(), std::size_t(2));
    QVERIFY(g.model->deleteNode(g.byName("dock")));
    g.model->pushUndoCommand(UndoCommandType::DeleteSelection, {});
    g.model->undoStack()->undo();
    // Looked up again after the undo, because the deletion ended the earlier node.
    const GraphNode& dock = g.node("dock");
    QCOMPARE(dock.instance->model->type, BT::NodeType::SubTree);
    // A comparison of pointers: sharing the library's model would mean that "extra" had been added
    // for other "Docking" nodes too.
    QVERIFY(dock.instance->model != g.dc.projectData().library()->at("Docking"));
    QCOMPARE(*dock.instance->portValue("station"), std::string("s1"));
    QVERIFY(dock.instance->portValue("extra"));
    QCOMPARE(*dock.instance->portValue("extra"), std::string("{bb}"));
    QCOMPARE(dock.instance->model->ports.back().direction, PortDirection::Remapping);
    QCOMPARE(g.dc.projectData().library()->at("Docking")->ports.size(), std::size_t(1));
  }

  // "Ghost" is unknown to the library, so the node can be made just from the XML text beside it.
  // The model read from that text is also announced through nodeModelNeeded, so that a listener
  // can take it up.
  void missingModelFromBackup() {
    Graph g(kTree);
    g.load();
    QSignalSpy needed(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeModelNeeded);
    const NodeId id = BehaviorTreeInstanceGraphModel::nextNodeId();
    QJsonObject ghost = sayObject(id, "boo", {0, 0});
    ghost.insert("node-model", "Ghost");
    // The backup declares the port "text"; this gives the value "t" from sayObject a port to
    // belong to.
    ghost.insert("node-model-backup", R"(<Action ID="Ghost"><input_port name="text"/></Action>)");
    g.model->loadJson(QJsonObject{{"nodes", QJsonArray{ghost}}});
    QCOMPARE(needed.count(), 1);
    QCOMPARE(needed.at(0).at(0).value<kestrix::NodeModel>().registrationId, std::string("Ghost"));
    const GraphNode* node = g.model->findNode(id);
    QVERIFY(node);
    QCOMPARE(node->instance->model->registrationId, std::string("Ghost"));
    QCOMPARE(*node->instance->portValue("text"), std::string("t"));
  }

  // Undo costs what changed, not what the graph holds.
  void proportionalRestore() {
    QByteArray body = "<Sequence name=\"top\">";
    for (int i = 0; i < 49; ++i) body += "<Say name=\"s" + QByteArray::number(i) + "\" text=\"x\"/>";
    Graph g(tree("Main", body + "</Sequence>"));
    g.load();
    // 49 "Say" nodes, the Sequence "top" and the "Root" node make 51.
    QCOMPARE(g.ids().size(), std::size_t(51));
    undotest::editPort(g, g.byName("s20"), 0, "changed");
    QSignalSpy created(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeCreated);
    QSignalSpy deleted(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeDeleted);
    // The address is kept to tell a node read in place from one deleted and made again with the
    // same content.
    const GraphNode* before = &g.node("s20");
    g.model->undoStack()->undo();
    // Made again it would be the same node: its content is read in place, nothing else is touched.
    QCOMPARE(created.count(), 0);
    QCOMPARE(deleted.count(), 0);
    QCOMPARE(&g.node("s20"), before);
    QCOMPARE(*g.node("s20").instance->portValue("text"), std::string("x"));
  }

  void branchDeletionUndo_data() {
    QTest::addColumn<int>("k");
    QTest::newRow("1 node") << 1;
    QTest::newRow("5 nodes") << 5;
    QTest::newRow("12 nodes") << 12;
  }
  // Deletes a branch of k nodes and undoes it. The undo must create exactly those k nodes, and the
  // snapshot must equal the one before, ids included.
  void branchDeletionUndo() {
    QFETCH(int, k);
    QByteArray branch = "<Sequence name=\"branch\">";
    // The Sequence counts as one of the k nodes, so the loop starts at 1: for k = 5 it adds b1 to
    // b4.
    for (int i = 1; i < k; ++i) branch += "<Say name=\"b" + QByteArray::number(i) + "\"/>";
    branch += "</Sequence>";
    // A Sequence without children would make the tree invalid, so a branch of one node has to be a
    // leaf.
    if (k == 1) branch = "<Say name=\"branch\"/>";
    Graph g(tree("Main", "<Sequence name=\"top\"><Say name=\"keep\"/>" + branch + "</Sequence>"));
    g.load();
    const auto before = g.model->currentSnapshot();
    g.model->deleteNodeAndChildren(g.byName("branch"));
    g.model->pushUndoCommand(UndoCommandType::DeleteSelection, {});
    // The spies are made after the deletion; otherwise its k deleted nodes would be counted with
    // the undo.
    QSignalSpy created(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeCreated);
    QSignalSpy deleted(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeDeleted);
    g.model->undoStack()->undo();
    QCOMPARE(created.count(), k);
    QCOMPARE(deleted.count(), 0);
    QCOMPARE(g.model->currentSnapshot(), before);
  }
};

// Covers putting a copied snapshot into a graph: placement, new ids, the undo step and input that
// is malformed. A paste adds nodes beside the present ones, so ids are given anew and connections
// to nodes outside the clip are dropped, while uids and content are carried over.
class PasteTest : public QObject {
  Q_OBJECT
 private slots:
  void pasteAtPutsTheBaseNodeOnThePoint_data() {
    QTest::addColumn<int>("pasteLayout");
    QTest::newRow("same layout") << 0;
    QTest::newRow("other layout") << 1;
  }
  void pasteAtPutsTheBaseNodeOnThePoint() {
    QFETCH(int, pasteLayout);
    Graph g(kTree);
    g.load();
    const std::vector<NodeId> copied{g.byName("inv"), g.byName("b")};
    const QJsonObject clip = g.model->toJson(copied, snapshot::ordered(g.model->allConnectionIds()), false);
    const QPointF base = snapshot::readPoint(clip.value("base-position"));
    // Which of the two nodes is the base depends on where the arrangement put them, so it is found
    // by position instead of being assumed.
    const NodeId baseNode = g.model->nodePosition(copied[0]) == base ? copied[0] : copied[1];
    const kestrix::UID uid = g.model->findNode(baseNode)->instance->uid;

    // The clip was written before this switch, so in the second row its layout differs from the
    // graph's and the positions have to be swapped on the way in.
    g.model->setPortLayout(BtGraphics::PortLayout(pasteLayout));
    const std::vector<NodeId> old = g.ids();
    g.model->pasteAt(clip, QPointF(300, -40));
    std::vector<NodeId> pasted;
    for (NodeId id : g.ids())
      if (std::find(old.begin(), old.end(), id) == old.end()) pasted.push_back(id);
    QCOMPARE(pasted.size(), std::size_t(2));
    // The copy of the base node: same uid as the node it was copied from, a new id.
    NodeId copy = InvalidNodeId;
    // The search covers the pasted ids alone, as the original node carries the same uid and would
    // match too.
    for (NodeId id : pasted)
      if (g.model->findNode(id)->instance->uid == uid) copy = id;
    QVERIFY(copy != InvalidNodeId);
    QCOMPARE(g.model->nodePosition(copy), QPointF(300, -40));
    // New ids follow the order of the nodes in the clip, so pasted[0] is the copy of "inv" and
    // pasted[1] the copy of "b".
    QVERIFY(g.model->connectionExists({pasted[0], pasted[1]}));
    // Nodes, connection and placement together make one undo step.
    QCOMPARE(undotest::stackTexts(*g.model), QStringList{"Add node"});
  }

  void pasteWithOffsetShifts() {
    Graph g(kTree);
    g.load();
    const QPointF at = g.node("a").position;
    const QJsonObject clip = g.model->toJson({g.byName("a")}, {}, false);
    g.model->pasteWithOffset(clip, QSizeF(20, 30));
    // Ids are listed in ascending order and a new node gets a higher one, so the last id is the
    // copy.
    const NodeId copy = g.ids().back();
    QCOMPARE(g.model->nodePosition(copy), at + QPointF(20, 30));
    QCOMPARE(g.model->findNode(copy)->instance->name, std::string("a"));
  }

  void emptyPasteRecordsNothing() {
    Graph g(kTree);
    g.load();
    const std::size_t count = g.ids().size();
    g.model->pasteWithOffset(g.model->toJson({}, {}, false), QSizeF(10, 10));
    QCOMPARE(g.ids().size(), count);
    // An undo step for an empty paste would leave the user with an undo that does nothing.
    QCOMPARE(undotest::stackTexts(*g.model), QStringList{});
  }

  // Pasted nodes must not attach themselves to nodes already in the graph. A connection is kept if
  // both its ends are among the clip's nodes, so one that names an existing id as parent goes
  // away.
  void renumberingDropsConnectionsLeavingTheNodes() {
    Graph g(kTree);
    g.load();
    // A hand-made clipboard text naming the graph's "Root" (and an unknown id) as parents.
    const NodeId root = g.model->rootId();
    QJsonObject clip{{"nodes", QJsonArray{sayObject(1, "p", {0, 0})}},
                     {"connections", QJsonArray{QJsonObject{{"outNodeId", qint64(root)}, {"inNodeId", 1}},
                                                QJsonObject{{"outNodeId", 999999}, {"inNodeId", 1}}}}};
    // Works on the clip in place; the checks below read the changed object.
    g.model->renumberForPaste(clip, QSizeF());
    QVERIFY(clip.value("connections").toArray().isEmpty());
    // Nothing but the ids and the positions changes.
    QCOMPARE(nodeObject(clip, 0).value("internal-data"), sayObject(1, "p", {0, 0}).value("internal-data"));
    QCOMPARE(nodeObject(clip, 0).value("node-model"), QJsonValue("Say"));
    g.model->pasteWithOffset(clip, QSizeF());
    // "Root" still has its single connection to "seq", so "p" was not hung below it.
    QCOMPARE(g.model->connections(root, BtGraphics::PortType::Out).size(), std::size_t(1));
  }

  // Any program can fill the clipboard: nothing in a pasted text may crash the graph or reach
  // the stored tree in a form that cannot be read back.
  void hostileSnapshots_data() {
    QTest::addColumn<QByteArray>("json");
    // Counted for one paste; the test pastes twice and doubles this number and the next.
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("modelsNeeded");
    QTest::addColumn<QStringList>("ports");  // of the one added node, when one is added
    QTest::newRow("not a snapshot") << QByteArray(R"({"nodes": 5, "connections": "x", "layout": "v"})") << 0 << 0
                                    << QStringList();
    QTest::newRow("entries that are no objects")
        << QByteArray(R"({"nodes": [1, "a", null, []]})") << 0 << 0 << QStringList();
    // One wrong value does not reject the node: its model is known, so it is added, and the
    // unreadable fields fall back. Status 99, for example, ends as IDLE.
    QTest::newRow("wrong types in a node")
        << QByteArray(
               R"({"nodes": [{"id": "x", "uid": "y", "status": 99, "fullName": 4, "internal-data": 7, "node-model": "Say", "position": "p", "position-transpose": "yes"}]})")
        << 1 << 0 << QStringList{"text"};
    // Of the six names "station" belongs to the model and "ok_key" is taken as an additional port;
    // the blank in "bad key", the name "name", the leading digit and the empty name are refused.
    QTest::newRow("port names that are no port names")
        << QByteArray(
               R"({"nodes": [{"node-model": "Docking", "internal-data": {"_ports": {"station": "s", "bad key": "1", "name": "2", "1abc": "3", "": "4", "ok_key": "5"}}}]})")
        << 1 << 0 << QStringList{"station", "ok_key"};
    QTest::newRow("backup model named Root")
        << QByteArray(R"({"nodes": [{"node-model": "Ghost", "node-model-backup": "<Action ID='Root'/>"}]})") << 0 << 0
        << QStringList();
    QTest::newRow("backup model with a bad ID")
        << QByteArray(R"({"nodes": [{"node-model": "Ghost", "node-model-backup": "<Action ID='a b'/>"}]})") << 0 << 0
        << QStringList();
    QTest::newRow("backup that is no XML")
        << QByteArray(R"({"nodes": [{"node-model": "Ghost", "node-model-backup": "<Action"}]})") << 0 << 0
        << QStringList();
    // The backup defines "Say" as a Condition, but "Say" is in the library already. The node takes
    // the library's model, with its port "text", and no model is asked for.
    QTest::newRow("backup redefining a library model")
        << QByteArray(R"({"nodes": [{"node-model": "Ghost", "node-model-backup": "<Condition ID='Say'/>"}]})") << 1 << 0
        << QStringList{"text"};
    QTest::newRow("usable backup")
        << QByteArray(R"({"nodes": [{"node-model": "Ghost", "node-model-backup": "<Action ID='Ghost'/>"}]})") << 1 << 1
        << QStringList();
    // The coordinates are finite doubles, but sums and differences of such values are useless on a
    // canvas; the test demands positions within 1e10.
    QTest::newRow("huge coordinates")
        << QByteArray(
               R"({"nodes": [{"node-model": "Say", "position": {"x": 1e300, "y": -1e300}}], "base-position": {"x": -1e300, "y": 1e300}})")
        << 1 << 0 << QStringList{"text"};
  }
  void hostileSnapshots() {
    QFETCH(QByteArray, json);
    QFETCH(int, added);
    QFETCH(int, modelsNeeded);
    QFETCH(QStringList, ports);
    Graph g(kTree);
    g.load();
    const QJsonObject clip = parse(json);
    // A typing error in a row's JSON would parse to an empty object and pass as a paste that adds
    // nothing.
    QVERIFY(!clip.isEmpty());
    QSignalSpy needed(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeModelNeeded);
    const std::vector<NodeId> old = g.ids();
    const auto stored = g.storedNames();

    g.model->pasteAt(clip, QPointF(10, 10));
    g.model->pasteWithOffset(clip, QSizeF(5, 5));
    QCOMPARE(int(g.ids().size() - old.size()), 2 * added);
    // The signal comes with each paste, as nothing in this test adds the announced model to the
    // library in between.
    QCOMPARE(needed.count(), 2 * modelsNeeded);
    QCOMPARE(g.storedNames(), stored);  // loose nodes leave the graph invalid: nothing written
    for (NodeId id : g.ids()) {
      if (std::find(old.begin(), old.end(), id) != old.end()) continue;
      const GraphNode* node = g.model->findNode(id);
      QVERIFY(std::isfinite(node->position.x()) && std::isfinite(node->position.y()));
      QVERIFY(std::abs(node->position.x()) <= 1e10 && std::abs(node->position.y()) <= 1e10);
      QCOMPARE(node->instance->status, BT::NodeStatus::IDLE);
      QVERIFY(g.model->connections(id, BtGraphics::PortType::In).empty());
      // An empty list means "not checked", which is also the case in the row with the usable
      // backup.
      if (ports.isEmpty()) continue;
      QStringList names;
      for (const auto& port : node->instance->model->ports) names << QString::fromStdString(port.name);
      QCOMPARE(names, ports);
    }
    // Undo takes the pastes back.
    g.model->undoStack()->undo();
    // In rows where nothing was added there is no step to take back; QUndoStack ignores undo at
    // the bottom of the stack.
    g.model->undoStack()->undo();
    QCOMPARE(g.ids(), old);
  }
};

KX_TEST(SnapshotFormTest)
KX_TEST(RestoreTest)
KX_TEST(PasteTest)

#include "tst_graph_snapshot.moc"
