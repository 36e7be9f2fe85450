/*
 * Decides from the caller's answers alone whether an edge may join the graph, and changes nothing
 * itself. CanConnect settles the id and existence checks first, then closesCycle walks the child's
 * branch, and portHasRoom is asked last, for the parent's Out port before the child's In port.
 */
#include "model/connection_rule.h"

#include <vector>

namespace kestrix {

using BtGraphics::ConnectionPolicy;
using BtGraphics::PortType;

namespace {

// The parent must not already be below the child.
bool closesCycle(NodeId parent, NodeId child, const ConnectionRuleCallbacks& cb) {
  std::vector<NodeId> stack{child};
  BtGraphics::NodeIdSet visited;
  while (!stack.empty()) {
    const NodeId node = stack.back();
    stack.pop_back();
    // A node reached by two paths is expanded once, which also ends the walk if the graph already
    // holds a cycle.
    if (!visited.insert(node).second) continue;
    if (node == parent) return true;
    for (NodeId next : cb.nodeChildren(node)) {
      if (!visited.contains(next)) stack.push_back(next);
    }
  }
  return false;
}

bool portHasRoom(NodeId node, PortType port, const ConnectionRuleCallbacks& cb) {
  if (cb.portExists && !cb.portExists(node, port)) return false;
  // Both questions are always asked, connections first.
  const bool empty = cb.portOccupied ? !cb.portOccupied(node, port) : cb.portConnections(node, port).empty();
  const bool many = cb.portPolicy(node, port) == ConnectionPolicy::Many;
  return empty || many;
}

}  // namespace

bool CanConnect(BtGraphics::ConnectionId id, const ConnectionRuleCallbacks& cb) {
  // Calling an empty std::function would throw. The two optional callbacks are not tested here
  // because portHasRoom does without them.
  if (!cb.nodeExists || !cb.connectionExists || !cb.portPolicy || !cb.portConnections || !cb.nodeChildren) {
    return false;
  }
  if (id.outNodeId == InvalidNodeId || id.inNodeId == InvalidNodeId || id.outNodeId == id.inNodeId) return false;
  if (!cb.nodeExists(id.outNodeId) || !cb.nodeExists(id.inNodeId)) return false;
  if (cb.connectionExists(id)) return false;
  if (closesCycle(id.outNodeId, id.inNodeId, cb)) return false;
  if (!portHasRoom(id.outNodeId, PortType::Out, cb)) return false;
  return portHasRoom(id.inNodeId, PortType::In, cb);
}

}  // namespace kestrix
