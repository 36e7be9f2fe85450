#include <algorithm>

#include "editor/ModeAbstract.h"
#include "editor/ProjectData.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/graph_model_support.h"
#include "views/port_type_checks.h"
#include "views/slot_guard.h"

using BtGraphics::NodeIdSet;
using BtGraphics::PortType;
using graph_model_detail::typeOf;
using kestrix::NodeInstance;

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
  writer.write(*tree, top, unwritten);
  if (tree->cachedHash != before) emit treeUpdated(treeId_);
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

    auto copy = TreeWriter::copyForTree(*node->instance);
    if (const NodeInstance::Ptr& parent = pending.parentCopy) {
      copy->parent = NodeRef{parent->uid, parent};
      parent->children.push_back(NodeRef{copy->uid, copy});
    }
    list.push_back(copy);

    // The children in position order, as childNodes gives them; an expanded subtree is not written.
    if (type == BT::NodeType::SubTree || !ids) continue;
    const ChildList children = childNodes(pending.id, false);
    // Reversed, so that the first child comes off the stack first.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      stack.push_back({it->first, findNode(it->first), copy});
    copy->children.reserve(ids->size());
  }
  return true;
}

void BehaviorTreeInstanceGraphModel::checkValidity() {
  runGuarded("Validity check", [this] {
    updateValidity();
    checkChangedPortTypes();
  });
}

bool BehaviorTreeInstanceGraphModel::updateValidity() {
  // A node's validity hangs on its own connections only: the nodes changed since the last check
  // are judged again, the others keep their verdict.
  if (unvalidated.all()) {
    unvalidated.take();
    invalidNodes.clear();
    for (const auto& [id, node] : nodes)
      if (!isNodeValid(id, node, rootId_)) invalidNodes.insert(id);
  } else {
    for (NodeId id : unvalidated.take()) {
      const GraphNode* node = findNode(id);
      if (node && !isNodeValid(id, *node, rootId_))
        invalidNodes.insert(id);
      else
        invalidNodes.erase(id);
    }
  }
  const bool result = invalidNodes.empty();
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

std::vector<BehaviorTreeInstanceGraphModel::PortUse> BehaviorTreeInstanceGraphModel::portUsesOf(
    const NodeInstance& instance) {
  std::vector<PortUse> uses;
  if (!instance.model) return uses;
  const std::size_t count = std::min(instance.portValues.size(), instance.model->ports.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& value = instance.portValues[i];
    if (value.empty() || value.front() != '{' || value.back() != '}') continue;
    uses.push_back({i, value, instance.model->ports[i]});
  }
  return uses;
}

void BehaviorTreeInstanceGraphModel::checkPortTypes() {
  unchecked.markAll();
  checkChangedPortTypes();
}

void BehaviorTreeInstanceGraphModel::checkChangedPortTypes() {
  // Ports are checked in groups of those that name one blackboard entry. The groups are kept
  // between checks; only those that a changed node joined or left are checked again, and only
  // their members are told the outcome.
  const bool everything = unchecked.all();
  std::set<std::string> affected;
  std::vector<NodeId> retold;
  if (everything) {
    unchecked.take();
    portUses.clear();
    portUsers.clear();
    for (const auto& [id, node] : nodes) {
      std::vector<PortUse> uses = portUsesOf(*node.instance);
      for (const PortUse& use : uses) portUsers[use.value].insert({id, use.index});
      if (!uses.empty()) portUses.emplace(id, std::move(uses));
      retold.push_back(id);
    }
  } else {
    static const std::vector<PortUse> none;
    for (NodeId id : unchecked.take()) {
      const GraphNode* node = findNode(id);
      std::vector<PortUse> now = node ? portUsesOf(*node->instance) : std::vector<PortUse>();
      const auto kept = portUses.find(id);
      const std::vector<PortUse>& before = kept == portUses.end() ? none : kept->second;
      if (now == before) continue;
      for (const PortUse& use : before) {
        const auto group = portUsers.find(use.value);
        if (group == portUsers.end()) continue;
        group->second.erase({id, use.index});
        if (group->second.empty()) portUsers.erase(group);
        affected.insert(use.value);
      }
      for (const PortUse& use : now) {
        portUsers[use.value].insert({id, use.index});
        affected.insert(use.value);
      }
      if (now.empty())
        portUses.erase(id);
      else
        portUses.insert_or_assign(id, std::move(now));
      if (node) retold.push_back(id);
    }
  }

  // A key used once is not checked, and ports that declare one type never clash.
  QHash<PortUseKey, QString> errors;
  const auto checkGroup = [&](const std::set<PortKeyOfUse>& users) {
    for (const auto& user : users) retold.push_back(user.first);
    if (users.size() < 2) return;
    PortUses group;
    const std::string* type = nullptr;
    bool oneType = true;
    for (const auto& [id, index] : users) {
      const auto& uses = portUses.at(id);
      const auto use = std::ranges::find(uses, index, &PortUse::index);
      group.insert(PortUseKey{id, index}, use->port);
      if (!type)
        type = &use->port.type;
      else if (use->port.type != *type)
        oneType = false;
    }
    if (oneType) return;
    const QHash<PortUseKey, QString> found = checkBlackboardTypeMismatch(group);
    for (auto it = found.cbegin(); it != found.cend(); ++it) errors.insert(it.key(), it.value());
  };
  if (everything) {
    for (const auto& [value, users] : portUsers) checkGroup(users);
  } else {
    for (const std::string& value : affected)
      if (const auto group = portUsers.find(value); group != portUsers.end()) checkGroup(group->second);
  }
  if (retold.empty()) return;
  std::ranges::sort(retold);
  retold.erase(std::unique(retold.begin(), retold.end()), retold.end());

  // Every port of a told node is told, so that errors of ports that no longer clash go away; its
  // ports in groups that were not checked keep what they had.
  FaceOptionsScope options(this);
  for (NodeId id : retold) {
    GraphNode* node = findNode(id);
    if (!node) continue;
    NodeWidget* widget = node->widget.get();
    const NodeInstance& instance = *node->instance;
    const std::size_t count = instance.model ? std::min(instance.portValues.size(), instance.model->ports.size()) : 0;
    std::vector<QString>& kept = node->face.portErrors;
    const bool hadErrors = std::ranges::any_of(kept, [](const QString& e) { return !e.isEmpty(); });
    if (errors.isEmpty() && !hadErrors && !widget) continue;
    std::vector<QString> now(count);
    const auto uses = portUses.find(id);
    for (std::size_t i = 0; i < count; ++i) {
      const PortUse* use = nullptr;
      if (uses != portUses.end())
        if (const auto it = std::ranges::find(uses->second, i, &PortUse::index); it != uses->second.end()) use = &*it;
      if (use && !everything && !affected.contains(use->value))
        now[i] = i < kept.size() ? kept[i] : QString();
      else if (use)
        now[i] = errors.value(PortUseKey{id, i});
      if (widget) widget->setPortError(static_cast<int>(i), now[i]);
    }
    if (!std::ranges::any_of(now, [](const QString& e) { return !e.isEmpty(); })) now.clear();
    if (now == kept) continue;
    kept = std::move(now);
    refreshFace(*node, false);
  }
}
