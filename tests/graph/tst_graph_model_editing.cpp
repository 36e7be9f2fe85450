/*
 * Checks edits of a behaviour tree graph made through its model: adding, linking, deleting and
 * replacing nodes, and passing on what widgets and items signal. The tests load a small tree into
 * a Graph, look nodes up by name, call the model and compare what has to agree afterwards: the
 * model's nodes and connections, the items in the scene and, where the edit is written back, the
 * stored tree. Signal spies are made after loading, so they count only what the edit under test
 * sends.
 */
#include <QCompleter>
#include <QSignalSpy>

#include "graph/BtConnectionItem.h"
#include "graph_model_fixture.h"
#include "kx_test.h"

using BtGraphics::ConnectionId;
using graphtest::Graph;
using graphtest::tree;

namespace {

// seq -> { inv -> a,  fb -> { b, c } }
const QByteArray kTree = tree("Main",
                              "<Sequence name=\"seq\">"
                              "<Inverter name=\"inv\"><Say name=\"a\"/></Inverter>"
                              "<Fallback name=\"fb\"><Say name=\"b\" text=\"{x}\"/><Say name=\"c\"/></Fallback>"
                              "</Sequence>");

// Adds a loose node of the model and names it.
NodeId addNamed(Graph& g, const QString& model, const std::string& name) {
  // An unknown model gives InvalidNodeId, for which there is no node to name. The name goes
  // straight into the instance, so that byName() can tell the node from others of its model.
  const NodeId id = g.model->addNode(model);
  if (GraphNode* node = g.model->findNode(id)) node->instance->name = name;
  return id;
}

// Counts in the scene and not in the model, so an item left behind or never made shows up even
// when the model's own lists are right.
int connectionItemCount(const Graph& g) {
  int count = 0;
  for (QGraphicsItem* item : g.scene.items())
    if (item->type() == BtGraphics::BtConnectionItem::Type) ++count;
  return count;
}

QStringList childNames(const Graph& g, const std::string& parent) {
  QStringList names;
  for (const auto& [id, pos] : g.model->childNodes(g.byName(parent), false))
    names << QString::fromStdString(g.model->findNode(id)->instance->name);
  return names;
}

}  // namespace

class ConnectionRuleTest : public QObject {
  Q_OBJECT
 private slots:
  // The names are nodes of kTree or the loose ones that rules() adds: x is a Say, s2 a Sequence,
  // dec an Inverter hanging under s2, dock a SubTree and cond a Condition.
  void rules_data() {
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("child");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("Decorator with a child takes no second") << "inv"
                                                            << "x" << false;
    QTest::newRow("Decorator without a child takes one") << "dec"
                                                         << "x" << true;
    QTest::newRow("Control takes many") << "fb"
                                        << "x" << true;
    QTest::newRow("Root takes one child only") << "Root"
                                               << "x" << false;
    QTest::newRow("collapsed SubTree takes none") << "dock"
                                                  << "x" << false;
    QTest::newRow("Action takes none") << "a"
                                       << "x" << false;
    QTest::newRow("Condition takes none") << "cond"
                                          << "x" << false;
    QTest::newRow("Root takes no parent") << "s2"
                                          << "Root" << false;
    // dec has no child and s2 no parent, so neither end is full. s2 -> dec exists already, and
    // only the loop speaks against dec -> s2.
    QTest::newRow("closing a cycle") << "dec"
                                     << "s2" << false;
    QTest::newRow("node to itself") << "s2"
                                    << "s2" << false;
    QTest::newRow("second parent") << "s2"
                                   << "b" << false;
    QTest::newRow("existing connection") << "fb"
                                         << "b" << false;
    // byName() gives InvalidNodeId for an unknown name, so this connection has an end that is no
    // node.
    QTest::newRow("missing node") << "s2"
                                  << "nobody" << false;
  }
  void rules() {
    QFETCH(QString, parent);
    QFETCH(QString, child);
    QFETCH(bool, allowed);
    Graph g(kTree);
    g.load();
    addNamed(g, "Say", "x");
    addNamed(g, "Sequence", "s2");
    addNamed(g, "Inverter", "dec");
    addNamed(g, "Docking", "dock");
    addNamed(g, "IsFull", "cond");
    // Needed for the cycle row. It comes before the item count and the spy, so neither takes it
    // for a change made by the call under test.
    g.connect("s2", "dec");
    const ConnectionId c{g.byName(parent.toStdString()), g.byName(child.toStdString())};
    // The row with the existing connection is refused and yet the connection is there afterwards,
    // so a refusal alone does not mean that it is absent.
    const bool existedBefore = g.model->connectionExists(c);
    const int items = connectionItemCount(g);
    QCOMPARE(g.model->connectionPossible(c), allowed);

    QSignalSpy created(g.model.get(), &BehaviorTreeInstanceGraphModel::connectionCreated);
    // Called for the refused rows too: addConnection() has to check for itself and then send no
    // signal and make no item.
    g.model->addConnection(c);
    QCOMPARE(created.size(), allowed ? 1 : 0);
    QCOMPARE(g.model->connectionExists(c), allowed || existedBefore);
    QCOMPARE(connectionItemCount(g), items + (allowed ? 1 : 0));
    if (allowed) {
      QCOMPARE(created[0][0].value<ConnectionId>(), c);
      // The new connection must be found from the parent's out port, from the child's in port and
      // in the child's full list alike.
      QVERIFY(g.model->connections(c.outNodeId, BtGraphics::PortType::Out).contains(c));
      QVERIFY(g.model->connections(c.inNodeId, BtGraphics::PortType::In).contains(c));
      QVERIFY(g.model->nodeConnectionIds(c.inNodeId).contains(c));
    }
  }

  void deleteConnection_data() {
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("child");
    QTest::addColumn<bool>("existed");
    QTest::newRow("existing") << "fb"
                              << "b" << true;
    // seq has children and b has a parent, but the way between them runs through fb, so busy ends
    // must not be taken for a match.
    QTest::newRow("absent, both ends busy") << "seq"
                                            << "b" << false;
    QTest::newRow("absent, reversed") << "b"
                                      << "fb" << false;
    QTest::newRow("absent, parent busy only") << "fb"
                                              << "x" << false;
    QTest::newRow("unknown nodes") << "nobody"
                                   << "none" << false;
  }
  void deleteConnection() {
    QFETCH(QString, parent);
    QFETCH(QString, child);
    QFETCH(bool, existed);
    Graph g(kTree);
    g.load();
    addNamed(g, "Say", "x");
    const ConnectionId c{g.byName(parent.toStdString()), g.byName(child.toStdString())};
    const auto before = g.model->allConnectionIds();
    const int items = connectionItemCount(g);
    QSignalSpy deleted(g.model.get(), &BehaviorTreeInstanceGraphModel::connectionDeleted);
    QCOMPARE(g.model->deleteConnection(c), existed);
    QCOMPARE(deleted.size(), existed ? 1 : 0);
    // Exactly one connection may go, and for an absent one none, also when its ends take part in
    // others.
    QCOMPARE(g.model->allConnectionIds().size(), before.size() - (existed ? 1 : 0));
    QCOMPARE(connectionItemCount(g), items - (existed ? 1 : 0));
    QVERIFY(!g.model->connectionExists(c));
    // Its item is gone from both ends.
    for (const char* end : {"fb", "b"})
      for (auto* item : g.node(end).item->connections()) QVERIFY(!(item->connectionId() == c));
    // A second time nothing is left to delete.
    QVERIFY(!g.model->deleteConnection(c));
  }
};

class NodeEditTest : public QObject {
  Q_OBJECT
 private slots:
  void addNode() {
    Graph g(kTree);
    g.load();
    // The failed call for the unknown model must not add to this count; the one signal expected
    // below comes from the loose Move node.
    QSignalSpy validity(g.model.get(), &BehaviorTreeInstanceGraphModel::treeValidityChanged);
    QCOMPARE(g.model->addNode("NoSuchModel"), InvalidNodeId);
    const NodeId id = g.model->addNode("Move");
    QVERIFY(id != InvalidNodeId);
    const GraphNode* node = g.model->findNode(id);
    QCOMPARE(node->instance->name, std::string("Move"));
    QCOMPARE(node->instance->portValues.size(), std::size_t(2));
    QCOMPARE(node->position, QPointF(0, 0));
    QVERIFY(node->item->scene() == &g.scene);
    // A loose node makes the graph invalid, and the check ran at once.
    QCOMPARE(validity.size(), 1);
    QVERIFY(!g.model->lastValidity());

    // SubTree nodes get a model of their own, based on the library's.
    const NodeId dock = g.model->addNode("Docking");
    const auto library = g.dc.modelLibrary();
    const auto& model = g.model->findNode(dock)->instance->model;
    // It has to be another object than the library's, or a change to this node's ports would reach
    // the library too, which morphSubTreeKeepsLibrary() checks.
    QVERIFY(model != library->at("Docking"));
    QCOMPARE(model->ports.size(), library->at("Docking")->ports.size());
  }

  void insertNode() {
    Graph g(kTree);
    g.load();
    const NodeId fb = g.byName("fb");
    g.model->insertNode("Say", QPointF(300, 400), fb);
    // The newest node comes last in ids(); insertOnConnection() relies on this as well.
    const NodeId id = g.ids().back();
    QCOMPARE(g.model->findNode(id)->instance->name, std::string("Say"));
    QVERIFY(g.model->connectionExists({fb, id}));
    QCOMPARE(g.model->nodePosition(id), QPointF(300, 400));
    const auto count = g.ids().size();
    g.model->insertNode("NoSuchModel", QPointF(1, 1), fb);
    QCOMPARE(g.ids().size(), count);
  }

  void insertOnConnection_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("inserted");
    QTest::newRow("known model") << "Sequence" << true;
    QTest::newRow("unknown model") << "NoSuchModel" << false;
  }
  void insertOnConnection() {
    QFETCH(QString, model);
    QFETCH(bool, inserted);
    Graph g(kTree);
    g.load();
    const NodeId seq = g.byName("seq"), fb = g.byName("fb");
    const QPointF fbPos = g.model->nodePosition(fb);
    const auto count = g.ids().size();
    // Splits the connection, so that seq -> fb becomes seq -> new node -> fb. With an unknown
    // model the old connection is gone just the same, and no node takes its place.
    g.model->insertNodeOnConnection({seq, fb}, model);
    QVERIFY(!g.model->connectionExists({seq, fb}));
    QCOMPARE(g.ids().size(), count + (inserted ? 1 : 0));
    // Both must be on after the call in either row, so an insertion that fails may not leave them
    // off.
    QVERIFY(g.model->autoUpdate());
    QVERIFY(g.model->undoRecording());
    if (!inserted) return;
    const NodeId id = g.ids().back();
    QVERIFY(g.model->connectionExists({seq, id}));
    QVERIFY(g.model->connectionExists({id, fb}));
    QCOMPARE(g.model->nodePosition(id), fbPos - QPointF(5, 5));
    // Valid at once and written back at once.
    QVERIFY(g.model->lastValidity());
    // No wait and no turn of the event loop comes before this, so the stored tree must be up to
    // date when the call returns. The new node takes fb's place after inv.
    QCOMPARE(g.storedChildren("seq"), (QStringList{"inv", "Sequence"}));
    QCOMPARE(g.storedChildren("Sequence"), QStringList{"fb"});
  }

  // The layout number is cast to PortLayout: with 0, horizontal, siblings are ordered by y, and
  // with 1, vertical, by x. A Control takes over all children of the removed node, while a
  // Decorator has room for one and gets the first in that order.
  void removeAndConnect_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("layout");
    QTest::addColumn<QPointF>("pPos");
    QTest::addColumn<QPointF>("qPos");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QStringList>("children");
    const QByteArray underControl =
        "<Sequence name=\"top\"><Say name=\"o\"/><Sequence name=\"mid\">"
        "<Say name=\"p\"/><Say name=\"q\"/></Sequence></Sequence>";
    const QByteArray underDecorator =
        "<Inverter name=\"top\"><Sequence name=\"mid\"><Say name=\"p\"/><Say name=\"q\"/></Sequence></Inverter>";
    // By y the order is o at 0, q at 100 and p at 300, although p comes before q in the tree.
    QTest::newRow("Control keeps both") << underControl << 0 << QPointF(500, 300) << QPointF(500, 100) << true
                                        << QStringList{"o", "q", "p"};
    // q at y 100 is above p at 300 and stays. The next row swaps the two positions and p stays, so
    // the position decides and not the order in the tree.
    QTest::newRow("Decorator, horizontal: the upper")
        << underDecorator << 0 << QPointF(500, 300) << QPointF(500, 100) << true << QStringList{"q"};
    QTest::newRow("Decorator, horizontal: the upper again")
        << underDecorator << 0 << QPointF(500, 100) << QPointF(500, 300) << true << QStringList{"p"};
    QTest::newRow("Decorator, vertical: the left")
        << underDecorator << 1 << QPointF(300, 500) << QPointF(100, 500) << true << QStringList{"q"};
  }
  void removeAndConnect() {
    QFETCH(QByteArray, body);
    QFETCH(int, layout);
    QFETCH(QPointF, pPos);
    QFETCH(QPointF, qPos);
    QFETCH(bool, done);
    QFETCH(QStringList, children);
    Graph g(tree("Main", body));
    g.model->setPortLayout(BtGraphics::PortLayout(layout));
    g.load();
    if (g.byName("o") != InvalidNodeId) g.model->setNodePosition(g.byName("o"), QPointF(0, 0));
    // Placed after load(), since loading arranges the nodes and would replace these positions.
    g.model->setNodePosition(g.byName("p"), pPos);
    g.model->setNodePosition(g.byName("q"), qPos);
    QCOMPARE(g.model->deleteNodeKeepingChildren(g.byName("mid")), done);
    QCOMPARE(g.byName("mid"), InvalidNodeId);
    QCOMPARE(childNames(g, "top"), children);
  }

  void removeAndConnectRefused() {
    Graph g(kTree);
    g.load();
    const NodeId loose = addNamed(g, "Sequence", "loose");
    // Gives the loose node a child, so that the missing parent is the only ground for refusing it.
    g.model->addConnection({loose, addNamed(g, "Say", "y")});
    const auto count = g.ids().size();
    QVERIFY(!g.model->deleteNodeKeepingChildren(loose));          // no parent
    QVERIFY(!g.model->deleteNodeKeepingChildren(g.byName("a")));  // no children
    QVERIFY(!g.model->deleteNodeKeepingChildren(InvalidNodeId));
    QCOMPARE(g.ids().size(), count);
  }

  void deleteNode() {
    Graph g(kTree);
    g.load();
    QSignalSpy deleted(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeDeleted);
    QSignalSpy deletedUid(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeDeletedWithUID);
    QVERIFY(!g.model->deleteNode(123456));
    QVERIFY(deleted.isEmpty());

    const NodeId fb = g.byName("fb");
    // Uid, item and widget are fetched now, because the node can't be looked up after the delete.
    // The QPointers turn null when their objects are destroyed, which the checks below use.
    const kestrix::UID uid = g.node("fb").instance->uid;
    QPointer<BtGraphics::BtNodeItem> item = g.node("fb").item;
    QPointer<NodeWidget> widget = g.node("fb").widget;
    const int items = connectionItemCount(g);
    QVERIFY(g.model->deleteNode(fb));
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted[0][0].value<NodeId>(), fb);
    QCOMPARE(deletedUid.size(), 1);
    QCOMPARE(deletedUid[0][0].value<kestrix::UID>(), uid);
    QCOMPARE(deletedUid[0][1].value<BT::NodeType>(), BT::NodeType::Control);
    QVERIFY(!g.model->findNode(fb));
    QVERIFY(g.model->nodeConnectionIds(fb).empty());
    // seq -> fb, fb -> b and fb -> c go with the node.
    QCOMPARE(connectionItemCount(g), items - 3);
    // The item leaves the scene at once but lives on until its deferred delete is delivered. No
    // event loop runs here to do that, so the test sends those events itself.
    QVERIFY(item && !item->scene());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!item);
    QVERIFY(!widget);
    QVERIFY(!g.model->lastValidity());  // b and c lost their parent

    // A node without uid reports only its id.
    const NodeId a = g.byName("a");
    // The uid is blanked by hand; nodeDeletedWithUID must then stay silent while nodeDeleted still
    // reports the id.
    g.model->findNode(a)->instance->uid = kestrix::InvalidUID;
    deleted.clear();
    deletedUid.clear();
    QVERIFY(g.model->deleteNode(a));
    QCOMPARE(deleted.size(), 1);
    QVERIFY(deletedUid.isEmpty());
  }

  void deleteBranch() {
    Graph g(kTree);
    g.load();
    const auto count = g.ids().size();
    const NodeId fb = g.byName("fb");
    QSignalSpy deleted(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeDeleted);
    g.model->deleteNodeAndChildren(fb);
    QCOMPARE(g.ids().size(), count - 3);
    QList<NodeId> order;
    for (const auto& args : deleted) order << args[0].value<NodeId>();
    QCOMPARE(order.size(), 3);
    QCOMPARE(order.last(), fb);  // children first
    QCOMPARE(g.byName("b"), InvalidNodeId);
    QCOMPARE(g.byName("c"), InvalidNodeId);
    QCOMPARE(connectionItemCount(g), 3);  // Root -> seq -> inv -> a
    // seq still has inv below it and nothing is left loose, unlike after deleteNode(), which
    // leaves b and c without a parent.
    QVERIFY(g.model->lastValidity());
  }

  // Only a library model of the same node type can replace a node's model; the other rows have to
  // leave the node as it was.
  void morph_data() {
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("changed");
    QTest::newRow("Action into Action") << "b"
                                        << "Move" << true;
    QTest::newRow("Control into Control") << "fb"
                                          << "Sequence" << true;
    QTest::newRow("Action into Condition") << "b"
                                           << "IsFull" << false;
    QTest::newRow("Action into Control") << "b"
                                         << "Sequence" << false;
    QTest::newRow("model not in the library") << "b"
                                              << "NoSuchModel" << false;
  }
  void morph() {
    QFETCH(QString, node);
    QFETCH(QString, model);
    QFETCH(bool, changed);
    Graph g(kTree);
    g.load();
    const NodeId id = g.byName(node.toStdString());
    const QPointF pos(321, 123);
    g.model->setNodePosition(id, pos);
    const auto links = g.model->nodeConnectionIds(id);
    // Kept for comparison: a refused change leaves this very instance in the node, while a change
    // that is made puts in another one with a uid of its own.
    const auto before = g.model->findNode(id)->instance;
    const auto ids = g.ids();

    QCOMPARE(g.model->changeNodeModel(id, model), changed);
    // The node keeps its id and its connections, so whatever refers to it by id still finds it.
    QCOMPARE(g.ids(), ids);
    const GraphNode* after = g.model->findNode(id);
    QVERIFY(after);
    QCOMPARE(after->position, pos);
    QCOMPARE(g.model->nodeConnectionIds(id), links);
    if (!changed) {
      QCOMPARE(after->instance, before);
      return;
    }
    QCOMPARE(QString::fromStdString(after->instance->model->registrationId), model);
    QCOMPARE(QString::fromStdString(after->instance->name), model);  // the name starts over
    QVERIFY(after->instance->uid != before->uid);
    // Port values start from the new model's defaults and are not carried over: b's "{x}" does not
    // follow it into a Move.
    for (std::size_t i = 0; i < after->instance->portValues.size(); ++i)
      QCOMPARE(after->instance->portValues[i], after->instance->model->ports[i].defaultValue);
    QCOMPARE(after->item->pos(), pos);
    // The write-back follows the proxy's delay and stores the new model in place of the old.
    QVERIFY(graphtest::waitForProxy(*g.model));
    QVERIFY(g.model->lastValidity());
    QVERIFY(g.storedNames().contains(model));
  }

  void morphSubTreeKeepsLibrary() {
    Graph g(tree("Main", "<Sequence name=\"seq\"><SubTree ID=\"Charging\" name=\"dock\"/></Sequence>"));
    g.load();
    const NodeId id = g.byName("dock");
    QVERIFY(g.model->changeNodeModel(id, "Docking"));
    const auto library = g.dc.modelLibrary()->at("Docking");
    const auto& own = g.model->findNode(id)->instance->model;
    QVERIFY(own != library);
    // Only the node's own model may grow. If it shared its ports with the library's, the size
    // checked next would be 2 and not 1.
    own->ports.push_back({"extra", PortDirection::Remapping, "", "", ""});
    QCOMPARE(library->ports.size(), std::size_t(1));
  }

  void models() {
    Graph g(kTree);
    g.load();
    QVERIFY(g.model->usesModel("Say"));
    QVERIFY(!g.model->usesModel("Move"));

    // A new definition reaches every node of that model and its widget.
    auto speak = std::make_shared<kestrix::NodeModel>(*g.dc.modelLibrary()->at("Say"));
    // Say has one port, so the copy has two. Nodes keep the values they have and take the default
    // for the added port: b goes from "{x}" to "{x}", "5".
    speak->ports.push_back({"volume", PortDirection::Input, "5", "int", ""});
    g.model->updateNodeModel("Say", speak);
    QCOMPARE(g.node("b").instance->model, speak);
    QCOMPARE(g.node("b").widget->portRowCount(), 2);
    QCOMPARE(g.node("b").instance->portValues, (std::vector<std::string>{"{x}", "5"}));
    QCOMPARE(g.storedChildren("fb"), (QStringList{"b", "c"}));
    // The stored nodes run depth first and without the Root: seq, inv, a, fb, b, c. Index 4 is
    // therefore b.
    QCOMPARE(g.stored()->nodes[4]->portValues.size(), std::size_t(2));

    // A renamed model: nodes of the old ID take the library's model of the new one.
    auto renamed = std::make_shared<kestrix::NodeModel>(*g.dc.modelLibrary()->at("Say"));
    renamed->registrationId = "Speak";
    // The library has to hold Speak before rebindModel() runs, because the nodes take their new
    // model from there.
    g.dc.addModel(renamed);
    g.model->rebindModel("Say", "Speak");
    QCOMPARE(g.node("b").instance->model, renamed);
    QVERIFY(g.model->usesModel("Speak"));
    QVERIFY(!g.model->usesModel("Say"));
  }

  // Signals are emitted by hand on b's widget and items, and the test checks what the model or the
  // scene passes on. No view or mouse input is involved.
  void relays() {
    Graph g(kTree);
    g.load();
    const NodeId b = g.byName("b");
    const QPointF at = g.model->nodePosition(b);

    QSignalSpy completer(g.model.get(), &BehaviorTreeInstanceGraphModel::showCompleter);
    emit g.node("b").widget->showCompleter(nullptr, QRect(10, 20, 30, 40));
    QCOMPARE(completer.size(), 1);
    // The widget gives the rectangle in its own coordinates. The model shifts it by the node's
    // position, rounded to whole pixels, and leaves the size 30 by 40 alone.
    QCOMPARE(completer[0][1].toRect(), QRect(10 + qRound(at.x()), 20 + qRound(at.y()), 30, 40));

    QSignalSpy select(g.model.get(), &BehaviorTreeInstanceGraphModel::selectNodeRequested);
    emit g.node("b").widget->selectNodeRequested(true);
    QCOMPARE(select.size(), 1);
    QCOMPARE(select[0][0].value<NodeId>(), b);
    QCOMPARE(select[0][1].toBool(), true);

    QSignalSpy moved(g.model.get(), &BehaviorTreeInstanceGraphModel::nodePositionUpdated);
    g.node("b").item->setPos(700, 800);
    // This signal brings the item's new position to the model; setPos() and the signal together
    // may cause just one update.
    emit g.node("b").item->moved(b, QPointF(700, 800));
    QCOMPARE(g.model->nodePosition(b), QPointF(700, 800));
    QCOMPARE(moved.size(), 1);
    g.model->setNodePosition(b, QPointF(700, 800));
    QCOMPARE(moved.size(), 1);  // unchanged: no signal

    QSignalSpy nodeMenu(&g.scene, &BtGraphics::BtGraphicsScene::nodeContextMenu);
    emit g.node("b").item->contextMenuRequested(b, QPointF(1, 2));
    QCOMPARE(nodeMenu.size(), 1);
    QSignalSpy connectionMenu(&g.scene, &BtGraphics::BtGraphicsScene::connectionContextMenu);
    // b has a single connection, the one from fb, so first() is the item that these ids belong to.
    emit g.node("b").item->connections().first()->contextMenuRequested({g.byName("fb"), b}, QPointF(3, 4));
    QCOMPARE(connectionMenu.size(), 1);
    QSignalSpy selected(&g.scene, &BtGraphics::BtGraphicsScene::nodeSelected);
    emit g.node("b").item->selected(b);
    QCOMPARE(selected.size(), 1);

    // A size change is taken from the item's new geometry, after the event loop.
    QSignalSpy updated(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeUpdated);
    g.node("b").widget->setMinimumWidth(g.node("b").widget->width() + 200);
    g.node("b").widget->adjustSize();
    emit g.node("b").widget->sizeChanged();
    // Still empty, which shows that the model queues the update and does not make it inside the
    // signal.
    QVERIFY(updated.isEmpty());
    graphtest::runQueued();
    QVERIFY(updated.contains(QVariantList{QVariant::fromValue(b)}));
    QCOMPARE(g.node("b").size, g.node("b").item->geometry().size);
    QVERIFY(g.node("b").size.width() >= 200);
  }

  void clearKeepsTreeId() {
    Graph g(kTree);
    g.load();
    // Nodes and connections go and the root id becomes 0, but the model still knows which tree it
    // stands for.
    g.model->clear();
    QVERIFY(g.model->allNodeIds().empty());
    QVERIFY(g.model->allConnectionIds().empty());
    QCOMPARE(g.model->rootId(), NodeId(0));
    QCOMPARE(g.model->treeId(), g.id);
  }
};

KX_TEST(ConnectionRuleTest)
KX_TEST(NodeEditTest)

#include "tst_graph_model_editing.moc"
