/*
 * Holds one behaviour tree as an editable graph, where a node is a copied instance, a canvas item
 * and either a cheap drawing or a live widget. Nodes enter through adoptGraphNode; nodeWidget and
 * releaseNodeWidget later swap the two forms, which works because expansion, port errors and the
 * measured size are kept in GraphNode and not in the widget. Signals from items and widgets come
 * back through relays that know the node by its id. Edits gather in contentChanged, and
 * settleChangedNodes then announces them, checks port types and calls updateTree. setAutoUpdate
 * decides whether changes of structure and position also lead there.
 */
#include "graph/BehaviorTreeInstanceGraphModel.h"

#include <QApplication>
#include <QCompleter>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QLineF>
#include <algorithm>
#include <atomic>

#include "editor/ModeAbstract.h"
#include "editor/ProjectData.h"
#include "graph/BtGraphicsScene.h"
#include "graph/UpdateSuspender.h"
#include "graph/graph_model_support.h"
#include "model/exact_text.h"
#include "views/ViewController.h"
#include "views/slot_guard.h"

using BtGraphics::BtNodeItem;
using BtGraphics::ConnectionId;
using BtGraphics::NodeIdSet;
using BtGraphics::PortType;
using graph_model_detail::containsUid;
using graph_model_detail::hasPort;
using graph_model_detail::kRootModelId;
using graph_model_detail::modelIdOf;
using graph_model_detail::progressObserver;
using kestrix::NodeInstance;

// ---------------------------------------------------------------------------------------------
// Data and construction

std::size_t BehaviorTreeInstanceGraphModel::PortKeyHash::operator()(const PortKey& key) const noexcept {
  // Node 5 packs to 10 for its input side and 11 for its output side, so the two stay distinct.
  // The multiplier is odd, so the product modulo 2^64 keeps them distinct while spreading
  // neighbouring ids, which helps where std::hash returns integers unchanged.
  const std::uint64_t packed = (std::uint64_t(key.node) << 1) | (key.port == PortType::Out ? 1u : 0u);
  return std::hash<std::uint64_t>{}(packed * 0x9E3779B97F4A7C15ULL);
}

BehaviorTreeInstanceGraphModel::BehaviorTreeInstanceGraphModel(ProjectData* data, ViewController* controller)
    : projectData(data), viewController(controller) {
  // Queued connections store their arguments by metatype, so the types are registered before a
  // signal has to carry them.
  qRegisterMetaType<TreeID>();
  qRegisterMetaType<NodeId>("NodeId");
  qRegisterMetaType<BtGraphics::ConnectionId>("BtGraphics::ConnectionId");
  connectionTable.max_load_factor(1.0f);

  // Queued, so the code that asks for a new order finishes its edits before the tree is arranged.
  connect(
      this, &BehaviorTreeInstanceGraphModel::reorderNeeded, this,
      [this] { runGuarded("Arranging the tree", [this] { autoArrangeNodes(rootId_); }); }, Qt::QueuedConnection);
  // The mode decides once, for the life of the graph, whether arranging also recolours.
  if (modeFlags() & ModeFlags::RecolorOnArrange) {
    // Made after the arranging connection, so for one reorderNeeded the arranging runs first and
    // the recolouring follows.
    connect(this, &BehaviorTreeInstanceGraphModel::reorderNeeded, this, &BehaviorTreeInstanceGraphModel::styleUpdated,
            Qt::QueuedConnection);
  }
  connect(
      this, &BehaviorTreeInstanceGraphModel::styleUpdated, this,
      [this] {
        runGuarded("Recolouring the tree", [this] {
          FaceOptionsScope options(this);
          for (auto& [id, node] : nodes) {
            // Passes over nodes with a live widget, which hear styleUpdated through their own
            // connection; recolorNode runs for both kinds.
            refreshFace(node, true);
            recolorNode(id);
          }
        });
      },
      Qt::QueuedConnection);
  connect(this, &BehaviorTreeInstanceGraphModel::nodeUpdated, this, [this](NodeId id) {
    // A status or a content may have changed with it.
    touch(id);
    runGuarded("Recolouring a node", [&] { recolorNode(id); });
  });
}

BehaviorTreeInstanceGraphModel::~BehaviorTreeInstanceGraphModel() {
  // A view that still listens drops its invalid-tree mark.
  emit treeValidityChanged(true);
  // Goes off before anything is emptied, so the teardown cannot start a validity check or write a
  // half-empty tree back.
  setAutoUpdate(false);
  savedSnapshot_.reset();
  undoStack_.clear();
  connectionTable.clear();
  for (auto& entry : nodes) releaseItem(entry.second, false);
  nodes.clear();
  nodeIndex.clear();
  searchResults.reset();
  treeId_ = TreeID();
}

// A QGraphicsScene owns its items, so one still in a scene is only let go here, not deleted. The
// node's pointer is cleared first and never names a deleted item. Pass later when the item may
// still be running its own code, such as a signal that led here.
void BehaviorTreeInstanceGraphModel::releaseItem(GraphNode& node, bool later) {
  BtNodeItem* item = node.item;
  node.item = nullptr;
  if (!item || item->scene()) return;
  if (later)
    item->deleteLater();
  else
    delete item;
}

int BehaviorTreeInstanceGraphModel::modeFlags() const {
  return viewController ? viewController->modeFlags() : 0;
}

// A node is locked by its own flag or by a mode that locks all nodes; drawings and new widgets
// both take their lock from here.
bool BehaviorTreeInstanceGraphModel::lockState(const GraphNode& node) const {
  return node.isLocked() || (modeFlags() & ModeFlags::NodesLocked);
}

void BehaviorTreeInstanceGraphModel::setScene(QGraphicsScene* scene) {
  scene_ = scene;
}

void BehaviorTreeInstanceGraphModel::setAutoUpdate(bool on) {
  // Without this, switching on twice would double each connection and run the updates twice.
  if (on == autoUpdate_) return;
  if (on) {
    auto& c = autoUpdateConnections;
    // A deleted node or a new connection calls updateTree at once and again after the proxy's
    // delay; a removed connection or a moved node waits for the delay alone.
    c << connect(this, &BehaviorTreeInstanceGraphModel::nodeDeleted, this, &BehaviorTreeInstanceGraphModel::updateTree);
    c << connect(this, &BehaviorTreeInstanceGraphModel::connectionCreated, this,
                 &BehaviorTreeInstanceGraphModel::updateTree);
    for (auto trigger :
         {&BehaviorTreeInstanceGraphModel::connectionCreated, &BehaviorTreeInstanceGraphModel::connectionDeleted}) {
      c << connect(this, trigger, &validityProxy, &kestrix::DelayedSignalProxy::triggerSignal);
    }
    for (auto trigger :
         {&BehaviorTreeInstanceGraphModel::nodeDeleted, &BehaviorTreeInstanceGraphModel::nodePositionUpdated}) {
      c << connect(this, trigger, &validityProxy, &kestrix::DelayedSignalProxy::triggerSignal);
    }
    // Connected before updateTree, so the validity check runs first when the delayed signal comes.
    c << connect(&validityProxy, &kestrix::DelayedSignalProxy::delayedSignal, this,
                 &BehaviorTreeInstanceGraphModel::checkValidity);
    c << connect(&validityProxy, &kestrix::DelayedSignalProxy::delayedSignal, this,
                 &BehaviorTreeInstanceGraphModel::updateTree);
  } else {
    for (const QMetaObject::Connection& connection : std::as_const(autoUpdateConnections)) disconnect(connection);
    autoUpdateConnections.clear();
  }
  autoUpdate_ = on;
}

void BehaviorTreeInstanceGraphModel::setUndoRecording(bool on) {
  undoRecording_ = on;
}

GraphNode* BehaviorTreeInstanceGraphModel::findNode(NodeId id) {
  const auto it = nodeIndex.find(id);
  return it == nodeIndex.end() ? nullptr : it->second;
}

const GraphNode* BehaviorTreeInstanceGraphModel::findNode(NodeId id) const {
  const auto it = nodeIndex.find(id);
  return it == nodeIndex.end() ? nullptr : it->second;
}

QPointF BehaviorTreeInstanceGraphModel::nodePosition(NodeId id) const {
  const GraphNode* node = findNode(id);
  return node ? node->position : QPointF();
}

QSizeF BehaviorTreeInstanceGraphModel::nodeSize(NodeId id) const {
  const GraphNode* node = findNode(id);
  return node ? QSizeF(node->size) : QSizeF();
}

void BehaviorTreeInstanceGraphModel::setNodePosition(NodeId id, QPointF position) {
  GraphNode* node = findNode(id);
  if (!node || node->position == position) return;  // QPointF compares fuzzily
  // Stored before the item moves, so whatever reacts to the item's move already reads the new
  // position.
  node->position = position;
  touch(id);
  if (node->item) {
    node->item->setPos(position);
    node->item->updateConnections();
  }
  emit nodePositionUpdated(id);
}

NodeIdSet BehaviorTreeInstanceGraphModel::allNodeIds() const {
  NodeIdSet ids;
  ids.reserve(nodes.size());
  for (const auto& entry : nodes) ids.insert(entry.first);
  return ids;
}

// Null without a project, or when the project has no tree for treeId_, so callers must check.
NodeModelLibraryPtr BehaviorTreeInstanceGraphModel::modelLibrary() const {
  if (!projectData) return nullptr;
  const kestrix::TreeInstance::Ptr tree = projectData->getTree(treeId_, false);
  return tree ? tree->models : nullptr;
}

// This handle is not changed here: nodeWidget stores the new widget in the handle of the graph's
// own node. Without an owner the result stays null.
NodeWidget* NodeWidgetHandle::make() const {
  if (widget || !owner) return widget;
  return owner->nodeWidget(id);
}

NodeId BehaviorTreeInstanceGraphModel::nextNodeId() {
  // One counter serves all graphs in the process, so ids taken from here do not clash between
  // graphs. fetch_add returns the value before the step: 0, then 1, then 2.
  static std::atomic<NodeId> counter{0};
  return counter.fetch_add(1);
}

void BehaviorTreeInstanceGraphModel::setProgressObserver(ProgressObserver observer) {
  progressObserver() = std::move(observer);
}

NodeInstance::Ptr BehaviorTreeInstanceGraphModel::graphCopy(const NodeInstance& source) {
  // Port values and attributes are copied, but the model pointer stays shared, so changing one
  // node's model means replacing the pointer, not editing through it.
  auto copy = std::make_shared<NodeInstance>(source);
  copy->children.clear();
  // The parent is named by its uid only: a pointer into the stored tree would share its objects
  // (and keep their memory) after the next write-back has replaced them.
  copy->parent.node.reset();
  return copy;
}

GraphNode* BehaviorTreeInstanceGraphModel::createGraphNode(const NodeInstance::Ptr& source, NodeId id) {
  if (!source) return nullptr;
  return adoptGraphNode(graphCopy(*source), id);
}

// Takes the copy as it is, so it must not be an object the stored tree still uses. The node is
// stored only once its item is complete, and nodeCreated comes last, so listeners can already find
// the node, its item and its size. The graph owns the result.
GraphNode* BehaviorTreeInstanceGraphModel::adoptGraphNode(NodeInstance::Ptr copy, NodeId id) {
  if (!copy || id == InvalidNodeId) return nullptr;
  // A taken id keeps its node; making a second item for it would leave an orphan in the scene.
  if (GraphNode* existing = findNode(id)) return existing;

  GraphNode node;
  node.instance = std::move(copy);
  node.treeFile = treeId_.file;
  if (const auto it = node.instance->specialAttributes.find(SpecialAttribute::FullPath);
      it != node.instance->specialAttributes.end()) {
    node.fullName = kestrix::fromUtf8Exactly(it->second);
  }

  node.widget = NodeWidgetHandle(this, id);

  // A node made while a search is on is marked like those that were there before.
  if (searchResults && !searchResults->text.empty()) {
    node.searchHit = containsUid(*searchResults, node.instance->uid);
  }

  const bool isRoot = modelIdOf(*node.instance) == kRootModelId;
  auto* item = new BtNodeItem(id);
  item->setStyle(BtGraphics::defaultNodeStyle());
  item->setHasInput(hasPort(node, PortType::In));
  item->setHasOutput(hasPort(node, PortType::Out));
  item->geometry().layout = portLayout_;
  // Small graphs get every widget at once; big ones draw their nodes until each can be read.
  const bool eager = nodes.size() + std::max<std::size_t>(pendingNodes, 1) <= std::size_t(kEagerWidgets);
  // Pending nodes count towards the limit, so a big load starts with drawings from its first node;
  // none pending counts as one, for the node being made. Were the limit 100, the node after 99
  // others would still get a widget (99 + 1), the one after 100 would not.
  NodeWidget* widget = eager ? makeNodeWidget(node) : nullptr;
  if (widget) {
    node.widget = widget;
    item->setEmbeddedWidget(widget);
  } else
    item->setContent(makeFace(node));
  if (isRoot) item->setRoot(true);
  item->setLocked(lockState(node));
  item->setWarning(node.searchHit);
  // Read after the widget or drawing is in place, as the item's size depends on it.
  node.size = item->geometry().size;
  BtGraphics::BtGraphicsScene::addToCanvas(scene_, item);
  node.item = item;

  // The local node is moved into nodes below, so the relays must keep its id and not its address.
  connectRelays(id, node);
  if (widget) connectWidget(id, widget);

  // nodeIndex keeps this address, so nodes must be a container whose elements stay put when others
  // are added, and an entry erased from one must leave the other.
  GraphNode& stored = nodes.emplace(id, std::move(node)).first->second;
  nodeIndex.emplace(id, &stored);
  touch(id);
  emit nodeCreated(id);
  return &stored;
}

std::unique_ptr<BtGraphics::NodeContent> BehaviorTreeInstanceGraphModel::makeFace(GraphNode& node) const {
  // Taken afresh for each drawing, so callers change the lock, the expansion or the highlight at
  // its source and need not update node.face.
  node.face.locked = lockState(node);
  node.face.expanded = node.expanded;
  node.face.highlight = highlightText_;
  return std::make_unique<NodeFace>(*node.instance, node.face,
                                    faceOptions_ ? *faceOptions_ : NodeFaceOptions::current());
}

// Replays onto a new widget what the node remembers, since the widget before it may have been
// released. Anything a widget shows beyond its instance must be kept in the node or the graph and
// set here, or it is lost at the next swap. Port error i belongs to port i, and an empty text
// means none.
NodeWidget* BehaviorTreeInstanceGraphModel::makeNodeWidget(GraphNode& node) const {
  auto* widget = new NodeWidget(node.instance);
  widget->setLocked(lockState(node));
  if (node.expanded) widget->setExpanded(true);
  if (!node.face.decorationIcon.isEmpty()) widget->setDecoration(node.face.decorationIcon, node.decorationToolTip);
  for (std::size_t i = 0; i < node.face.portErrors.size(); ++i) {
    if (!node.face.portErrors[i].isEmpty()) widget->setPortError(int(i), node.face.portErrors[i]);
  }
  if (!highlightText_.isEmpty()) widget->highlightPorts(highlightText_);
  return widget;
}

NodeWidget* BehaviorTreeInstanceGraphModel::nodeWidget(NodeId id) {
  GraphNode* node = findNode(id);
  if (!node) return nullptr;
  if (NodeWidget* live = node->widget.get()) return live;
  NodeWidget* widget = makeNodeWidget(*node);
  node->widget = widget;
  if (node->item) {
    node->item->setEmbeddedWidget(widget);
    node->size = node->item->geometry().size;
  } else {
    // No item to hold it: the widget is the graph's, gone with it.
    widget->setParent(nullptr);
    connect(this, &QObject::destroyed, widget, &QObject::deleteLater);
  }
  // Connected only now, so signals raised while the widget was being set up are not taken for
  // edits.
  connectWidget(id, widget);
  // Whatever the widget measures differently from the drawing it replaces is kept for later
  // drawings of the same content, so the node does not change size each time.
  node->face.measured = QSize();
  return widget;
}

bool BehaviorTreeInstanceGraphModel::releaseNodeWidget(NodeId id) {
  GraphNode* node = findNode(id);
  if (!node || !node->item) return false;
  NodeWidget* widget = node->widget.get();
  // An editor in use, or one whose completion or error tip is open, stays.
  if (!widget || widget->isAncestorOf(QApplication::focusWidget()) || widget->hasFocus()) return false;
  if (QGraphicsProxyWidget* proxy = node->item->proxyWidget(); proxy && proxy->hasFocus()) return false;
  // Taken before setContent, which replaces the widget; the pointer must not be used after that.
  // The drawing gets the same size, so the node keeps its place in the layout.
  node->face.measured = widget->size();
  node->item->setContent(makeFace(*node));
  node->size = node->item->geometry().size;
  return true;
}

void BehaviorTreeInstanceGraphModel::refreshFace(GraphNode& node, bool contentChanged) {
  if (node.widget || !node.item) return;
  // A changed lock or expansion keeps the measured size, while new content may need a different
  // one.
  if (contentChanged) node.face.measured = QSize();
  node.item->setContent(makeFace(node));
  node.size = node.item->geometry().size;
}

// The arguments reach a live widget only. A drawing reads its state from the node through
// makeFace, so the caller must have stored the lock and the expansion in the node before calling.
void BehaviorTreeInstanceGraphModel::showNodeState(GraphNode& node, bool locked, bool expanded) {
  if (NodeWidget* widget = node.widget.get()) {
    widget->setLocked(locked);
    widget->setExpanded(expanded);
  } else {
    refreshFace(node, false);
  }
}

void BehaviorTreeInstanceGraphModel::showInstanceAgain(NodeId id, GraphNode& node) {
  if (NodeWidget* widget = node.widget.get()) {
    widget->onInstanceUpdated();
    return;
  }
  // What the widget's own rebuild would report: a new size now, a changed node after this pass.
  refreshFace(node, true);
  if (node.item) node.item->updateConnections();
  contentChanged(id);
}

void BehaviorTreeInstanceGraphModel::contentChanged(NodeId id) {
  touch(id);
  // Changes of many nodes in one pass (a restored snapshot) are checked and written back once.
  changedNodes.push_back(id);
  // The first id queues the settling and later ones just join the list: three nodes changed in one
  // pass give three entries and one call. An id that changes twice is listed twice.
  if (changedNodes.size() > 1) return;
  QMetaObject::invokeMethod(
      this, [this] { runGuarded("Node edit", [&] { settleChangedNodes(); }); }, Qt::QueuedConnection);
}

void BehaviorTreeInstanceGraphModel::settleChangedNodes() {
  if (changedNodes.empty()) return;  // a flush came first
  // The list is emptied before any signal goes out, so a listener that changes a node starts a new
  // batch and does not alter the vector being walked.
  const std::vector<NodeId> changed = std::exchange(changedNodes, {});
  // A finished port edit goes into the stored tree now, not after the proxy's delay.
  for (NodeId id : changed) emit nodeUpdated(id);
  checkChangedPortTypes();
  updateTree();
}

int BehaviorTreeInstanceGraphModel::liveWidgetCount() const {
  // Testing the handle as a bool only looks; it makes no widget.
  return static_cast<int>(std::ranges::count_if(nodes, [](const auto& entry) { return bool(entry.second.widget); }));
}

// Returns how many drawn nodes in the area still wait for a widget, so the caller can go on in a
// later call: with 12 wanted and maxNew 5, it makes 5 and returns 7. When not legible nothing is
// wanted, and the call can only release widgets.
int BehaviorTreeInstanceGraphModel::showWidgetsIn(const QRectF& area, bool legible, int budget, int maxNew) {
  if (!scene_) return 0;
  std::vector<NodeId> wanted;
  if (legible) {
    for (QGraphicsItem* item : scene_->items(area, Qt::IntersectsItemBoundingRect)) {
      // The scene also holds items that are no nodes, and the cast below is valid for BtNodeItem
      // only.
      if (item->type() != BtNodeItem::Type) continue;
      auto* node = static_cast<BtNodeItem*>(item);
      if (!node->proxyWidget()) wanted.push_back(node->nodeId());
    }
  }
  // Nearest the middle of the area first: what is in view comes before what is around it.
  const QPointF middle = area.center();
  std::ranges::sort(wanted, {}, [&](NodeId id) {
    const GraphNode* node = findNode(id);
    // A position is the top left corner, so half the size is added: a node at (100, 40) sized 80
    // by 20 is measured from (140, 50).
    const QPointF at = node ? node->position + QPointF(node->size.width(), node->size.height()) / 2 : middle;
    return QLineF(at, middle).length();
  });
  FaceOptionsScope options(this);
  const std::size_t making = std::min<std::size_t>(wanted.size(), std::size_t(std::max(maxNew, 0)));
  // Widgets beyond the budget that are out of sight go first, so memory stays bounded.
  if (liveWidgetCount() + int(making) > budget) {
    for (auto& [id, node] : nodes) {
      if (!node.widget || !node.item) continue;
      if (legible && node.item->mapRectToScene(node.item->boundingRect()).intersects(area)) continue;
      releaseNodeWidget(id);
    }
  }
  // No batch guard here: it would take the selection and the focus from what the user is doing.
  for (std::size_t i = 0; i < making; ++i) nodeWidget(wanted[i]);
  return static_cast<int>(wanted.size() - making);
}

void BehaviorTreeInstanceGraphModel::connectRelays(NodeId id, const GraphNode& node) {
  BtNodeItem* item = node.item;

  // Every relay runs its work guarded: listeners may throw, and nothing may leave a relay.
  connect(item, &BtNodeItem::moved, this, [this, id](NodeId, QPointF newPos) {
    GraphNode* n = findNode(id);
    if (!n) return;
    // The item has already moved, so its position is only recorded; calling setNodePosition would
    // move the item again.
    n->position = newPos;
    touch(id);
    runGuarded("Node move", [&] { emit nodePositionUpdated(id); });
  });
  connect(item, &BtNodeItem::contextMenuRequested, this, [this](NodeId nodeId, QPointF scenePos) {
    // The scene is looked up at each signal, as setScene may have changed it; a scene of another
    // class has no such signal and the request is dropped.
    if (auto* scene = qobject_cast<BtGraphics::BtGraphicsScene*>(scene_.data()))
      runGuarded("Node menu", [&] { emit scene->nodeContextMenu(nodeId, scenePos); });
  });
  connect(item, &BtNodeItem::selected, this, [this](NodeId nodeId) {
    if (auto* scene = qobject_cast<BtGraphics::BtGraphicsScene*>(scene_.data()))
      runGuarded("Node selection", [&] { emit scene->nodeSelected(nodeId); });
  });
  // A node about to be touched gets its widget, whatever the zoom.
  connect(item, &BtNodeItem::hovered, this, [this](NodeId nodeId) {
    runGuarded("Showing a node", [&] {
      // The cast is there for its effect: turning the handle into a pointer asks for the widget,
      // which get() would not.
      if (GraphNode* n = findNode(nodeId)) static_cast<NodeWidget*>(n->widget);
    });
  });
}

// Call once for each new widget, as a second call would double its relays. The queued ones run
// after the widget's own event handling has returned, so their work may rearrange the graph or
// replace the widget.
void BehaviorTreeInstanceGraphModel::connectWidget(NodeId id, NodeWidget* widget) {
  connect(this, &BehaviorTreeInstanceGraphModel::styleUpdated, widget, &NodeWidget::onStyleUpdated);
  connect(widget, &NodeWidget::showCompleter, this, [this, id](QCompleter* completer, QRect rect) {
    const QPointF at = nodePosition(id);
    // Moves the rectangle from the node's coordinates to the scene's, in whole pixels: (10, 20) in
    // a node at (100.4, 50.6) becomes (110, 71).
    rect.moveTopLeft(QPoint(rect.x() + qRound(at.x()), rect.y() + qRound(at.y())));
    runGuarded("Completer", [&] { emit showCompleter(completer, rect); });
  });
  connect(widget, &NodeWidget::highlightPortsRequested, this,
          [this](QString text) { runGuarded("Port highlight", [&] { onHighlightPortsRequested(text); }); });
  connect(widget, &NodeWidget::selectNodeRequested, this, [this, id](bool keepCurrentSelection) {
    runGuarded("Node selection", [&] { emit selectNodeRequested(id, keepCurrentSelection); });
  });
  connect(widget, &NodeWidget::changed, this, [this, id] { contentChanged(id); });
  connect(
      widget, &NodeWidget::sizeChanged, this,
      [this, id] {
        // The call is queued, so the node may be gone by now.
        GraphNode* n = findNode(id);
        if (!n) return;
        if (n->item) {
          n->item->recalculateGeometry();
          n->size = n->item->geometry().size;
          n->item->updateConnections();
        }
        runGuarded("Node resize", [&] { emit nodeUpdated(id); });
      },
      Qt::QueuedConnection);
  connect(widget, &NodeWidget::undoableChange, this,
          [this, id] { runGuarded("Recording an edit", [&] { pushUndoCommand(UndoCommandType::Edit, id); }); });
  connect(
      widget, &NodeWidget::openCorrespondingSubtree, this,
      [this, id] { runGuarded("Opening a subtree", [&] { onSubtreeOpenRequest(id); }); }, Qt::QueuedConnection);
  connect(
      widget, &NodeWidget::expandRequested, this,
      [this, id](bool expand) {
        runGuarded("Expanding a subtree", [&] {
          if (expand) {
            onNodeExpanded(id, false);
            return;
          }
          // Collapsing comes before the suspender, so only the arranging falls within its scope.
          onNodeCollapsed(id);
          UpdateSuspender suspend(this, true, false);
          arrangeFromTopmostAncestor(id);
        });
      },
      Qt::QueuedConnection);
  connect(
      widget, &NodeWidget::configRequested, this,
      [this, id](BtGraphics::ClickedArea section, int index) {
        const GraphNode* n = findNode(id);
        if (!n) return;
        // Only the node's own lock counts here, not NodesLocked: a locked node passes its request
        // on only in a mode with SubtreeConfigRequests.
        if (n->isLocked() && !(modeFlags() & ModeFlags::SubtreeConfigRequests)) return;
        runGuarded("Node configuration", [&] { emit nodeConfigRequested(treeId_, id, n->instance, section, index); });
      },
      Qt::QueuedConnection);
}
