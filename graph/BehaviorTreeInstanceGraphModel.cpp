#include "graph/BehaviorTreeInstanceGraphModel.h"

#include <QApplication>
#include <QCompleter>
#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QFileInfo>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QLabel>
#include <QLineF>
#include <QMenu>
#include <QProgressBar>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QWidgetAction>
#include <algorithm>
#include <atomic>
#include <memory_resource>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <unordered_set>

#include "app/Questions.h"
#include "editor/ModeAbstract.h"
#include "editor/ProjectData.h"
#include "graph/AddCommand.h"
#include "graph/BtConnectionItem.h"
#include "graph/BtGraphicsScene.h"
#include "graph/BtGraphicsView.h"
#include "graph/ConnectionStyle.h"
#include "graph/EditCommand.h"
#include "graph/MoveCommand.h"
#include "graph/NodeStyle.h"
#include "graph/ReorderCommand.h"
#include "graph/SceneBatchGuard.h"
#include "graph/SimpleCommand.h"
#include "graph/UpdateSuspender.h"
#include "model/connection_rule.h"
#include "model/node_layout.h"
#include "views/NodeWidget.h"
#include "views/ViewController.h"
#include "views/editor_style.h"
#include "views/port_type_checks.h"
#include "views/slot_guard.h"

using BtGraphics::BtConnectionItem;
using BtGraphics::BtNodeItem;
using BtGraphics::ConnectionId;
using BtGraphics::ConnectionIdSet;
using BtGraphics::ConnectionPolicy;
using BtGraphics::NodeIdSet;
using BtGraphics::PortLayout;
using BtGraphics::PortType;
using kestrix::NodeInstance;
using kestrix::NodeModel;

namespace {

const QString kRootModelId = QStringLiteral("Root");

// Nodes appended one after the other are spread apart by this much until they are arranged.
constexpr double kCascadeX = 100.0;
constexpr double kCascadeY = 150.0;

BehaviorTreeInstanceGraphModel::ProgressObserver& progressObserver() {
  static BehaviorTreeInstanceGraphModel::ProgressObserver observer;
  return observer;
}

QString modelIdOf(const NodeInstance& instance) {
  return instance.model ? QString::fromStdString(instance.model->registrationId) : QString();
}

BT::NodeType typeOf(const NodeInstance& instance) {
  return instance.model ? instance.model->type : BT::NodeType::Undefined;
}

// The model of the "Root" node: made per graph, never entered into a library.
NodeModel::Ptr makeRootModel() {
  auto model = std::make_shared<NodeModel>();
  model->registrationId = kRootModelId.toStdString();
  model->type = BT::NodeType::Undefined;
  model->minChildren = 1;
  model->maxChildren = 1;
  return model;
}

QColor themeColor(const char* key) {
  return colorFromName(behaviorTreeNodeStyle().value(QString::fromLatin1(key)));
}

// Memory of the instances that write-backs put into stored trees: every edit replaces thousands of
// them in a big tree, and a pool serves that much faster than the general heap. The project data
// keeps them beyond any graph model, so the pool lives as long as the process.
std::pmr::memory_resource* writtenInstanceMemory() {
  static auto* pool = new std::pmr::synchronized_pool_resource;
  return pool;
}

// How many ports of the node show the highlighted blackboard reference, as a port editor reads its
// value: trimmed, without line feeds, "{=}" standing for the key named after the port.
int highlightedPorts(const NodeInstance& instance, const QString& key) {
  if (key.isEmpty() || !instance.model) return 0;
  int count = 0;
  const std::size_t n = std::min(instance.portValues.size(), instance.model->ports.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& raw = instance.portValues[i];
    if (raw.find('{') == std::string::npos) continue;
    QString value = QString::fromStdString(raw).trimmed().remove(u'\n');
    if (value == u"{=}") value = QStringLiteral("{%1}").arg(QString::fromStdString(instance.model->ports[i].name));
    if (value.startsWith(u'{') && value.endsWith(u'}') && value == key) ++count;
  }
  return count;
}

// The results keep their uids in ascending order.
bool containsUid(const SearchResults& results, kestrix::UID uid) {
  return std::binary_search(results.uids.begin(), results.uids.end(), uid);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Data and construction

std::size_t BehaviorTreeInstanceGraphModel::PortKeyHash::operator()(const PortKey& key) const noexcept {
  const std::uint64_t packed = (std::uint64_t(key.node) << 1) | (key.port == PortType::Out ? 1u : 0u);
  return std::hash<std::uint64_t>{}(packed * 0x9E3779B97F4A7C15ULL);
}

BehaviorTreeInstanceGraphModel::BehaviorTreeInstanceGraphModel(ProjectData* data, ViewController* controller)
    : projectData(data), viewController(controller) {
  qRegisterMetaType<TreeID>();
  qRegisterMetaType<NodeId>("NodeId");
  qRegisterMetaType<BtGraphics::ConnectionId>("BtGraphics::ConnectionId");
  connectionTable.max_load_factor(1.0f);

  connect(
      this, &BehaviorTreeInstanceGraphModel::reorderNeeded, this,
      [this] { runGuarded("Arranging the tree", [this] { autoArrangeNodes(rootId_); }); }, Qt::QueuedConnection);
  // The mode decides once, for the life of the graph, whether arranging also recolours.
  if (modeFlags() & ModeFlags::RecolorOnArrange) {
    connect(this, &BehaviorTreeInstanceGraphModel::reorderNeeded, this, &BehaviorTreeInstanceGraphModel::styleUpdated,
            Qt::QueuedConnection);
  }
  connect(
      this, &BehaviorTreeInstanceGraphModel::styleUpdated, this,
      [this] {
        runGuarded("Recolouring the tree", [this] {
          FaceOptionsScope options(this);
          for (auto& [id, node] : nodes) {
            refreshFace(node, true);
            recolorNode(id);
          }
        });
      },
      Qt::QueuedConnection);
  connect(this, &BehaviorTreeInstanceGraphModel::nodeUpdated, this,
          [this](NodeId id) { runGuarded("Recolouring a node", [&] { recolorNode(id); }); });
}

BehaviorTreeInstanceGraphModel::~BehaviorTreeInstanceGraphModel() {
  // A view that still listens drops its invalid-tree mark.
  emit treeValidityChanged(true);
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

bool BehaviorTreeInstanceGraphModel::lockState(const GraphNode& node) const {
  return node.isLocked() || (modeFlags() & ModeFlags::NodesLocked);
}

void BehaviorTreeInstanceGraphModel::setScene(QGraphicsScene* scene) {
  scene_ = scene;
}

void BehaviorTreeInstanceGraphModel::setAutoUpdate(bool on) {
  if (on == autoUpdate_) return;
  if (on) {
    auto& c = autoUpdateConnections;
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
  node->position = position;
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

NodeModelLibraryPtr BehaviorTreeInstanceGraphModel::modelLibrary() const {
  if (!projectData) return nullptr;
  const kestrix::TreeInstance::Ptr tree = projectData->getTree(treeId_, false);
  return tree ? tree->models : nullptr;
}

NodeWidget* NodeWidgetHandle::make() const {
  if (widget || !owner) return widget;
  return owner->nodeWidget(id);
}

NodeId BehaviorTreeInstanceGraphModel::nextNodeId() {
  static std::atomic<NodeId> counter{0};
  return counter.fetch_add(1);
}

void BehaviorTreeInstanceGraphModel::setProgressObserver(ProgressObserver observer) {
  progressObserver() = std::move(observer);
}

NodeInstance::Ptr BehaviorTreeInstanceGraphModel::graphCopy(const NodeInstance& source) {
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

GraphNode* BehaviorTreeInstanceGraphModel::adoptGraphNode(NodeInstance::Ptr copy, NodeId id) {
  if (!copy || id == InvalidNodeId) return nullptr;
  // A taken id keeps its node; making a second item for it would leave an orphan in the scene.
  if (GraphNode* existing = findNode(id)) return existing;

  GraphNode node;
  node.instance = std::move(copy);
  node.treeFile = treeId_.file;
  if (const auto it = node.instance->specialAttributes.find(SpecialAttribute::FullPath);
      it != node.instance->specialAttributes.end()) {
    node.fullName = QString::fromStdString(it->second);
  }

  node.widget = NodeWidgetHandle(this, id);

  if (searchResults && !searchResults->text.empty()) {
    node.searchHit = containsUid(*searchResults, node.instance->uid);
  }

  const bool isRoot = modelIdOf(*node.instance) == kRootModelId;
  const BT::NodeType type = typeOf(*node.instance);
  auto* item = new BtNodeItem(id);
  item->setStyle(BtGraphics::defaultNodeStyle());
  item->setHasInput(!isRoot);
  item->setHasOutput(type == BT::NodeType::Action || type == BT::NodeType::Condition ? false
                     : type == BT::NodeType::SubTree                                 ? node.expanded
                                                                                     : true);
  item->geometry().layout = portLayout_;
  // Small graphs get every widget at once; big ones draw their nodes until each can be read.
  const bool eager = nodes.size() + std::max<std::size_t>(pendingNodes, 1) <= std::size_t(kEagerWidgets);
  NodeWidget* widget = eager ? makeNodeWidget(node) : nullptr;
  if (widget) {
    node.widget = widget;
    item->setEmbeddedWidget(widget);
  }
  else
    item->setContent(makeFace(node));
  if (isRoot) item->setRoot(true);
  item->setLocked(lockState(node));
  item->setWarning(node.searchHit);
  node.size = item->geometry().size;
  if (scene_) scene_->addItem(item);
  node.item = item;

  connectRelays(id, node);
  if (widget) connectWidget(id, widget);

  GraphNode& stored = nodes.emplace(id, std::move(node)).first->second;
  nodeIndex.emplace(id, &stored);
  emit nodeCreated(id);
  return &stored;
}

std::unique_ptr<BtGraphics::NodeContent> BehaviorTreeInstanceGraphModel::makeFace(GraphNode& node) const {
  node.face.locked = lockState(node);
  node.face.expanded = node.expanded;
  node.face.highlight = highlightText_;
  return std::make_unique<NodeFace>(*node.instance, node.face, faceOptions_ ? *faceOptions_ : NodeFaceOptions::current());
}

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
  node->face.measured = widget->size();
  node->item->setContent(makeFace(*node));
  node->size = node->item->geometry().size;
  return true;
}

void BehaviorTreeInstanceGraphModel::refreshFace(GraphNode& node, bool contentChanged) {
  if (node.widget || !node.item) return;
  if (contentChanged) node.face.measured = QSize();
  node.item->setContent(makeFace(node));
  node.size = node.item->geometry().size;
}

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
  // Changes of many nodes in one pass (a restored snapshot) are checked and written back once.
  changedNodes.push_back(id);
  if (changedNodes.size() > 1) return;
  QMetaObject::invokeMethod(
      this, [this] { runGuarded("Node edit", [&] { settleChangedNodes(); }); }, Qt::QueuedConnection);
}

void BehaviorTreeInstanceGraphModel::settleChangedNodes() {
  if (changedNodes.empty()) return;  // a flush came first
  const std::vector<NodeId> changed = std::exchange(changedNodes, {});
  // A finished port edit goes into the stored tree now, not after the proxy's delay.
  for (NodeId id : changed) emit nodeUpdated(id);
  checkPortTypes();
  updateTree();
}

int BehaviorTreeInstanceGraphModel::liveWidgetCount() const {
  return static_cast<int>(std::ranges::count_if(nodes, [](const auto& entry) { return bool(entry.second.widget); }));
}

int BehaviorTreeInstanceGraphModel::showWidgetsIn(const QRectF& area, bool legible, int budget, int maxNew) {
  if (!scene_) return 0;
  std::vector<NodeId> wanted;
  if (legible) {
    for (QGraphicsItem* item : scene_->items(area, Qt::IntersectsItemBoundingRect)) {
      if (item->type() != BtNodeItem::Type) continue;
      auto* node = static_cast<BtNodeItem*>(item);
      if (!node->proxyWidget()) wanted.push_back(node->nodeId());
    }
  }
  // Nearest the middle of the area first: what is in view comes before what is around it.
  const QPointF middle = area.center();
  std::ranges::sort(wanted, {}, [&](NodeId id) {
    const GraphNode* node = findNode(id);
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
    n->position = newPos;
    runGuarded("Node move", [&] { emit nodePositionUpdated(id); });
  });
  connect(item, &BtNodeItem::contextMenuRequested, this, [this](NodeId nodeId, QPointF scenePos) {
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
      if (GraphNode* n = findNode(nodeId)) static_cast<NodeWidget*>(n->widget);
    });
  });
}

void BehaviorTreeInstanceGraphModel::connectWidget(NodeId id, NodeWidget* widget) {
  connect(this, &BehaviorTreeInstanceGraphModel::styleUpdated, widget, &NodeWidget::onStyleUpdated);
  connect(widget, &NodeWidget::showCompleter, this, [this, id](QCompleter* completer, QRect rect) {
    const QPointF at = nodePosition(id);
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
        if (n->isLocked() && !(modeFlags() & ModeFlags::SubtreeConfigRequests)) return;
        runGuarded("Node configuration", [&] { emit nodeConfigRequested(treeId_, id, n->instance, section, index); });
      },
      Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------
// Snapshots and undo

GraphSnapshot BehaviorTreeInstanceGraphModel::toJson(const std::vector<NodeId>& nodeIds,
                                                     const snapshot::OrderedConnectionIds& connections,
                                                     bool withRootPosition) const {
  return serializer.toJson(nodeIds, connections, withRootPosition);
}

QJsonObject BehaviorTreeInstanceGraphModel::nodeToJson(NodeId id) const {
  return serializer.nodeToJson(id);
}

QJsonObject BehaviorTreeInstanceGraphModel::connectionToJson(ConnectionId connection) const {
  return serializer.connectionToJson(connection);
}

std::vector<NodeId> BehaviorTreeInstanceGraphModel::snapshotNodeIds() const {
  return serializer.snapshotNodeIds();
}

QJsonDocument BehaviorTreeInstanceGraphModel::currentSnapshot() const {
  return serializer.currentSnapshot();
}

ConnectionId BehaviorTreeInstanceGraphModel::connectionFromJson(const QJsonObject& object) const {
  return serializer.connectionFromJson(object);
}

void BehaviorTreeInstanceGraphModel::nodeFromJson(const QJsonObject& object) {
  serializer.nodeFromJson(object);
}

void BehaviorTreeInstanceGraphModel::loadJson(const GraphSnapshot& snapshot) {
  serializer.loadJson(snapshot);
}

void BehaviorTreeInstanceGraphModel::addConnectionFromJson(const QJsonObject& object) {
  serializer.addConnectionFromJson(object);
}

void BehaviorTreeInstanceGraphModel::restoreSnapshot(const std::shared_ptr<QJsonDocument>& document) {
  serializer.restoreSnapshot(document);
}

void BehaviorTreeInstanceGraphModel::renumberForPaste(GraphSnapshot& snapshot, QSizeF offset) const {
  serializer.renumberForPaste(snapshot, offset);
}

void BehaviorTreeInstanceGraphModel::pasteAt(const GraphSnapshot& snapshot, QPointF scenePos) {
  serializer.pasteAt(snapshot, scenePos);
}

void BehaviorTreeInstanceGraphModel::pasteWithOffset(const GraphSnapshot& snapshot, QSizeF offset) {
  serializer.pasteWithOffset(snapshot, offset);
}

void BehaviorTreeInstanceGraphModel::pushUndoCommand(int type, const QVariant& argument) {
  if (!undoRecording_) return;
  if (type < UndoCommandType::Add || type > UndoCommandType::Move) return;

  auto after = std::make_shared<QJsonDocument>(currentSnapshot());
  // Nothing to go back to yet: this state becomes the first one.
  if (!savedSnapshot_) {
    savedSnapshot_ = std::move(after);
    return;
  }

  const NodeId node = argument.toUInt();
  std::unique_ptr<UndoadbleCommand> command;
  switch (type) {
    case UndoCommandType::Add:
      command = std::make_unique<AddCommand>(this, savedSnapshot_, after, node);
      break;
    case UndoCommandType::DeleteSelection:
      command = std::make_unique<SimpleCommand>(this, savedSnapshot_, after, QStringLiteral("Delete selection"));
      break;
    case UndoCommandType::Reorder:
      if (*savedSnapshot_ == *after) return;  // an arrangement that changed nothing
      command = std::make_unique<ReorderCommand>(this, savedSnapshot_, after);
      break;
    case UndoCommandType::Edit:
      command = std::make_unique<EditCommand>(this, savedSnapshot_, after, node);
      break;
    case UndoCommandType::Connect:
      command = std::make_unique<SimpleCommand>(this, savedSnapshot_, after, QStringLiteral("Connecting nodes"));
      break;
    case UndoCommandType::Disconnect:
      command = std::make_unique<SimpleCommand>(this, savedSnapshot_, after, QStringLiteral("Disconnecting nodes"));
      break;
    case UndoCommandType::Move:
      command = std::make_unique<MoveCommand>(this, savedSnapshot_, after, node);
      break;
    default:
      return;
  }
  command->setText(command->commandText());
  undoStack_.push(command.release());
  savedSnapshot_ = std::move(after);
}

void BehaviorTreeInstanceGraphModel::takeSavedSnapshot() {
  savedSnapshot_ = std::make_shared<QJsonDocument>(currentSnapshot());
}

void BehaviorTreeInstanceGraphModel::markSearchHit(GraphNode& node) const {
  const bool hit = searchResults && !searchResults->text.empty() && containsUid(*searchResults, node.instance->uid);
  if (hit == node.searchHit) return;
  node.searchHit = hit;
  if (node.item) node.item->setWarning(hit);
}

// ---------------------------------------------------------------------------------------------
// Subtrees

namespace {

// The file-choice menu of a SubTree name found in several files: the chosen candidate, or an
// empty TreeID when the menu was dismissed.
TreeID chooseSubtreeFile(const ProjectData::TreeMap& candidates) {
  QMenu menu;
  auto* title = new QWidgetAction(&menu);
  auto* label = new QLabel(QStringLiteral("<b>Choose a file to load from:</b>"));
  label->setAlignment(Qt::AlignCenter);
  title->setDefaultWidget(label);
  menu.addAction(title);
  menu.addSeparator();
  QHash<QAction*, TreeID> choices;
  for (const auto& [id, tree] : candidates) {
    const QFileInfo info(id.file);
    QAction* action = menu.addAction(info.fileName());
    action->setData(info.absoluteFilePath());
    choices.insert(action, id);
  }
  QAction* chosen = Questions::current().execMenu(menu, QCursor::pos());
  return chosen ? choices.value(chosen) : TreeID();
}

bool isEmpty(const TreeID& id) {
  return id.file.isEmpty() && id.name.isEmpty();
}

}  // namespace

TreeID BehaviorTreeInstanceGraphModel::resolveSubtreeId(const GraphNode& node, bool silent) const {
  if (!projectData || !node.instance) return TreeID();
  const QString fullName = node.fullName;
  const QString file = node.treeFile;
  const QString name = fullName.isEmpty() ? modelIdOf(*node.instance) : fullName;

  ProjectData::TreeMap candidates = projectData->findTrees(TreeID(file, name), silent);
  // A full name may have been stored without the "::<uid>" suffix the tree is known by.
  static const QRegularExpression numbered(QStringLiteral("::(\\d+)$"));
  if (candidates.empty() && !fullName.isEmpty() && !numbered.match(fullName).hasMatch())
    candidates = projectData->findTrees(TreeID(file, QStringLiteral("%1::*").arg(fullName)), true);

  if (candidates.size() == 1) return candidates.begin()->first;
  // The candidate's own id: after a wildcard match its name is not the one asked for.
  if (candidates.size() > 1 && !silent) return chooseSubtreeFile(candidates);
  return TreeID();
}

void BehaviorTreeInstanceGraphModel::onSubtreeOpenRequest(NodeId nodeId) {
  const GraphNode* node = findNode(nodeId);
  if (!node) return;
  const TreeID subtree = resolveSubtreeId(*node, false);
  if (!isEmpty(subtree)) emit openSubtree(subtree);
}

void BehaviorTreeInstanceGraphModel::showCollapsed(GraphNode& node) {
  node.expanded = false;
  node.expandedFile.clear();
  showNodeState(node, lockState(node), false);
  if (node.item) {
    node.item->setHasOutput(false);
    node.item->recalculateGeometry();
    node.size = node.item->geometry().size;
    node.item->setLocked(lockState(node));
  }
}

void BehaviorTreeInstanceGraphModel::onNodeExpanded(NodeId nodeId, bool silent) {
  const GraphNode* found = findNode(nodeId);
  // A second expansion would append a second copy that the node's one Out port cannot take.
  if (!found || found->expanded || typeOf(*found->instance) != BT::NodeType::SubTree) return;
  const TreeID subtree = resolveSubtreeId(*found, silent);
  if (isEmpty(subtree)) return;
  // The file-choice menu ran an event loop: look the node up again.
  GraphNode* node = findNode(nodeId);
  if (!node) return;

  UpdateSuspender suspend(this, true, false);
  node->expanded = true;
  node->expandedFile = subtree.file;
  try {
    showNodeState(*node, true, true);
    if (node->item) {
      node->item->setHasOutput(true);
      node->item->recalculateGeometry();
      node->size = node->item->geometry().size;
    }
    appendTree(nodeId, subtree, true);
    arrangeFromTopmostAncestor(nodeId);
    emit nodeUpdated(nodeId);
  } catch (const std::exception& error) {
    qWarning("Expanding the subtree %s failed: %s", qPrintable(subtree.name), error.what());
    if (GraphNode* rolledBack = findNode(nodeId)) showCollapsed(*rolledBack);
  }
}

void BehaviorTreeInstanceGraphModel::onNodeCollapsed(NodeId nodeId) {
  if (!findNode(nodeId)) return;
  UpdateSuspender suspend(this, true, false);
  if (const ChildList children = childNodes(nodeId, false); !children.empty())
    deleteNodeAndChildren(children.front().first);
  GraphNode* node = findNode(nodeId);
  if (!node) return;
  showCollapsed(*node);
  emit nodeUpdated(nodeId);
}

bool BehaviorTreeInstanceGraphModel::isSubtreeCandidate(const TreeID& pattern, const QString& file) const {
  if (!projectData) return false;
  const ProjectData::TreeMap found = projectData->findTrees(pattern, true);
  return std::ranges::any_of(found, [&](const auto& entry) { return entry.first.file == file; });
}

bool BehaviorTreeInstanceGraphModel::nodeShowsTree(const GraphNode& node, const TreeID& tree) const {
  if (!node.instance || typeOf(*node.instance) != BT::NodeType::SubTree || !node.expanded) return false;
  if (modelIdOf(*node.instance) != tree.name) return false;
  return node.expandedFile == tree.file || !isSubtreeCandidate(TreeID(node.treeFile, tree.name), node.expandedFile);
}

bool BehaviorTreeInstanceGraphModel::referencesTree(const TreeID& tree) const {
  return std::ranges::any_of(nodes, [&](const auto& entry) { return nodeShowsTree(entry.second, tree); });
}

void BehaviorTreeInstanceGraphModel::refreshSubtrees(const TreeID& changed) {
  if (refreshing) return;
  refreshing = true;
  const auto done = qScopeGuard([this] { refreshing = false; });

  std::vector<NodeId> shown;
  for (const auto& [id, node] : nodes) {
    if (nodeShowsTree(node, changed)) shown.push_back(id);
  }
  if (shown.empty()) return;

  UpdateSuspender suspend(this, true, false);
  SceneBatchGuard guard(scene_);
  bool rebuilt = false;
  for (NodeId id : shown) {
    GraphNode* node = findNode(id);
    if (!node) continue;
    const TreeID subtree = resolveSubtreeId(*node, true);
    if (!isEmpty(subtree) && tryIncrementalSubtreeSync(id, subtree)) {
      if ((node = findNode(id)) && node->item) node->item->setLocked(lockState(*node));
      continue;
    }

    rebuilt = true;
    if (const ChildList children = childNodes(id, false); !children.empty())
      deleteNodeAndChildren(children.front().first);
    if (!(node = findNode(id))) continue;
    node->expanded = false;
    showNodeState(*node, lockState(*node), false);
    if (!isEmpty(subtree)) {
      node->expanded = true;
      node->expandedFile = subtree.file;
      showNodeState(*node, true, true);
      try {
        appendTree(id, subtree, true);
      } catch (const std::exception& error) {
        qWarning("Refreshing the subtree %s failed: %s", qPrintable(subtree.name), error.what());
        if (!(node = findNode(id))) continue;
        node->expanded = false;
      }
    }
    if (!(node = findNode(id))) continue;
    if (!node->expanded) showCollapsed(*node);
    if (node->item) node->item->setLocked(lockState(*node));
    emit nodeUpdated(id);
  }
  if (rebuilt) arrangeFromTopmostAncestor(rootId_);
}

bool BehaviorTreeInstanceGraphModel::tryIncrementalSubtreeSync(NodeId nodeId, const TreeID& subtree) {
  if (!projectData) return false;
  const kestrix::TreeInstance::Ptr tree = projectData->getTree(subtree, false);
  if (!tree || tree->nodes.empty()) return false;

  std::unordered_map<kestrix::UID, NodeInstance::Ptr> stored;
  tree->forEachNode([&](const NodeInstance::Ptr& instance) {
    if (instance) stored.emplace(instance->uid, instance);
  });

  std::size_t count = 0;
  std::unordered_set<NodeId> seen{nodeId};
  std::vector<NodeId> pending;
  const auto pushChildren = [&](NodeId parent) {
    const ChildList children = childNodes(parent, false);
    for (auto it = children.crbegin(); it != children.crend(); ++it) pending.push_back(it->first);
  };
  pushChildren(nodeId);
  while (!pending.empty()) {
    const NodeId id = pending.back();
    pending.pop_back();
    if (!seen.insert(id).second) continue;
    GraphNode* node = findNode(id);
    if (!node || !node->insideExpandedSubtree) continue;  // not part of the copy: skipped with its branch
    const auto it = stored.find(node->instance->uid);
    // A node the stored tree no longer has, or one whose ports no longer line up, needs a rebuild.
    if (it == stored.end() || it->second->portValues.size() != node->instance->portValues.size()) return false;
    ++count;
    // Only port values travel in place; a widget is shown again only when they changed.
    if (node->instance->portValues != it->second->portValues) {
      node->instance->portValues = it->second->portValues;
      showInstanceAgain(id, *node);
      emit nodeUpdated(id);
    }
    pushChildren(id);
  }
  return count == stored.size();
}

void BehaviorTreeInstanceGraphModel::replaceBranchWithSubtree(NodeId branchRoot, const QString& subtreeModelId) {
  const NodeId id = addNode(subtreeModelId);
  if (id == InvalidNodeId) return;
  const QPointF position = nodePosition(branchRoot);
  const ConnectionIdSet parents = connections(branchRoot, PortType::In);
  deleteNodeAndChildren(branchRoot);
  setNodePosition(id, position);
  if (!parents.empty()) addConnection({parents.begin()->outNodeId, id});
}

// ---------------------------------------------------------------------------------------------
// Loading and arranging

void BehaviorTreeInstanceGraphModel::loadTree(const TreeID& id) {
  treeId_ = id;
  auto rootInstance = std::make_shared<NodeInstance>(makeRootModel());
  rootInstance->name = kRootModelId.toStdString();
  const NodeId newRoot = nextNodeId();
  if (GraphNode* root = createGraphNode(rootInstance, newRoot)) {
    root->position = QPointF(0, 0);
    if (root->item) root->item->setPos(0, 0);
  }
  rootId_ = newRoot;

  try {
    appendTree(rootId_, id, false);
    autoArrangeNodes(rootId_);
    updateValidity();
    // Type clashes between ports are shown from the start, not only after the first edit.
    checkPortTypes();
    emit treeValidityChanged(true);
  } catch (const std::exception&) {
    // Whatever was built stays; the graph shows that no tree stands behind it.
    treeId_ = TreeID();
    updateValidity();
    emit treeValidityChanged(false);
  }

  takeSavedSnapshot();
  undoStack_.clear();
}

void BehaviorTreeInstanceGraphModel::appendTree(NodeId parentId, const TreeID& id, bool insideSubtree) {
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

  // Copies made in one go lie close together in memory, which every later pass over all
  // instances (port check, write-back) benefits from.
  std::vector<NodeInstance::Ptr> copies;
  copies.reserve(collected.size());
  for (const auto& entry : collected) copies.push_back(graphCopy(*entry.second));

  {
    SceneBatchGuard guard(scene_);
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
      if (!node) continue;
      node->insideExpandedSubtree = insideSubtree;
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
  }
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
  std::sort(children.begin(), children.end(), [horizontal](const auto& a, const auto& b) {
    return horizontal ? a.second.y() < b.second.y() : a.second.x() < b.second.x();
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

  kestrix::AutomaticNodeReorder(shaped, root, portLayout_, root != rootId_);

  SceneBatchGuard guard(scene_);
  for (const auto& [id, record] : shaped) {
    GraphNode* node = findNode(id);
    if (!node || node->position == record.position) continue;
    node->position = record.position;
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

// ---------------------------------------------------------------------------------------------
// Editing rules

const NodeIdSet* BehaviorTreeInstanceGraphModel::connectedIds(NodeId node, PortType port) const {
  const auto it = connectionTable.find(PortKey{node, port});
  return it == connectionTable.end() ? nullptr : &it->second;
}

ConnectionPolicy BehaviorTreeInstanceGraphModel::portPolicy(NodeId id, PortType port) const {
  const GraphNode* node = findNode(id);
  if (node && port == PortType::Out && typeOf(*node->instance) == BT::NodeType::Control) return ConnectionPolicy::Many;
  return ConnectionPolicy::One;
}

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

void BehaviorTreeInstanceGraphModel::insertNode(const QString& modelId, QPointF position, NodeId parent) {
  const NodeId id = addNode(modelId);
  if (id == InvalidNodeId) return;
  if (parent != InvalidNodeId) addConnection({parent, id});
  setNodePosition(id, position);
  pushUndoCommand(UndoCommandType::Add, id);
}

void BehaviorTreeInstanceGraphModel::insertNodeOnConnection(ConnectionId connection, const QString& modelId) {
  {
    UpdateSuspender suspend(this, true, true);
    deleteConnection(connection);
    const NodeId id = addNode(modelId);
    addConnection({connection.outNodeId, id});
    addConnection({id, connection.inNodeId});
    const GraphNode* child = findNode(connection.inNodeId);
    setNodePosition(id, (child ? child->position : QPointF()) - QPointF(5, 5));
  }
  // The new node was loose when it was added; judged again now that it is connected, or the
  // graph would stay marked invalid and unwritten until some later edit.
  updateValidity();
  updateTree();
}

bool BehaviorTreeInstanceGraphModel::deleteNode(NodeId id) {
  GraphNode* node = findNode(id);
  if (!node) return false;

  if (typeOf(*node->instance) == BT::NodeType::SubTree && node->expanded && !node->insideExpandedSubtree) {
    onNodeCollapsed(id);
    node = findNode(id);
    if (!node) return false;
  }

  for (const ConnectionId& connection : nodeConnectionIds(id)) deleteConnection(connection);

  node = findNode(id);
  if (!node) return false;
  if (BtNodeItem* item = node->item; item && scene_ && item->scene() == scene_) {
    item->setSelected(false);
    if (QGraphicsItem* focus = scene_->focusItem(); focus && (focus == item || item->isAncestorOf(focus)))
      scene_->setFocusItem(nullptr);
    scene_->removeItem(item);
    item->deleteLater();  // its widget goes with it
    node->item = nullptr;
  } else {
    releaseItem(*node, true);
  }

  const kestrix::UID uid = node->instance ? node->instance->uid : kestrix::InvalidUID;
  const BT::NodeType type = node->instance ? typeOf(*node->instance) : BT::NodeType::Undefined;
  nodeIndex.erase(id);
  nodes.erase(id);

  if (bulkDepth == 0) {
    updateValidity();
    checkPortTypes();
  }

  emit nodeDeleted(id);
  if (uid != kestrix::InvalidUID) emit nodeDeletedWithUID(uid, type);
  return true;
}

void BehaviorTreeInstanceGraphModel::deleteNodeAndChildren(NodeId id) {
  // Children before their parent, the nodes of an expanded subtree included.
  std::vector<NodeId> order;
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
    const NodeId child = frame.children[frame.next++].first;
    if (seen.insert(child).second) stack.push_back({child, childNodes(child, false)});
  }

  SceneBatchGuard guard(scene_);
  for (NodeId nodeId : order) {
    GraphNode* node = findNode(nodeId);
    if (!node) continue;
    node->expanded = false;
    deleteNode(nodeId);
  }
}

bool BehaviorTreeInstanceGraphModel::deleteNodeKeepingChildren(NodeId id) {
  const NodeIdSet* parents = connectedIds(id, PortType::In);
  const NodeIdSet* children = connectedIds(id, PortType::Out);
  if (!findNode(id) || !parents || parents->size() != 1 || !children || children->empty()) return false;

  const NodeId parent = *parents->begin();
  // In position order, so a parent that takes one child keeps the upper (or left) one.
  const ChildList kept = childNodes(id, false);
  deleteNode(id);
  for (const auto& child : kept) addConnection({parent, child.first});
  return true;
}

void BehaviorTreeInstanceGraphModel::addConnection(ConnectionId c) {
  GraphNode* out = findNode(c.outNodeId);
  GraphNode* in = findNode(c.inNodeId);
  if (!out || !in) return;
  if (!connectionPossible(c)) return;

  connectionTable[PortKey{c.inNodeId, PortType::In}].insert(c.outNodeId);
  connectionTable[PortKey{c.outNodeId, PortType::Out}].insert(c.inNodeId);

  if (scene_ && out->item && in->item) {
    auto* item = new BtConnectionItem(c, out->item, in->item);
    item->setStyle(BtGraphics::defaultConnectionStyle());
    item->setLocked(out->isLocked() || in->isLocked() || (modeFlags() & ModeFlags::NodesLocked));
    scene_->addItem(item);
    out->item->attachConnection(item);
    in->item->attachConnection(item);
    connect(item, &BtConnectionItem::contextMenuRequested, this, [this](ConnectionId connId, QPointF scenePos) {
      if (auto* scene = qobject_cast<BtGraphics::BtGraphicsScene*>(scene_.data()))
        runGuarded("Connection menu", [&] { emit scene->connectionContextMenu(connId, scenePos); });
    });
  }

  emit connectionCreated(c);
}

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
      if (found->scene()) found->scene()->removeItem(found);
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

  if (existed) emit connectionDeleted(c);
  return existed;
}

bool BehaviorTreeInstanceGraphModel::connectionPossible(ConnectionId c) const {
  kestrix::ConnectionRuleCallbacks rule;
  rule.nodeExists = [this](NodeId id) { return findNode(id) != nullptr; };
  rule.connectionExists = [this](ConnectionId id) { return connectionExists(id); };
  rule.portPolicy = [this](NodeId id, PortType port) { return portPolicy(id, port); };
  rule.portConnections = [this](NodeId id, PortType port) { return connections(id, port); };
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
    if (key.port != PortType::In) continue;
    const GraphNode* child = findNode(key.node);
    if (!child || child->insideExpandedSubtree) continue;
    for (NodeId parent : parents) result.insert({parent, key.node});
  }
  return result;
}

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
  const ConnectionIdSet links = nodeConnectionIds(id);
  const QPointF position = node->position;
  deleteNode(id);
  createGraphNode(instance, id);
  setNodePosition(id, position);
  for (const ConnectionId& link : links) addConnection(link);
  return true;
}

void BehaviorTreeInstanceGraphModel::rebindModel(const QString& oldId, const QString& newId) {
  {
    UpdateSuspender suspend(this, true, false);
    for (auto& [id, node] : nodes) {
      const QString modelId = modelIdOf(*node.instance);
      if (modelId != oldId && modelId != newId) continue;
      const NodeModelLibraryPtr library = modelLibrary();
      if (!library) continue;
      const auto found = library->find(newId.toStdString());
      if (found == library->end() || !found->second) continue;
      node.instance->setModel(found->second);
      showInstanceAgain(id, node);
    }
  }
  updateTree();
  takeSavedSnapshot();
}

void BehaviorTreeInstanceGraphModel::updateNodeModel(const QString& modelId, const NodeModel::Ptr& model) {
  if (!model) return;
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

bool BehaviorTreeInstanceGraphModel::usesModel(const QString& modelId) const {
  return std::ranges::any_of(nodes, [&](const auto& entry) { return modelIdOf(*entry.second.instance) == modelId; });
}

void BehaviorTreeInstanceGraphModel::clear() {
  for (auto& entry : nodes) releaseItem(entry.second, true);
  nodes.clear();
  nodeIndex.clear();
  connectionTable.clear();
  undoStack_.clear();
  rootId_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Write-back and validity

void BehaviorTreeInstanceGraphModel::updateTree() {
  runGuarded("Writing the tree back", [this] { writeBack(); });
}

void BehaviorTreeInstanceGraphModel::flushPendingWriteBack() {
  runGuarded("Writing the tree back", [this] {
    settleChangedNodes();
    // The throttled validity check and write-back of connection changes, deletions and moves.
    validityProxy.flush();
  });
}

void BehaviorTreeInstanceGraphModel::writeBack() {
  if (!(modeFlags() & ModeFlags::UndoRedoWriteBack) || !autoUpdate_ || !lastValidity_) return;
  const NodeIdSet* topSet = connectedIds(rootId_, PortType::Out);
  if (!topSet || topSet->empty() || !projectData) return;
  const NodeId top = *topSet->begin();

  const kestrix::TreeInstance::Ptr tree = projectData->getTree(treeId_, false);
  if (!tree) return;
  // A hash never computed would make every write-back look like a change.
  const std::uint64_t before = tree->cachedHash != 0 ? tree->cachedHash : tree->hash();

  std::vector<NodeInstance::Ptr> list;
  list.reserve(nodes.size());
  if (!getNodeChildren(top, list)) return;
  tree->nodes = std::move(list);
  if (tree->hash() != before) emit treeUpdated(treeId_);
}

bool BehaviorTreeInstanceGraphModel::getNodeChildren(NodeId top, std::vector<NodeInstance::Ptr>& list) const {
  // Depth first, parents before their children; each child is linked to its parent's copy.
  struct Pending {
    NodeId id;
    const GraphNode* node;
    NodeInstance::Ptr parentCopy;
  };
  std::vector<Pending> stack{{top, findNode(top), nullptr}};
  const std::size_t limit = list.size() + nodes.size();
  while (!stack.empty()) {
    const Pending pending = std::move(stack.back());
    stack.pop_back();
    const GraphNode* node = pending.node;
    // Every node has one parent at most, so none is reached twice; the limit only guards the walk.
    if (!node || !node->instance || list.size() >= limit) return false;
    // isNodeValid, with what the walk knows: a node reached from its parent has that parent.
    const NodeIdSet* ids = connectedIds(pending.id, PortType::Out);
    const BT::NodeType type = typeOf(*node->instance);
    const bool leaf = type == BT::NodeType::Action || type == BT::NodeType::Condition || type == BT::NodeType::SubTree;
    if (pending.id == top ? !isNodeValid(top, *node, top) : !leaf && (!ids || ids->empty())) return false;

    auto copy = std::allocate_shared<NodeInstance>(
        std::pmr::polymorphic_allocator<NodeInstance>(writtenInstanceMemory()), *node->instance);
    copy->children.clear();
    if (const NodeInstance::Ptr& parent = pending.parentCopy) {
      copy->parent = NodeRef{parent->uid, parent};
      parent->children.push_back(NodeRef{copy->uid, copy});
    } else {
      copy->parent = NodeRef{};  // the stored tree's root has no parent
    }
    list.push_back(copy);

    // The children in position order, as childNodes gives them; an expanded subtree is not written.
    if (type == BT::NodeType::SubTree || !ids) continue;
    const std::size_t from = stack.size();
    for (NodeId child : *ids) stack.push_back({child, findNode(child), copy});
    // Reversed, so that the first child comes off the stack first.
    const bool horizontal = portLayout_ == PortLayout::Horizontal;
    std::sort(stack.begin() + static_cast<std::ptrdiff_t>(from), stack.end(), [&](const Pending& a, const Pending& b) {
      const QPointF pa = a.node ? a.node->position : QPointF(), pb = b.node ? b.node->position : QPointF();
      return horizontal ? pa.y() > pb.y() : pa.x() > pb.x();
    });
    copy->children.reserve(ids->size());
  }
  return true;
}

void BehaviorTreeInstanceGraphModel::checkValidity() {
  runGuarded("Validity check", [this] {
    updateValidity();
    checkPortTypes();
  });
}

bool BehaviorTreeInstanceGraphModel::updateValidity() {
  bool result = true;
  for (const auto& [id, node] : nodes) {
    if (!isNodeValid(id, node, rootId_)) {
      result = false;
      break;
    }
  }
  if (result != lastValidity_) emit treeValidityChanged(result);
  lastValidity_ = result;
  return result;
}

bool BehaviorTreeInstanceGraphModel::isNodeValid(NodeId id, const GraphNode& node, NodeId top) const {
  if (id != top) {
    const NodeIdSet* parents = connectedIds(id, PortType::In);
    if (!parents || parents->empty()) return false;
  }
  const BT::NodeType type = node.instance ? typeOf(*node.instance) : BT::NodeType::Undefined;
  if (type == BT::NodeType::Action || type == BT::NodeType::Condition || type == BT::NodeType::SubTree) return true;
  const NodeIdSet* children = connectedIds(id, PortType::Out);
  return children && !children->empty();
}

void BehaviorTreeInstanceGraphModel::checkPortTypes() {
  const auto portCount = [](const NodeInstance& instance) {
    return instance.model ? std::min(instance.portValues.size(), instance.model->ports.size()) : std::size_t{0};
  };
  // Every port that names a blackboard entry. This runs after every edit over every port of the
  // graph, so the ports are grouped by sorting on a hash of the text rather than in a map.
  struct Use {
    std::size_t key;
    const std::string* value;
    const kestrix::PortModel* port;
    NodeId node;
    std::size_t index;
  };
  std::vector<Use> uses;
  uses.reserve(nodes.size() * 2);
  for (const auto& [id, node] : nodes) {
    const NodeInstance& instance = *node.instance;
    for (std::size_t i = 0; i < portCount(instance); ++i) {
      const std::string& value = instance.portValues[i];
      if (value.empty() || value.front() != '{' || value.back() != '}') continue;
      uses.push_back({std::hash<std::string_view>{}(value), &value, &instance.model->ports[i], id, i});
    }
  }
  // Ports that declare one type never clash: when all of them do, there is nothing to group.
  const bool oneTypeOverall =
      std::ranges::all_of(uses, [&](const Use& use) { return use.port->type == uses.front().port->type; });
  if (oneTypeOverall) uses.clear();
  std::ranges::sort(uses, [](const Use& a, const Use& b) {
    return a.key != b.key ? a.key < b.key : *a.value != *b.value ? *a.value < *b.value : a.node < b.node;
  });
  // A key used once is not checked, and ports that declare one type never clash.
  std::vector<PortUses> groups;
  for (auto first = uses.begin(); first != uses.end();) {
    const auto last = std::find_if(
        first, uses.end(), [&](const Use& use) { return use.key != first->key || *use.value != *first->value; });
    const bool oneType = std::all_of(first, last, [&](const Use& use) { return use.port->type == first->port->type; });
    if (!oneType) {
      PortUses& group = groups.emplace_back();
      for (auto it = first; it != last; ++it) group.insert(PortUseKey{it->node, it->index}, *it->port);
    }
    first = last;
  }
  FaceOptionsScope options(this);
  QHash<PortUseKey, QString> errors;
  for (const PortUses& group : groups) {
    const QHash<PortUseKey, QString> found = checkBlackboardTypeMismatch(group);
    for (auto it = found.cbegin(); it != found.cend(); ++it) errors.insert(it.key(), it.value());
  }

  // Every port is told, so that errors of ports that no longer clash go away.
  const QString none;
  for (auto& [id, node] : nodes) {
    NodeWidget* widget = node.widget.get();
    const std::size_t count = portCount(*node.instance);
    std::vector<QString>& kept = node.face.portErrors;
    const bool hadErrors = std::ranges::any_of(kept, [](const QString& e) { return !e.isEmpty(); });
    if (errors.isEmpty() && !hadErrors && !widget) continue;
    std::vector<QString> now(count);
    for (std::size_t i = 0; i < count; ++i) {
      const auto found = errors.isEmpty() ? errors.cend() : errors.constFind(PortUseKey{id, i});
      if (found != errors.cend()) now[i] = *found;
      if (widget) widget->setPortError(static_cast<int>(i), now[i]);
    }
    if (!std::ranges::any_of(now, [](const QString& e) { return !e.isEmpty(); })) now.clear();
    if (now == kept) continue;
    kept = std::move(now);
    refreshFace(node, false);
  }
}

// ---------------------------------------------------------------------------------------------
// Statuses, search marks, decorations, port highlighting

void BehaviorTreeInstanceGraphModel::recolorNode(NodeId id) {
  GraphNode* node = findNode(id);
  if (!node || !node->item) return;
  BtGraphics::NodeStyle style = BtGraphics::defaultNodeStyle();

  if (node->isLocked() && !(modeFlags() & ModeFlags::SubtreeNormalBackground)) {
    const QColor locked = themeColor("LockedBackground");
    // A theme without the colour keeps the normal gradient rather than painting black.
    if (locked.isValid())
      style.GradientColor0 = style.GradientColor1 = style.GradientColor2 = style.GradientColor3 = locked;
  }

  QColor status;
  switch (node->instance->status) {
    case BT::NodeStatus::RUNNING:
      status = themeColor("RunningColor");
      break;
    case BT::NodeStatus::SUCCESS:
      status = themeColor("SuccessColor");
      break;
    case BT::NodeStatus::FAILURE:
      status = themeColor("FailureColor");
      break;
    default:
      break;
  }
  if (status.isValid()) {
    style.ConnectionPointColor = status;
    style.FilledConnectionPointColor = status.darker(200);
  }

  if (viewController) viewController->getStatusColor(treeId_, id, &style.DashedBoundaryColor);

  node->item->setStyle(style);
  node->item->setWarning(node->searchHit);
  if (status.isValid())
    node->item->setOutline(status, 3.0);
  else
    node->item->clearOutline();
}

void BehaviorTreeInstanceGraphModel::setNodeStatuses(const BT::NodeStatusMap& statuses) {
  // Up to this many recoloured nodes are repainted one by one; more, and one repaint of the
  // rectangle around them all is the cheaper.
  constexpr std::size_t kSparseRepaint = 256;
  if (statuses.empty()) return;
  std::size_t changed = 0;
  for (auto& [id, node] : nodes) {
    const kestrix::UID uid = node.instance->uid;
    if (uid == 0) continue;
    const auto it = statuses.find(static_cast<std::uint16_t>(uid & 0xFFFFu));
    if (it == statuses.end() || node.instance->status == it->second) continue;
    node.instance->status = it->second;
    ++changed;
    emit nodeUpdated(id);
  }
  // The few nodes a monitor or replay step changes lie scattered over the tree: the rectangle
  // around them would repaint most of it.
  if (changed == 0 || changed > kSparseRepaint || !scene_) return;
  for (QGraphicsView* shown : scene_->views())
    if (auto* canvas = qobject_cast<BtGraphics::BtGraphicsView*>(shown)) canvas->repaintDirtyItemsOnly();
}

void BehaviorTreeInstanceGraphModel::setSearchResults(const SearchResults::Ptr& results) {
  searchResults = results;
  searchApplied = false;
}

void BehaviorTreeInstanceGraphModel::applySearchResults() {
  if (searchApplied) return;
  searchApplied = true;
  for (auto& [id, node] : nodes) {
    const bool hit = searchResults && containsUid(*searchResults, node.instance->uid);
    if (hit == node.searchHit) continue;
    node.searchHit = hit;
    emit nodeUpdated(id);
  }
}

void BehaviorTreeInstanceGraphModel::setNodeDecoration(kestrix::UID uid, const QString& iconPath,
                                                       const QString& toolTip) {
  if (const auto id = nodeIdByUid(uid)) setNodeIdDecoration(*id, iconPath, toolTip);
}

void BehaviorTreeInstanceGraphModel::setNodeIdDecoration(NodeId id, const QString& iconPath, const QString& toolTip) {
  GraphNode* node = findNode(id);
  if (!node) return;
  node->decorationToolTip = toolTip;
  const bool changed = node->face.decorationIcon != iconPath;
  node->face.decorationIcon = iconPath;
  if (NodeWidget* widget = node->widget.get())
    widget->setDecoration(iconPath, toolTip);
  else if (changed)
    refreshFace(*node, true);
  // A new icon may change the node's size: the whole tree is arranged again.
  if (changed) emit reorderNeeded();
}

void BehaviorTreeInstanceGraphModel::onHighlightPortsRequested(const QString& text) {
  FaceOptionsScope options(this);
  int total = 0;
  const QString previous = highlightText_;
  highlightText_ = text;
  for (auto& [id, node] : nodes) {
    if (NodeWidget* widget = node.widget.get()) {
      total += widget->highlightPorts(text);
      continue;
    }
    const int here = highlightedPorts(*node.instance, text);
    total += here;
    if (here > 0 || highlightedPorts(*node.instance, previous) > 0) refreshFace(node, false);
  }
  // A value is worth highlighting only where at least two ports share it.
  if (total <= 1 && !text.isEmpty()) onHighlightPortsRequested(QString());
}

void BehaviorTreeInstanceGraphModel::clearPortHighlight() {
  onHighlightPortsRequested(QString());
}

void BehaviorTreeInstanceGraphModel::setPortLayout(PortLayout layout) {
  portLayout_ = layout;
  if (auto* scene = qobject_cast<BtGraphics::BtGraphicsScene*>(scene_.data())) scene->setPortLayout(layout);
  SceneBatchGuard guard(scene_);
  for (auto& [id, node] : nodes) {
    if (!node.item || node.item->geometry().layout == layout) continue;
    node.item->geometry().layout = layout;
    node.item->recalculateGeometry();
    node.size = node.item->geometry().size;
  }
}

void BehaviorTreeInstanceGraphModel::reloadSnapshot(bool transposeInner) {
  if (!savedSnapshot_) return;
  const std::shared_ptr<QJsonDocument> saved = savedSnapshot_;
  std::unordered_map<std::uint16_t, BT::NodeStatus> statuses;
  for (const auto& [id, node] : nodes)
    statuses[static_cast<std::uint16_t>(node.instance->uid & 0xFFFFu)] = node.instance->status;

  if (transposeInner) {
    for (auto& [id, node] : nodes) {
      if (!node.insideExpandedSubtree) continue;
      setNodePosition(id, QPointF(node.position.y(), node.position.x()));
      if (!node.item) continue;
      node.item->geometry().layout = portLayout_;
      node.item->recalculateGeometry();
      node.size = node.item->geometry().size;
    }
  }

  restoreSnapshot(saved);

  for (auto& [id, node] : nodes) {
    const kestrix::UID uid = node.instance->uid;
    if (uid == 0) continue;
    const auto it = statuses.find(static_cast<std::uint16_t>(uid & 0xFFFFu));
    if (it == statuses.end() || it->second == node.instance->status) continue;
    node.instance->status = it->second;
    emit nodeUpdated(id);
  }
}

kestrix::Result<NodeId> BehaviorTreeInstanceGraphModel::nodeIdByUid(kestrix::UID uid) const {
  for (const auto& [id, node] : nodes) {
    if (node.instance && node.instance->uid == uid) return id;
  }
  return kestrix::Error("Node with the uid not found.");
}

void BehaviorTreeInstanceGraphModel::setTreeId(const TreeID& newId) {
  if (newId.file.isEmpty() && newId.name.isEmpty()) throw std::logic_error("Can't modify, if never initialized");

  if (newId.file != treeId_.file) {
    // Expanded SubTree nodes may resolve to another tree when seen from the new file.
    std::vector<NodeId> reexpand;
    for (auto& [id, node] : nodes) {
      if (node.insideExpandedSubtree) continue;
      if (typeOf(*node.instance) == BT::NodeType::SubTree && node.expanded && projectData) {
        const auto found = projectData->findTrees(TreeID(newId.file, modelIdOf(*node.instance)), true);
        if (found.size() == 1 && found.begin()->first.file != node.expandedFile) reexpand.push_back(id);
      }
      node.treeFile = newId.file;
    }
    for (NodeId id : reexpand) {
      onNodeCollapsed(id);
      onNodeExpanded(id, false);
    }
  }
  treeId_ = newId;
}
