/*
 * Checks how node models compare, copy and carry flags, how an instance takes its name and port
 * values from a model and keeps them when that model changes, and how a tree finds, walks and
 * prints its nodes. The tests build models with model() and join instances with link(). A tree is
 * given its nodes as a flat list, root first, while the parent and child references give its
 * shape. Instances draw their uids from a shared counter, so a test that expects exact uids
 * depends on what was created before it.
 */
#include "kx_test.h"
#include "model/NodeInstance.h"
#include "model/TreeInstance.h"

using namespace kestrix;

namespace {

NodeModel::Ptr model(const std::string& id, std::vector<std::pair<std::string, std::string>> ports,
                     BT::NodeType type = BT::NodeType::Action) {
  auto m = std::make_shared<NodeModel>();
  m->registrationId = id;
  m->type = type;
  // Each pair is a port's name and default value. Every port starts as Input, so another direction
  // seen in a test was set by the code under test.
  for (auto& [name, def] : ports) m->ports.push_back(PortModel{name, PortDirection::Input, def, "", ""});
  return m;
}

// Sets both directions, since nothing else here connects the nodes. The references copy the uids
// as they are now, so a uid changed later is not updated in them.
void link(const NodeInstance::Ptr& parent, const NodeInstance::Ptr& child) {
  parent->children.push_back(NodeRef{child->uid, child});
  child->parent = NodeRef{parent->uid, parent};
}

}  // namespace

// Runs first in its own process, so the counter has not been touched yet.
class UidCounterTest : public QObject {
  Q_OBJECT
 private slots:
  void firstUidsAndDump() {
    auto seq = std::make_shared<NodeInstance>(model("Sequence", {}, BT::NodeType::Control));
    auto say = std::make_shared<NodeInstance>(model("SaySomething", {{"message", ""}}));
    // Uids follow the order of construction: seq is made first and gets 1000, say gets 1001.
    QCOMPARE(seq->uid, UID(1000));
    QCOMPARE(say->uid, UID(1001));
    say->name = "hello";
    link(seq, say);
    TreeInstance tree;
    tree.treeId = "Main";
    tree.nodes = {seq, say};
    // The dump indents by two spaces per level and prints the registration ID, the name in
    // brackets, then the uid.
    QCOMPARE(toStr(tree),
             std::string("BehaviorTree [Main]\n  Sequence [Sequence] (uid: 1000)\n    SaySomething [hello] (uid: 1001)\n"));

    // A uid taken from XML replaces the value without moving the counter back.
    say->uid = 5;
    auto next = std::make_shared<NodeInstance>(model("X", {}));
    QCOMPARE(next->uid, UID(1002));
  }
};

class NodeModelTest : public QObject {
  Q_OBJECT
 private slots:
  void equalityIgnoresIconFlagsAndDescriptions() {
    auto a = model("M", {{"A", "1"}, {"B", ""}});
    NodeModel b = *a;
    b.iconName = "x.svg";
    b.flags = 7;
    b.ports[0].description = "other";
    QVERIFY(*a == b);
    // Port order counts: {B, A} no longer equals {A, B}, although the changed description alone
    // made no difference.
    std::swap(b.ports[0], b.ports[1]);
    QVERIFY(!(*a == b));
    NodeModel c = *a;
    c.ports[1].defaultValue = "d";
    QVERIFY(!(*a == c));
    NodeModel d = *a;
    d.maxChildren = 3;
    QVERIFY(!(*a == d));
  }

  void copyDefinitionKeepsIcon() {
    auto src = model("Src", {{"A", ""}}, BT::NodeType::Decorator);
    src->iconName = "a.svg";
    src->flags = 2;
    src->minChildren = src->maxChildren = 1;
    NodeModel dst;
    dst.iconName = "b.svg";
    // Everything checked below comes from src except the icon: dst keeps b.svg and does not take
    // a.svg. The flags are copied even though equality ignores them.
    dst.copyDefinition(*src);
    QCOMPARE(dst.iconName, std::string("b.svg"));
    QCOMPARE(dst.registrationId, std::string("Src"));
    QCOMPARE(dst.type, BT::NodeType::Decorator);
    QCOMPARE(dst.maxChildren, 1);
    QCOMPARE(dst.flags, 2u);
    QCOMPARE(dst.ports.size(), std::size_t(1));
  }

  void subTreeModels() {
    auto plain = makeSubTreeModel("Sub");
    QCOMPARE(plain->type, BT::NodeType::SubTree);
    QCOMPARE(plain->minChildren, 0);
    QCOMPARE(plain->maxChildren, 0);
    QVERIFY(plain->ports.empty());
    QCOMPARE(plain->flags, 2u);

    auto base = model("Base", {{"A", ""}, {"B", ""}});
    base->flags = 5;
    base->iconName = "i.svg";
    // The base supplies the ports, in their order, and the flags, here 5 in place of the 2 of a
    // model made without a base. Its icon is not taken over.
    auto derived = makeSubTreeModel("Sub", base);
    QCOMPARE(derived->flags, 5u);
    QCOMPARE(derived->ports.size(), std::size_t(2));
    QCOMPARE(derived->ports[1].name, std::string("B"));
    QVERIFY(derived->iconName.empty());
  }

  void flags() {
    NodeModel m;
    m.flags = 7;
    // Flags are bit masks: clearing 2 in 7 (binary 111) leaves 5 (101), so 4 stays set. Setting 2
    // again gives 7.
    m.setFlag(2, false);
    QCOMPARE(m.flags, 5u);
    QVERIFY(m.hasFlag(4));
    QVERIFY(!m.hasFlag(2));
    m.setFlag(2, true);
    QCOMPARE(m.flags, 7u);
  }
};

class NodeInstanceTest : public QObject {
  Q_OBJECT
 private slots:
  void newInstanceTakesDefaults() {
    NodeInstance node(model("M", {{"A", "1"}, {"B", ""}}));
    QCOMPARE(node.name, std::string("M"));
    // Port values run parallel to the model's ports, by index. A port without a default still gets
    // an entry, an empty one.
    QCOMPARE(node.portValues, (std::vector<std::string>{"1", ""}));
    QCOMPARE(node.status, BT::NodeStatus::IDLE);
    QCOMPARE(node.parent.uid, InvalidUID);
  }

  void setModelRemapsByName() {
    NodeInstance node(model("Old", {{"A", "a0"}, {"B", "b0"}}));
    node.portValues = {"a1", "b1"};
    // Values follow the port name, not the index: b1 moves from index 1 to index 0 with B, C is
    // new and takes its default cd, and a1 goes because the new model has no A. The name was still
    // the old registration ID, so it changes with the model.
    node.setModel(model("New", {{"B", "bd"}, {"C", "cd"}}));
    QCOMPARE(node.name, std::string("New"));
    QCOMPARE(node.model->registrationId, std::string("New"));
    QCOMPARE(node.portValues, (std::vector<std::string>{"b1", "cd"}));

    NodeInstance named(model("Old", {}));
    named.name = "mine";
    named.setModel(model("New", {}));
    // A name that differs from the old registration ID was given to this node, and it survives the
    // change.
    QCOMPARE(named.name, std::string("mine"));
  }

  void setModelSubTreeKeepsOldValuesAsRemapping() {
    auto current = makeSubTreeModel("SubA", model("x", {{"A", ""}, {"B", ""}}));
    current->iconName = "keep.svg";
    current->flags = 4;
    NodeInstance node(current);
    node.portValues = {"{a}", "{b}"};
    auto target = makeSubTreeModel("SubB", model("y", {{"B", ""}, {"C", "c"}}));
    // Ports of the target come first: B keeps {b} and C takes its default c. A is not in the
    // target, so it is appended as a Remapping port and its value {a} is kept. The icon and flags
    // stay those of the previous model.
    node.setModel(target);

    QVERIFY(node.model != target);  // the node has a model of its own
    QCOMPARE(node.model->registrationId, std::string("SubB"));
    QCOMPARE(node.model->iconName, std::string("keep.svg"));
    QCOMPARE(node.model->flags, 4u);
    QCOMPARE(node.model->ports.size(), std::size_t(3));
    QCOMPARE(node.model->ports[2].name, std::string("A"));
    QCOMPARE(node.model->ports[2].direction, PortDirection::Remapping);
    QCOMPARE(node.portValues, (std::vector<std::string>{"{b}", "c", "{a}"}));
    QCOMPARE(target->ports.size(), std::size_t(2));  // the shared model is untouched
  }

  void lockNodeAndWalk() {
    auto root = std::make_shared<NodeInstance>(model("R", {}, BT::NodeType::Control));
    auto a = std::make_shared<NodeInstance>(model("A", {}));
    auto b = std::make_shared<NodeInstance>(model("B", {}));
    link(root, a);
    link(root, b);
    TreeInstance tree;
    tree.nodes = {root, a, b};

    QCOMPARE(tree.lockNode(NodeRef{b->uid, {}}), b);  // by uid when the pointer is empty
    QVERIFY(!tree.lockNode(NodeRef{InvalidUID, {}}));
    // Uids are counted up from 1000 and few instances are made here, so none reaches 123456. An
    // unknown uid gives null, as the invalid one does.
    QVERIFY(!tree.lockNode(NodeRef{123456, {}}));

    root->children[1].node.reset();  // resolved through the uid all the same
    std::vector<std::string> seen;
    tree.forEachNode([&](const NodeInstance::Ptr& n) { seen.push_back(n->model->registrationId); });
    // A parent is visited before its children, and the children in the order they were linked.
    QCOMPARE(seen, (std::vector<std::string>{"R", "A", "B"}));

    TreeInstance empty;
    // Without nodes the root is null, and the walk must cope with that without calling the
    // visitor.
    QVERIFY(!empty.root());
    int visits = 0;
    empty.forEachNode([&](const NodeInstance::Ptr&) { ++visits; });
    QCOMPARE(visits, 0);
  }

  void dumpOfUnnamedNode() {
    auto node = std::make_shared<NodeInstance>(model("Sequence", {}));
    // With an empty name the dump leaves out the brackets altogether.
    node->name.clear();
    // A fixed uid keeps the expected text independent of how many instances earlier tests made.
    node->uid = 1000;
    TreeInstance tree;
    tree.treeId = "T";
    tree.nodes = {node};
    QCOMPARE(toStr(tree), std::string("BehaviorTree [T]\n  Sequence (uid: 1000)\n"));
  }
};

KX_TEST(UidCounterTest)
KX_TEST(NodeModelTest)
KX_TEST(NodeInstanceTest)
#include "tst_nodes.moc"
