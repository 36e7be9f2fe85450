/*
 * Keeps what is shown on top of the tree itself: run statuses, search hits, decorations,
 * highlighted ports and the port layout. The status and search passes store the new value in the
 * node's record and emit nodeUpdated only where it differs, and recolorNode derives an item's
 * complete style from that record. New search results take effect only once applySearchResults
 * runs after setSearchResults. The last methods restore the saved snapshot without losing the
 * current statuses, and move the graph to another tree id.
 */
#include <algorithm>
#include <stdexcept>

#include "editor/ModeAbstract.h"
#include "editor/ProjectData.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/BtGraphicsScene.h"
#include "graph/BtGraphicsView.h"
#include "graph/SceneBatchGuard.h"
#include "graph/graph_model_support.h"
#include "model/exact_text.h"
#include "views/ViewController.h"
#include "views/editor_style.h"

using BtGraphics::PortLayout;
using graph_model_detail::containsUid;
using graph_model_detail::modelIdOf;
using graph_model_detail::typeOf;
using kestrix::NodeInstance;

namespace {

// The result may be invalid when the theme lacks the key, so callers test isValid() before they
// paint with it.
QColor themeColor(const char* key) {
  return colorFromName(behaviorTreeNodeStyle().value(QString::fromLatin1(key)));
}

// How many ports of the node show the highlighted blackboard reference, as a port editor reads its
// value: trimmed, without line feeds, "{=}" standing for the key named after the port.
int highlightedPorts(const NodeInstance& instance, const QString& key) {
  // The key includes its braces: "{goal}" can match, "goal" cannot. An empty key matches nothing,
  // which is how a highlight is cleared.
  if (key.isEmpty() || !instance.model) return 0;
  int count = 0;
  // The two lists may differ in length; only ports that have both a value and a definition are
  // looked at.
  const std::size_t n = std::min(instance.portValues.size(), instance.model->ports.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& raw = instance.portValues[i];
    // A cheap test that spares most plain values the conversion to QString.
    if (raw.find('{') == std::string::npos) continue;
    QString value = kestrix::fromUtf8Exactly(raw).trimmed().remove(u'\n');
    // On a port named "goal", the value "{=}" is compared as "{goal}".
    if (value == u"{=}") value = QStringLiteral("{%1}").arg(kestrix::fromUtf8Exactly(instance.model->ports[i].name));
    if (value.startsWith(u'{') && value.endsWith(u'}') && value == key) ++count;
  }
  return count;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Statuses, search marks, decorations, port highlighting

void BehaviorTreeInstanceGraphModel::recolorNode(NodeId id) {
  GraphNode* node = findNode(id);
  if (!node || !node->item) return;
  // Starts from the default style on every call, so no colour of an earlier status or lock is left
  // behind.
  BtGraphics::NodeStyle style = BtGraphics::defaultNodeStyle();

  if (node->isLocked() && !(modeFlags() & ModeFlags::SubtreeNormalBackground)) {
    const QColor locked = themeColor("LockedBackground");
    // A theme without the colour keeps the normal gradient rather than painting black.
    if (locked.isValid())
      style.GradientColor0 = style.GradientColor1 = style.GradientColor2 = style.GradientColor3 = locked;
  }

  // Stays invalid for the other statuses, such as IDLE, and the item then gets default connection
  // points and no outline.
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
    // A factor of 200 halves the brightness, so filled points stand out from empty ones.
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
  // An empty map changes nothing; it does not reset the nodes. Likewise, a node missing from the
  // map keeps its status.
  if (statuses.empty()) return;
  std::size_t changed = 0;
  for (auto& [id, node] : nodes) {
    const kestrix::UID uid = node.instance->uid;
    if (uid == 0) continue;
    // The map is keyed by 16 bits, so only the low half of the uid is used: 0x10005 is looked up
    // as 5.
    const auto it = statuses.find(static_cast<std::uint16_t>(uid & 0xFFFFu));
    if (it == statuses.end() || node.instance->status == it->second) continue;
    node.instance->status = it->second;
    ++changed;
    emit nodeUpdated(id);
  }
  // The few nodes a monitor or replay step changes lie scattered over the tree: the rectangle
  // around them would repaint most of it.
  if (changed == 0 || changed > kSparseRepaint || !scene_) return;
  // Reached with 1 to 256 changed nodes; from 257 on, the views repaint in their usual way.
  for (QGraphicsView* shown : scene_->views())
    if (auto* canvas = qobject_cast<BtGraphics::BtGraphicsView*>(shown)) canvas->repaintDirtyItemsOnly();
}

void BehaviorTreeInstanceGraphModel::setSearchResults(const SearchResults::Ptr& results) {
  // Only stored here; clearing the flag makes the next applySearchResults go over the nodes again.
  searchResults = results;
  searchApplied = false;
}

void BehaviorTreeInstanceGraphModel::applySearchResults() {
  if (searchApplied) return;
  searchApplied = true;
  for (auto& [id, node] : nodes) {
    // Null results count as no hit, so applying them removes the marks of the previous search.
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
  // Compared before the icon is overwritten. A new tooltip alone reaches the widget but does not
  // cause the tree to be arranged again.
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
  // Counts matching ports over the whole graph. With a total of 0 or 1 the method calls itself
  // with an empty text; the test for an empty text stops it from recursing further.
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
    // A node without a widget is redrawn if it matches the new text or matched the previous one;
    // otherwise an old highlight would stay visible.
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
    // The layout must be set before the geometry is recalculated, and the size copied after that,
    // because autoArrangeNodes works with node.size. Positions are not changed here.
    node.item->geometry().layout = layout;
    node.item->recalculateGeometry();
    node.size = node.item->geometry().size;
  }
}

void BehaviorTreeInstanceGraphModel::reloadSnapshot(bool transposeInner) {
  if (!savedSnapshot_) return;
  // This copy of the shared pointer keeps the record alive during the restore, even if
  // savedSnapshot_ is replaced meanwhile.
  const std::shared_ptr<const GraphRecord> saved = savedSnapshot_;
  // The current statuses are put aside under the low 16 bits of the uid, the same key as in
  // setNodeStatuses, and put back after the restore.
  std::unordered_map<std::uint16_t, BT::NodeStatus> statuses;
  for (const auto& [id, node] : nodes)
    statuses[static_cast<std::uint16_t>(node.instance->uid & 0xFFFFu)] = node.instance->status;

  if (transposeInner) {
    for (auto& [id, node] : nodes) {
      if (!node.insideExpandedSubtree) continue;
      // Swaps the axes for nodes of expanded subtrees only: (300, 40) becomes (40, 300).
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

// Searches all nodes one by one; callers must check the result, as an unknown uid yields an Error.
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
    // Ids are collected first, because collapsing and expanding add and remove nodes, which must
    // not happen while this loop runs over them.
    for (auto& [id, node] : nodes) {
      if (node.insideExpandedSubtree) continue;
      if (typeOf(*node.instance) == BT::NodeType::SubTree && node.expanded && projectData) {
        const auto found = projectData->findTrees(TreeID(newId.file, modelIdOf(*node.instance)), true);
        // Expanded again only if the new file leads to exactly one tree and it lies in a different
        // file from the one shown now.
        if (found.size() == 1 && found.begin()->first.file != node.expandedFile) reexpand.push_back(id);
      }
      node.treeFile = newId.file;
    }
    for (NodeId id : reexpand) {
      onNodeCollapsed(id);
      onNodeExpanded(id, false);
    }
  }
  // Assigned last, since the test above compares the new file with the former one.
  treeId_ = newId;
}
