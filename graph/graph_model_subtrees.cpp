/*
 * Resolves a SubTree node to a stored tree, builds a copy of that tree below the node or removes
 * it, and keeps shown copies in step when the stored tree changes. Opening, expanding and
 * refreshing all start from resolveSubtreeId, which turns the node's names into one TreeID. A
 * refresh first tries to carry port values over in place and rebuilds the copy when the two sets
 * of nodes differ. Building and deleting can remove nodes, so the methods hold on to ids and look
 * the node up again after such calls.
 */
#include <QCursor>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QWidgetAction>
#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "app/Questions.h"
#include "editor/ProjectData.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/SceneBatchGuard.h"
#include "graph/UpdateSuspender.h"
#include "graph/canvas_budget.h"
#include "graph/graph_model_support.h"

using BtGraphics::ConnectionIdSet;
using BtGraphics::PortType;
using graph_model_detail::hasPort;
using graph_model_detail::modelIdOf;
using graph_model_detail::typeOf;
using kestrix::NodeInstance;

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

// Asks the project for trees matching the node's file and its full name, or its model id where no
// full name is stored. One match is returned as it is; with several the user chooses, unless the
// call is silent, when the result is empty just as for no match.
TreeID BehaviorTreeInstanceGraphModel::resolveSubtreeId(const GraphNode& node, bool silent) const {
  if (!projectData || !node.instance) return TreeID();
  const QString fullName = node.fullName;
  const QString file = node.treeFile;
  const QString name = fullName.isEmpty() ? modelIdOf(*node.instance) : fullName;

  ProjectData::TreeMap candidates = projectData->findTrees(TreeID(file, name), silent);
  // A full name may have been stored without the "::<uid>" suffix the tree is known by.
  static const QRegularExpression numbered(QStringLiteral("::(\\d+)$"));
  // For example, "Patrol" without a match is tried again as "Patrol::*", while "Patrol::3" already
  // carries a number and is not.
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
  // Cleared first because hasPort reads it: a SubTree node has an Out port only while expanded.
  // The geometry is then recalculated without that port before its size is copied to the node.
  node.expanded = false;
  node.expandedFile.clear();
  showNodeState(node, lockState(node), false);
  if (node.item) {
    node.item->setHasOutput(hasPort(node, PortType::Out));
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
  // hasPort gives the node its Out port by this flag, so it is set before the item is told which
  // ports to show and before the copy is attached below.
  node->expanded = true;
  node->expandedFile = subtree.file;
  expandedNodes.insert(nodeId);
  try {
    showNodeState(*node, true, true);
    if (node->item) {
      node->item->setHasOutput(hasPort(*node, PortType::Out));
      node->item->recalculateGeometry();
      node->size = node->item->geometry().size;
    }
    appendTree(nodeId, subtree, true);
    arrangeFromTopmostAncestor(nodeId);
    emit nodeUpdated(nodeId);
  } catch (const std::exception& error) {
    qWarning("Expanding the subtree %s failed: %s", qPrintable(subtree.name), error.what());
    if (GraphNode* rolledBack = findNode(nodeId)) showCollapsed(*rolledBack);
    // Any standard exception is logged and rolled back to the collapsed look, but just a refused
    // canvas is also announced by signal.
    if (dynamic_cast<const CanvasRefused*>(&error)) emit buildRefused(QString::fromUtf8(error.what()));
  }
}

void BehaviorTreeInstanceGraphModel::onNodeCollapsed(NodeId nodeId) {
  if (!findNode(nodeId)) return;
  UpdateSuspender suspend(this, true, false);
  // The Out port holds one child, so deleting the front child's branch takes away the whole copy.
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

// Tells whether a change to the given tree concerns this node's copy. A copy from the same file
// does, and so does one whose file no longer offers that name. For example, a node expanded from
// a.xml ignores a change to the same name in b.xml as long as a.xml is still among its candidates.
bool BehaviorTreeInstanceGraphModel::nodeShowsTree(const GraphNode& node, const TreeID& tree) const {
  if (!node.instance || typeOf(*node.instance) != BT::NodeType::SubTree || !node.expanded) return false;
  if (modelIdOf(*node.instance) != tree.name) return false;
  return node.expandedFile == tree.file || !isSubtreeCandidate(TreeID(node.treeFile, tree.name), node.expandedFile);
}

bool BehaviorTreeInstanceGraphModel::referencesTree(const TreeID& tree) const {
  return std::ranges::any_of(nodes, [&](const auto& entry) { return nodeShowsTree(entry.second, tree); });
}

// Returns the distinct model ids of this tree's own SubTree nodes, leaving out those inside
// expanded copies. The list per node is kept between calls, and unless everything was marked, just
// the nodes in unlisted are looked at again; an id whose node is gone drops out.
std::unordered_set<std::string> BehaviorTreeInstanceGraphModel::subtreeModelIds() const {
  const auto list = [this](NodeId id, const GraphNode* node) {
    if (node && !node->insideExpandedSubtree && node->instance && typeOf(*node->instance) == BT::NodeType::SubTree)
      subtreeNodes[id] = node->instance->model->registrationId;
    else
      subtreeNodes.erase(id);
  };
  if (unlisted.all()) {
    unlisted.take();
    subtreeNodes.clear();
    for (const auto& [id, node] : nodes) list(id, &node);
  } else {
    for (NodeId id : unlisted.take()) list(id, findNode(id));
  }
  std::unordered_set<std::string> ids;
  for (const auto& entry : subtreeNodes) ids.insert(entry.second);
  return ids;
}

void BehaviorTreeInstanceGraphModel::refreshSubtrees(const TreeID& changed) {
  // A call made while a refresh is under way returns at once; the scope guard lowers the flag on
  // each way out, exceptions included.
  if (refreshing) return;
  refreshing = true;
  const auto done = qScopeGuard([this] { refreshing = false; });

  // Ids are collected before the work starts because rebuilding adds and removes entries of the
  // map being walked.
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
    // Rebuilding an outer copy can delete a nested SubTree node that was also listed.
    if (!node) continue;
    // Resolved silently, so no file menu opens during a refresh; an ambiguous name comes back
    // empty, and the node ends up collapsed.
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
      expandedNodes.insert(id);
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
  // Arranged once after the loop, and not at all when each copy could be updated in place.
  if (rebuilt) arrangeFromTopmostAncestor(rootId_);
}

// Walks the shown copy and matches its nodes to the stored ones by uid, copying changed port
// values. False sends the caller to a full rebuild, which also replaces values copied before the
// mismatch was found.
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
  // Catches nodes that were added to the stored tree: with 5 stored and 4 matched, the result is
  // false.
  return count == stored.size();
}

void BehaviorTreeInstanceGraphModel::replaceBranchWithSubtree(NodeId branchRoot, const QString& subtreeModelId) {
  // The new node is created first, so that a refusal leaves the branch untouched.
  const NodeId id = addNode(subtreeModelId);
  if (id == InvalidNodeId) return;
  // Position and parent are read before the deletion, which takes the branch root and its
  // connections away. A branch without a parent is replaced by an unconnected node.
  const QPointF position = nodePosition(branchRoot);
  const ConnectionIdSet parents = connections(branchRoot, PortType::In);
  deleteNodeAndChildren(branchRoot);
  setNodePosition(id, position);
  if (!parents.empty()) addConnection({parents.begin()->outNodeId, id});
  // The stored tree gives up the branch now, not after the write-back's delay, so that the history
  // that ends here and the tree agree; undoing a step from before would put the branch back in
  // this tree while the new tree holds it too.
  flushPendingWriteBack();
  endHistory();
}
