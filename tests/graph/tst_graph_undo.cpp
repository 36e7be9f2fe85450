/*
 * Checks the undo history of a behavior tree graph on small trees built anew for the tests.
 * Typically a Graph is loaded, its model is changed directly, and the change is then recorded,
 * either by pushUndoCommand or by the relay of a finished node edit. The order matters: a step
 * runs from the last saved snapshot to the graph as it stands at the push, so a change made after
 * the push belongs to the next step. Undo and redo are then judged by node state, named
 * connections, the stored node order and the entries on the stack.
 */
#include <QSignalSpy>

#include "graph/MoveCommand.h"
#include "kx_test.h"
#include "undo_fixture.h"

using graphtest::Graph;
using graphtest::tree;
using undotest::namedConnections;
using undotest::stackTexts;

namespace {

// seq -> { a, fb -> { b, c } }
const QByteArray kTree = tree("Main",
                              "<Sequence name=\"seq\">"
                              "<Say name=\"a\" text=\"one\"/>"
                              "<Fallback name=\"fb\"><Say name=\"b\" text=\"two\"/><Say name=\"c\"/></Fallback>"
                              "</Sequence>");

// What an undo must bring back for a deleted node. The defaulted comparison covers all four
// members, so a node made again with equal content but another id or uid counts as different.
struct NodeState {
  NodeId id;
  kestrix::UID uid;
  QJsonObject content;
  QPointF position;
  bool operator==(const NodeState&) const = default;
};

// Copies the values out, so the result can still be compared after the node is deleted. The
// content comes from the widget and not from the instance, so the comparison covers what the
// widget reports.
NodeState stateOf(const Graph& g, const std::string& name) {
  const GraphNode& node = g.node(name);
  return {g.byName(name), node.instance->uid, node.widget->toJson(), node.position};
}

}  // namespace

class UndoStackTest : public QObject {
  Q_OBJECT
 private slots:
  void deleteSelectionUndoRedo() {
    Graph g(kTree);
    g.load();
    const NodeState fb = stateOf(g, "fb");
    const NodeState b = stateOf(g, "b");
    const QSet<QString> links = namedConnections(g);
    const QStringList stored = g.storedNames();

    // The tree view deletes the selection (two connected nodes), then records the step.
    g.model->deleteNode(g.byName("b"));
    // The parent goes after its child; c, the child not selected, stays in the graph without a
    // parent. Both deletions come before the one push and so form a single step.
    g.model->deleteNode(g.byName("fb"));
    g.model->pushUndoCommand(UndoCommandType::DeleteSelection, {});
    QCOMPARE(stackTexts(*g.model), QStringList{"Delete selection"});
    QCOMPARE(g.byName("fb"), InvalidNodeId);

    g.model->undoStack()->undo();
    QCOMPARE(stateOf(g, "fb"), fb);
    QCOMPARE(stateOf(g, "b"), b);
    QCOMPARE(namedConnections(g), links);
    QCOMPARE(g.storedNames(), stored);

    g.model->undoStack()->redo();
    QCOMPARE(g.byName("fb"), InvalidNodeId);
    QCOMPARE(g.byName("b"), InvalidNodeId);
    QVERIFY(g.byName("c") != InvalidNodeId);
    // Of the five links at the start, the three that touched fb (seq>fb, fb>b, fb>c) are gone
    // again.
    QCOMPARE(namedConnections(g), (QSet<QString>{"Root>seq", "seq>a"}));
  }

  void commandTexts_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("Add") << int(UndoCommandType::Add) << "Add node";
    QTest::newRow("DeleteSelection") << int(UndoCommandType::DeleteSelection) << "Delete selection";
    QTest::newRow("Reorder") << int(UndoCommandType::Reorder) << "Reorder";
    QTest::newRow("Edit") << int(UndoCommandType::Edit) << "Edit node";
    QTest::newRow("Connect") << int(UndoCommandType::Connect) << "Connecting nodes";
    QTest::newRow("Disconnect") << int(UndoCommandType::Disconnect) << "Disconnecting nodes";
    QTest::newRow("Move") << int(UndoCommandType::Move) << "Move node";
  }
  // Each row has a fresh graph, so exactly one entry with the row's text has to be on the stack.
  void commandTexts() {
    QFETCH(int, type);
    QFETCH(QString, text);
    Graph g(kTree);
    g.load();
    // A change, so that a Reorder is made too.
    g.model->setNodePosition(g.byName("a"), {-300, -300});
    g.model->pushUndoCommand(type, g.byName("a"));
    QCOMPARE(stackTexts(*g.model), QStringList{text});
    QCOMPARE(g.model->undoStack()->undoText(), text);
  }

  void typesOutsideTheRangeRecordNothing_data() {
    QTest::addColumn<int>("type");
    QTest::newRow("7") << 7;
    QTest::newRow("-1") << -1;
    QTest::newRow("1000") << 1000;
  }
  // The node is moved first, so that there is something to record if the type were accepted. The
  // saved snapshot has to stay as it was too: had the push replaced it, the move would be missing
  // from the next step.
  void typesOutsideTheRangeRecordNothing() {
    QFETCH(int, type);
    Graph g(kTree);
    g.load();
    const auto saved = g.model->savedSnapshot();
    g.model->setNodePosition(g.byName("a"), {-300, -300});
    g.model->pushUndoCommand(type, g.byName("a"));
    QCOMPARE(g.model->undoStack()->count(), 0);
    QCOMPARE(g.model->savedSnapshot(), saved);
  }

  void firstRedoChangesNothing() {
    Graph g(kTree);
    g.load();
    g.model->setNodePosition(g.byName("a"), {-300, -300});
    // The spies start after the move above, so that signals of that call are not counted.
    QSignalSpy moved(g.model.get(), &BehaviorTreeInstanceGraphModel::nodePositionUpdated);
    QSignalSpy unlinked(g.model.get(), &BehaviorTreeInstanceGraphModel::connectionDeleted);
    // Push runs the command's redo once: it must not restore anything.
    g.model->pushUndoCommand(UndoCommandType::Move, g.byName("a"));
    QCOMPARE(moved.count(), 0);
    QCOMPARE(unlinked.count(), 0);
    // Taken from what the push saved, not from the live graph. The last comparison thus shows that
    // redo arrives at the recorded state as a whole and not just at the position of a.
    const QJsonDocument after(g.model->savedSnapshot()->toSnapshot());

    g.model->undoStack()->undo();
    QVERIFY(g.model->nodePosition(g.byName("a")) != QPointF(-300, -300));
    g.model->undoStack()->redo();
    QCOMPARE(g.model->nodePosition(g.byName("a")), QPointF(-300, -300));
    QCOMPARE(g.model->currentSnapshot(), after);
  }

  // The move is a real change and the type a valid one, so the empty stack is owed to the
  // recording flag alone.
  void nothingRecordedWhileRecordingIsOff() {
    Graph g(kTree);
    g.load();
    g.model->setUndoRecording(false);
    g.model->setNodePosition(g.byName("a"), {-300, -300});
    g.model->pushUndoCommand(UndoCommandType::Move, g.byName("a"));
    QCOMPARE(g.model->undoStack()->count(), 0);
  }

  // A step needs a state to return to. The first push has none, so it adds no entry but leaves the
  // present graph saved, from which a later push can start.
  void firstPushWithoutSavedSnapshotOnlyTakesOne() {
    Graph g(kTree);
    // Never loaded: nothing to go back to.
    g.model->setUndoRecording(true);
    QVERIFY(!g.model->savedSnapshot());
    g.model->pushUndoCommand(UndoCommandType::Add, 0);
    QCOMPARE(g.model->undoStack()->count(), 0);
    QVERIFY(g.model->savedSnapshot());
  }

  // The step starts at the last saved snapshot, taken before c moved, so one undo takes back both
  // the port value of a and the place of c.
  void unrecordedEditJoinsTheNextStep() {
    Graph g(kTree);
    g.load();
    const QPointF cAt = g.node("c").position;
    {
      // A move the canvas reports to no one: no step of its own.
      g.model->setNodePosition(g.byName("c"), {900, 900});
    }
    // editPort gets its step recorded itself, so no push follows here.
    undotest::editPort(g, g.byName("a"), 0, "changed");
    QCOMPARE(stackTexts(*g.model), QStringList{"Edit node"});
    g.model->undoStack()->undo();
    QCOMPARE(*g.node("a").instance->portValue("text"), std::string("one"));
    QCOMPARE(g.node("c").position, cAt);
  }

  void undoOfASubtreeNodeEditRecordsNothing() {
    Graph g(tree("Main", "<Sequence name=\"seq\"><SubTree ID=\"Docking\" name=\"dock\" station=\"s1\"/></Sequence>"));
    g.load();
    undotest::editPort(g, g.byName("dock"), 0, "s2");
    QCOMPARE(g.model->undoStack()->count(), 1);
    g.model->undoStack()->undo();
    // Everything the restore started (queued relays included) has run.
    QVERIFY(graphtest::waitForProxy(*g.model));
    QCOMPARE(g.model->undoStack()->count(), 1);
    // The index tells what the count cannot: a step pushed during the restore would discard the
    // undone one and take its place, leaving the count at 1 but the index at 1 instead of 0.
    QCOMPARE(g.model->undoStack()->index(), 0);
    QCOMPARE(*g.node("dock").instance->portValue("station"), std::string("s1"));
    // Fixes the order of the stored list, on which the index 1 used for dock below relies.
    QCOMPARE(g.storedNames(), (QStringList{"seq", "dock"}));
    QCOMPARE(*g.stored()->nodes[1]->portValue("station"), std::string("s1"));
    g.model->undoStack()->redo();
    QVERIFY(graphtest::waitForProxy(*g.model));
    QCOMPARE(g.model->undoStack()->count(), 1);
    QCOMPARE(*g.stored()->nodes[1]->portValue("station"), std::string("s2"));
  }

  void widgetEditIsRecorded() {
    Graph g(kTree);
    g.load();
    // The relay of the node widget's finished edit.
    g.node("b").instance->portValues[0] = "three";
    emit g.node("b").widget->undoableChange();
    QCOMPARE(stackTexts(*g.model), QStringList{"Edit node"});
    // Once the instance has the new name, byName finds the node under it. Two edits of one node in
    // a row stay two entries, unlike two moves.
    g.node("b").instance->name = "renamed";
    g.model->onNodeEdited(g.byName("renamed"));
    QCOMPARE(stackTexts(*g.model), (QStringList{"Edit node", "Edit node"}));
    // Reported again with nothing changed: no step.
    emit g.node("renamed").widget->undoableChange();
    g.model->onNodeEdited(g.byName("renamed"));
    QCOMPARE(stackTexts(*g.model), (QStringList{"Edit node", "Edit node"}));
  }
};

// A model changed outside the history ends the history of a graph that holds a node of it, now
// or in some step; the history of any other graph stays.
class ModelChangeHistoryTest : public QObject {
  Q_OBJECT
 private slots:
  // Two ways of changing the model with three histories each give six rows. In the delete rows the
  // graph itself has no Say left, but the state before the step still holds one, so the history
  // has to end there as well.
  void endsWhereTheModelIsNamed_data() {
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("ends");
    for (const char* change : {"update", "rebind"}) {
      QTest::addRow("node of the model edited, %s", change) << "edit b" << change << true;
      QTest::addRow("last node of the model deleted, %s", change) << "delete" << change << true;
      QTest::addRow("model used nowhere, %s", change) << "edit seq" << change << false;
    }
  }
  void endsWhereTheModelIsNamed() {
    QFETCH(QString, earlier);
    QFETCH(QString, change);
    QFETCH(bool, ends);
    // Without the node b, neither the graph nor its history knows of Say.
    const QByteArray b = earlier == "edit seq" ? "" : "<Say name=\"b\" text=\"two\"/>";
    Graph g(tree("Main", "<Sequence name=\"seq\"><Move name=\"m\"/>" + b + "</Sequence>"));
    g.load();
    if (earlier == "delete") {
      QVERIFY(g.model->deleteNode(g.byName("b")));
      g.model->pushUndoCommand(UndoCommandType::DeleteSelection, {});
    } else {
      const NodeId edited = g.byName(earlier == "edit b" ? "b" : "seq");
      g.model->findNode(edited)->instance->specialAttributes[SpecialAttribute::Description] = "edited";
      g.model->onNodeEdited(edited);
    }
    QCOMPARE(g.model->undoStack()->count(), 1);

    // A copy, so the changed model is a distinct object and the pointer comparison at the end can
    // tell it from the old one.
    auto say = std::make_shared<kestrix::NodeModel>(*g.dc.modelLibrary()->at("Say"));
    if (change == "update") {
      say->ports.front().name = "words";
      g.dc.modelLibrary()->at("Say") = say;
      g.model->updateNodeModel("Say", say);
    } else {
      say->registrationId = "Speak";
      // The library is brought to its new state before the graph is told, as in the branch above.
      g.dc.modelLibrary()->erase("Say");
      g.dc.addModel(say);
      g.model->rebindModel("Say", "Speak");
    }
    QCOMPARE(g.model->undoStack()->count(), ends ? 0 : 1);
    QCOMPARE(g.model->undoStack()->canUndo(), !ends);

    // Whatever is left to undo names no model the change took away.
    QSignalSpy needed(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeModelNeeded);
    // On an emptied stack this does nothing. In the rows that keep their history it restores the
    // earlier content of seq, and that must ask for no model.
    g.model->undoStack()->undo();
    QCOMPARE(needed.count(), 0);
    for (NodeId id : g.ids()) {
      const kestrix::NodeModel::Ptr& model = g.model->findNode(id)->instance->model;
      if (model->registrationId == "Say" || model->registrationId == "Speak") QCOMPARE(model, say);
    }
  }
};

// Covers when a new step is joined to the one on top of the stack, for moves and for arrangements,
// and when the two have to stay apart.
class UndoMergeTest : public QObject {
  Q_OBJECT
 private slots:
  void movesOfOneNodeMerge() {
    Graph g(kTree);
    g.load();
    const NodeId a = g.byName("a");
    const QPointF start = g.model->nodePosition(a);
    g.model->setNodePosition(a, {-100, 0});
    g.model->pushUndoCommand(UndoCommandType::Move, a);
    g.model->setNodePosition(a, {-200, 0});
    g.model->pushUndoCommand(UndoCommandType::Move, a);
    // The joined step keeps the before state of the first move and the after state of the second:
    // it leads from start to (-200, 0) and skips (-100, 0).
    QCOMPARE(stackTexts(*g.model), QStringList{"Move node"});
    g.model->undoStack()->undo();
    QCOMPARE(g.model->nodePosition(a), start);
    g.model->undoStack()->redo();
    QCOMPARE(g.model->nodePosition(a), QPointF(-200, 0));
  }

  void movesWithSomethingBetweenStaySeparate_data() {
    QTest::addColumn<int>("between");  // -1: another node's move
    QTest::newRow("another node's move") << -1;
    QTest::newRow("an edit") << int(UndoCommandType::Edit);
  }
  void movesWithSomethingBetweenStaySeparate() {
    QFETCH(int, between);
    Graph g(kTree);
    g.load();
    const NodeId a = g.byName("a");
    g.model->setNodePosition(a, {-100, 0});
    g.model->pushUndoCommand(UndoCommandType::Move, a);
    // The row's number matters by its sign alone here.
    if (between < 0) {
      g.model->setNodePosition(g.byName("c"), {-100, 400});
      g.model->pushUndoCommand(UndoCommandType::Move, g.byName("c"));
    } else {
      undotest::editPort(g, g.byName("b"), 0, "x");
    }
    g.model->setNodePosition(a, {-200, 0});
    g.model->pushUndoCommand(UndoCommandType::Move, a);
    // QUndoStack offers a new command to the one right before it and no further, so the second
    // move of a cannot reach the first past the entry between them.
    QCOMPARE(g.model->undoStack()->count(), 3);
  }

  // The two graphs have separate stacks, so their commands do not meet through a push; mergeWith
  // is therefore called directly.
  void movesInTwoGraphsNeverMerge() {
    Graph g(kTree);
    Graph h(kTree);
    g.load();
    h.load();
    const NodeId a = g.byName("a");
    g.model->setNodePosition(a, {-100, 0});
    g.model->pushUndoCommand(UndoCommandType::Move, a);
    h.model->setNodePosition(h.byName("a"), {-100, 0});
    h.model->pushUndoCommand(UndoCommandType::Move, h.byName("a"));
    // The same node id in another graph's command is another node.
    const auto* top = static_cast<const MoveCommand*>(g.model->undoStack()->command(0));
    // Has another model than the command on top but the same node id, so a merge that compared ids
    // alone would accept it.
    MoveCommand other(h.model.get(), g.model->savedSnapshot(), h.model->savedSnapshot(), a);
    QVERIFY(!const_cast<MoveCommand*>(top)->mergeWith(&other));
    QCOMPARE(g.model->undoStack()->count(), 1);
    QCOMPARE(h.model->undoStack()->count(), 1);
  }

  void arrangementsMerge() {
    Graph g(kTree);
    g.load();
    // The merged entry leads from here through all the reorders below, and it vanishes once its
    // end equals this state again.
    const QJsonDocument start = g.model->currentSnapshot();
    const NodeId a = g.byName("a");
    const NodeId c = g.byName("c");

    // Nothing changed: nothing to record.
    g.model->arrangeFromTopmostAncestor(a);
    QCOMPARE(g.model->undoStack()->count(), 0);

    g.model->setNodePosition(c, {-50, -900});  // c above b: the fallback's order changes
    g.model->pushUndoCommand(UndoCommandType::Reorder, {});
    g.model->setNodePosition(a, {-70, 900});
    g.model->pushUndoCommand(UndoCommandType::Reorder, {});
    QCOMPARE(stackTexts(*g.model), QStringList{"Reorder"});

    // Arranging again brings back the start: the entry is gone.
    g.model->arrangeFromTopmostAncestor(a);
    QVERIFY(g.model->currentSnapshot() != start);  // arranged in the new child order
    QCOMPARE(stackTexts(*g.model), QStringList{"Reorder"});
    // Puts a 500 above fb and c 500 below b, as y grows downward, which is the original child
    // order under both parents. Arranging then gives the start positions back, and an entry
    // leading from start to start is dropped.
    g.model->setNodePosition(a, g.model->nodePosition(g.byName("fb")) - QPointF(0, 500));
    g.model->setNodePosition(c, g.model->nodePosition(g.byName("b")) + QPointF(0, 500));
    g.model->arrangeFromTopmostAncestor(a);
    QCOMPARE(g.model->currentSnapshot(), start);
    QCOMPARE(g.model->undoStack()->count(), 0);
  }
};

// The classes use Q_OBJECT inside a .cpp file, so the .moc include has to come after their
// definitions.
KX_TEST(UndoStackTest)
KX_TEST(ModelChangeHistoryTest)
KX_TEST(UndoMergeTest)

#include "tst_graph_undo.moc"
