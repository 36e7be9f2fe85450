#include "graph/TreeWriter.h"

#include <algorithm>
#include <memory_resource>
#include <optional>
#include <unordered_set>

#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/ChangedNodes.h"
#include "model/port_value_journal.h"

using kestrix::NodeInstance;

namespace {

// Memory of the copies that write-backs put into stored trees: a pool serves many small objects
// much faster than the general heap. The project data keeps them beyond any graph model, so the
// pool lives as long as the process.
std::pmr::memory_resource* writtenInstanceMemory() {
  static auto* pool = new std::pmr::synchronized_pool_resource;
  return pool;
}

BT::NodeType typeOf(const NodeInstance& instance) {
  return instance.model ? instance.model->type : BT::NodeType::Undefined;
}

bool isLeaf(const NodeInstance& instance) {
  const BT::NodeType type = typeOf(instance);
  return type == BT::NodeType::Action || type == BT::NodeType::Condition || type == BT::NodeType::SubTree;
}

bool sameContent(const NodeInstance& a, const NodeInstance& b) {
  return a.uid == b.uid && a.name == b.name && a.model == b.model && a.status == b.status &&
         a.portValues == b.portValues && a.specialAttributes == b.specialAttributes;
}

}  // namespace

TreeWriter::TreeWriter(const BehaviorTreeInstanceGraphModel* graphModel) : model(graphModel) {}

NodeInstance::Ptr TreeWriter::copyForTree(const NodeInstance& instance) {
  auto copy = std::allocate_shared<NodeInstance>(std::pmr::polymorphic_allocator<NodeInstance>(writtenInstanceMemory()),
                                                 instance);
  copy->children.clear();
  copy->parent = NodeRef{};
  return copy;
}

void TreeWriter::forget() {
  written.clear();
  top = InvalidNodeId;
  tree = nullptr;
  root = nullptr;
}

bool TreeWriter::holds(const kestrix::TreeInstance& stored, NodeId topId) const {
  return tree == &stored && top == topId && root && !stored.nodes.empty() && stored.nodes.front().get() == root &&
         stored.nodes.size() == written.size();
}

void TreeWriter::write(kestrix::TreeInstance& stored, NodeId topId, ChangedNodes& changed) {
  if (!changed.all() && holds(stored, topId)) {
    if (writeChanges(stored, changed.take())) return;
    forget();
  }
  changed.take();
  writeAll(stored, topId);
}

void TreeWriter::adopt(kestrix::TreeInstance& stored, NodeId topId,
                       const std::unordered_map<NodeId, NodeInstance::Ptr>& sources) {
  forget();
  // The graph in pre-order must meet the stored list node by node, with the same content and links.
  std::vector<NodeId> order;
  std::vector<std::pair<NodeId, NodeId>> pending{{topId, InvalidNodeId}};
  while (!pending.empty()) {
    const auto [id, parent] = pending.back();
    pending.pop_back();
    const GraphNode* node = model->findNode(id);
    const auto source = sources.find(id);
    if (!node || !node->instance || source == sources.end() || order.size() >= stored.nodes.size() ||
        stored.nodes[order.size()] != source->second || !sameContent(*source->second, *node->instance) ||
        written.contains(id))
      return forget();
    Written& entry = written[id];
    entry.copy = source->second;
    entry.own = entry.copy->hash(false);
    entry.parent = parent;
    for (const auto& child : model->childNodes(id, true)) entry.children.push_back(child.first);
    if (entry.copy->children.size() != entry.children.size()) return forget();
    for (std::size_t i = 0; i < entry.children.size(); ++i) {
      const auto below = sources.find(entry.children[i]);
      if (below == sources.end() || entry.copy->children[i].node.lock() != below->second) return forget();
    }
    for (auto it = entry.children.rbegin(); it != entry.children.rend(); ++it) pending.emplace_back(*it, id);
    order.push_back(id);
  }
  if (order.size() != stored.nodes.size()) return forget();
  for (auto it = order.rbegin(); it != order.rend(); ++it) rehash(written.at(*it));
  // The same hash as the tree's own says the same content through and through.
  kestrix::TreeInstance check;
  check.treeId = stored.treeId;
  if (stored.cachedHash != 0 && check.setHash(written.at(topId).branch) != stored.cachedHash) return forget();
  // A tree as read names each node's parent by uid only; a written one links it, as here.
  for (NodeId id : order) {
    const Written& entry = written.at(id);
    for (NodeId child : entry.children) written.at(child).copy->parent = NodeRef{entry.copy->uid, entry.copy};
  }
  tree = &stored;
  top = topId;
  root = stored.nodes.front().get();
  // From here on each write says what it did to the values, starting from a known revision.
  stored.valuesChanged();
}

void TreeWriter::rehash(Written& entry) const {
  std::vector<std::uint64_t> below;
  below.reserve(entry.children.size());
  entry.size = 1;
  for (NodeId child : entry.children) {
    const Written& w = written.at(child);
    below.push_back(w.branch);
    entry.size += w.size;
  }
  entry.branch = NodeInstance::branchHash(entry.own, below);
}

void TreeWriter::relink(NodeId id) {
  Written& entry = written.at(id);
  const NodeInstance::Ptr& copy = entry.copy;
  copy->children.clear();
  copy->children.reserve(entry.children.size());
  for (NodeId child : entry.children) {
    const NodeInstance::Ptr& below = written.at(child).copy;
    copy->children.push_back(NodeRef{below->uid, below});
    below->parent = NodeRef{copy->uid, copy};
  }
}

void TreeWriter::writeAll(kestrix::TreeInstance& stored, NodeId topId) {
  forget();
  std::vector<NodeInstance::Ptr> list;
  std::vector<NodeId> order;
  const std::size_t limit = model->nodes.size();
  std::vector<std::pair<NodeId, NodeId>> pending{{topId, InvalidNodeId}};
  while (!pending.empty()) {
    const auto [id, parent] = pending.back();
    pending.pop_back();
    const GraphNode* node = model->findNode(id);
    // A missing node or a loop makes the graph unwritable; the stored tree keeps what it has.
    if (!node || !node->instance || order.size() >= limit || written.contains(id)) return forget();
    Written& entry = written[id];
    entry.copy = copyForTree(*node->instance);
    entry.own = entry.copy->hash(false);
    entry.parent = parent;
    for (const auto& child : model->childNodes(id, true)) entry.children.push_back(child.first);
    const bool valid =
        id == topId ? model->isNodeValid(id, *node, id) : isLeaf(*node->instance) || !entry.children.empty();
    if (!valid) return forget();
    for (auto it = entry.children.rbegin(); it != entry.children.rend(); ++it) pending.emplace_back(*it, id);
    order.push_back(id);
    list.push_back(entry.copy);
  }
  for (NodeId id : order) relink(id);
  // Reversed pre-order: every node after its whole branch.
  for (auto it = order.rbegin(); it != order.rend(); ++it) rehash(written.at(*it));

  stored.nodes = std::move(list);
  stored.setHash(written.at(topId).branch);
  stored.valuesChanged();
  tree = &stored;
  top = topId;
  root = stored.nodes.front().get();
}

bool TreeWriter::addBranch(NodeId id, NodeId parent, std::vector<NodeId>& made) {
  std::vector<std::pair<NodeId, NodeId>> pending{{id, parent}};
  while (!pending.empty()) {
    const auto [at, above] = pending.back();
    pending.pop_back();
    if (const auto moved = written.find(at); moved != written.end()) {
      moved->second.parent = above;  // a written branch hung below a new node
      continue;
    }
    const GraphNode* node = model->findNode(at);
    if (!node || !node->instance || made.size() >= model->nodes.size()) return false;
    Written& entry = written[at];
    entry.copy = copyForTree(*node->instance);
    entry.own = entry.copy->hash(false);
    entry.parent = above;
    for (const auto& child : model->childNodes(at, true)) entry.children.push_back(child.first);
    if (!isLeaf(*node->instance) && entry.children.empty()) return false;
    made.push_back(at);
    for (NodeId child : entry.children) pending.emplace_back(child, at);
  }
  return true;
}

bool TreeWriter::writeChanges(kestrix::TreeInstance& stored, const std::vector<NodeId>& changed) {
  // Parents whose child list may differ now: the changed nodes themselves, their last written
  // parents and their parents in the graph.
  std::vector<NodeId> parents;
  for (NodeId id : changed) {
    if (const auto it = written.find(id); it != written.end()) {
      parents.push_back(id);
      parents.push_back(it->second.parent);
    }
    if (const BtGraphics::NodeIdSet* above = model->connectedIds(id, BtGraphics::PortType::In))
      parents.insert(parents.end(), above->begin(), above->end());
  }
  std::ranges::sort(parents);
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
  std::erase_if(parents, [&](NodeId id) { return !written.contains(id); });

  // New content: a new copy.
  std::vector<Replaced> replaced;
  for (NodeId id : changed) {
    const auto it = written.find(id);
    const GraphNode* node = it == written.end() ? nullptr : model->findNode(id);
    if (!node || !node->instance) continue;
    Written& entry = it->second;
    const std::uint64_t own = node->instance->hash(false);
    if (own == entry.own && sameContent(*entry.copy, *node->instance)) continue;
    replaced.emplace_back(id, entry.copy.get());
    entry.copy = copyForTree(*node->instance);
    entry.own = own;
  }

  // New child lists; branches that leave a parent and hang nowhere else go.
  std::vector<NodeId> reshaped;
  std::vector<NodeId> made;
  std::vector<std::pair<NodeId, NodeId>> left;  // (child, the parent it left)
  for (NodeId id : parents) {
    // A node gone from the graph leaves with its parent's new child list, its branch with it.
    const GraphNode* node = model->findNode(id);
    if (!node || !node->instance) continue;
    std::vector<NodeId> now;
    for (const auto& child : model->childNodes(id, true)) now.push_back(child.first);
    Written& entry = written.at(id);
    if (now == entry.children) continue;
    if (id == top ? !model->isNodeValid(id, *node, id) : !isLeaf(*node->instance) && now.empty()) return false;
    for (NodeId old : entry.children)
      if (std::ranges::find(now, old) == now.end()) left.emplace_back(old, id);
    entry.children = now;
    reshaped.push_back(id);
    for (NodeId child : now) {
      if (const auto it = written.find(child); it != written.end())
        it->second.parent = id;
      else if (!addBranch(child, id, made))
        return false;
    }
  }
  // Whether any port value of the tree changes: a new copy with other values, a node with values
  // that comes or goes.
  const auto hasValues = [](const NodeInstance& node) {
    return std::ranges::any_of(node.portValues, [](const std::string& v) { return !v.empty(); });
  };
  bool valuesChanged = std::ranges::any_of(made, [&](NodeId id) { return hasValues(*written.at(id).copy); }) ||
                       std::ranges::any_of(replaced, [&](const auto& entry) {
                         return entry.second->portValues != written.at(entry.first).copy->portValues;
                       });
  // The values of the copies that leave the list and of those that join it, for the count of the
  // tree's values. Copies made by this write that leave again were never listed.
  kestrix::PortValueChange change;
  const auto note = [](std::vector<std::string>& into, const NodeInstance& node) {
    for (const std::string& value : node.portValues)
      if (!value.empty()) into.push_back(value);
  };
  std::unordered_set<NodeId> fresh;
  for (const auto& [id, old] : replaced) {
    note(change.removed, *old);
    fresh.insert(id);
  }
  fresh.insert(made.begin(), made.end());
  for (const auto& [child, parent] : left) {
    const auto it = written.find(child);
    if (it == written.end() || it->second.parent != parent) continue;  // hung elsewhere, or gone already
    std::vector<NodeId> branch{child};
    while (!branch.empty()) {
      const NodeId at = branch.back();
      branch.pop_back();
      const auto w = written.find(at);
      if (w == written.end()) continue;
      for (NodeId below : w->second.children)
        if (const auto b = written.find(below); b != written.end() && b->second.parent == at) branch.push_back(below);
      valuesChanged = valuesChanged || hasValues(*w->second.copy);
      if (!fresh.contains(at)) note(change.removed, *w->second.copy);
      written.erase(w);
    }
  }
  const auto gone = [&](NodeId id) { return !written.contains(id); };
  std::erase_if(replaced, [&](const auto& entry) { return gone(entry.first); });
  std::erase_if(reshaped, gone);
  std::erase_if(made, gone);
  if (replaced.empty() && reshaped.empty()) return true;
  // A node of another type may need children it does not have.
  for (const auto& entry : replaced) {
    const Written& w = written.at(entry.first);
    const GraphNode* node = model->findNode(entry.first);
    if (entry.first == top ? !model->isNodeValid(top, *node, top) : !isLeaf(*w.copy) && w.children.empty())
      return false;
  }

  // Hashes and branch sizes again, from the changed nodes up to the top, deepest first.
  std::unordered_map<NodeId, std::size_t> depth;
  const auto climb = [&](NodeId id) {
    std::vector<NodeId> path;
    for (NodeId at = id; at != InvalidNodeId && !depth.contains(at) && path.size() <= written.size();) {
      path.push_back(at);
      const auto it = written.find(at);
      if (it == written.end()) return false;
      at = it->second.parent;
    }
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      const NodeId above = written.at(*it).parent;
      depth[*it] = above == InvalidNodeId ? 0 : depth.at(above) + 1;
    }
    return true;
  };
  for (const auto& entry : replaced)
    if (!climb(entry.first)) return false;
  for (NodeId id : reshaped)
    if (!climb(id)) return false;
  for (NodeId id : made)
    if (!climb(id)) return false;
  std::vector<std::pair<std::size_t, NodeId>> byDepth;
  byDepth.reserve(depth.size());
  for (const auto& [id, d] : depth) byDepth.emplace_back(d, id);
  std::ranges::sort(byDepth, std::greater<>());
  for (const auto& entry : byDepth) rehash(written.at(entry.second));

  // Links: around every new copy and every new child list.
  std::vector<NodeId> relinked = reshaped;
  relinked.insert(relinked.end(), made.begin(), made.end());
  for (const auto& [id, old] : replaced) {
    relinked.push_back(id);
    if (const NodeId above = written.at(id).parent; above != InvalidNodeId) relinked.push_back(above);
  }
  std::ranges::sort(relinked);
  relinked.erase(std::unique(relinked.begin(), relinked.end()), relinked.end());
  for (NodeId id : relinked) relink(id);

  if (reshaped.empty()) {
    // The same places: each new copy takes its old copy's. One copy is looked for; for more, the
    // places of the whole list are taken once.
    std::unordered_map<const NodeInstance*, std::size_t> places;
    if (replaced.size() > 1) {
      places.reserve(stored.nodes.size());
      for (std::size_t i = 0; i < stored.nodes.size(); ++i) places.emplace(stored.nodes[i].get(), i);
    }
    for (const auto& [id, old] : replaced) {
      std::size_t at = stored.nodes.size();
      if (replaced.size() > 1) {
        if (const auto it = places.find(old); it != places.end()) at = it->second;
      } else {
        const auto it =
            std::ranges::find_if(stored.nodes, [old](const NodeInstance::Ptr& n) { return n.get() == old; });
        at = std::size_t(it - stored.nodes.begin());
      }
      if (at == stored.nodes.size()) return false;
      stored.nodes[at] = written.at(id).copy;
    }
  } else {
    std::vector<NodeId> touched;
    touched.reserve(depth.size());
    for (const auto& entry : depth) touched.push_back(entry.first);
    reorder(stored, touched, reshaped, replaced);
  }
  stored.setHash(written.at(top).branch);
  if (valuesChanged) {
    for (const auto& [id, old] : replaced) note(change.added, *written.at(id).copy);
    for (NodeId id : made) note(change.added, *written.at(id).copy);
    change.tree = &stored;
    change.from = stored.valuesRevision;
    stored.valuesChanged();
    change.to = stored.valuesRevision;
    kestrix::port_value_journal::record(std::move(change));
  }
  root = stored.nodes.front().get();
  return true;
}

void TreeWriter::reorder(kestrix::TreeInstance& stored, const std::vector<NodeId>& touched,
                         const std::vector<NodeId>& reshaped, const std::vector<Replaced>& replaced) {
  const std::unordered_set<NodeId> changed(touched.begin(), touched.end());
  std::vector<NodeInstance::Ptr>& old = stored.nodes;
  // The copy each node has in the old list: the one it had before a new copy replaced it.
  std::unordered_map<NodeId, const NodeInstance*> listed;
  for (const auto& [id, copy] : replaced) listed.emplace(id, copy);
  const auto listedCopy = [&](NodeId id) {
    const auto it = listed.find(id);
    return it != listed.end() ? it->second : written.at(id).copy.get();
  };
  // The list changes only within the branch of the deepest node above every change: found by going
  // down from the top while one child alone holds changes. What comes before that branch keeps its
  // place, but for the nodes on the way down, which may have new copies of their own; what comes
  // after it moves by the change in length.
  const std::unordered_set<NodeId> regrouped(reshaped.begin(), reshaped.end());
  std::vector<std::pair<NodeId, std::size_t>> above;  // the nodes on the way down, with their places
  NodeId at = top;
  std::size_t place = 0;
  while (!regrouped.contains(at)) {
    NodeId next = InvalidNodeId;
    std::size_t nextPlace = 0;
    std::size_t offset = place + 1;
    int count = 0;
    for (NodeId child : written.at(at).children) {
      if (changed.contains(child) && ++count == 1) {
        next = child;
        nextPlace = offset;
      }
      offset += written.at(child).size;  // the branches before the changed one are as they were
    }
    if (count != 1) break;
    above.emplace_back(at, place);
    at = next;
    place = nextPlace;
  }
  const auto grown = std::ptrdiff_t(written.size()) - std::ptrdiff_t(old.size());
  const std::ptrdiff_t oldSize = std::ptrdiff_t(written.at(at).size) - grown;
  const auto fits = [&] {
    if (at == top || oldSize <= 0 || place + std::size_t(oldSize) > old.size()) return false;
    if (old[place].get() != listedCopy(at)) return false;
    for (const auto& [id, where] : above)
      if (old[where].get() != listedCopy(id)) return false;
    // The first node after the branch: the next sibling of the branch or of a node above it.
    const NodeInstance* after = nullptr;
    for (NodeId below = at; below != top && !after;) {
      const NodeId above = written.at(below).parent;
      const auto& siblings = written.at(above).children;
      const auto it = std::ranges::find(siblings, below);
      if (it != siblings.end() && it + 1 != siblings.end()) after = written.at(*(it + 1)).copy.get();
      below = above;
    }
    const std::size_t end = place + std::size_t(oldSize);
    return after ? end < old.size() && old[end].get() == after : end == old.size();
  };
  std::vector<NodeInstance::Ptr> list;
  if (fits()) {
    list.reserve(written.at(at).size);
    preorder(at, changed, old, place, place + std::size_t(oldSize), list);
    const auto first = old.begin() + std::ptrdiff_t(place);
    const auto kept = std::min<std::ptrdiff_t>(oldSize, std::ptrdiff_t(list.size()));
    std::move(list.begin(), list.begin() + kept, first);
    if (std::ptrdiff_t(list.size()) > oldSize)
      old.insert(first + oldSize, std::make_move_iterator(list.begin() + kept), std::make_move_iterator(list.end()));
    else
      old.erase(first + kept, first + oldSize);
    for (const auto& [id, where] : above) old[where] = written.at(id).copy;
    return;
  }
  list.reserve(written.size());
  preorder(top, changed, old, 0, old.size(), list);
  stored.nodes = std::move(list);
}

void TreeWriter::preorder(NodeId from, const std::unordered_set<NodeId>& changed, std::vector<NodeInstance::Ptr>& old,
                          std::size_t begin, std::size_t end, std::vector<NodeInstance::Ptr>& list) const {
  // Branches come mostly in their old order: the search for the next one starts where the last ended.
  std::size_t cursor = begin;
  const auto find = [&](const NodeInstance* copy) -> std::optional<std::size_t> {
    for (std::size_t i = cursor; i < end; ++i)
      if (old[i].get() == copy) return i;
    for (std::size_t i = begin; i < cursor && i < end; ++i)
      if (old[i].get() == copy) return i;
    return std::nullopt;
  };
  std::vector<NodeId> pending{from};
  while (!pending.empty()) {
    const NodeId id = pending.back();
    pending.pop_back();
    const Written& entry = written.at(id);
    if (!changed.contains(id)) {
      // Nothing below this node changed: its branch is the same run of the old list.
      if (const auto at = find(entry.copy.get()); at && *at + entry.size <= end) {
        std::move(old.begin() + std::ptrdiff_t(*at), old.begin() + std::ptrdiff_t(*at + entry.size),
                  std::back_inserter(list));
        cursor = *at + entry.size;
        continue;
      }
    }
    list.push_back(entry.copy);
    for (auto it = entry.children.rbegin(); it != entry.children.rend(); ++it) pending.push_back(*it);
  }
}
