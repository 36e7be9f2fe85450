/*
 * Drives the automation commands for the node graph through an in-process client on a real main
 * window, and compares the JSON answers with the graph model, the canvas items, the undo stack and
 * saved files. Every test gets a Program of its own from init(), opens a tree, and then edits and
 * reads it by command. Node ids are not fixed, so tests look them up by model or instance name and
 * compare whole graphs as shapes that do without ids. Tests that save work on a copy of the sample
 * file.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QUndoStack>
#include <memory>

#include "automation_fixture.h"
#include "graph/BtConnectionItem.h"
#include "graph/BtGraphicsScene.h"
#include "graph/BtNodeItem.h"
#include "graph/GraphNode.h"
#include "kx_big_tree.h"
#include "kx_graph_shape.h"
#include "kx_test.h"
#include "model/TreeInstance.h"

using automationtest::compact;
using automationtest::failure;
using automationtest::json;
using automationtest::obj;

namespace {

using kxtest::GraphShape;

}  // namespace

// The commands on the node graph of the current tree view, on the Mission tree of two.xml:
// Root -> Sequence -> (Inverter -> ScriptCondition), MoveBase, Recover, Sleep.
class GraphCommandsTest : public QObject {
  Q_OBJECT
  std::unique_ptr<automationtest::Program> program;

  // The id of the first node of that model.
  qint64 idOf(const QString& model) {
    // The structure is requested anew on every call, so the id is right even after an undo or redo
    // has numbered the nodes afresh. The price is one full command per lookup.
    for (const QJsonValue& node : program->result("get_graph_structure").value("nodes").toArray())
      if (node.toObject().value("model").toString() == model) return node.toObject().value("id").toInteger();
    // Callers use -1 to learn that a model is absent; connectFromEachKind() adds the missing node
    // in that case.
    return -1;
  }
  QJsonObject undoStack() { return program->result("get_undo_stack"); }
  // A shape names nodes by model, as in "Sequence -> Sleep", and includes positions but no ids.
  // That is why shapes from before and after an undo can be compared, and why a mere move makes
  // them differ.
  GraphShape shape() { return kxtest::graphShape(program->result("get_graph_structure")); }
  // Returns the complete answer as compact JSON, be it a result or an error, so one comparison
  // covers both success and the exact message.
  QByteArray edit(const QJsonObject& params) { return program->run("perform_edit", params); }
  QByteArray edit(const char* params) { return program->run("perform_edit", params); }
  BtGraphics::BtGraphicsScene* scene() { return qobject_cast<BtGraphics::BtGraphicsScene*>(program->graph()->scene()); }
  // Opens the shared sample file itself. Tests that press Ctrl+S must use showMissionCopy()
  // instead, or they would write to the sample.
  void showMission() {
    QVERIFY(program->open("two.xml"));
    QVERIFY(program->result("show_tree", R"({"name":"Mission"})").value("success").toBool());
    QVERIFY(program->graph());
  }
  // A writable copy of two.xml in the file, opened with its Mission tree shown.
  bool showMissionCopy(const QString& file) {
    // QFile::copy() refuses to overwrite, so a copy left by an earlier row or run has to go first.
    // The copy also takes over the sample's permissions, which may be read-only; they are set to
    // writable before the program opens the file.
    QFile::remove(file);
    return QFile::copy(program->data("two.xml"), file) &&
           QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner) &&
           program->result("open_file", {{"path", file}}).value("success").toBool() &&
           program->result("show_tree", R"({"name":"Mission"})").value("success").toBool();
  }
  // The node of that instance name, else the first of that model; -1 when there is none.
  qint64 idNamed(const QString& name) {
    // Two passes over all nodes: first by instance name, then by model. A node bearing the name
    // therefore wins over an earlier node that merely has it as its model.
    for (bool byModel : {false, true})
      for (const QJsonValue& value : program->result("get_graph_structure").value("nodes").toArray()) {
        const auto id = NodeId(value.toObject().value("id").toInteger());
        // The instance name is read from the graph model's own node, found by the id that the
        // command reported.
        const GraphNode* node = program->graph()->findNode(id);
        if (byModel ? value.toObject().value("model").toString() == name
                    : QString::fromStdString(node->instance->name) == name)
          return id;
      }
    return -1;
  }
  // Every node as a snapshot writes it (attributes, ports, position), by id.
  QMap<qint64, QByteArray> nodeRecords() {
    // Keyed by id, so two results can be compared only while no undo or redo lies between them.
    // They catch changes to attributes and ports that a shape might not show.
    QMap<qint64, QByteArray> records;
    for (NodeId id : program->graph()->allNodeIds()) records.insert(id, compact(program->graph()->nodeToJson(id)));
    return records;
  }
  // A copy of the format-4 tutorial with an included subtree, its UseIncludedSubtree shown with
  // the SubTree node RefillTank expanded.
  bool showExpandedSubtreeCopy() {
    const QString samples = QDir::cleanPath(QStringLiteral(KX_TEST_DATA_DIR "/../../../samples/samples_v4"));
    const QString dir = kxtest::freshDir("expanded_subtree");
    // QFile::copy() creates no folders, so "subtrees" must exist before the second file is copied.
    // Both files keep their places relative to each other, which the include depends on.
    if (!QDir(dir).mkpath("subtrees")) return false;
    for (const char* file : {"06_included_subtree.xml", "subtrees/refill_tank.xml"})
      if (!QFile::copy(samples + "/" + file, dir + "/" + file) ||
          !QFile::setPermissions(dir + "/" + file, QFile::ReadOwner | QFile::WriteOwner))
        return false;
    if (!program->result("open_file", {{"path", dir + "/06_included_subtree.xml"}}).value("success").toBool() ||
        !program->result("show_tree", R"({"name":"UseIncludedSubtree"})").value("success").toBool())
      return false;
    // As its expand button does.
    QMetaObject::invokeMethod(program->graph(), "onNodeExpanded", Q_ARG(NodeId, NodeId(idOf("RefillTank"))),
                              Q_ARG(bool, false));
    // Confirms that the expansion took place: a node inside and the SubTree node itself must both
    // be locked. Were the slot not found or the node missing, the lookup would fail here and the
    // tests of locked nodes would not run on an unexpanded tree.
    return program->result("get_node_details", {{"id", idOf("FillTank")}}).value("locked").toBool() &&
           program->result("get_node_details", {{"id", idOf("RefillTank")}}).value("locked").toBool();
  }
  // Selected as the canvas never would select a locked node or connection: for the edits that
  // work on the selection. "parent>child" names a connection.
  void forceSelection(const QStringList& names) {
    for (const QString& name : names) {
      // One part means a node, two parts mean the connection between them:
      // "refill_then_water>RefillTank" is split into parent and child.
      const QStringList ends = name.split('>');
      QGraphicsItem* item = nullptr;
      if (ends.size() == 1) {
        item = program->graph()->findNode(NodeId(idNamed(name)))->item;
      } else {
        const BtGraphics::ConnectionId wanted{NodeId(idNamed(ends[0])), NodeId(idNamed(ends[1]))};
        // A connection has no lookup by name here, so the scene's items are searched. The cast
        // sorts out nodes and other items, and the pair of ids, parent first, picks the right
        // connection.
        for (QGraphicsItem* candidate : scene()->items())
          if (auto* connection = dynamic_cast<BtGraphics::BtConnectionItem*>(candidate);
              connection && connection->connectionId() == wanted)
            item = connection;
      }
      QVERIFY2(item, qPrintable(name));
      // Must come before setSelected(), which has no effect on an item that is not selectable.
      item->setFlag(QGraphicsItem::ItemIsSelectable, true);
      item->setSelected(true);
    }
  }
  // The shortcut belongs to the active window.
  bool saveByShortcut() {
    // The window has to be active before the keys are sent, or the shortcut would not reach it.
    // The return value says that the keys were sent, not that the file was written; the callers
    // read the file to find out.
    program->window.activateWindow();
    return QTest::qWaitForWindowActive(&program->window) &&
           program->run("key_sequence", R"({"target":"mainWindow","sequence":"Ctrl+S"})") ==
               json(R"({"key_sequence_sent":true,"sequence":"Ctrl+S"})");
  }

 private slots:
  void init() {
    // portLayout() writes this setting, and a run that stopped halfway could leave it at vertical.
    // It is removed before the window is built so that each test starts with the horizontal
    // default.
    QSettings().remove("Kestrix2::PortLayout");
    program = std::make_unique<automationtest::Program>();
  }
  // Destroys window, server and client after each test, so no open tree or selection reaches the
  // next one.
  void cleanup() { program.reset(); }

  void withoutTreeView_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("params");
    for (const char* command : {"get_graph_structure", "get_selection", "get_undo_stack", "auto_arrange"})
      QTest::newRow(command) << command << QByteArray("{}");
    QTest::newRow("get_node_details") << "get_node_details" << QByteArray(R"({"id":0})");
    // The two rows without their required parameter expect the same error as the others: a missing
    // tree view is reported before the parameters are looked at.
    QTest::newRow("get_node_details without id") << "get_node_details" << QByteArray("{}");
    QTest::newRow("get_connection_endpoints") << "get_connection_endpoints" << QByteArray(R"({"from":0,"to":1})");
    QTest::newRow("perform_edit") << "perform_edit" << QByteArray(R"({"action":"undo"})");
    QTest::newRow("perform_edit without action") << "perform_edit" << QByteArray("{}");
  }
  void withoutTreeView() {
    QFETCH(QString, command);
    QFETCH(QByteArray, params);
    QCOMPARE(program->run(command, obj(params)), failure("No tree view is currently open"));
  }

  void structureOfAShownTree() {
    showMission();
    const QJsonObject structure = program->result("get_graph_structure");
    // Horizontal is the default, since init() removed the stored layout.
    QCOMPARE(structure.value("port_layout").toString(), QString("Horizontal"));
    const qint64 root = structure.value("root_id").toInteger();
    QCOMPARE(root, qint64(program->graph()->rootId()));
    QCOMPARE(shape().connections,
             QStringList({"Inverter -> ScriptCondition", "Root -> Sequence", "Sequence -> Inverter",
                          "Sequence -> MoveBase", "Sequence -> Recover", "Sequence -> Sleep"}));
    const QJsonArray nodes = structure.value("nodes").toArray();
    // Seven nodes and the six connections above: the six nodes of the Mission tree plus the Root
    // that the graph puts on top.
    QCOMPARE(nodes.size(), 7);
    for (const QJsonValue& value : nodes) {
      const QJsonObject node = value.toObject();
      const auto id = NodeId(node.value("id").toInteger());
      const BtGraphics::BtNodeItem* item = program->graph()->findNode(id)->item;
      // Compared with the canvas item rather than with fixed numbers, because positions and sizes
      // depend on layout and fonts. The position is the item's own and the size that of its
      // bounding rectangle.
      QCOMPARE(node.value("x").toDouble(), item->pos().x());
      QCOMPARE(node.value("y").toDouble(), item->pos().y());
      QCOMPARE(node.value("w").toDouble(), item->boundingRect().width());
      QCOMPARE(node.value("h").toDouble(), item->boundingRect().height());
      // Without this, a node whose item had no size at all would still pass the comparisons above.
      QVERIFY(node.value("w").toDouble() > 0);
    }
    QCOMPARE(program->result("get_node_details", {{"id", root}}).value("type").toString(), QString("Undefined"));
    QCOMPARE(program->result("get_node_details", {{"id", idOf("Recover")}}).value("type").toString(),
             QString("SubTree"));
  }

  void nodeDetails() {
    showMission();
    const qint64 root = idOf("Root");
    const qint64 sleep = idOf("Sleep");
    QCOMPARE(program->run("get_node_details"), failure("Missing 'id' parameter"));
    // The number -1 is turned into an unsigned 32-bit node id and becomes 4294967295, that is 2^32
    // - 1. The message names the id after that conversion.
    QCOMPARE(program->run("get_node_details", R"({"id":-1})"), failure("Node 4294967295 not found"));
    QCOMPARE(program->run("get_node_details", R"({"id":123456})"), failure("Node 123456 not found"));
    // Not a whole number: the default 0, which is no node here (ids count on across the process).
    if (root != 0) QCOMPARE(program->run("get_node_details", R"({"id":"x"})"), failure("Node 0 not found"));

    const QJsonObject details = program->result("get_node_details", {{"id", sleep}});
    const GraphNode* node = program->graph()->findNode(NodeId(sleep));
    QCOMPARE(details.value("id").toInteger(), sleep);
    QCOMPARE(details.value("model").toString(), QString("Sleep"));
    QCOMPARE(details.value("type").toString(), QString("Action"));
    QCOMPARE(details.value("uid").toInteger(), qint64(node->instance->uid));
    // The same values as in get_graph_structure, but nested: "position" with x and y, "size" with
    // w and h.
    QCOMPARE(details.value("position").toObject(),
             QJsonObject({{"x", node->item->pos().x()}, {"y", node->item->pos().y()}}));
    QCOMPARE(details.value("size").toObject(),
             QJsonObject({{"w", node->item->boundingRect().width()}, {"h", node->item->boundingRect().height()}}));
    // Sleep is an Action: it has a port towards its parent and none for children. The Root below
    // is the opposite case, with an output and no input.
    QCOMPARE(details.value("has_input").toBool(), true);
    QCOMPARE(details.value("has_output").toBool(), false);
    QCOMPARE(details.value("is_root").toBool(), false);
    QCOMPARE(details.value("selected").toBool(), false);
    QCOMPARE(details.value("locked").toBool(), false);

    const QJsonObject rootDetails = program->result("get_node_details", {{"id", root}});
    QCOMPARE(rootDetails.value("is_root").toBool(), true);
    QCOMPARE(rootDetails.value("has_input").toBool(), false);
    QCOMPARE(rootDetails.value("has_output").toBool(), true);
  }

  void connectionEndpoints() {
    showMission();
    const qint64 sequence = idOf("Sequence");
    const qint64 sleep = idOf("Sleep");
    // Either end missing gives the same message, so it is tested once with each end left out.
    QCOMPARE(program->run("get_connection_endpoints", {{"from", sequence}}),
             failure("Missing 'from' and/or 'to' parameters"));
    QCOMPARE(program->run("get_connection_endpoints", {{"to", sleep}}),
             failure("Missing 'from' and/or 'to' parameters"));
    // Reversed: no such connection.
    QCOMPARE(program->run("get_connection_endpoints", {{"from", sleep}, {"to", sequence}}),
             failure("Connection not found"));
    const QJsonObject ends = program->result("get_connection_endpoints", {{"from", sequence}, {"to", sleep}});
    // The expected point is the port's position in scene coordinates, taken from the node's item:
    // the Out port for the parent and the In port for the child.
    const auto port = [&](qint64 id, BtGraphics::PortType type) {
      const QPointF at = program->graph()->findNode(NodeId(id))->item->portScenePosition(type);
      return QJsonObject{{"x", at.x()}, {"y", at.y()}};
    };
    QCOMPARE(ends, QJsonObject({{"from_id", sequence},
                                {"to_id", sleep},
                                {"out_port", port(sequence, BtGraphics::PortType::Out)},
                                {"in_port", port(sleep, BtGraphics::PortType::In)}}));
  }

  void selection() {
    showMission();
    const qint64 sleep = idOf("Sleep");
    const qint64 moveBase = idOf("MoveBase");
    QCOMPARE(program->run("get_selection"), json(R"({"node_ids":[],"connection_ids":[]})"));
    QCOMPARE(edit(R"({"action":"select_node"})"), failure("Missing 'id' parameter"));
    QCOMPARE(edit({{"action", "select_node"}, {"id", sleep}}), json(R"({"success":true})"));
    QCOMPARE(program->result("get_selection").value("node_ids"), QJsonValue(QJsonArray{sleep}));
    QVERIFY(program->result("get_node_details", {{"id", sleep}}).value("selected").toBool());
    // Without keep_selection the earlier node leaves the selection; with it, it stays.
    QCOMPARE(edit({{"action", "select_node"}, {"id", moveBase}}), json(R"({"success":true})"));
    QCOMPARE(program->result("get_selection").value("node_ids"), QJsonValue(QJsonArray{moveBase}));
    QCOMPARE(edit({{"action", "select_node"}, {"id", sleep}, {"keep_selection", true}}), json(R"({"success":true})"));
    // Which of the two nodes comes first is not part of the contract, so the ids are compared as
    // sets.
    QJsonArray both = program->result("get_selection").value("node_ids").toArray();
    QCOMPARE(QSet<qint64>({both[0].toInteger(), both[1].toInteger()}), QSet<qint64>({sleep, moveBase}));
    // No node with that id: success, nothing more selected.
    const QByteArray selected = program->run("get_selection");
    // The command succeeds for an unknown id. It is compared with the answer saved just before,
    // which shows that the two selected nodes stay selected as well.
    QCOMPARE(edit(R"({"action":"select_node","id":987654})"), json(R"({"success":true})"));
    QCOMPARE(program->run("get_selection"), selected);
    QCOMPARE(edit(R"({"action":"clear_selection"})"), json(R"({"success":true})"));

    // A selected connection.
    const qint64 sequence = idOf("Sequence");
    // The connection is selected on its canvas item. It is recognised by its pair of ids, parent
    // first, which is also how get_selection reports it as "from" and "to".
    for (QGraphicsItem* item : scene()->items())
      if (auto* connection = dynamic_cast<BtGraphics::BtConnectionItem*>(item);
          connection && connection->connectionId() == BtGraphics::ConnectionId{NodeId(sequence), NodeId(sleep)})
        connection->setSelected(true);
    QCOMPARE(program->result("get_selection").value("connection_ids"),
             QJsonValue(QJsonArray{QJsonObject{{"from", sequence}, {"to", sleep}}}));
    QCOMPARE(edit(R"({"action":"clear_selection"})"), json(R"({"success":true})"));
    // clear_selection has to empty both lists, the connections as well as the nodes.
    QCOMPARE(program->run("get_selection"), json(R"({"node_ids":[],"connection_ids":[]})"));
  }

  void editFailures_data() {
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("message");
    QTest::newRow("no action") << QByteArray("{}") << "Missing 'action' parameter";
    // Action names are matched with their case, so "Add_Node" is an unknown action and the message
    // repeats it as it was sent.
    QTest::newRow("action in other case") << QByteArray(R"({"action":"Add_Node"})") << "Unknown action 'Add_Node'";
    QTest::newRow("unknown action") << QByteArray(R"({"action":"explode"})") << "Unknown action 'explode'";
    QTest::newRow("add without model") << QByteArray(R"({"action":"add_node","x":1,"y":2})")
                                       << "Missing 'model_name' parameter";
    QTest::newRow("add unknown model") << QByteArray(R"({"action":"add_node","model_name":"NoSuchModel"})")
                                       << "Failed to add node";
    // move_node treats a negative id as missing, whereas set_node_attributes further down turns -1
    // into 4294967295 and reports that node as not found.
    QTest::newRow("move negative id") << QByteArray(R"({"action":"move_node","id":-5,"x":1,"y":2})")
                                      << "Missing 'id' parameter";
    QTest::newRow("move without id") << QByteArray(R"({"action":"move_node","x":1,"y":2})") << "Missing 'id' parameter";
    // The words $SLEEP and $SEQUENCE stand for ids that exist only once the tree is open;
    // editFailures() puts the numbers in.
    QTest::newRow("move without y") << QByteArray(R"({"action":"move_node","id":$SLEEP,"x":1})")
                                    << "Missing 'x' and/or 'y' parameters";
    QTest::newRow("connect without to") << QByteArray(R"({"action":"connect_nodes","from":$SEQUENCE})")
                                        << "Missing 'from' and/or 'to' parameters";
    // The Sequence is already the parent of Sleep, so this asks for the same tie the wrong way
    // round.
    QTest::newRow("connect child to parent")
        << QByteArray(R"({"action":"connect_nodes","from":$SLEEP,"to":$SEQUENCE})") << "Connection not possible";
    QTest::newRow("attributes without id")
        << QByteArray(R"({"action":"set_node_attributes","attributes":{}})") << "Missing 'id' parameter";
    QTest::newRow("attributes missing") << QByteArray(R"({"action":"set_node_attributes","id":$SLEEP})")
                                        << "Missing 'attributes' parameter";
    QTest::newRow("attributes of no node")
        << QByteArray(R"({"action":"set_node_attributes","id":-1,"attributes":{}})") << "Node 4294967295 not found";
    // One unknown name rejects the whole request: "_post" is valid but must not be set either,
    // which editFailures() checks by comparing the attributes.
    QTest::newRow("unknown attribute")
        << QByteArray(R"({"action":"set_node_attributes","id":$SLEEP,"attributes":{"foo":"1","_post":"x"}})")
        << "Unknown attribute 'foo'";
  }
  // Each fails with its message and leaves the graph and its undo stack as they were.
  void editFailures() {
    QFETCH(QByteArray, params);
    QFETCH(QString, message);
    showMission();
    params.replace("$SLEEP", QByteArray::number(idOf("Sleep")));
    params.replace("$SEQUENCE", QByteArray::number(idOf("Sequence")));
    const GraphShape before = shape();
    const auto* sleep = program->graph()->findNode(NodeId(idOf("Sleep")))->instance.get();
    // A copy taken before the edit. The pointer above still leads to the live node, so the
    // comparison below sees a change made in place.
    const auto attributes = sleep->specialAttributes;
    QCOMPARE(edit(obj(params)), failure(message));
    QCOMPARE(shape(), before);
    QCOMPARE(sleep->specialAttributes, attributes);
    QCOMPARE(undoStack().value("count").toInt(), 0);
  }

  // Adding, moving and connecting record no undo step: the next recorded edit takes them along.
  void addMoveConnect() {
    showMission();
    // Opening and showing a tree is not an edit: the stack starts empty, with nothing to undo.
    QCOMPARE(program->run("get_undo_stack"),
             json(R"({"count":0,"index":0,"can_undo":false,"can_redo":false,"current_text":""})"));
    const GraphShape before = shape();

    const QJsonObject added = obj(edit(R"({"action":"add_node","model_name":"AlwaysSuccess","x":100,"y":200})"));
    QCOMPARE(added.value("success").toBool(), true);
    const qint64 id = added.value("node_id").toInteger();
    QCOMPARE(program->result("get_node_details", {{"id", id}}).value("position").toObject(),
             QJsonObject({{"x", 100}, {"y", 200}}));
    // Only x: left where the graph model put it.
    const qint64 placed =
        obj(edit(R"({"action":"add_node","model_name":"AlwaysFailure"})")).value("node_id").toInteger();
    // Leaving out y makes x count for nothing. The node has to land exactly where the one added
    // without any coordinates did, not at x = 900.
    const qint64 onlyX =
        obj(edit(R"({"action":"add_node","model_name":"AlwaysFailure","x":900})")).value("node_id").toInteger();
    QCOMPARE(program->result("get_node_details", {{"id", onlyX}}).value("position"),
             program->result("get_node_details", {{"id", placed}}).value("position"));

    // Fractions and negative coordinates are kept as given, and the answer repeats the id of the
    // node.
    QCOMPARE(edit({{"action", "move_node"}, {"id", placed}, {"x", 40.5}, {"y", -12}}),
             compact({{"success", true}, {"node_id", placed}}));
    QCOMPARE(program->result("get_node_details", {{"id", placed}}).value("position").toObject(),
             QJsonObject({{"x", 40.5}, {"y", -12}}));
    // No node with that id: success, nothing moves.
    const GraphShape beforeMissing = shape();
    // As with select_node, an id without a node is no error. The answer repeats the id, and the
    // shape proves that nothing moved.
    QCOMPARE(edit(R"({"action":"move_node","id":987654,"x":1,"y":1})"), json(R"({"success":true,"node_id":987654})"));
    QCOMPARE(shape(), beforeMissing);

    const qint64 sequence = idOf("Sequence");
    QCOMPARE(edit({{"action", "connect_nodes"}, {"from", sequence}, {"to", id}}),
             compact({{"success", true}, {"connection", QJsonObject{{"from", sequence}, {"to", id}}}}));
    QVERIFY(program->graph()->connectionExists({NodeId(sequence), NodeId(id)}));
    // Two kinds of add, a move and a connection later, the stack is still empty although the graph
    // has changed.
    QCOMPARE(undoStack().value("count").toInt(), 0);
    QVERIFY(shape() != before);
  }

  // The scenario of a test tool: edit, read back, undo to the start, redo to the end.
  void undoAndRedoWholeEdits() {
    showMission();
    const GraphShape start = shape();
    const qint64 id =
        obj(edit(R"({"action":"add_node","model_name":"AlwaysSuccess","x":100,"y":200})")).value("node_id").toInteger();
    QVERIFY(edit({{"action", "connect_nodes"}, {"from", idOf("Sequence")}, {"to", id}}).contains("success"));
    // The answer lists the names in alphabetical order, so "_description" comes first although
    // "_post" was sent first.
    QCOMPARE(edit({{"action", "set_node_attributes"},
                   {"id", id},
                   {"attributes", obj(R"({"_post":"a","_description":"b"})")}}),
             json(R"({"success":true,"modified":["_description","_post"]})"));
    const GraphShape edited = shape();
    // One step for three edits: adding and connecting recorded nothing, and setting the attributes
    // recorded the state including both.
    QCOMPARE(undoStack().value("count").toInt(), 1);
    QCOMPARE(undoStack().value("can_undo").toBool(), true);

    QCOMPARE(edit(R"({"action":"undo"})"), json(R"({"success":true,"can_undo":false,"can_redo":true,"index":0})"));
    // A single undo goes all the way back to the tree as opened: the added node and its connection
    // vanish together with the attributes.
    QCOMPARE(shape(), start);
    QCOMPARE(edit(R"({"action":"redo"})"), json(R"({"success":true,"can_undo":true,"can_redo":false,"index":1})"));
    QCOMPARE(shape(), edited);
    // Ids are read afresh after every undo and redo: restoring may number nodes anew.
    qint64 added = -1;
    // The node is found by the place it was given, (100, 200), since its old id may no longer be
    // valid after the undo and redo.
    for (const QJsonValue& node : program->result("get_graph_structure").value("nodes").toArray())
      if (node.toObject().value("x").toDouble() == 100 && node.toObject().value("y").toDouble() == 200)
        added = node.toObject().value("id").toInteger();
    QVERIFY(added >= 0);
    const auto& attributes = program->graph()->findNode(NodeId(added))->instance->specialAttributes;
    // Shapes need not show attributes, so the redone node is asked for them directly.
    QCOMPARE(attributes.at(SpecialAttribute::Post), std::string("a"));
    QCOMPARE(attributes.at(SpecialAttribute::Description), std::string("b"));
  }

  // A test tool edits and at once reads the tree and saves the file: both hold the edit, though
  // the graph writes a connection back into the stored tree only after a short delay.
  void editThenReadAndSaveAtOnce() {
    const QString file = kxtest::tempDir() + "/edit_then_save.xml";
    QVERIFY(showMissionCopy(file));
    const qint64 id =
        obj(edit(R"({"action":"add_node","model_name":"AlwaysSuccess","x":100,"y":200})")).value("node_id").toInteger();
    QVERIFY(edit({{"action", "connect_nodes"}, {"from", idOf("Sequence")}, {"to", id}}).contains("success"));
    QVERIFY(edit({{"action", "set_node_attributes"}, {"id", id}, {"attributes", obj(R"({"_description":"late"})")}})
                .contains("success"));

    // Read straight after the edit, without waiting. The stored tree has no Root, so the count is
    // the six nodes of Mission plus the added one, 7.
    const QJsonObject listed = program->result("get_tree_nodes", R"({"name":"Mission"})");
    QCOMPARE(listed.value("count").toInt(), 7);
    QVERIFY(compact(listed).contains(R"("model_name":"AlwaysSuccess")"));

    QVERIFY(edit({{"action", "set_node_attributes"}, {"id", idOf("Sleep")}, {"attributes", obj(R"({"_post":"x"})")}})
                .contains("success"));
    // The second pair of edits ends with a move, which records no step. Saving right after it has
    // to include the new position all the same, because the order of children in the file depends
    // on it.
    QVERIFY(edit({{"action", "move_node"}, {"id", id}, {"x", 100}, {"y", -500}}).contains("success"));
    QVERIFY(saveByShortcut());
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    // "late" was set before the tree was read and "x" after, so the file must hold the edits from
    // both rounds.
    QVERIFY2(text.contains("_description=\"late\"") && text.contains("_post=\"x\""), text.constData());
    // Moved above the other children: the first child now.
    QVERIFY2(text.indexOf("<AlwaysSuccess") < text.indexOf("<Inverter"), text.constData());
  }

  // Only a node with an Out port takes a child: an Action, a Condition and a collapsed SubTree node
  // have none. Either way the saved file reads back in a fresh program with the child where the
  // answer put it.
  void connectFromEachKind_data() {
    QTest::addColumn<QString>("parent");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("Action") << "Sleep" << false;
    QTest::newRow("Condition") << "ScriptCondition" << false;
    QTest::newRow("collapsed SubTree") << "Recover" << false;
    QTest::newRow("Control") << "Sequence" << true;
    // ForceSuccess does not occur in the Mission tree; the test adds one, so its port for a child
    // is still free.
    QTest::newRow("Decorator with a free port") << "ForceSuccess" << true;
  }
  void connectFromEachKind() {
    QFETCH(QString, parent);
    QFETCH(bool, allowed);
    const QString file = kxtest::tempDir() + "/connect_from_each_kind.xml";
    QVERIFY(showMissionCopy(file));
    const qint64 sequence = idOf("Sequence");
    // A negative id means that the tree has no such node. It is added and placed under the
    // Sequence, because a node left loose would not become part of the tree that is saved.
    if (idOf(parent) < 0) {  // a Decorator of its own, under the Sequence
      const qint64 added = obj(edit({{"action", "add_node"}, {"model_name", parent}})).value("node_id").toInteger();
      QVERIFY(edit({{"action", "connect_nodes"}, {"from", sequence}, {"to", added}}).contains("success"));
    }
    const qint64 from = idOf(parent);
    const qint64 child =
        obj(edit(R"({"action":"add_node","model_name":"AlwaysSuccess"})")).value("node_id").toInteger();
    // Taken after the child was added, so a refused connection can be compared with a graph that
    // already has the loose child.
    const GraphShape before = shape();

    const QByteArray answer = edit({{"action", "connect_nodes"}, {"from", from}, {"to", child}});
    if (allowed) {
      QCOMPARE(answer, compact({{"success", true}, {"connection", QJsonObject{{"from", from}, {"to", child}}}}));
    } else {
      QCOMPARE(answer, failure("Connection not possible"));
      QCOMPARE(shape(), before);
      // After a refusal the child goes under the Sequence instead. Both outcomes then leave a
      // complete tree to save, with the child at a known parent.
      QVERIFY(edit({{"action", "connect_nodes"}, {"from", sequence}, {"to", child}}).contains("success"));
    }
    QVERIFY(saveByShortcut());

    // A new program knows the tree only from the file, so what follows proves what was written and
    // not what the old window still held in memory.
    program = std::make_unique<automationtest::Program>();
    QVERIFY(program->result("open_file", {{"path", file}}).value("success").toBool());
    QVERIFY(program->result("show_tree", R"({"name":"Mission"})").value("success").toBool());
    // Looks for the parent that accepted the child: "ForceSuccess -> AlwaysSuccess" in the row of
    // the free decorator, "Sequence -> AlwaysSuccess" in a refused row such as Sleep.
    QVERIFY(shape().connections.contains((allowed ? parent : QString("Sequence")) + " -> AlwaysSuccess"));
  }

  void setNodeAttributes() {
    showMission();
    // Looks the node up on every use instead of keeping a pointer, since an undo may rebuild the
    // nodes.
    const auto node = [&] { return program->graph()->findNode(NodeId(idOf("Sleep")))->instance; };
    const QJsonObject base{{"action", "set_node_attributes"}, {"id", idOf("Sleep")}};
    // Sends the same edit with other attributes. The id in the base is read once, which holds as
    // long as no undo comes between; the only undo is the last edit of the test.
    const auto withAttributes = [&](const char* attributes) {
      QJsonObject params = base;
      params.insert("attributes", obj(attributes));
      return edit(params);
    };
    QCOMPARE(withAttributes(R"({"_skipIf":"done","_description":"nap"})"),
             json(R"({"success":true,"modified":["_description","_skipIf"]})"));
    QCOMPARE(node()->specialAttributes.at(SpecialAttribute::SkipIf), std::string("done"));
    QCOMPARE(undoStack().value("count").toInt(), 1);
    // An empty text and a number both remove.
    QCOMPARE(withAttributes(R"({"_description":"","_skipIf":7})"),
             json(R"({"success":true,"modified":["_description","_skipIf"]})"));
    // A removed attribute is gone from the map, not kept with an empty text, yet the answer still
    // lists it as modified. The removal is an undo step of its own, the second.
    QVERIFY(!node()->specialAttributes.contains(SpecialAttribute::Description));
    QVERIFY(!node()->specialAttributes.contains(SpecialAttribute::SkipIf));
    QCOMPARE(undoStack().value("count").toInt(), 2);
    // "attributes" that is no object: nothing to set, still an edit.
    QJsonObject notObject = base;
    notObject.insert("attributes", 5);
    // A number in place of the object counts as present, so the answer is not the "Missing
    // 'attributes' parameter" error but a success that modified nothing.
    QCOMPARE(edit(notObject), json(R"({"success":true,"modified":[]})"));
    // Every reserved name is accepted.
    QCOMPARE(obj(withAttributes(R"({"_description":"d","_skipIf":"a","_successIf":"b","_failureIf":"c",
        "_while":"e","_onSuccess":"f","_onFailure":"g","_onHalted":"h","_post":"i"})"))
                 .value("modified")
                 .toArray()
                 .size(),
             9);
    // Undo brings the earlier attributes back, and the stored tree follows.
    QVERIFY(edit(R"({"action":"undo"})").contains(R"("can_redo":true)"));
    // The undone step had set all nine attributes on a node without any, so "_post" must be absent
    // again.
    QVERIFY(!node()->specialAttributes.contains(SpecialAttribute::Post));
  }

  // The nodes of an expanded subtree are copies of another file's tree and the SubTree node
  // showing them holds them: the canvas edits none of them, and an edit of them could never be
  // saved. Each edit refuses such a node (an end of a connection too), naming it, and changes and
  // records nothing; the same edit of a node outside goes through. $NAME is the id of the node of
  // that instance name or model; PARENT and CHILD are a free Sequence and a free AlwaysSuccess.
  void lockedNodeEdits_data() {
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("locked");  // the node the error names; empty: the edit succeeds
    // Turns the plain texts into the column types, so that the rows below stay short. Rows without
    // a selection pass an empty list.
    const auto row = [](const char* name, const char* params, QStringList selected, const char* locked) {
      QTest::newRow(name) << QByteArray(params) << selected << QString(locked);
    };
    row("attributes of a node inside",
        R"({"action":"set_node_attributes","id":$FillTank,"attributes":{"_description":"x"}})", {}, "FillTank");
    // The SubTree node itself counts as locked while it is expanded, not just the nodes shown
    // inside it.
    row("attributes of the expanded SubTree node",
        R"({"action":"set_node_attributes","id":$RefillTank,"attributes":{"_skipIf":"x"}})", {}, "RefillTank");
    row("attributes of a node outside",
        R"({"action":"set_node_attributes","id":$FindPlant,"attributes":{"_description":"x"}})", {}, "");
    row("move of a node inside", R"({"action":"move_node","id":$GoToTap,"x":-900,"y":-900})", {}, "GoToTap");
    row("move of the expanded SubTree node", R"({"action":"move_node","id":$RefillTank,"x":-900,"y":-900})", {},
        "RefillTank");
    row("move of a node outside", R"({"action":"move_node","id":$FindPlant,"x":-900,"y":-900})", {}, "");
    row("connection from a node inside", R"({"action":"connect_nodes","from":$go_and_fill,"to":$CHILD})", {},
        "go_and_fill");
    // Here the parent is free and the child is locked; the row before has it the other way round.
    // Together they show that both ends are examined.
    row("connection to a node inside", R"({"action":"connect_nodes","from":$PARENT,"to":$IsTankFull})", {},
        "IsTankFull");
    row("connection between nodes outside", R"({"action":"connect_nodes","from":$PARENT,"to":$CHILD})", {}, "");
    // One selected node could be deleted and the other is locked. The deletion is refused as a
    // whole, so FindPlant must survive too.
    row("deletion of a selected node inside", R"({"action":"delete_selection"})", {"FindPlant", "GoToTap"}, "GoToTap");
    // No node is selected here, only a connection from a node outside to the expanded SubTree
    // node. Its locked end is enough to refuse the deletion.
    row("deletion of the selected connection to the expanded SubTree node", R"({"action":"delete_selection"})",
        {"refill_then_water>RefillTank"}, "RefillTank");
    row("deletion of a selected node outside", R"({"action":"delete_selection"})", {"FindPlant"}, "");
  }
  void lockedNodeEdits() {
    QFETCH(QByteArray, params);
    QFETCH(QStringList, selected);
    QFETCH(QString, locked);
    QVERIFY(showExpandedSubtreeCopy());
    // Two loose nodes outside the subtree, added before the state is recorded. They serve as the
    // free ends in the connection rows and are there in the other rows too, so all rows start from
    // the same graph.
    const QJsonObject parent = obj(edit(R"({"action":"add_node","model_name":"Sequence","x":-400,"y":0})"));
    const QJsonObject child = obj(edit(R"({"action":"add_node","model_name":"AlwaysSuccess","x":-400,"y":300})"));
    // These two are replaced first because they are no node names: the loop below would look for a
    // node called "PARENT" and fail.
    QString text = QString::fromUtf8(params)
                       .replace("$PARENT", QString::number(parent.value("node_id").toInteger()))
                       .replace("$CHILD", QString::number(child.value("node_id").toInteger()));
    static const QRegularExpression placeholder(QStringLiteral("\\$(\\w+)"));
    // The text is searched from the start again after each replacement, since the positions shift
    // with the length of the id. The loop ends because every round removes one "$" and the digits
    // put in contain none.
    for (QRegularExpressionMatch match = placeholder.match(text); match.hasMatch(); match = placeholder.match(text)) {
      const qint64 id = idNamed(match.captured(1));
      QVERIFY2(id >= 0, qPrintable(match.captured(1)));
      text.replace(match.capturedStart(), match.capturedLength(), QString::number(id));
    }
    // Done before the state is recorded, so the comparisons after the edit measure the edit alone.
    forceSelection(selected);
    const GraphShape before = shape();
    const QMap<qint64, QByteArray> records = nodeRecords();
    const QByteArray stack = program->run("get_undo_stack");
    // The id is looked up before the edit, for the error must name the node as it was known then.
    const qint64 named = locked.isEmpty() ? -1 : idNamed(locked);

    const QByteArray answer = edit(obj(text.toUtf8()));
    if (locked.isEmpty()) {
      QVERIFY2(answer.contains(R"("success":true)"), answer.constData());
      // A row outside the subtree is finished once the edit succeeds; the comparisons below hold
      // only for a refused edit.
      return;
    }
    QCOMPARE(answer, failure(QStringLiteral("Node %1 is locked (part of an expanded subtree)").arg(named)));
    QCOMPARE(shape(), before);
    // The records go further than the shape: a refused attribute edit must leave the node's
    // attributes and ports as they were, byte for byte.
    QCOMPARE(nodeRecords(), records);
    QCOMPARE(program->run("get_undo_stack"), stack);
  }

  // The editor's own order: deleted first, then one recorded step. Redo deletes again, and the
  // next edit's undo does not bring the deleted node back.
  void deleteSelection() {
    showMission();
    const GraphShape start = shape();
    const qint64 sleep = idOf("Sleep");
    QCOMPARE(edit({{"action", "select_node"}, {"id", sleep}}), json(R"({"success":true})"));
    // Deleting Sleep also removes its connection to the Sequence, but the count of deleted
    // connections is 0: it covers connections that were selected themselves.
    QCOMPARE(edit(R"({"action":"delete_selection"})"),
             json(R"({"success":true,"deleted_nodes":1,"deleted_connections":0})"));
    const GraphShape deleted = shape();
    QVERIFY(!deleted.connections.contains("Sequence -> Sleep"));
    QCOMPARE(deleted.nodes.size(), start.nodes.size() - 1);
    QCOMPARE(undoStack().value("count").toInt(), 1);
    // The step has a text of its own, unlike the empty stack, whose current text is "".
    QCOMPARE(undoStack().value("current_text").toString().isEmpty(), false);

    QVERIFY(edit(R"({"action":"undo"})").contains(R"("index":0)"));
    QCOMPARE(shape(), start);
    QVERIFY(edit(R"({"action":"redo"})").contains(R"("index":1)"));
    QCOMPARE(shape(), deleted);

    // The next recorded edit and its undo: the node stays deleted.
    QVERIFY(edit({{"action", "set_node_attributes"}, {"id", idOf("MoveBase")}, {"attributes", obj(R"({"_post":"p"})")}})
                .contains("success"));
    // The stack holds the deletion and the attribute edit. Undoing the second leads to index 1,
    // the state after the deletion, so the recorded state must already lack Sleep.
    QVERIFY(edit(R"({"action":"undo"})").contains(R"("index":1)"));
    QCOMPARE(shape(), deleted);
  }

  void deleteSelectionCases() {
    showMission();
    const GraphShape start = shape();
    // Nothing selected: nothing deleted, and no step.
    QCOMPARE(edit(R"({"action":"delete_selection"})"),
             json(R"({"success":true,"deleted_nodes":0,"deleted_connections":0})"));
    // A deletion with an empty selection succeeds, but recording a step for it would give the user
    // an undo that changes nothing.
    QCOMPARE(undoStack().value("count").toInt(), 0);
    QCOMPARE(shape(), start);

    // The root stays, and counts; a selected connection goes with its node's other ties intact.
    const qint64 root = idOf("Root");
    const qint64 sequence = idOf("Sequence");
    const qint64 moveBase = idOf("MoveBase");
    // The canvas never lets a user select the root; selected all the same, it stays.
    BtGraphics::BtNodeItem* rootItem = program->graph()->findNode(NodeId(root))->item;
    // The flag is needed first, because setSelected() has no effect on an item that cannot be
    // selected.
    rootItem->setFlag(QGraphicsItem::ItemIsSelectable, true);
    rootItem->setSelected(true);
    for (QGraphicsItem* item : scene()->items())
      if (auto* connection = dynamic_cast<BtGraphics::BtConnectionItem*>(item);
          connection && connection->connectionId() == BtGraphics::ConnectionId{NodeId(sequence), NodeId(moveBase)})
        connection->setSelected(true);
    // The selected root is counted as the one deleted node although it remains; the one deleted
    // connection is the tie between Sequence and MoveBase.
    QCOMPARE(edit(R"({"action":"delete_selection"})"),
             json(R"({"success":true,"deleted_nodes":1,"deleted_connections":1})"));
    QVERIFY(program->result("get_node_details", {{"id", root}}).value("is_root").toBool());
    QVERIFY(!shape().connections.contains("Sequence -> MoveBase"));
    // MoveBase itself was not selected, so it stays in the graph as a loose node.
    QVERIFY(shape().nodes.join(' ').contains("MoveBase@"));
    QCOMPARE(undoStack().value("count").toInt(), 1);

    // Down to the root alone: one node, no connection.
    QVERIFY(edit({{"action", "select_node"}, {"id", sequence}}).contains("success"));
    // Deletes just the Sequence. Its former children stay behind without a parent, and the loop
    // below removes them one at a time.
    QVERIFY(edit(R"({"action":"delete_selection"})").contains(R"("deleted_nodes":1)"));
    for (const char* model : {"Inverter", "ScriptCondition", "MoveBase", "Recover", "Sleep"}) {
      // Selecting without keep_selection drops the earlier selection, so each deletion concerns
      // exactly one node. The id is looked up by model each time, after the previous deletion.
      QVERIFY(edit({{"action", "select_node"}, {"id", idOf(model)}}).contains("success"));
      QVERIFY(edit(R"({"action":"delete_selection"})").contains(R"("deleted_nodes":1)"));
    }
    const QJsonObject alone = program->result("get_graph_structure");
    QCOMPARE(alone.value("nodes").toArray().size(), 1);
    QCOMPARE(alone.value("connections").toArray(), QJsonArray());
    // The root still has the id it had at the start, so it was kept and not deleted and created
    // anew.
    QCOMPARE(alone.value("root_id").toInteger(), root);
  }

  // A graph model without a scene: reading the graph and deleting fail before any change; the
  // selection commands do nothing.
  void withoutScene() {
    showMission();
    QGraphicsScene* saved = program->graph()->scene();
    const qint64 sleep = idOf("Sleep");
    const qint64 sequence = idOf("Sequence");
    // Sleep is selected while the scene is still attached, which gives the deletion below
    // something to delete and the end of the test something to compare.
    QVERIFY(edit({{"action", "select_node"}, {"id", sleep}}).contains("success"));
    program->graph()->setScene(nullptr);
    QCOMPARE(program->run("get_graph_structure"), failure("Scene not available"));
    // Without a scene, get_selection answers as if no tree were open, whereas the other reading
    // commands name the scene.
    QCOMPARE(program->run("get_selection"), failure("No tree view is currently open"));
    QCOMPARE(edit(R"({"action":"delete_selection"})"), failure("Scene not available"));
    QCOMPARE(program->run("get_connection_endpoints", {{"from", sequence}, {"to", sleep}}),
             failure("Scene not available"));
    // The selection commands report success here although there is no scene to select in; the last
    // check of the test shows that they changed nothing.
    QCOMPARE(edit({{"action", "select_node"}, {"id", sleep}}), json(R"({"success":true})"));
    QCOMPARE(edit(R"({"action":"clear_selection"})"), json(R"({"success":true})"));
    // The scene is put back before the final checks, which need it to read the selection.
    program->graph()->setScene(saved);
    QCOMPARE(undoStack().value("count").toInt(), 0);
    QVERIFY(program->graph()->findNode(NodeId(sleep)));
    // Sleep is still selected after the scene returned, so neither the refused deletion nor
    // clear_selection had touched the selection.
    QCOMPARE(program->result("get_selection").value("node_ids"), QJsonValue(QJsonArray{sleep}));
  }

  // In a mode without undo the view has no undo actions: undo and redo report the stack only.
  void undoWithoutUndoActions() {
    // Hosted with no flags set, which makes it a mode without undo; the view opened in it below
    // has no undo action.
    program->host("Without undo");
    program->window.setMode("Without undo");
    // A tree as a monitor puts one into the project: Sequence -> AlwaysSuccess.
    DataController& data = *program->window.data();
    auto tree = std::make_shared<kestrix::TreeInstance>();
    tree->treeId = "Watched";
    tree->models = data.modelLibrary();
    auto sequence = std::make_shared<kestrix::NodeInstance>(data.getModel("Sequence").value());
    auto leaf = std::make_shared<kestrix::NodeInstance>(data.getModel("AlwaysSuccess").value());
    // The link is set in both directions, child in the parent and parent in the child, and both
    // nodes are then listed in the tree. The references carry the uid together with the pointer.
    sequence->children.push_back(NodeRef{leaf->uid, leaf});
    leaf->parent = NodeRef{sequence->uid, sequence};
    tree->nodes = {sequence, leaf};
    data.addTree(TreeID("monitor", "Watched"), tree);
    QVERIFY(program->result("show_tree", R"({"name":"Watched"})").value("success").toBool());
    QVERIFY(program->view());
    QCOMPARE(program->view()->undoAction(), nullptr);
    // Recording is switched on by hand, so that the deletion below puts a step on the stack
    // although the view offers no action to undo it.
    program->graph()->setUndoRecording(true);
    QVERIFY(edit({{"action", "select_node"}, {"id", idOf("AlwaysSuccess")}}).contains("success"));
    QVERIFY(edit(R"({"action":"delete_selection"})").contains(R"("deleted_nodes":1)"));
    const QByteArray stack = program->run("get_undo_stack");
    // can_undo stays true and the index stays 1: there is a step, but without an undo action
    // nothing performs it. The answer is still a success.
    QCOMPARE(edit(R"({"action":"undo"})"), json(R"({"success":true,"can_undo":true,"can_redo":false,"index":1})"));
    QCOMPARE(program->run("get_undo_stack"), stack);
    QCOMPARE(edit(R"({"action":"redo"})"), json(R"({"success":true,"can_undo":true,"can_redo":false,"index":1})"));
  }

  void portLayout() {
    // No tree is open yet, and the error is about the parameter. Unlike the graph commands, this
    // one does not ask for a view first.
    QCOMPARE(program->run("set_port_layout"), failure("Missing 'layout' parameter"));
    // The layout name is matched with its case, so "vertical" is refused while "Vertical" works.
    QCOMPARE(program->run("set_port_layout", R"({"layout":"vertical"})"),
             failure("Invalid layout. Use 'Horizontal' or 'Vertical'"));
    showMission();
    QSignalSpy changed(program->window.views(), &ViewController::layoutChanged);
    // Needs no view, and answers the text as given.
    QCOMPARE(program->run("set_port_layout", R"({"layout":"Vertical"})"),
             json(R"({"success":true,"layout":"Vertical"})"));
    // One signal for the change, and the layout is also stored in the settings, with 1 for
    // vertical.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(program->result("get_graph_structure").value("port_layout").toString(), QString("Vertical"));
    QCOMPARE(QSettings().value("Kestrix2::PortLayout").toInt(), 1);
    // Already so: nothing changes.
    QCOMPARE(program->run("set_port_layout", R"({"layout":"Vertical"})"),
             json(R"({"success":true,"layout":"Vertical"})"));
    // Asking for the layout already in use is answered as a success but sends no second signal.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(program->run("set_port_layout", R"({"layout":"Horizontal"})"),
             json(R"({"success":true,"layout":"Horizontal"})"));
    QCOMPARE(changed.size(), 2);
    QCOMPARE(program->result("get_graph_structure").value("port_layout").toString(), QString("Horizontal"));
  }

  // Back in place after a move, without an undo step.
  void autoArrange() {
    showMission();
    const GraphShape arranged = shape();
    // Moves Sleep far off, so that the shape is certain to differ before the nodes are arranged
    // again.
    QVERIFY(edit({{"action", "move_node"}, {"id", idOf("Sleep")}, {"x", 5000}, {"y", 5000}}).contains("success"));
    QVERIFY(shape() != arranged);
    QCOMPARE(program->run("auto_arrange"), json(R"({"success":true})"));
    // The whole shape has to match again, positions included, so arranging the same tree twice
    // must give the same places.
    QCOMPARE(shape(), arranged);
    QCOMPARE(undoStack().value("count").toInt(), 0);
  }

  // On a tree far bigger than the nodes given widgets at once, reading and editing the graph
  // makes no node widget that was not there.
  void bigTreeStaysDrawn() {
    const QString file = kxtest::tempDir() + "/big.xml";
    QVERIFY(kxtest::writeBigTree(file, 1200));
    QVERIFY(program->result("open_file", {{"path", file}}).value("success").toBool());
    // The name is taken from the program's own list, so the test does not depend on what the
    // generated file calls its tree.
    const QString tree =
        program->result("get_tree_names").value("trees").toArray().at(0).toObject().value("name").toString();
    QVERIFY(program->result("show_tree", {{"name", tree}}).value("success").toBool());
    const int live = program->graph()->liveWidgetCount();
    // Makes sure the test means something: if all 1200 nodes had a widget from the start, the
    // final comparison could not show that any were added.
    QVERIFY(live < 1200);

    const QJsonArray nodes = program->result("get_graph_structure").value("nodes").toArray();
    QVERIFY(nodes.size() > 1000);
    QCOMPARE(program->result("get_tree_nodes", {{"name", tree}}).value("count").toInt(), 1200);
    // Asks for the details of every node, including those drawn without a widget, since a command
    // that needed the widget would create it here.
    for (const QJsonValue& node : nodes) program->result("get_node_details", {{"id", node.toObject().value("id")}});
    QVERIFY(edit({{"action", "move_node"}, {"id", nodes.last().toObject().value("id")}, {"x", 1}, {"y", 1}})
                .contains("success"));
    // The same number as before the commands: reading the structure, the details and the stored
    // nodes, and moving the last node, left the widgets alone.
    QCOMPARE(program->graph()->liveWidgetCount(), live);
  }
};

// The class uses Q_OBJECT inside a .cpp file, so the .moc file included below has to follow its
// definition.
KX_TEST(GraphCommandsTest)

#include "tst_graph_commands.moc"
