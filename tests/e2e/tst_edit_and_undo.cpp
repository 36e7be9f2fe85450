/*
 * Drives one long scenario against the running program: edits go out as requests, and their effect
 * is judged from the reply and by reading the graph, the undo stack or the selection back. Shapes
 * captured along the way become the expected values of later steps, so the numbered steps build on
 * each other and cannot be reordered or run alone. The fixture is copied before the program
 * starts, and the program is asked to quit once the scenario is over.
 */
#include <QJsonArray>

#include "e2e_commands.h"
#include "kx_test.h"
#include "program_test.h"

// A test tool edits a tree node by node, reads the graph back, undoes and redoes.
class EditAndUndoTest : public kxtest::ProgramTest {
  Q_OBJECT
  kxtest::Reply edit(const QString& action, QJsonObject params = {}) {
    // Set last on a by-value copy, so it replaces an "action" already in the parameters and leaves
    // the caller's object alone.
    params.insert("action", action);
    return call("perform_edit", params);
  }
  // A failed call gives an empty object here, not an error; the comparisons that follow have to
  // catch it.
  QJsonObject structure() { return call("get_graph_structure").result; }
  kxtest::GraphShape shape() { return kxtest::graphShape(structure()); }
  // The fallback of -1 keeps a failed call or a missing count from passing as an empty stack.
  int undoCount() { return call("get_undo_stack").result.value("count").toInt(-1); }

 private slots:
  // Runs in place of the base class's slot of the same name, so it has to start the program
  // itself.
  void initTestCase() {
    QVERIFY(kxtest::copyFixture("two.xml", program.home().path() + "/data"));
    QVERIFY2(program.start(), qPrintable(program.failure()));
  }

  void editAndUndo() {
    // 1. The tree shown, nothing to undo yet.
    QVERIFY(call("open_file", {{"path", "data/two.xml"}}).success);
    const kxtest::Reply shown = call("show_tree", {{"name", "Mission"}});
    QVERIFY2(shown.success, qPrintable(shown.message));
    // Whole objects are compared, so an extra or missing key in the reply fails too.
    QCOMPARE(call("get_undo_stack").result,
             QJsonObject({{"count", 0}, {"index", 0}, {"can_undo", false}, {"can_redo", false}, {"current_text", ""}}));
    const kxtest::GraphShape start = shape();
    QCOMPARE(start.nodes.size(), 7);

    // 2. A node added at a place and connected: no undo step of its own.
    const kxtest::Reply added = edit("add_node", {{"model_name", "AlwaysSuccess"}, {"x", 100}, {"y", 200}});
    QVERIFY2(added.success, qPrintable(added.message));
    const qint64 node = added.result.value("node_id").toInteger();
    QCOMPARE(call("get_node_details", {{"id", node}}).result.value("position").toObject(),
             QJsonObject({{"x", 100}, {"y", 200}}));
    const qint64 sequence = kxtest::nodeIdOf(structure(), "Sequence");
    const kxtest::Reply connected = edit("connect_nodes", {{"from", sequence}, {"to", node}});
    QVERIFY2(connected.success, qPrintable(connected.message));
    QCOMPARE(connected.result.value("connection").toObject(), QJsonObject({{"from", sequence}, {"to", node}}));
    QCOMPARE(undoCount(), 0);

    // 3. Reserved attributes, applied in key order; an unknown one changes nothing.
    const kxtest::Reply attributes =
        edit("set_node_attributes", {{"id", node}, {"attributes", QJsonObject{{"_post", "a"}, {"_description", "b"}}}});
    QVERIFY2(attributes.success, qPrintable(attributes.message));
    // QJsonObject keeps its keys sorted, so writing "_post" first above does not change the order
    // sent.
    QCOMPARE(attributes.result.value("modified").toArray(), QJsonArray({"_description", "_post"}));
    // The first step on the stack. It also takes in the add and the connect, which is why a single
    // undo in step 4 leads back to the start shape.
    QCOMPARE(undoCount(), 1);
    const kxtest::GraphShape edited = shape();
    // "_post" sorts before "foo", so a valid key comes ahead of the unknown one and the request
    // must still be refused as a whole.
    const kxtest::Reply unknown =
        edit("set_node_attributes", {{"id", node}, {"attributes", QJsonObject{{"foo", "1"}, {"_post", "c"}}}});
    QVERIFY(!unknown.success);
    QCOMPARE(unknown.message, QString("Unknown attribute 'foo'"));
    QCOMPARE(unknown.code, QString(""));
    QCOMPARE(undoCount(), 1);
    QCOMPARE(shape(), edited);
    QVERIFY(edited.connections.contains("Sequence -> AlwaysSuccess"));

    // 4. Undo: as before step 2. Redo: the node and its connection are back.
    const kxtest::Reply undone = edit("undo");
    QCOMPARE(undone.result, QJsonObject({{"success", true}, {"can_undo", false}, {"can_redo", true}, {"index", 0}}));
    QCOMPARE(shape(), start);
    const kxtest::Reply redone = edit("redo");
    QCOMPARE(redone.result, QJsonObject({{"success", true}, {"can_undo", true}, {"can_redo", false}, {"index", 1}}));
    QCOMPARE(shape(), edited);

    // 5. Deleted through the selection, back with undo, gone again with redo. Ids are read afresh.
    qint64 again = kxtest::nodeIdOf(structure(), "AlwaysSuccess", QPointF(100, 200));
    QVERIFY(again >= 0);
    QVERIFY(edit("select_node", {{"id", again}}).success);
    QCOMPARE(call("get_selection").result.value("node_ids").toArray(), QJsonArray({again}));
    const kxtest::Reply deleted = edit("delete_selection");
    // The count stays 0 although the node's connection disappears with it, as the next check
    // shows.
    QCOMPARE(deleted.result, QJsonObject({{"success", true}, {"deleted_nodes", 1}, {"deleted_connections", 0}}));
    const kxtest::GraphShape withoutNode = shape();
    QVERIFY(!withoutNode.connections.contains("Sequence -> AlwaysSuccess"));
    QVERIFY(edit("undo").success);
    QCOMPARE(shape(), edited);
    QVERIFY(edit("redo").success);
    QCOMPARE(shape(), withoutNode);
    QCOMPARE(kxtest::nodeIdOf(structure(), "AlwaysSuccess", QPointF(100, 200)), -1);

    // 6. Names are exact; a negative id is no id.
    const kxtest::Reply misspelt = edit("Add_Node", {{"model_name", "AlwaysSuccess"}});
    QCOMPARE(misspelt.message, QString("Unknown action 'Add_Node'"));
    QCOMPARE(misspelt.code, QString(""));
    const kxtest::Reply negative = edit("move_node", {{"id", -5}, {"x", 1}, {"y", 1}});
    QCOMPARE(negative.message, QString("Missing 'id' parameter"));
    QCOMPARE(negative.code, QString(""));

    // 7. The port layout by its exact name; set again, nothing changes.
    const kxtest::Reply lower = call("set_port_layout", {{"layout", "vertical"}});
    QCOMPARE(lower.message, QString("Invalid layout. Use 'Horizontal' or 'Vertical'"));
    QCOMPARE(lower.code, QString(""));
    QCOMPARE(shape().layout, QString("Horizontal"));
    QCOMPARE(call("set_port_layout", {{"layout", "Vertical"}}).result,
             QJsonObject({{"success", true}, {"layout", "Vertical"}}));
    const kxtest::GraphShape vertical = shape();
    QCOMPARE(vertical.layout, QString("Vertical"));
    // Step 6 changed nothing, so withoutNode is still the last horizontal shape; the layout has to
    // show in the nodes as well, not only in its name.
    QVERIFY(vertical.nodes != withoutNode.nodes);
    QVERIFY(call("set_port_layout", {{"layout", "Vertical"}}).success);
    QCOMPARE(shape(), vertical);
  }

  void cleanupTestCase() { QVERIFY2(program.quit(), qPrintable(program.failure())); }
};

KX_TEST(EditAndUndoTest)

#include "tst_edit_and_undo.moc"
