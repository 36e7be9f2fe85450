// Random edit sequences with undo and redo, each state compared with the one a full restore of the
// same snapshot gives: the way every undo and redo worked before the history kept its snapshots as
// shared records and restored them by difference.
#include <QJsonArray>
#include <QRandomGenerator>

#include "editor/PortValueCounts.h"
#include "graph/BtConnectionItem.h"
#include "graph/BtNodeItem.h"
#include "graph/SceneBatchGuard.h"
#include "graph/UndoadbleCommand.h"
#include "graph/UpdateSuspender.h"
#include "kx_test.h"
#include "undo_fixture.h"

using graphtest::Graph;
using graphtest::tree;

namespace {

// Three branches of leaves with ports on shared blackboard keys, a decorator and a SubTree node.
QByteArray sequenceTree() {
  // k runs over all branches from 0 to 11, and its remainder by 3 picks the model: n0 is a Move,
  // n1 a Say, n2 an IsFull. Each of key0 to key3 is used by one Move and one Say (key0 by n0 and
  // n4), so a key must stay known when one of its two users goes. The four IsFull leaves share
  // {level2}, as their k % 3 is 2.
  QByteArray body = "<Sequence name=\"top\">";
  int k = 0;
  for (int branch = 0; branch < 3; ++branch) {
    // The middle branch is a Fallback, so both control models are there from the start. The
    // closing tag below repeats the test and has to match.
    body += branch == 1 ? "<Fallback name=\"b1\">" : "<Sequence name=\"b" + QByteArray::number(branch) + "\">";
    for (int leaf = 0; leaf < 4; ++leaf, ++k) {
      const QByteArray name = "n" + QByteArray::number(k);
      if (k % 3 == 0)
        body += "<Move name=\"" + name + "\" goal=\"{key" + QByteArray::number(k % 4) + "}\" result=\"{level1}\"/>";
      else if (k % 3 == 1)
        body += "<Say name=\"" + name + "\" text=\"{key" + QByteArray::number(k % 4) + "}\"/>";
      else
        body += "<IsFull name=\"" + name + "\" level=\"{level" + QByteArray::number(k % 3) + "}\"/>";
    }
    body += branch == 1 ? "</Fallback>" : "</Sequence>";
  }
  body += "<Inverter name=\"inv\"><Say name=\"deep\" text=\"x\"/></Inverter>";
  body += "<SubTree ID=\"Docking\" name=\"dock\" station=\"s1\"/>";
  return tree("Main", body + "</Sequence>") + tree("Docking", "<Say name=\"d\" text=\"{station}\"/>");
}

// The restore of a whole-graph snapshot as it was: every node whose content differs is made again,
// every connection is deleted and made again, every node of the snapshot is read again.
void fullRestore(BehaviorTreeInstanceGraphModel& model, const QJsonObject& snapshot) {
  namespace key = snapshot;
  {
    // Both guards live in this inner block, so they have ended before validity and port types are
    // checked below.
    UpdateSuspender suspend(&model, true, true);
    SceneBatchGuard guard(model.scene());
    std::map<NodeId, QJsonObject> stored;
    for (const QJsonValue& value : snapshot.value(key::kNodes).toArray()) {
      const QJsonObject object = value.toObject();
      // try_emplace keeps the first object should an id occur twice.
      stored.try_emplace(key::readNodeId(object.value(key::kId), 0), object.value(key::kInternalData).toObject());
    }
    for (NodeId id : model.snapshotNodeIds()) {
      // A node stays when the snapshot has its id with equal content. Its position is not
      // compared: a node that was just moved is kept and gets its place from loadJson.
      const auto it = stored.find(id);
      const GraphNode* node = model.findNode(id);
      if (it != stored.end() && node && NodeWidget::instanceToJson(*node->instance) == it->second) continue;
      model.deleteNode(id);
    }
    for (const BtGraphics::ConnectionId& connection : model.allConnectionIds()) model.deleteConnection(connection);
    const bool sameLayout = key::readLayout(snapshot.value(key::kLayout)) == model.portLayout();
    const QPointF root = key::readPoint(snapshot.value(key::kRootPosition));
    // With another layout the axes change places: a stored root at (10, 40) goes to (40, 10). The
    // other stored places belong to the old layout, so the tree is arranged anew from the root
    // after loading.
    model.setNodePosition(model.rootId(), sameLayout ? root : QPointF(root.y(), root.x()));
    model.loadJson(snapshot);
    if (!sameLayout) model.autoArrangeNodes(model.rootId());
  }
  model.updateValidity();
  model.checkPortTypes();
  // Called by name, which reaches the slot whatever its access. In the model's own thread this is
  // a direct call, done on return.
  QMetaObject::invokeMethod(&model, "updateTree");
}

// The snapshot of one graph as the other graph, whose "Root" node has another id, would hold it:
// connections ordered as that graph writes them.
QJsonObject withRoot(QJsonObject snapshot, NodeId from, NodeId to) {
  std::vector<BtGraphics::ConnectionId> links;
  for (const QJsonValue& value : snapshot.value("connections").toArray()) {
    BtGraphics::ConnectionId link = snapshot::readConnection(value.toObject());
    // The root stands at the out end of its link, as no node is its parent, so mapping that end is
    // enough.
    if (link.outNodeId == from) link.outNodeId = to;
    links.push_back(link);
  }
  // JSON arrays compare by position, and a new root id can change where its link belongs in the
  // order.
  std::ranges::sort(links, snapshot::ConnectionIdLess{});
  QJsonArray array;
  for (const auto& link : links)
    array.append(QJsonObject{{"outNodeId", qint64(link.outNodeId)}, {"inNodeId", qint64(link.inNodeId)}});
  snapshot.insert("connections", array);
  return snapshot;
}

// Where two snapshots differ, for the failure message.
QString describe(const QJsonObject& a, const QJsonObject& b) {
  QStringList out;
  for (const QString& key :
       {QString("connections"), QString("layout"), QString("root-position"), QString("base-position")})
    if (a.value(key) != b.value(key))
      out << key + ": " + QJsonDocument(QJsonArray{a.value(key)}).toJson(QJsonDocument::Compact) + " / " +
                 QJsonDocument(QJsonArray{b.value(key)}).toJson(QJsonDocument::Compact);
  // Keyed by id, so nodes are matched even when the two lists hold them in different order.
  std::map<qint64, QJsonObject> left, right;
  for (const QJsonValue& v : a.value("nodes").toArray()) left[v.toObject().value("id").toInteger()] = v.toObject();
  for (const QJsonValue& v : b.value("nodes").toArray()) right[v.toObject().value("id").toInteger()] = v.toObject();
  // right[id] adds an empty object for a node that b lacks, so it is printed with {} on the right.
  // The loop after this one finds its id in left and does not report it twice.
  for (const auto& [id, object] : left)
    if (right[id] != object)
      out << QString("node %1: %2 / %3")
                 .arg(id)
                 .arg(QString(QJsonDocument(object).toJson(QJsonDocument::Compact)),
                      QString(QJsonDocument(right[id]).toJson(QJsonDocument::Compact)));
  for (const auto& [id, object] : right)
    if (!left.contains(id)) out << QString("node %1 only in the reference").arg(id);
  // Empty when the difference lies elsewhere, for example in the order of the nodes alone.
  return out.join('\n');
}

// What each view shows: one item per node at the node's place, one per connection.
void checkScene(const Graph& g) {
  // A failed check returns from this helper alone; the test learns of it through
  // QTest::currentTestFailed.
  int nodeItems = 0;
  QSet<QPair<NodeId, NodeId>> linkItems;
  for (QGraphicsItem* item : g.scene.items()) {
    if (const auto* node = dynamic_cast<BtGraphics::BtNodeItem*>(item)) {
      ++nodeItems;
      // An item left behind by a deleted node fails here, before its place is compared.
      QVERIFY(g.model->findNode(node->nodeId()));
      QCOMPARE(node->pos(), g.model->nodePosition(node->nodeId()));
    } else if (const auto* link = dynamic_cast<BtGraphics::BtConnectionItem*>(item)) {
      linkItems.insert({link->connectionId().outNodeId, link->connectionId().inNodeId});
    }
  }
  QCOMPARE(nodeItems, int(g.model->allNodeIds().size()));
  QSet<QPair<NodeId, NodeId>> links;
  // A link has one out end, so going over the out ports alone finds it once.
  for (NodeId id : g.ids())
    for (const auto& c : g.model->connections(id, BtGraphics::PortType::Out)) links.insert({c.outNodeId, c.inNodeId});
  QCOMPARE(linkItems, links);
}

// The completion keys kept along the edits, following each write by what it changed, equal a count
// of the whole stored list; a count that says nothing changed keeps the keys it had.
void checkCounts(Graph& g, PortValueCounts& kept) {
  const auto stored = g.stored();
  // A copy, since update changes kept and with it the set to compare with.
  const std::set<QString> had = kept.validValues();
  const bool changed = kept.update(*stored);
  // Starts from nothing, so no earlier state can carry over into the reference.
  PortValueCounts whole;
  whole.update(*stored);
  QCOMPARE(kept.validValues(), whole.validValues());
  if (!changed) QCOMPARE(kept.validValues(), had);
}

}  // namespace

// Runs two graphs side by side: g is edited and goes through its undo history, while r is brought
// along by fullRestore with the snapshot g should now match. After a step both must hold the same
// snapshot and validity, and the scene, stored nodes, completion keys and subtree models of g must
// fit its own nodes.
class UndoSequenceTest : public QObject {
  Q_OBJECT
 private slots:
  void editsUndoneAndRedoneAsByAFullRestore_data() {
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("expanded");  // the SubTree node shows its subtree
    // Fixed seeds let a failing row be run again with the same choices. A random draw added to or
    // removed from the test shifts the choices after it, so a row then covers another sequence.
    for (quint32 seed : {1u, 2u, 3u, 4u}) QTest::addRow("seed %u", seed) << seed << false;
    for (quint32 seed : {5u, 6u}) QTest::addRow("seed %u, subtree shown", seed) << seed << true;
  }
  void editsUndoneAndRedoneAsByAFullRestore() {
    QFETCH(quint32, seed);
    QFETCH(bool, expanded);
    QRandomGenerator random(seed);
    Graph g(sequenceTree());
    Graph r(sequenceTree());
    g.load();
    r.load();
    if (expanded) {
      // Expanded by hand in g alone; r gets to know of it through the snapshots passed to follow.
      emit g.node("dock").widget->expandRequested(true);
      graphtest::runQueued();
      QVERIFY(g.node("dock").expanded);
    }
    // Runs pending work now, in both graphs alike, so that a comparison does not depend on what is
    // still queued.
    const auto settle = [](Graph& graph) {
      graphtest::runQueued();
      QMetaObject::invokeMethod(graph.model.get(), "checkValidity");
      QMetaObject::invokeMethod(graph.model.get(), "updateTree");
    };
    const auto follow = [&](const QJsonObject& snapshot) {
      fullRestore(*r.model, withRoot(snapshot, g.model->rootId(), r.model->rootId()));
      settle(r);
    };
    // Kept over the whole row, so that an update starts from the keys of the step before; a fresh
    // object per step would not test the difference.
    PortValueCounts counts;
    const auto same = [&]() {
      settle(g);
      const QJsonObject mine = withRoot(g.model->currentSnapshot().object(), g.model->rootId(), r.model->rootId());
      const QJsonObject theirs = r.model->currentSnapshot().object();
      if (mine != theirs) QFAIL(qPrintable(describe(mine, theirs)));
      QCOMPARE(g.model->lastValidity(), r.model->lastValidity());
      checkScene(g);
      undotest::checkStored(g);
      checkCounts(g, counts);
      // Nodes shown inside an expanded subtree belong to another tree and are left out; a model
      // used twice counts once.
      std::unordered_set<std::string> subtrees;  // the graph's own SubTree nodes, as read from every node
      for (NodeId id : g.ids()) {
        const GraphNode* node = g.model->findNode(id);
        if (!node->insideExpandedSubtree && node->instance->model->type == BT::NodeType::SubTree)
          subtrees.insert(node->instance->model->registrationId);
      }
      QCOMPARE(g.model->subtreeModelIds(), subtrees);
    };
    follow(g.model->currentSnapshot().object());

    const auto pick = [&](const std::vector<NodeId>& from) { return from[random.bounded(int(from.size()))]; };
    // The root and locked nodes are kept out of the random edits.
    const auto editable = [&](auto wanted) {
      std::vector<NodeId> out;
      for (NodeId id : g.ids()) {
        const GraphNode* node = g.model->findNode(id);
        if (id != g.model->rootId() && !node->isLocked() && wanted(*node)) out.push_back(id);
      }
      return out;
    };
    const auto typeIs = [](BT::NodeType type) {
      return [type](const GraphNode& n) { return n.instance->model && n.instance->model->type == type; };
    };
    const QStringList values{"{key0}", "{key1}", "{level1}", "plain", "{other}"};

    for (int step = 0; step < 60; ++step) {
      QUndoStack& stack = *g.model->undoStack();
      // 9 and 10 undo; 11 redoes or, with nothing to redo, undoes. When that is not possible, the
      // remainder by 9 turns the draw into an edit: 9 becomes a port value, 10 an attribute, 11 a
      // move.
      const int kind = random.bounded(12);
      if (kind >= 9 && stack.canUndo() && (kind != 11 || !stack.canRedo())) {
        // Read before undo() runs, which lowers the index. With three entries and two of them
        // undone the index is 1: the next undo takes command 0, the next redo command 1.
        const auto* command = static_cast<const UndoadbleCommand*>(stack.command(stack.index() - 1));
        const QJsonObject target = command->beforeSnapshot()->toSnapshot();
        stack.undo();
        follow(target);
      } else if (kind == 11 && stack.canRedo()) {
        const auto* command = static_cast<const UndoadbleCommand*>(stack.command(stack.index()));
        const QJsonObject target = command->afterSnapshot()->toSnapshot();
        stack.redo();
        follow(target);
      } else {
        // Set to false for a move that is not pushed. The saved snapshot then lags behind the
        // graph, so the comparison after the switch must be skipped.
        bool recorded = true;
        switch (kind % 9) {
          case 0: {  // a port value typed
            const std::vector<NodeId> leaves =
                editable([](const GraphNode& n) { return !n.instance->portValues.empty(); });
            // This continues the loop, not the switch, so a draw with nothing to work on uses up
            // one of the 60 steps without a comparison.
            if (leaves.empty()) continue;
            const NodeId id = pick(leaves);
            undotest::editPort(g, id, 0, values[random.bounded(int(values.size()))].toStdString());
            break;
          }
          case 1: {  // an attribute set in the node's dialog
            const NodeId id = pick(editable([](const GraphNode&) { return true; }));
            // The step number makes the text new, since onNodeEdited records nothing when nothing
            // changed.
            g.model->findNode(id)->instance->specialAttributes[SpecialAttribute::Description] =
                "step " + std::to_string(step);
            g.model->onNodeEdited(id);
            break;
          }
          case 2: {  // a move, recorded or not; it may change the order of siblings
            const NodeId id = pick(editable([](const GraphNode&) { return true; }));
            g.model->setNodePosition(
                id, g.model->nodePosition(id) + QPointF(random.bounded(-300, 300), random.bounded(-300, 300)));
            // About one move in three goes unrecorded, so that it has to join the next recorded
            // step or be dropped by an undo or redo.
            if (random.bounded(3) == 0)
              recorded = false;
            else
              g.model->pushUndoCommand(UndoCommandType::Move, id);
            break;
          }
          case 3: {  // a node dropped below a control node
            const std::vector<NodeId> controls = editable(typeIs(BT::NodeType::Control));
            if (controls.empty()) continue;
            const NodeId parent = pick(controls);
            const QStringList models{"Say", "Move", "IsFull", "Sequence"};
            // No push follows: the comparison after the switch expects the saved snapshot to be up
            // to date once insertNode returns. The same holds for the arrangement in the last
            // case.
            g.model->insertNode(models[random.bounded(int(models.size()))],
                                g.model->nodePosition(parent) + QPointF(300, 0), parent);
            break;
          }
          case 4: {  // a branch deleted
            const std::vector<NodeId> any = editable([](const GraphNode&) { return true; });
            const NodeId id = pick(any);
            g.model->deleteNodeAndChildren(id);
            g.model->pushUndoCommand(UndoCommandType::DeleteSelection, {});
            break;
          }
          case 5: {  // a connection removed
            std::vector<BtGraphics::ConnectionId> links;
            for (const auto& c : g.model->allConnectionIds())
              if (c.outNodeId != g.model->rootId()) links.push_back(c);
            if (links.empty()) continue;
            g.model->deleteConnection(links[random.bounded(int(links.size()))]);
            g.model->pushUndoCommand(UndoCommandType::Disconnect, {});
            break;
          }
          case 6: {  // a connection made where the rules allow one
            const std::vector<NodeId> all = editable([](const GraphNode&) { return true; });
            // The ends are drawn independently, so they can be the same node or two nodes already
            // joined; connectionPossible decides, and a refusal skips the step.
            const BtGraphics::ConnectionId link{pick(all), pick(all)};
            if (!g.model->connectionPossible(link)) continue;
            g.model->addConnection(link);
            g.model->pushUndoCommand(UndoCommandType::Connect, {});
            break;
          }
          case 7: {  // a node morphed into another model of its type
            const std::vector<NodeId> controls = editable(typeIs(BT::NodeType::Control));
            if (controls.empty()) continue;
            const NodeId id = pick(controls);
            const bool sequence = g.model->findNode(id)->instance->model->registrationId == "Sequence";
            if (!g.model->changeNodeModel(id, sequence ? "Fallback" : "Sequence")) continue;
            g.model->pushUndoCommand(UndoCommandType::Edit, {});
            break;
          }
          default: {  // an arrangement
            g.model->arrangeFromTopmostAncestor(pick(editable([](const GraphNode&) { return true; })));
            break;
          }
        }
        // The step holds what the graph is now; the reference graph follows.
        if (recorded) QCOMPARE(g.model->savedSnapshot()->toSnapshot(), g.model->currentSnapshot().object());
        // Uses the live graph and not the saved snapshot, so r also follows a move that was not
        // recorded.
        follow(g.model->currentSnapshot().object());
      }
      same();
      // A failed check inside same() leaves just that lambda, so the run has to be stopped here.
      // It ends at the first step that differs, and the message names that step.
      if (QTest::currentTestFailed()) QFAIL(qPrintable(QString("at step %1").arg(step)));
    }
  }
};

KX_TEST(UndoSequenceTest)

#include "tst_graph_undo_sequences.moc"
