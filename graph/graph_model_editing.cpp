/*
 * Carries out edits on the graph: it adds, inserts, re-models and deletes nodes and the
 * connections between them. Each connection is stored twice in connectionTable, under the child's
 * In port and under the parent's Out port, and addConnection and deleteConnection change both
 * entries together with the items on the canvas. The larger edits are built from these small
 * steps. Deletions of several nodes run as one bulk change, so that validity is judged and the
 * tree written back once, at the end. Pointers to a node or to a set of connected ids do not
 * survive such steps, so they are looked up again or their contents copied first.
 */
#include <algorithm>
#include <unordered_set>

#include "editor/ModeAbstract.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/BtConnectionItem.h"
#include "graph/BtGraphicsScene.h"
#include "graph/SceneBatchGuard.h"
#include "graph/UpdateSuspender.h"
#include "graph/graph_model_support.h"
#include "model/connection_rule.h"
#include "views/slot_guard.h"

using BtGraphics::BtConnectionItem;
using BtGraphics::BtNodeItem;
using BtGraphics::ConnectionId;
using BtGraphics::ConnectionIdSet;
using BtGraphics::ConnectionPolicy;
using BtGraphics::NodeIdSet;
using BtGraphics::PortType;
using graph_model_detail::hasPort;
using graph_model_detail::modelIdOf;
using graph_model_detail::typeOf;
using kestrix::NodeInstance;
using kestrix::NodeModel;

// ---------------------------------------------------------------------------------------------
// Editing rules

const NodeIdSet* BehaviorTreeInstanceGraphModel::connectedIds(NodeId node, PortType port) const {
  // Null stands for "no connections", since deleteConnection erases an entry once its set is
  // empty. The pointer leads into connectionTable, so it must not be used after a connection of
  // that port has been deleted.
  const auto it = connectionTable.find(PortKey{node, port});
  return it == connectionTable.end() ? nullptr : &it->second;
}

// Only the Out port of a Control node takes several connections. In ports, other node types, the
// "Root" node (type Undefined) and unknown ids all get One.
ConnectionPolicy BehaviorTreeInstanceGraphModel::portPolicy(NodeId id, PortType port) const {
  const GraphNode* node = findNode(id);
  if (node && port == PortType::Out && typeOf(*node->instance) == BT::NodeType::Control) return ConnectionPolicy::Many;
  return ConnectionPolicy::One;
}

// Creates a node that is still unconnected and has no undo step; the callers connect it, place it
// and record it. Without a library, or with an id that has no model there, nothing is created and
// InvalidNodeId comes back.
NodeId BehaviorTreeInstanceGraphModel::addNode(const QString& modelId) {
  const NodeModelLibraryPtr library = modelLibrary();
  if (!library) return InvalidNodeId;
  const auto found = library->find(modelId.toStdString());
  if (found == library->end() || !found->second) return InvalidNodeId;

  NodeModel::Ptr model = found->second;
  // A SubTree node's remapping ports are its own; the library entry stays as it is.
  if (model->type == BT::NodeType::SubTree) model = kestrix::makeSubTreeModel(model->registrationId, model);
  const auto instance = std::make_shared<NodeInstance>(model);

  const NodeId id = nextNodeId();
  createGraphNode(instance, id);
  updateValidity();
  return id;
}

// The undo command comes last, when the node is already connected and placed. If the parent cannot
// take the connection, addConnection does nothing and the node stays in the graph without a
// parent.
void BehaviorTreeInstanceGraphModel::insertNode(const QString& modelId, QPointF position, NodeId parent) {
  const NodeId id = addNode(modelId);
  if (id == InvalidNodeId) return;
  if (parent != InvalidNodeId) addConnection({parent, id});
  setNodePosition(id, position);
  pushUndoCommand(UndoCommandType::Add, id);
}

// Splits a connection in two: with 3 -> 7 and a new node 12, the result is 3 -> 12 and 12 -> 7.
// The old connection has to go first, because the child's In port has the policy One and would
// still be taken.
void BehaviorTreeInstanceGraphModel::insertNodeOnConnection(ConnectionId connection, const QString& modelId) {
  {
    UpdateSuspender suspend(this, true, true);
    deleteConnection(connection);
    const NodeId id = addNode(modelId);
    addConnection({connection.outNodeId, id});
    addConnection({id, connection.inNodeId});
    const GraphNode* child = findNode(connection.inNodeId);
    // Placed slightly up and left of the child: a child at (200, 300) puts the new node at (195,
    // 295).
    setNodePosition(id, (child ? child->position : QPointF()) - QPointF(5, 5));
  }
  // The new node was loose when it was added; judged again now that it is connected, or the
  // graph would stay marked invalid and unwritten until some later edit.
  updateValidity();
  updateTree();
}

// Takes a node out in a fixed order: expanded content, connections, canvas item, record, and only
// then the checks and signals. Returns false if the node is unknown or disappears during one of
// the steps.
bool BehaviorTreeInstanceGraphModel::deleteNode(NodeId id) {
  GraphNode* node = findNode(id);
  if (!node) return false;

  // The outermost expanded SubTree node is collapsed before it goes. The collapse works on the
  // same node table, so the pointer is fetched again afterwards.
  if (typeOf(*node->instance) == BT::NodeType::SubTree && node->expanded && !node->insideExpandedSubtree) {
    onNodeCollapsed(id);
    node = findNode(id);
    if (!node) return false;
  }

  // nodeConnectionIds returns a set of its own, so the loop is not disturbed when deleteConnection
  // erases table entries.
  for (const ConnectionId& connection : nodeConnectionIds(id)) deleteConnection(connection);

  node = findNode(id);
  if (!node) return false;
  if (BtNodeItem* item = node->item; item && scene_ && item->scene() == scene_) {
    item->setSelected(false);
    // The focus may sit on a child of the item, such as its embedded widget, hence the ancestor
    // test. It is dropped while the item is still in the scene.
    if (QGraphicsItem* focus = scene_->focusItem(); focus && (focus == item || item->isAncestorOf(focus)))
      scene_->setFocusItem(nullptr);
    BtGraphics::BtGraphicsScene::removeFromCanvas(scene_, item);
    item->deleteLater();  // its widget goes with it
    node->item = nullptr;
  } else {
    releaseItem(*node, true);
  }

  // Copied now because nodes.erase destroys the record, while the signal at the end still needs
  // both values.
  const kestrix::UID uid = node->instance ? node->instance->uid : kestrix::InvalidUID;
  const BT::NodeType type = node->instance ? typeOf(*node->instance) : BT::NodeType::Undefined;
  nodeIndex.erase(id);
  nodes.erase(id);
  expandedNodes.erase(id);
  touch(id);

  // Inside a bulk change the graph is between two states; its owner runs these checks once when
  // everything is gone.
  if (bulkDepth == 0) {
    updateValidity();
    checkChangedPortTypes();
  }

  emit nodeDeleted(id);
  if (uid != kestrix::InvalidUID) emit nodeDeletedWithUID(uid, type);
  return true;
}

void BehaviorTreeInstanceGraphModel::deleteSelection(const std::vector<ConnectionId>& connections,
                                                     const std::vector<NodeId>& ids) {
  deleteAsOneEdit(connections.size() + ids.size(), [&] {
    // Connections first: a node deleted before them would take some of them along.
    for (const ConnectionId& connection : connections) deleteConnection(connection);
    // The root node stays even if it was selected, though its selected connections have already
    // been deleted.
    for (NodeId id : ids)
      if (id != rootId_) deleteNode(id);
  });
}

void BehaviorTreeInstanceGraphModel::deleteAsOneEdit(std::size_t changing, const std::function<void()>& deletions) {
  // Each deletion alone would be judged and written back at once, and a later one that leaves the
  // graph invalid would keep in the stored tree a state between the two that the user never had.
  const bool outermost = bulkDepth == 0;
  {
    // The three guards live only in this block, so they are released, in reverse order, before the
    // checks below run on the finished graph. The outermost flag had to be read before BulkChange
    // was made.
    BulkChange bulk(this);
    UpdateSuspender suspend(this, true, false);
    SceneBatchGuard guard(scene_, manyItems(changing));
    deletions();
  }
  if (!outermost) return;  // the owner of the bulk change checks and writes once at its end
  updateValidity();
  checkChangedPortTypes();
  updateTree();
}

// Lists the branch in post-order with a stack of its own, so a deep tree does not use up the call
// stack. If 1 has the children 2 and 3, and 2 has the child 4, the order is 4, 2, 3, 1.
void BehaviorTreeInstanceGraphModel::deleteNodeAndChildren(NodeId id) {
  // Children before their parent, the nodes of an expanded subtree included.
  std::vector<NodeId> order;
  // A node reached twice is listed once, which also ends the walk if the connections form a loop.
  std::unordered_set<NodeId> seen;
  struct Frame {
    NodeId id;
    ChildList children;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  if (!findNode(id)) return;
  seen.insert(id);
  stack.push_back({id, childNodes(id, false)});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.children.size()) {
      order.push_back(frame.id);
      stack.pop_back();
      continue;
    }
    // The child is read and the counter advanced before push_back, which may move the stack's
    // memory and leave the frame reference dangling.
    const NodeId child = frame.children[frame.next++].first;
    if (seen.insert(child).second) stack.push_back({child, childNodes(child, false)});
  }

  deleteAsOneEdit(order.size(), [&] {
    for (NodeId nodeId : order) {
      GraphNode* node = findNode(nodeId);
      if (!node) continue;
      // With the flag cleared, deleteNode skips the collapse: the nodes inside the subtree come
      // earlier in the order and are already gone.
      node->expanded = false;
      deleteNode(nodeId);
    }
  });
}

// Needs exactly one parent and at least one child; otherwise it returns false and leaves the graph
// as it was.
bool BehaviorTreeInstanceGraphModel::deleteNodeKeepingChildren(NodeId id) {
  const NodeIdSet* parents = connectedIds(id, PortType::In);
  const NodeIdSet* children = connectedIds(id, PortType::Out);
  if (!findNode(id) || !parents || parents->size() != 1 || !children || children->empty()) return false;

  // The parent and the children are copied here because deleteNode erases the table entries that
  // both set pointers lead to.
  const NodeId parent = *parents->begin();
  // In position order, so a parent that takes one child keeps the upper (or left) one.
  const ChildList kept = childNodes(id, false);
  deleteNode(id);
  for (const auto& child : kept) addConnection({parent, child.first});
  return true;
}

// An unknown node or a connection the rules forbid is ignored without notice; connectionCreated is
// emitted only when the connection was really made.
void BehaviorTreeInstanceGraphModel::addConnection(ConnectionId c) {
  GraphNode* out = findNode(c.outNodeId);
  GraphNode* in = findNode(c.inNodeId);
  if (!out || !in) return;
  if (!connectionPossible(c)) return;

  // For 3 -> 7, the key (7, In) receives 3 and the key (3, Out) receives 7. Lookups read just one
  // of the two sides, so they must never differ.
  connectionTable[PortKey{c.inNodeId, PortType::In}].insert(c.outNodeId);
  connectionTable[PortKey{c.outNodeId, PortType::Out}].insert(c.inNodeId);
  touch(c.outNodeId);
  touch(c.inNodeId);

  // Without a scene or without both items, the connection exists in the table alone.
  if (scene_ && out->item && in->item) {
    auto* item = new BtConnectionItem(c, out->item, in->item);
    item->setStyle(BtGraphics::defaultConnectionStyle());
    item->setLocked(out->isLocked() || in->isLocked() || (modeFlags() & ModeFlags::NodesLocked));
    BtGraphics::BtGraphicsScene::addToCanvas(scene_, item);
    out->item->attachConnection(item);
    in->item->attachConnection(item);
    // The scene is looked up when the menu is requested instead of being captured, so the lambda
    // holds no scene pointer that could go stale.
    connect(item, &BtConnectionItem::contextMenuRequested, this, [this](ConnectionId connId, QPointF scenePos) {
      if (auto* scene = qobject_cast<BtGraphics::BtGraphicsScene*>(scene_.data()))
        runGuarded("Connection menu", [&] { emit scene->connectionContextMenu(connId, scenePos); });
    });
  }

  emit connectionCreated(c);
}

// Removes the canvas item first and then both table entries. The return value tells whether the
// table held the connection; deleting it a second time returns false and emits nothing.
bool BehaviorTreeInstanceGraphModel::deleteConnection(ConnectionId c) {
  GraphNode* out = findNode(c.outNodeId);
  if (out && out->item && scene_) {
    // The connection's one item hangs on its parent's item; no need to search the scene.
    BtConnectionItem* found = nullptr;
    for (BtConnectionItem* item : out->item->connections()) {
      if (item->connectionId() == c) {
        found = item;
        break;
      }
    }
    if (found) {
      out->item->detachConnection(found);
      if (GraphNode* in = findNode(c.inNodeId); in && in->item) in->item->detachConnection(found);
      found->setSelected(false);
      BtGraphics::BtGraphicsScene::removeFromCanvas(found->scene(), found);
      found->deleteLater();
    }
  }

  bool existed = false;
  if (auto it = connectionTable.find(PortKey{c.inNodeId, PortType::In}); it != connectionTable.end()) {
    existed = it->second.erase(c.outNodeId) > 0;
    if (it->second.empty()) connectionTable.erase(it);
  }
  if (auto it = connectionTable.find(PortKey{c.outNodeId, PortType::Out}); it != connectionTable.end()) {
    it->second.erase(c.inNodeId);
    if (it->second.empty()) connectionTable.erase(it);
  }

  if (existed) {
    touch(c.outNodeId);
    touch(c.inNodeId);
    emit connectionDeleted(c);
  }
  return existed;
}

// Hands the graph's state to CanConnect through callbacks, so the rule itself needs no knowledge
// of this class. The callbacks capture this and read the tables as they are at the time of the
// call.
bool BehaviorTreeInstanceGraphModel::connectionPossible(ConnectionId c) const {
  kestrix::ConnectionRuleCallbacks rule;
  rule.nodeExists = [this](NodeId id) { return findNode(id) != nullptr; };
  rule.connectionExists = [this](ConnectionId id) { return connectionExists(id); };
  rule.portPolicy = [this](NodeId id, PortType port) { return portPolicy(id, port); };
  rule.portConnections = [this](NodeId id, PortType port) { return connections(id, port); };
  rule.portExists = [this](NodeId id, PortType port) {
    const GraphNode* node = findNode(id);
    return node && hasPort(*node, port);
  };
  rule.portOccupied = [this](NodeId id, PortType port) {
    const NodeIdSet* ids = connectedIds(id, port);
    return ids && !ids->empty();
  };
  rule.nodeChildren = [this](NodeId id) {
    const NodeIdSet* children = connectedIds(id, PortType::Out);
    return children ? *children : NodeIdSet();
  };
  return kestrix::CanConnect(c, rule);
}

bool BehaviorTreeInstanceGraphModel::connectionExists(ConnectionId c) const {
  const NodeIdSet* parents = connectedIds(c.inNodeId, PortType::In);
  return parents && parents->contains(c.outNodeId);
}

// Ids are always built as parent, then child: port Out of node 3 with {7, 9} gives 3 -> 7 and 3 ->
// 9, and port In of node 7 with {3} gives 3 -> 7.
ConnectionIdSet BehaviorTreeInstanceGraphModel::connections(NodeId node, PortType port) const {
  ConnectionIdSet result;
  if (port != PortType::In && port != PortType::Out) return result;
  const NodeIdSet* ids = connectedIds(node, port);
  if (!ids) return result;
  for (NodeId other : *ids)
    result.insert(port == PortType::Out ? ConnectionId{node, other} : ConnectionId{other, node});
  return result;
}

ConnectionIdSet BehaviorTreeInstanceGraphModel::nodeConnectionIds(NodeId node) const {
  ConnectionIdSet result = connections(node, PortType::In);
  result.merge(connections(node, PortType::Out));
  return result;
}

ConnectionIdSet BehaviorTreeInstanceGraphModel::allConnectionIds() const {
  ConnectionIdSet result;
  for (const auto& [key, parents] : connectionTable) {
    // Each connection is stored under both of its ports; reading only the In side lists it once.
    if (key.port != PortType::In) continue;
    const GraphNode* child = findNode(key.node);
    // Connections into the nodes of an expanded subtree are left out, including the one from the
    // SubTree node to the subtree's top node.
    if (!child || child->insideExpandedSubtree) continue;
    for (NodeId parent : parents) result.insert({parent, key.node});
  }
  return result;
}

// Replaces the node by a new one with the same id, position and connections. The model must be of
// the same type. The instance is made afresh from the model, so nothing is carried over from the
// old instance.
bool BehaviorTreeInstanceGraphModel::changeNodeModel(NodeId id, const QString& modelId) {
  const GraphNode* node = findNode(id);
  if (!node) return false;
  const NodeModelLibraryPtr library = modelLibrary();
  if (!library) return false;
  const auto found = library->find(modelId.toStdString());
  if (found == library->end() || !found->second) return false;
  NodeModel::Ptr model = found->second;
  if (model->type != typeOf(*node->instance)) return false;
  // Remapping edits on the morphed node must not reach the library entry.
  if (model->type == BT::NodeType::SubTree) model = kestrix::makeSubTreeModel(model->registrationId, model);

  const auto instance = std::make_shared<NodeInstance>(model);
  // Links and position are saved before deleteNode, which removes the connections and destroys the
  // record that node points to.
  const ConnectionIdSet links = nodeConnectionIds(id);
  const QPointF position = node->position;
  deleteNode(id);
  createGraphNode(instance, id);
  setNodePosition(id, position);
  // Each link passes through connectionPossible again, so one that the new model cannot take is
  // left out.
  for (const ConnectionId& link : links) addConnection(link);
  return true;
}

void BehaviorTreeInstanceGraphModel::forgetForModelChange() {
  writer.forget();
  unvalidated.markAll();
  unchecked.markAll();
  unlisted.markAll();
}

void BehaviorTreeInstanceGraphModel::rebindModel(const QString& oldId, const QString& newId) {
  // No step may bring the old ID back.
  endHistoryNaming(oldId);
  // The stored trees' nodes were given the new model in place, and a node may change its type.
  forgetForModelChange();
  {
    UpdateSuspender suspend(this, true, false);
    for (auto& [id, node] : nodes) {
      const QString modelId = modelIdOf(*node.instance);
      if (modelId != oldId && modelId != newId) continue;
      const NodeModelLibraryPtr library = modelLibrary();
      if (!library) continue;
      const auto found = library->find(newId.toStdString());
      // A node whose new model is not in the library keeps the one it has.
      if (found == library->end() || !found->second) continue;
      node.instance->setModel(found->second);
      showInstanceAgain(id, node);
    }
  }
  updateTree();
  // Taken after the nodes have their new model, so that a later reloadSnapshot does not return to
  // the old one.
  takeSavedSnapshot();
}

void BehaviorTreeInstanceGraphModel::updateNodeModel(const QString& modelId, const NodeModel::Ptr& model) {
  if (!model) return;
  // No step may bring the model's former definition back.
  endHistoryNaming(modelId);
  forgetForModelChange();
  {
    UpdateSuspender suspend(this, true, false);
    for (auto& [id, node] : nodes) {
      if (modelIdOf(*node.instance) != modelId) continue;
      node.instance->setModel(model);
      showInstanceAgain(id, node);
      if (NodeWidget* widget = node.widget.get()) widget->setLocked(lockState(node));
    }
  }
  updateTree();
  takeSavedSnapshot();
}

void BehaviorTreeInstanceGraphModel::onNodeEdited(NodeId id) {
  GraphNode* node = findNode(id);
  if (!node) return;
  showInstanceAgain(id, *node);
  pushUndoCommand(UndoCommandType::Edit, id);
}

// Nodes inside expanded subtrees count as well, since they lie in the same table.
bool BehaviorTreeInstanceGraphModel::usesModel(const QString& modelId) const {
  return std::ranges::any_of(nodes, [&](const auto& entry) { return modelIdOf(*entry.second.instance) == modelId; });
}

void BehaviorTreeInstanceGraphModel::clear() {
  // Items are released while the records still hold their pointers. treeId_ and the saved snapshot
  // are not reset here.
  for (auto& entry : nodes) releaseItem(entry.second, true);
  nodes.clear();
  nodeIndex.clear();
  connectionTable.clear();
  undoStack_.clear();
  rootId_ = 0;
  touchAll();
  writer.forget();
  invalidNodes.clear();
  expandedNodes.clear();
}
