/*
 * Checks how a stored behavior tree is turned into a graph model with node items, connection items
 * and positions, and how that model behaves afterwards. Each test builds a Graph fixture from XML
 * text, loads a tree and compares the model with the stored tree, the scene or the recorded
 * signals. Spies are attached before the step they observe. Node ids come from one counter shared
 * by all models in the process, so exact ids are compared in a single test and the others find
 * nodes by name or through rootId(). The later classes cover locking by mode flags and who
 * destroys the items.
 */
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>

#include "app/message_boxes.h"
#include "graph/BtConnectionItem.h"
#include "graph/SceneBatchGuard.h"
#include "graph_model_fixture.h"
#include "kx_log_capture.h"
#include "kx_test.h"

using graphtest::Graph;
using graphtest::tree;

namespace {

// In pre-order the stored nodes are seq, go and hello. A load puts Root in front of them, so the
// graph has four nodes.
const QByteArray kThree = tree("Main",
                               "<Sequence name=\"seq\">"
                               "<Move name=\"go\" goal=\"{target}\" result=\"{code}\"/>"
                               "<Say name=\"hello\" text=\"hi\"/>"
                               "</Sequence>");

// A Sequence with count - 1 children: count nodes in all.
QByteArray wideTree(const QByteArray& id, int count) {
  // The loop starts at 1 because the Sequence itself counts: count 100 gives top plus n1 to n99,
  // and 101 graph nodes once Root is added.
  QByteArray body = "<Sequence name=\"top\">";
  for (int i = 1; i < count; ++i) body += "<AlwaysSuccess name=\"n" + QByteArray::number(i) + "\"/>";
  return tree(id, body + "</Sequence>");
}

// The stored tree's Sequence "seq" loses its children, which the reader would never allow: a
// Control node without children is the one graph that loads invalid.
void stripChildren(Graph& g) {
  // The edit goes into the stored tree itself, so it has to happen before load() for the graph to
  // see it.
  auto stored = g.stored();
  // Index 0 is seq, since the stored list does not hold Root. The child links and the flat node
  // list describe the same tree, so both are cut down to seq.
  stored->nodes[0]->children.clear();
  stored->nodes.resize(1);
  stored->hash();
}

// The one child makes this a tree the reader accepts; stripChildren() then takes that child away.
const QByteArray kSeqOnly = tree("Main", "<Sequence name=\"seq\"><Say name=\"s\"/></Sequence>");

// Returns the first argument of every recorded emission in order, so a test can check the final
// value or the whole sequence.
QList<bool> validityValues(const QSignalSpy& spy) {
  QList<bool> values;
  for (const QList<QVariant>& args : spy) values << args.at(0).toBool();
  return values;
}

}  // namespace

// The first test of the class runs first in its process, so it sees the counter untouched.
class NodeIdTest : public QObject {
  Q_OBJECT
 private slots:
  void preOrderFromOneCounter() {
    Graph a(kThree);
    a.load();
    // Root is numbered before the tree's own nodes, so it gets the lowest id of its load.
    QCOMPARE(a.model->rootId(), NodeId(0));
    QCOMPARE(a.ids(), (std::vector<NodeId>{0, 1, 2, 3}));
    QCOMPARE(a.names(), (QStringList{"Root", "seq", "go", "hello"}));

    Graph b(kThree);
    b.load();
    QCOMPARE(b.ids(), (std::vector<NodeId>{4, 5, 6, 7}));
    // This call uses up an id itself: the two loads took 0 to 7, it returns 8, and the node added
    // below therefore gets 9.
    QCOMPARE(BehaviorTreeInstanceGraphModel::nextNodeId(), NodeId(8));
    // Ids are never reused: a deleted node's id does not come back.
    QVERIFY(b.model->deleteNode(7));
    QCOMPARE(b.model->addNode("Say"), NodeId(9));
  }
};

// Covers what a load leaves in model and scene, including a missing or invalid tree, and then the
// rules for positions, child order and batch changes.
class GraphLoadTest : public QObject {
  Q_OBJECT
 private slots:
  void threeNodesUnderRoot() {
    Graph g(kThree);
    QSignalSpy validity(g.model.get(), &BehaviorTreeInstanceGraphModel::treeValidityChanged);
    QSignalSpy created(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeCreated);
    g.load();
    QCOMPARE(g.names(), (QStringList{"Root", "seq", "go", "hello"}));
    // Root is announced like the other nodes, hence four signals for three stored nodes.
    QCOMPARE(created.count(), 4);
    QVERIFY(!validity.isEmpty());
    // A load may report validity more than once; just the final value is fixed here.
    QCOMPARE(validity.last().at(0).toBool(), true);
    QVERIFY(g.model->lastValidity());
    QCOMPARE(g.model->treeId(), g.id);

    // The graph's instances are copies: same uids, never the stored objects.
    const auto stored = g.stored();
    // Index 1 is go: the stored list starts at seq and has no entry for Root.
    QCOMPARE(g.node("go").instance->uid, stored->nodes[1]->uid);
    QVERIFY(g.node("go").instance != stored->nodes[1]);
    QVERIFY(g.node("go").instance->children.empty());
    QCOMPARE(g.node("go").widget->nodeInstance(), g.node("go").instance);

    // Connections Root -> seq -> {go, hello}, each with one item in the scene.
    const NodeId seq = g.byName("seq");
    // A connection is written as parent first, then child.
    QVERIFY(g.model->connectionExists({g.model->rootId(), seq}));
    QVERIFY(g.model->connectionExists({seq, g.byName("go")}));
    QVERIFY(g.model->connectionExists({seq, g.byName("hello")}));
    // Every node except Root has one parent, so four nodes give exactly three connections, and a
    // duplicate or stray one fails here.
    QCOMPARE(g.model->allConnectionIds().size(), std::size_t(3));
    // The scene holds node items as well, so connection items are picked out by their type.
    int connectionItems = 0;
    for (QGraphicsItem* item : g.scene.items())
      if (item->type() == BtGraphics::BtConnectionItem::Type) ++connectionItems;
    QCOMPARE(connectionItems, 3);

    // Arranged: children right of their parent in the horizontal layout, go above hello.
    QVERIFY(g.model->nodePosition(seq).x() > g.model->nodePosition(g.model->rootId()).x());
    QVERIFY(g.model->nodePosition(g.byName("go")).y() < g.model->nodePosition(g.byName("hello")).y());
    // The position is kept both in the model's record and on the item; the two must agree after
    // arranging.
    QCOMPARE(g.node("go").item->pos(), g.model->nodePosition(g.byName("go")));
    QCOMPARE(QSizeF(g.node("go").size), g.model->nodeSize(g.byName("go")));
    QVERIFY(g.node("go").size.isValid());
  }

  void rootRecord() {
    Graph g(kThree);
    g.load();
    const GraphNode* root = g.model->findNode(g.model->rootId());
    QVERIFY(root);
    QCOMPARE(QString::fromStdString(root->instance->model->registrationId), QString("Root"));
    // Root is made by the model and is no registered node type, so it has type Undefined, no ports
    // and no entry in the model library. It accepts a single child.
    QCOMPARE(root->instance->model->type, BT::NodeType::Undefined);
    QCOMPARE(root->instance->model->maxChildren, 1);
    QVERIFY(root->instance->model->ports.empty());
    QCOMPARE(root->instance->name, std::string("Root"));
    QVERIFY(!g.dc.modelLibrary()->contains("Root"));
    QVERIFY(!root->item->hasInput());
    QVERIFY(root->item->hasOutput());
    QVERIFY(root->item->isRoot());
    QVERIFY(!(root->item->flags() & QGraphicsItem::ItemIsMovable));
    QCOMPARE(root->item->pos(), root->position);
    // Leaves have no Out port, inner nodes have one.
    QVERIFY(!g.node("go").item->hasOutput());
    QVERIFY(g.node("seq").item->hasOutput());
    QVERIFY(g.node("seq").item->hasInput());
  }

  void appendedNodesCascade() {
    // Both trees are stored under the same file, which is why "Other" can be appended by kFile and
    // its name.
    Graph g(kThree +
            tree("Other", "<Inverter name=\"inv\"><Fallback name=\"fb\"><Say name=\"s\"/></Fallback></Inverter>"));
    g.load();
    const NodeId parent = g.model->addNode("Sequence");
    g.model->setNodePosition(parent, QPointF(30, 40));
    g.model->appendTree(parent, TreeID(graphtest::kFile, "Other"), false);
    int k = 0;
    for (const char* name : {"inv", "fb", "s"}) {
      ++k;
      // The k-th appended node sits k steps of (100, 150) from the parent. With the parent at (30,
      // 40), inv lands at (130, 190), fb at (230, 340) and s at (330, 490). The tree is a chain,
      // so k is both the depth and the pre-order number.
      QCOMPARE(g.model->nodePosition(g.byName(name)), QPointF(30 + 100 * k, 40 + 150 * k));
    }
    QVERIFY(g.model->connectionExists({parent, g.byName("inv")}));
    QVERIFY(g.model->connectionExists({g.byName("fb"), g.byName("s")}));
  }

  // The dialog appears above 100 nodes. The steps fit the larger of 25 and count / 100 in whole
  // numbers: 2599 / 100 is still 25, while 3000 / 100 gives 30.
  void progressDialog_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("step");  // 0: no dialog
    QTest::newRow("100 nodes") << 100 << 0;
    QTest::newRow("101 nodes") << 101 << 25;
    QTest::newRow("2,599 nodes") << 2599 << 25;
    QTest::newRow("3,000 nodes") << 3000 << 30;
  }
  void progressDialog() {
    QFETCH(int, count);
    QFETCH(int, step);
    Graph g(wideTree("Main", count));
    QList<int> values;
    // Stays -1 if the observer is never called.
    int maximum = -1;
    bool shape = true;
    // The observer is static and captures locals by reference, so it has to be removed before this
    // function returns.
    BehaviorTreeInstanceGraphModel::setProgressObserver([&](const QProgressDialog& dialog) {
      values << dialog.value();
      maximum = dialog.maximum();
      // Once one call sees a wrong dialog, shape stays false for the rest of the load.
      shape = shape && dialog.labelText() == "Building the Tree" && dialog.windowModality() == Qt::WindowModal &&
              !dialog.parent() && !dialog.findChild<QPushButton*>() && dialog.isVisible();
    });
    g.load();
    // Removed ahead of the checks, because a failing QCOMPARE returns at once and would leave the
    // observer pointing at dead locals.
    BehaviorTreeInstanceGraphModel::setProgressObserver(nullptr);
    QCOMPARE(g.ids().size(), std::size_t(count + 1));
    if (step == 0) {
      QVERIFY(values.isEmpty());
      return;
    }
    QVERIFY(shape);
    // Root is not part of the maximum. This check also guards removeFirst() below: without any
    // observer call maximum is still -1 and the test ends here, before an empty list is touched.
    QCOMPARE(maximum, count);
    values.removeFirst();  // as shown, before the first node
    QList<int> expected;
    // Progress is reported on whole steps and not at the end as such: 101 nodes give 25, 50, 75,
    // 100, and 2599 nodes stop at 2575.
    for (int i = step; i <= count; i += step) expected << i;
    QCOMPARE(values, expected);
  }

  void missingTree() {
    Graph g(kThree);
    QSignalSpy validity(g.model.get(), &BehaviorTreeInstanceGraphModel::treeValidityChanged);
    kxtest::LogCapture log;
    g.load(TreeID("/p/gone.xml", "Nope"));
    const QStringList lines = log.texts().filter("[headless]");
    // Exactly one tagged line is expected, so reporting the error twice fails too.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains("Error"), qPrintable(lines[0]));
    QVERIFY2(lines[0].contains("Can't find tree with file [/p/gone.xml] and name [Nope]"), qPrintable(lines[0]));
    // A failed load still leaves a graph with its Root, but with a default tree id and validity
    // false.
    QCOMPARE(g.names(), QStringList{"Root"});
    QCOMPARE(g.model->treeId(), TreeID());
    QVERIFY(!validity.isEmpty());
    QCOMPARE(validity.last().at(0).toBool(), false);
    QVERIFY(!g.model->lastValidity());
  }

  void invalidAfterLoadStillEndsTrue() {
    // A Control node without children: the check says invalid, the load still ends with true.
    Graph g(kSeqOnly);
    stripChildren(g);
    QSignalSpy validity(g.model.get(), &BehaviorTreeInstanceGraphModel::treeValidityChanged);
    g.load();
    QCOMPARE(g.names(), (QStringList{"Root", "seq"}));
    QCOMPARE(validityValues(validity).last(), true);
    // lastValidity() keeps the result of the check and is not simply the last value emitted: the
    // signal ended with true, yet this stays false.
    QVERIFY(!g.model->lastValidity());
  }

  void childOrder_data() {
    // The number is cast to PortLayout, where 0 is the horizontal and 1 the vertical layout. The
    // points are for a and b in that order; in the first row a has y 50 and b has y 10, so b comes
    // first.
    QTest::addColumn<int>("layout");
    QTest::addColumn<QPointF>("first");
    QTest::addColumn<QPointF>("second");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("horizontal: by y") << 0 << QPointF(0, 50) << QPointF(0, 10) << QStringList{"b", "a"};
    QTest::newRow("horizontal: x does not count") << 0 << QPointF(90, 10) << QPointF(0, 50) << QStringList{"a", "b"};
    QTest::newRow("vertical: by x") << 1 << QPointF(50, 0) << QPointF(10, 0) << QStringList{"b", "a"};
    QTest::newRow("vertical: y does not count") << 1 << QPointF(10, 90) << QPointF(50, 0) << QStringList{"a", "b"};
  }
  void childOrder() {
    QFETCH(int, layout);
    QFETCH(QPointF, first);
    QFETCH(QPointF, second);
    QFETCH(QStringList, order);
    Graph g(tree("Main", "<Sequence name=\"seq\"><Say name=\"a\"/><Say name=\"b\"/></Sequence>"));
    g.model->setPortLayout(BtGraphics::PortLayout(layout));
    g.load();
    // Set after the load, because arranging during the load would otherwise decide the positions.
    g.model->setNodePosition(g.byName("a"), first);
    g.model->setNodePosition(g.byName("b"), second);
    QStringList got;
    for (const auto& [id, pos] : g.model->childNodes(g.byName("seq"), true))
      got << QString::fromStdString(g.model->findNode(id)->instance->name);
    QCOMPARE(got, order);
  }

  void subTreeChildrenSkipped() {
    Graph g(tree("Main", "<Sequence name=\"seq\"><SubTree ID=\"Docking\" name=\"dock\"/></Sequence>"));
    g.load();
    const NodeId dock = g.byName("dock");
    const NodeId extra = g.model->addNode("Say");
    // Only an expanded SubTree node has a child; skipping ignores whatever hangs below it.
    g.model->findNode(dock)->expanded = true;
    // The link is made by hand, so the child is really there and the empty result below comes from
    // the skip flag alone.
    g.model->addConnection({dock, extra});
    QVERIFY(g.model->connectionExists({dock, extra}));
    QVERIFY(g.model->childNodes(dock, true).empty());
    QCOMPARE(g.model->childNodes(dock, false).size(), std::size_t(1));
  }

  void detachedBranchKeepsItsTop() {
    Graph g(kThree);
    g.load();
    const NodeId top = g.model->addNode("Sequence");
    const NodeId leaf = g.model->addNode("Say");
    // top and leaf are not connected to Root, so top is the highest ancestor that can be reached
    // from leaf.
    g.model->setNodePosition(top, QPointF(500, 500));
    g.model->addConnection({top, leaf});
    const QPointF rootBefore = g.model->nodePosition(g.model->rootId());
    const QPointF seqBefore = g.model->nodePosition(g.byName("seq"));
    // Starts at leaf, climbs to top and arranges from there: top keeps its place, leaf moves to
    // its right, and the tree under Root must not move.
    g.model->arrangeFromTopmostAncestor(leaf);
    QCOMPARE(g.model->nodePosition(top), QPointF(500, 500));
    QVERIFY(g.model->nodePosition(leaf) != QPointF(0, 0));
    QVERIFY(g.model->nodePosition(leaf).x() > 500);
    QCOMPARE(g.model->nodePosition(g.model->rootId()), rootBefore);
    QCOMPARE(g.model->nodePosition(g.byName("seq")), seqBefore);
  }

  void sceneBatchGuard() {
    Graph g(kThree);
    g.load();
    QCOMPARE(g.scene.itemIndexMethod(), QGraphicsScene::BspTreeIndex);
    // Something has to be selected for the guard's clearing of the selection to show.
    g.node("go").item->setSelected(true);
    {
      SceneBatchGuard outer(&g.scene);
      QCOMPARE(g.scene.itemIndexMethod(), QGraphicsScene::NoIndex);
      QVERIFY(g.scene.selectedItems().isEmpty());
      {
        SceneBatchGuard inner(&g.scene);
        QCOMPARE(g.scene.batchDepth(), 2);
      }
      // The end of the inner guard must not bring the index back while the outer one is still
      // active; that happens when the depth returns to 0.
      QCOMPARE(g.scene.itemIndexMethod(), QGraphicsScene::NoIndex);
    }
    QCOMPARE(g.scene.batchDepth(), 0);
    QCOMPARE(g.scene.itemIndexMethod(), QGraphicsScene::BspTreeIndex);
    // A scene gone before its guard ends is left alone.
    auto* scene = new BtGraphics::BtGraphicsScene;
    {
      SceneBatchGuard guard(scene);
      // The guard's destructor runs at the closing brace, after the scene is gone, so it must
      // notice the deletion and not touch the pointer.
      delete scene;
    }
  }
};

// Covers what the mode flags and the inside-a-subtree mark change: locks on nodes and connections,
// and which configuration requests get through.
class GraphModeLockTest : public QObject {
  Q_OBJECT
 private slots:
  void lockedByMode_data() {
    QTest::addColumn<int>("flags");
    QTest::newRow("monitor") << graphtest::kMonitorFlags;
    QTest::newRow("editor") << graphtest::kEditorFlags;
  }
  void lockedByMode() {
    QFETCH(int, flags);
    const bool locked = flags & ModeFlags::NodesLocked;
    Graph g(kThree, flags);
    g.load();
    for (NodeId id : g.ids()) {
      const GraphNode* node = g.model->findNode(id);
      QCOMPARE(node->item->isLocked(), locked);
      // For Root just the item's lock is compared, not the property of its widget.
      if (id != g.model->rootId()) QCOMPARE(node->widget->property("locked").toBool(), locked);
    }
    for (QGraphicsItem* item : g.scene.items()) {
      if (item->type() == BtGraphics::BtConnectionItem::Type)
        QCOMPARE(static_cast<BtGraphics::BtConnectionItem*>(item)->isLocked(), locked);
    }
  }

  // Requests from the graph's own nodes pass in editor and monitor mode alike. Those from nodes
  // inside an expanded subtree need the SubtreeConfigRequests flag.
  void configRequests_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("inner");
    QTest::addColumn<bool>("emitted");
    QTest::newRow("own node, editor") << graphtest::kEditorFlags << false << true;
    QTest::newRow("subtree node, editor") << graphtest::kEditorFlags << true << false;
    QTest::newRow("subtree node, flag 0x4") << int(ModeFlags::SubtreeConfigRequests) << true << true;
    QTest::newRow("own node, monitor") << graphtest::kMonitorFlags << false << true;
  }
  void configRequests() {
    QFETCH(int, flags);
    QFETCH(bool, inner);
    QFETCH(bool, emitted);
    Graph g(kThree + tree("Other", "<Say name=\"far\"/>"), flags);
    g.load();
    const NodeId parent = g.model->addNode("Sequence");
    // The last argument marks the appended nodes as inside an expanded subtree, as the check on
    // insideExpandedSubtree confirms.
    g.model->appendTree(parent, TreeID(graphtest::kFile, "Other"), inner);
    const NodeId target = inner ? g.byName("far") : g.byName("go");
    QCOMPARE(g.model->findNode(target)->insideExpandedSubtree, inner);
    QSignalSpy spy(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeConfigRequested);
    // Emitting the widget's signal directly takes the place of a click.
    emit g.model->findNode(target)->widget->configRequested(BtGraphics::ClickedArea::Description, 2);
    QVERIFY(spy.isEmpty());  // queued
    graphtest::runQueued();
    QCOMPARE(spy.size(), emitted ? 1 : 0);
    if (emitted) {
      // The request carries the id of the loaded tree, even when the node was appended from
      // "Other".
      QCOMPARE(spy[0][0].value<TreeID>(), g.id);
      QCOMPARE(spy[0][1].value<NodeId>(), target);
      QCOMPARE(spy[0][2].value<kestrix::NodeInstance::Ptr>(), g.model->findNode(target)->instance);
      QCOMPARE(spy[0][3].value<BtGraphics::ClickedArea>(), BtGraphics::ClickedArea::Description);
      QCOMPARE(spy[0][4].toInt(), 2);
    }
    // A node gone before the queued request runs is skipped.
    emit g.model->findNode(target)->widget->configRequested(BtGraphics::ClickedArea::Other, -1);
    // Deleted between the emit and runQueued(), so the pending request finds no node.
    g.model->deleteNode(target);
    // Drops the request recorded in the first half, so that the check below sees the second one
    // alone.
    spy.clear();
    graphtest::runQueued();
    QVERIFY(spy.isEmpty());
  }

  void innerNodesLocked() {
    Graph g(kThree + tree("Other", "<Inverter name=\"inv\"><Say name=\"far\"/></Inverter>"));
    g.load();
    const NodeId parent = g.model->addNode("Sequence");
    g.model->appendTree(parent, TreeID(graphtest::kFile, "Other"), true);
    // The lock reaches the whole appended branch, not just its top, while go in the same graph
    // stays unlocked.
    for (const char* name : {"inv", "far"}) {
      QVERIFY(g.node(name).insideExpandedSubtree);
      QVERIFY(g.node(name).item->isLocked());
      QVERIFY(g.node(name).widget->property("locked").toBool());
    }
    QVERIFY(!g.node("go").item->isLocked());
  }
};

// Covers who destroys the node items: the scene if they are in one, otherwise the model.
class GraphOwnershipTest : public QObject {
  Q_OBJECT
 private slots:
  void withoutScene() {
    Graph g(kThree);
    // Has to come before load(), since items are placed in the scene as nodes are created.
    g.model->setScene(nullptr);
    g.load();
    QCOMPARE(g.names(), (QStringList{"Root", "seq", "go", "hello"}));
    QVERIFY(g.model->connectionExists({g.byName("seq"), g.byName("go")}));
    QVERIFY(g.scene.items().isEmpty());
    QPointer<BtGraphics::BtNodeItem> item = g.node("go").item;
    QVERIFY(item && !item->scene());
    // The connection exists in the model, but without a scene no connection item is attached to
    // the node.
    QVERIFY(item->connections().isEmpty());
    // A scene given later gets nothing of what exists.
    g.model->setScene(&g.scene);
    QVERIFY(g.scene.items().isEmpty());
    // Items outside every scene belong to the model: gone with their node, and with the model.
    QPointer<BtGraphics::BtNodeItem> hello = g.node("hello").item;
    g.model->deleteNode(g.byName("hello"));
    // No event loop runs here, so pending deferred deletions are delivered by hand before the
    // pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!hello);
    g.model.reset();
    QVERIFY(!item);
  }

  void destructionReportsValid() {
    Graph g(kSeqOnly);
    stripChildren(g);
    g.load();
    QVERIFY(!g.model->lastValidity());
    QPointer<BtGraphics::BtNodeItem> item = g.node("seq").item;
    // Attached after the load, so it records just what the destruction emits: a single true,
    // although the last check said invalid.
    QSignalSpy validity(g.model.get(), &BehaviorTreeInstanceGraphModel::treeValidityChanged);
    g.model.reset();
    QCOMPARE(validityValues(validity), QList<bool>{true});
    QVERIFY(item);  // items in a scene stay the scene's
  }

  void sceneFirst() {
    // The scene may go first (its items with it); the model then has nothing to release.
    auto g = std::make_unique<Graph>(kThree);
    auto* scene = new BtGraphics::BtGraphicsScene;
    // A scene of its own, so it can be deleted while the fixture's scene lives on.
    g->model->setScene(scene);
    g->load();
    delete scene;
    QVERIFY(!g->node("go").item);
    // From here on the node has a record but no item, and moving, recoloring and deleting it must
    // all cope with the null pointer.
    g->model->setNodePosition(g->byName("go"), QPointF(7, 7));
    g->model->recolorNode(g->byName("go"));
    QVERIFY(g->model->deleteNode(g->byName("go")));
    // Destroys the model inside the test, after its scene, which is the order being tested.
    g.reset();
  }
};

KX_TEST(NodeIdTest)
KX_TEST(GraphLoadTest)
KX_TEST(GraphModeLockTest)
KX_TEST(GraphOwnershipTest)

#include "tst_graph_model_loading.moc"
