#pragma once
// Whether a new parent-to-child connection may be added to a graph. The rule knows nothing of the
// graph's storage: the caller answers its questions through callbacks.
#include <functional>

#include "model/canvas_types.h"

namespace kestrix {

struct ConnectionRuleCallbacks {
  std::function<bool(NodeId)> nodeExists;
  std::function<bool(BtGraphics::ConnectionId)> connectionExists;
  std::function<BtGraphics::ConnectionPolicy(NodeId, BtGraphics::PortType)> portPolicy;
  std::function<BtGraphics::ConnectionIdSet(NodeId, BtGraphics::PortType)> portConnections;
  std::function<BtGraphics::NodeIdSet(NodeId)> nodeChildren;
  // Optional: whether the node's port holds any connection. When set, the rule asks it in place of
  // portConnections, whose set it would only test for emptiness: a Control node's Out port may
  // hold any number of connections, and copying them for every child added costs the square of
  // their number.
  std::function<bool(NodeId, BtGraphics::PortType)> portOccupied;
  // Optional: whether the node has the port at all. A node without an Out port (a leaf) takes no
  // child and one without an In port (the root) no parent, whatever the port's policy says. Unset,
  // every node has both.
  std::function<bool(NodeId, BtGraphics::PortType)> portExists;
};

// True when the connection from id.outNodeId (parent) to id.inNodeId (child) may be added: both
// nodes exist and differ, the connection is new, it closes no cycle, and both ports exist and have
// room.
// A missing callback refuses everything.
bool CanConnect(BtGraphics::ConnectionId id, const ConnectionRuleCallbacks& callbacks);

}  // namespace kestrix
