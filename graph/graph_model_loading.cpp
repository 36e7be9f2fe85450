#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressBar>
#include <QProgressDialog>
#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "editor/ProjectData.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/BtGraphicsScene.h"
#include "graph/BuildMemoryReserve.h"
#include "graph/SceneBatchGuard.h"
#include "graph/canvas_budget.h"
#include "graph/graph_model_support.h"
#include "model/memory_budget.h"

using BtGraphics::ConnectionId;
using BtGraphics::NodeIdSet;
using BtGraphics::PortLayout;
using BtGraphics::PortType;
using graph_model_detail::kRootModelId;
using graph_model_detail::progressObserver;
using graph_model_detail::typeOf;
using kestrix::NodeInstance;
using kestrix::NodeModel;

namespace {

// Nodes appended one after the other are spread apart by this much until they are arranged.
constexpr double kCascadeX = 100.0;
constexpr double kCascadeY = 150.0;

// The model of the "Root" node: made per graph, never entered into a library.
NodeModel::Ptr makeRootModel() {
  auto model = std::make_shared<NodeModel>();
  model->registrationId = kRootModelId.toStdString();
  model->type = BT::NodeType::Undefined;
  model->minChildren = 1;
  model->maxChildren = 1;
  return model;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Loading and arranging

void BehaviorTreeInstanceGraphModel::loadTree(const TreeID& id) {
  treeId_ = id;
  loadRefusal_.clear();
  // A new graph: every pass starts over.
  touchAll();
  writer.forget();
  auto rootInstance = std::make_shared<NodeInstance>(makeRootModel());
  rootInstance->name = kRootModelId.toStdString();
  const NodeId newRoot = nextNodeId();
  if (GraphNode* root = createGraphNode(rootInstance, newRoot)) {
    root->position = QPointF(0, 0);
    if (root->item) root->item->setPos(0, 0);
  }
  rootId_ = newRoot;

  const auto refuse = [&](const QString& text) {
    // Nothing of the tree was kept; the view says why.
    treeId_ = TreeID();
    loadRefusal_ = text;
    updateValidity();
    emit treeValidityChanged(false);
    emit buildRefused(text);
  };
  try {
    const auto collected = appendNodes(rootId_, id, false);
    autoArrangeNodes(rootId_);
    // The stored tree is what the graph was built from: the first write-back need not copy it all.
    if (const kestrix::TreeInstance::Ptr tree = projectData->getTree(id, true); tree && !collected.empty()) {
      writer.adopt(*tree, collected.front().first,
                   std::unordered_map<NodeId, NodeInstance::Ptr>(collected.begin(), collected.end()));
      unwritten.take();
    }
    updateValidity();
    // Type clashes between ports are shown from the start, not only after the first edit.
    checkPortTypes();
    emit treeValidityChanged(true);
    takeSavedSnapshot();
  } catch (const CanvasRefused& refused) {
    refuse(QString::fromUtf8(refused.what()));
    takeSavedSnapshot();
  } catch (const std::bad_alloc&) {
    // Memory ran out after the canvas was built (arranging it, its first snapshot): no half of
    // it is kept either.
    dropGraph();
    const kestrix::TreeInstance::Ptr tree = projectData ? projectData->getTree(id, true) : nullptr;
    refuse(canvasExhaustedText(id.name, tree ? tree->nodes.size() : 0));
    takeSavedSnapshot();
  } catch (const std::exception&) {
    // Whatever was built stays; the graph shows that no tree stands behind it.
    treeId_ = TreeID();
    updateValidity();
    emit treeValidityChanged(false);
    takeSavedSnapshot();
  }
  undoStack_.clear();
}

void BehaviorTreeInstanceGraphModel::appendTree(NodeId parentId, const TreeID& id, bool insideSubtree) {
  appendNodes(parentId, id, insideSubtree);
}

std::vector<std::pair<NodeId, NodeInstance::Ptr>> BehaviorTreeInstanceGraphModel::appendNodes(NodeId parentId,
                                                                                              const TreeID& id,
                                                                                              bool insideSubtree) {
  const kestrix::TreeInstance::Ptr tree = projectData ? projectData->getTree(id, false) : nullptr;
  if (!tree || tree->nodes.empty() || !tree->root()) throw std::runtime_error("Something is wrong");

  const QPointF base = nodePosition(parentId);

  // Depth first from the tree's root: ids in pre-order, a connection listed once its child's
  // branch is done. A node reached twice (a broken tree with a loop) is taken once.
  std::vector<std::pair<NodeId, NodeInstance::Ptr>> collected;
  std::vector<ConnectionId> links;
  struct Frame {
    NodeId id;
    NodeInstance::Ptr instance;
    std::size_t nextChild = 0;
  };
  std::unordered_set<const NodeInstance*> seen;
  std::vector<Frame> stack;
  const auto visit = [&](const NodeInstance::Ptr& instance) -> NodeId {
    const NodeId nodeId = nextNodeId();
    collected.emplace_back(nodeId, instance);
    stack.push_back({nodeId, instance, 0});
    return nodeId;
  };
  seen.insert(tree->root().get());
  const NodeId topId = visit(tree->root());
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.nextChild >= frame.instance->children.size()) {
      const NodeId done = frame.id;
      stack.pop_back();
      if (!stack.empty()) links.push_back({stack.back().id, done});
      continue;
    }
    const NodeRef& link = frame.instance->children[frame.nextChild++];
    NodeInstance::Ptr child = tree->lockNode(link);
    if (!child || !seen.insert(child.get()).second) continue;
    visit(child);
  }

  // Checked before anything is built: memory that runs out half-way through the canvas is
  // hard to come back from.
  if (const auto refusal = canvasRefusal(id.name, collected.size())) throw CanvasRefused(*refusal);

  const int count = static_cast<int>(collected.size());
  const int step = count / 100 <= 25 ? 25 : count / 100;
  pendingNodes = collected.size();
  const auto appended = qScopeGuard([this] { pendingNodes = 0; });
  FaceOptionsScope options(this);
  QPointer<QProgressDialog> dialog;
  QPointer<QProgressBar> bar;
  if (count > 100) {
    dialog = new QProgressDialog(QStringLiteral("Building the Tree"), QString(), 0, count, nullptr, Qt::WindowFlags());
    // Values go to the bar directly: the dialog's own setValue would run every pending event,
    // user input included, in the middle of the append.
    bar = new QProgressBar(dialog);
    dialog->setBar(bar);
    dialog->setRange(0, count);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->show();
    // Gone once control is back in the event loop after the append.
    dialog->deleteLater();
    if (progressObserver()) progressObserver()(*dialog);
  }

  // Whatever allocation fails first while the canvas is built, in this thread or another, ends
  // the build: the reserve lets that allocation through, and the loops below stop.
  const BuildMemoryReserve reserve;
  std::size_t built = 0;
  const auto checkMemory = [&reserve, &built] {
    if (reserve.ranOut() || (++built % kCanvasLookEvery == 0 && kestrix::memoryLow())) throw std::bad_alloc();
  };

  // Copies made in one go lie close together in memory, which every later pass over all
  // instances (port check, write-back) benefits from.
  std::vector<NodeInstance::Ptr> copies;
  try {
    copies.reserve(collected.size());
    for (const auto& entry : collected) {
      copies.push_back(graphCopy(*entry.second));
      checkMemory();
    }
  } catch (const std::bad_alloc&) {
    throw CanvasRefused(canvasExhaustedText(id.name, collected.size()));
  }

  {
    SceneBatchGuard guard(scene_);
    try {
      int i = 0;
      for (std::size_t k = 0; k < collected.size(); ++k) {
        const NodeId nodeId = collected[k].first;
        ++i;
        GraphNode* node = adoptGraphNode(std::move(copies[k]), nodeId);
        if (dialog && bar && i % step == 0) {
          bar->setValue(i);
          if (progressObserver()) progressObserver()(*dialog);
          // Repaint only: a parentless dialog blocks no window, and the half-built graph must not be edited.
          QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        checkMemory();
        if (!node) continue;
        node->insideExpandedSubtree = insideSubtree;
        unlisted.add(nodeId, nodes.size());  // it may have been listed as the graph's own already
        node->treeFile = id.file;
        if (NodeWidget* widget = node->widget.get())
          widget->setLocked(lockState(*node));
        else if (insideSubtree)
          refreshFace(*node, false);
        setNodePosition(nodeId, QPointF(base.x() + kCascadeX * i, base.y() + kCascadeY * i));
      }

      addConnection({parentId, topId});
      for (const ConnectionId& link : links) addConnection(link);

      for (const auto& entry : collected) {
        if (GraphNode* node = findNode(entry.first); node && node->item) node->item->setLocked(lockState(*node));
      }
      if (GraphNode* parent = findNode(parentId); parent && parent->item) parent->item->setLocked(lockState(*parent));
      checkMemory();
    } catch (const std::bad_alloc&) {
      // Out of memory all the same: what was built goes before the guard has the scene index its
      // items again, which takes memory of its own.
      copies.clear();
      discardAppended(parentId, collected);
      throw CanvasRefused(canvasExhaustedText(id.name, collected.size()));
    }
  }
  return collected;
}

void BehaviorTreeInstanceGraphModel::discardAppended(
    NodeId parentId, const std::vector<std::pair<NodeId, NodeInstance::Ptr>>& collected) {
  // A graph of its "Root" and this append alone (a tree being loaded) is emptied in one go.
  if (parentId == rootId_ && nodes.size() <= collected.size() + 1) {
    dropGraph();
    return;
  }
  BulkChange bulk(this);
  for (auto it = collected.crbegin(); it != collected.crend(); ++it)
    if (findNode(it->first)) deleteNode(it->first);
}

void BehaviorTreeInstanceGraphModel::dropGraph() {
  // The scene's index goes first, and the items at once: keeping the index up to date and
  // deferred deletions would both take memory, which has just run out.
  SceneBatchGuard guard(scene_);
  if (auto* scene = qobject_cast<BtGraphics::BtGraphicsScene*>(scene_.data()))
    scene->clearScene();
  else if (scene_)
    scene_->clear();
  clear();
}

BehaviorTreeInstanceGraphModel::ChildList BehaviorTreeInstanceGraphModel::childNodes(NodeId nodeId,
                                                                                     bool skipSubTree) const {
  ChildList children;
  if (skipSubTree) {
    const GraphNode* node = findNode(nodeId);
    if (!node || typeOf(*node->instance) == BT::NodeType::SubTree) return children;
  }
  const NodeIdSet* ids = connectedIds(nodeId, PortType::Out);
  if (!ids) return children;
  children.reserve(ids->size());
  for (NodeId child : *ids) children.emplace_back(child, nodePosition(child));
  sortByPosition(children);
  return children;
}

void BehaviorTreeInstanceGraphModel::sortByPosition(ChildList& children) const {
  const bool horizontal = portLayout_ == PortLayout::Horizontal;
  // Children at the same coordinate keep the order of their ids, so that every pass over the
  // graph (the write-back of a change, of the whole tree) puts them the same way.
  std::sort(children.begin(), children.end(), [horizontal](const auto& a, const auto& b) {
    const double pa = horizontal ? a.second.y() : a.second.x(), pb = horizontal ? b.second.y() : b.second.x();
    return pa != pb ? pa < pb : a.first < b.first;
  });
}

kestrix::ShapedNode BehaviorTreeInstanceGraphModel::makeShapedNode(NodeId id) const {
  kestrix::ShapedNode shaped;
  const GraphNode* node = findNode(id);
  if (!node) return shaped;
  shaped.id = id;
  shaped.size = QSizeF(node->size);
  shaped.position = node->position;
  for (const auto& child : childNodes(id, false)) shaped.children.append(child.first);
  return shaped;
}

void BehaviorTreeInstanceGraphModel::autoArrangeNodes(NodeId root) {
  kestrix::ShapedNodeMap shaped;
  std::unordered_set<NodeId> visited;
  std::vector<NodeId> pending{root};
  while (!pending.empty()) {
    const NodeId id = pending.back();
    pending.pop_back();
    if (!visited.insert(id).second) continue;
    kestrix::ShapedNode node = makeShapedNode(id);
    for (auto it = node.children.crbegin(); it != node.children.crend(); ++it) pending.push_back(*it);
    shaped[id] = std::move(node);
  }

  const bool branch = root != rootId_;
  const QPointF top = shaped[root].position;
  kestrix::AutomaticNodeReorder(shaped, root, portLayout_, branch);
  // A branch arranged on its own keeps its top node where it is: the layout still moves a parent
  // to the middle of its children, and a top node moved so could pass a sibling and change its
  // place among them (an expanded SubTree node, arranged at every undo and redo). The branch goes
  // back by as much instead.
  if (const QPointF drift = shaped[root].position - top; branch && !drift.isNull())
    for (auto& entry : shaped) entry.second.position -= drift;

  SceneBatchGuard guard(scene_);
  for (const auto& [id, record] : shaped) {
    GraphNode* node = findNode(id);
    if (!node || node->position == record.position) continue;
    node->position = record.position;
    touch(id);
    if (node->item) {
      node->item->setPos(record.position);
      node->item->updateConnections();
    }
    emit nodePositionUpdated(id);
  }
}

void BehaviorTreeInstanceGraphModel::arrangeFromTopmostAncestor(NodeId nodeId) {
  NodeId top = nodeId;
  // Parents form no loop, but a bounded climb costs nothing.
  for (std::size_t steps = 0; steps <= nodes.size(); ++steps) {
    const NodeIdSet* parents = connectedIds(top, PortType::In);
    if (!parents || parents->empty()) break;
    top = *parents->begin();
  }
  autoArrangeNodes(top);
  pushUndoCommand(UndoCommandType::Reorder, QVariant());
}
