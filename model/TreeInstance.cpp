/*
 * Resolves links between a tree's nodes, walks them, dumps them as text and computes the tree
 * hash. forEachNode and toStr both start at the first node, follow links through lockNode and
 * handle a node once at most. Hashing instead follows only live weak pointers, so a child found by
 * uid alone appears in a walk but not in the hash.
 */
#include "model/TreeInstance.h"

#include <fmt/format.h>

#include <atomic>
#include <unordered_set>

#include "model/hashing.h"

namespace kestrix {

NodeInstance::Ptr TreeInstance::lockNode(const NodeRef& link) const {
  if (auto node = link.node.lock()) return node;
  if (link.uid == InvalidUID) return nullptr;
  // A linear scan, reached only when the weak pointer is expired or unset.
  for (const auto& node : nodes)
    if (node && node->uid == link.uid) return node;
  return nullptr;
}

void TreeInstance::forEachNode(const std::function<void(const NodeInstance::Ptr&)>& visit) const {
  auto first = root();
  if (!first) return;
  // Explicit stack with a visited set: a broken link structure must not recurse forever.
  std::vector<NodeInstance::Ptr> stack{first};
  std::unordered_set<const NodeInstance*> seen;
  while (!stack.empty()) {
    NodeInstance::Ptr node = std::move(stack.back());
    stack.pop_back();
    // A node reached through several links is visited only the first time it is popped.
    if (!seen.insert(node.get()).second) continue;
    visit(node);
    // Pushed in reverse so that the first child is popped first: children A, B go on as B, A. The
    // list is read after visit, so changes that visit makes to this node's children are followed.
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
      if (auto child = lockNode(*it)) stack.push_back(std::move(child));
  }
}

void TreeInstance::valuesChanged() {
  // One counter serves all trees. It is incremented before use, so the first revision is 1 and 0
  // stays free for "unknown".
  static std::atomic<std::uint64_t> counter{0};
  valuesRevision = ++counter;
}

std::uint64_t& TreeInstance::hash() {
  if (nodes.empty()) {
    cachedHash = 0;
    hashCombine(cachedHash, hashText(treeId));
    return cachedHash;
  }
  return setHash(nodes.front() ? nodes.front()->hash(true) : 0);
}

// Starts from 0 each time, so the result depends only on the tree ID and rootHash, not on the
// previous hash.
std::uint64_t& TreeInstance::setHash(std::uint64_t rootHash) {
  cachedHash = 0;
  hashCombine(cachedHash, hashText(treeId));
  hashCombine(cachedHash, hashValue(rootHash));
  return cachedHash;
}

std::string toStr(const TreeInstance& tree) {
  std::string out = fmt::format("BehaviorTree [{}]\n", tree.treeId);
  auto first = tree.root();
  if (!first) return out;
  std::vector<std::pair<NodeInstance::Ptr, int>> stack{{first, 1}};
  std::unordered_set<const NodeInstance*> seen;
  while (!stack.empty()) {
    auto [node, depth] = std::move(stack.back());
    stack.pop_back();
    if (!seen.insert(node.get()).second) continue;
    // The conditional yields a temporary string, which the const reference keeps alive to the end
    // of the iteration.
    const std::string& modelId = node->model ? node->model->registrationId : std::string();
    // Depth starts at 1: the root is indented by two spaces, its children by four.
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    if (node->name.empty())
      out += fmt::format("{} (uid: {})\n", modelId, node->uid);
    else
      out += fmt::format("{} [{}] (uid: {})\n", modelId, node->name, node->uid);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
      if (auto child = tree.lockNode(*it)) stack.emplace_back(std::move(child), depth + 1);
  }
  return out;
}

}  // namespace kestrix
