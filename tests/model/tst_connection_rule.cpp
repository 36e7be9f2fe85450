/*
 * Checks the rule that decides whether two nodes may be joined, using a small in-memory graph in
 * place of a real one. The graph hands the rule a set of callbacks, and each callback writes its
 * question into a shared list before it answers. The tests can therefore check the verdict as well
 * as how many questions were asked and in what order. Each test builds its own graph, so edits and
 * recorded questions do not leak from one case into another.
 */
#include <map>

#include "kx_test.h"
#include "model/connection_rule.h"

using namespace kestrix;
using BtGraphics::ConnectionId;
using BtGraphics::ConnectionPolicy;
using BtGraphics::PortType;

namespace {

enum class Kind { Control, Decorator, Action, Root };

// A small graph that answers the rule's questions and writes down every question asked.
struct FakeGraph {
  std::map<NodeId, Kind> nodes;
  BtGraphics::ConnectionIdSet edges;
  QStringList calls;

  // The lambdas hold a pointer to this graph, so the graph must outlive the returned callbacks and
  // stay where it is. Changes to nodes or edges made after the call are still seen, because
  // nothing is copied here.
  ConnectionRuleCallbacks callbacks() {
    ConnectionRuleCallbacks cb;
    cb.nodeExists = [this](NodeId id) {
      calls << QString("exists %1").arg(id);
      return nodes.contains(id);
    };
    cb.connectionExists = [this](ConnectionId id) {
      calls << QString("connection %1>%2").arg(id.outNodeId).arg(id.inNodeId);
      return edges.contains(id);
    };
    cb.portPolicy = [this](NodeId id, PortType port) {
      calls << QString("policy %1 %2").arg(id).arg(port == PortType::Out ? "out" : "in");
      // With nodes.at an unknown id throws, so the rule has to settle that both nodes exist before
      // it asks about policies or ports. Many applies to the Out port of a Control alone: 1 out
      // gives Many, while 1 in and 2 out give One.
      return port == PortType::Out && nodes.at(id) == Kind::Control ? ConnectionPolicy::Many : ConnectionPolicy::One;
    };
    // An Action has no Out port, the root no In port.
    cb.portExists = [this](NodeId id, PortType port) {
      calls << QString("port %1 %2").arg(id).arg(port == PortType::Out ? "out" : "in");
      // The port is there unless the node is of the one kind that lacks it. For the Action 6, out
      // compares Action with Action and gives false, while in compares Action with Root and gives
      // true.
      return nodes.at(id) != (port == PortType::Out ? Kind::Action : Kind::Root);
    };
    cb.portConnections = [this](NodeId id, PortType port) {
      calls << QString("connections %1 %2").arg(id).arg(port == PortType::Out ? "out" : "in");
      BtGraphics::ConnectionIdSet result;
      for (const ConnectionId& e : edges) {
        if ((port == PortType::Out ? e.outNodeId : e.inNodeId) == id) result.insert(e);
      }
      return result;
    };
    cb.nodeChildren = [this](NodeId id) {
      calls << QString("children %1").arg(id);
      BtGraphics::NodeIdSet result;
      for (const ConnectionId& e : edges) {
        if (e.outNodeId == id) result.insert(e.inNodeId);
      }
      return result;
    };
    return cb;
  }
};

// 1 Control -> 2 Decorator -> 3 Action; 4 Control -> 5 Action; 6 Action, 7 Decorator and the
// root 8 alone.
FakeGraph sampleGraph() {
  FakeGraph g;
  g.nodes = {{1, Kind::Control}, {2, Kind::Decorator}, {3, Kind::Action},    {4, Kind::Control},
             {5, Kind::Action},  {6, Kind::Action},    {7, Kind::Decorator}, {8, Kind::Root}};
  g.edges = {{1, 2}, {2, 3}, {4, 5}};
  return g;
}

}  // namespace

class CanConnectTest : public QObject {
  Q_OBJECT
 private slots:
  void rules_data() {
    QTest::addColumn<NodeId>("from");
    QTest::addColumn<NodeId>("to");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<int>("callsAtMost");  // -1: no limit checked

    // The limits count questions up to the refusal. For 1>2 they are exists 1, exists 2 and
    // connection 1>2, which makes 3.
    QTest::newRow("to itself, nothing asked") << NodeId(6) << NodeId(6) << false << 0;
    QTest::newRow("no parent id") << InvalidNodeId << NodeId(6) << false << 0;
    QTest::newRow("no child id") << NodeId(6) << InvalidNodeId << false << 0;
    QTest::newRow("unknown parent") << NodeId(99) << NodeId(6) << false << 1;
    QTest::newRow("unknown child") << NodeId(1) << NodeId(99) << false << 2;
    QTest::newRow("existing connection") << NodeId(1) << NodeId(2) << false << 3;
    // Node 1 already leads to 3 through 2, so 3>1 would close the ring.
    QTest::newRow("closes a cycle") << NodeId(3) << NodeId(1) << false << -1;
    QTest::newRow("second child of a control") << NodeId(4) << NodeId(6) << true << -1;
    QTest::newRow("second child of a decorator") << NodeId(2) << NodeId(6) << false << -1;
    QTest::newRow("first child of a decorator") << NodeId(7) << NodeId(6) << true << -1;
    // Node 5 already hangs below 4, and an In port takes one connection.
    QTest::newRow("child that has a parent") << NodeId(7) << NodeId(5) << false << -1;
    QTest::newRow("leaf parent, no Out port to ask about") << NodeId(6) << NodeId(7) << false << 5;
    // Eight questions: two for existence, one for the connection, one for children, three for the
    // Out side of 4, and then port 8 in, which ends it.
    QTest::newRow("root as a child, no In port to ask about") << NodeId(4) << NodeId(8) << false << 8;
    QTest::newRow("root as a parent") << NodeId(8) << NodeId(6) << true << -1;
  }

  void rules() {
    QFETCH(NodeId, from);
    QFETCH(NodeId, to);
    QFETCH(bool, allowed);
    QFETCH(int, callsAtMost);
    FakeGraph g = sampleGraph();
    QCOMPARE(CanConnect(ConnectionId{from, to}, g.callbacks()), allowed);
    if (callsAtMost >= 0) QVERIFY2(g.calls.size() <= callsAtMost, qPrintable(g.calls.join(", ")));
  }

  void questionsComeInOrder() {
    FakeGraph g = sampleGraph();
    QVERIFY(CanConnect(ConnectionId{4, 6}, g.callbacks()));
    // Node 6 has no children, so the cycle search asks a single question here. On each side the
    // port's existence comes first, then its connections, then its policy.
    const QStringList want{"exists 4",          "exists 6",     "connection 4>6", "children 6",       "port 4 out",
                           "connections 4 out", "policy 4 out", "port 6 in",      "connections 6 in", "policy 6 in"};
    QCOMPARE(g.calls, want);
  }

  void cycleSearchStopsAtVisitedNodes() {
    // Two paths from 1 down to 3 (through 2 and through 8); 3 is asked for its children once.
    FakeGraph g = sampleGraph();
    g.nodes[8] = Kind::Control;
    g.edges.insert({1, 8});
    g.edges.insert({8, 3});
    QVERIFY(!CanConnect(ConnectionId{3, 1}, g.callbacks()));
    // The refused check above has filled the list too. Without clearing it, its questions would be
    // counted with those of the second check.
    g.calls.clear();
    g.nodes[9] = Kind::Control;
    QVERIFY(CanConnect(ConnectionId{9, 1}, g.callbacks()));
    QCOMPARE(g.calls.count("children 3"), 1);
    // The policy is asked even when the port is empty.
    QVERIFY(g.calls.contains("policy 9 out"));
  }

  void anyMissingCallbackRefuses_data() {
    QTest::addColumn<int>("missing");
    for (int i = 0; i < 5; ++i) QTest::addRow("callback %d", i) << i;
  }

  void anyMissingCallbackRefuses() {
    QFETCH(int, missing);
    FakeGraph g = sampleGraph();
    ConnectionRuleCallbacks cb = g.callbacks();
    switch (missing) {
      case 0:
        cb.nodeExists = nullptr;
        break;
      case 1:
        cb.connectionExists = nullptr;
        break;
      case 2:
        cb.portPolicy = nullptr;
        break;
      case 3:
        cb.portConnections = nullptr;
        break;
      default:
        cb.nodeChildren = nullptr;
        break;
    }
    // With all callbacks set, 4>6 is allowed, so the refusal here comes from the missing one. The
    // empty list shows that the callbacks are checked before the first question is asked.
    QVERIFY(!CanConnect(ConnectionId{4, 6}, cb));
    QVERIFY(g.calls.isEmpty());
  }
};

KX_TEST(CanConnectTest)
#include "tst_connection_rule.moc"
