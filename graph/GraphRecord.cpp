/*
 * Holds a graph as a sorted list of immutable blocks of id-sorted entries, converts it to and from
 * the snapshot form, and derives and compares records. Blocks and entries are reached through
 * shared pointers and are not changed once a record holds them, so an edit builds new blocks and
 * leaves other records untouched. Blocks are built through appendBlocks, which keeps them
 * non-empty; the lookups, merges and comparisons read a block's first entry unchecked and rely on
 * that and on ascending ids.
 */
#include "graph/GraphRecord.h"

#include <QJsonArray>
#include <algorithm>
#include <map>

namespace key = snapshot;

namespace {

// Blocks are made this big; one that grows past twice that is split, and a small remainder joins
// its neighbour, so a record of n nodes has about n / 32 blocks whatever was edited.
constexpr std::size_t kBlock = 32;
constexpr std::size_t kSmallBlock = kBlock / 4;

}  // namespace

// Entries must be ascending and lie above everything already in the list, since they are only ever
// put at its end.
void GraphRecord::appendBlocks(std::vector<std::pair<NodeId, NodePtr>>&& entries, std::vector<BlockPtr>& into) {
  if (entries.empty()) return;
  // The limits are 8 and 64: 5 entries join a last block of 40 to make 45, but after one of 60
  // they get a block of their own.
  if (entries.size() < kSmallBlock && !into.empty() && into.back()->entries.size() + entries.size() <= 2 * kBlock) {
    // The last block may belong to another record too, so a copy is extended and swapped in. The
    // copy duplicates pointers, not nodes.
    auto joined = std::make_shared<Block>(*into.back());
    std::ranges::move(entries, std::back_inserter(joined->entries));
    into.back() = std::move(joined);
    return;
  }
  if (entries.size() <= 2 * kBlock) {
    into.push_back(std::make_shared<const Block>(Block{std::move(entries)}));
    return;
  }
  // 70 entries become blocks of 32, 32 and 6.
  for (std::size_t from = 0; from < entries.size(); from += kBlock) {
    auto block = std::make_shared<Block>();
    const std::size_t to = std::min(entries.size(), from + kBlock);
    block->entries.assign(std::make_move_iterator(entries.begin() + std::ptrdiff_t(from)),
                          std::make_move_iterator(entries.begin() + std::ptrdiff_t(to)));
    into.push_back(std::move(block));
  }
}

GraphRecord GraphRecord::fromSnapshot(const GraphSnapshot& snapshot) {
  GraphRecord record;
  record.layout_ = snapshot.value(key::kLayout);
  record.rootPosition_ = snapshot.value(key::kRootPosition);

  // The ordered map yields the ascending ids that the blocks need, whatever the order of the
  // snapshot.
  std::map<NodeId, Node> nodes;
  const QJsonArray objects = snapshot.value(key::kNodes).toArray();
  for (const QJsonValue& value : objects) {
    QJsonObject object = value.toObject();
    auto [it, fresh] = nodes.try_emplace(key::readNodeId(object.value(key::kId), 0));
    if (fresh)
      it->second.object = std::move(object);
    else
      it->second.later.push_back(std::move(object));
  }
  const QJsonArray links = snapshot.value(key::kConnections).toArray();
  for (const QJsonValue& value : links) {
    const BtGraphics::ConnectionId connection = key::readConnection(value.toObject());
    const auto child = nodes.find(connection.inNodeId);
    // Only the child needs an entry. A parent without one is kept, because the "Root" node has
    // connections but is not written among the nodes.
    if (child == nodes.end() || connection.outNodeId == InvalidNodeId) continue;
    std::vector<NodeId>& parents = child->second.parents;
    if (std::ranges::find(parents, connection.outNodeId) == parents.end()) parents.push_back(connection.outNodeId);
  }

  std::vector<std::pair<NodeId, NodePtr>> entries;
  entries.reserve(nodes.size());
  for (auto& [id, node] : nodes) {
    // Node equality compares the parents in order and restoreRecord searches them by bisection, so
    // both need them sorted.
    std::ranges::sort(node.parents);
    entries.emplace_back(id, std::make_shared<const Node>(std::move(node)));
  }
  appendBlocks(std::move(entries), record.blocks);
  return record;
}

GraphSnapshot GraphRecord::toSnapshot() const {
  QJsonArray nodes;
  std::vector<BtGraphics::ConnectionId> links;
  for (const BlockPtr& block : blocks) {
    for (const auto& [id, node] : block->entries) {
      nodes.append(node->object);
      // Written straight after the first object of the id, so that fromSnapshot splits them the
      // same way again.
      for (const QJsonObject& object : node->later) nodes.append(object);
      for (NodeId parent : node->parents) links.push_back({parent, id});
    }
  }
  // The links were gathered child by child, so they must be put in order of their out node here.
  std::ranges::sort(links, key::ConnectionIdLess{});
  QJsonArray connections;
  for (const BtGraphics::ConnectionId& link : links)
    connections.append(QJsonObject{{key::kOutNodeId, qint64(link.outNodeId)}, {key::kInNodeId, qint64(link.inNodeId)}});

  GraphSnapshot result;
  if (!rootPosition_.isUndefined()) result.insert(key::kRootPosition, rootPosition_);
  // Worked out from the nodes written above rather than stored, so it also fits a record derived
  // by with().
  result.insert(key::kBasePosition, key::writePoint(key::basePosition(nodes, key::readLayout(layout_))));
  result.insert(key::kNodes, nodes);
  result.insert(key::kConnections, connections);
  result.insert(key::kLayout, layout_);
  return result;
}

const GraphRecord::Node* GraphRecord::find(NodeId id) const {
  // The last block whose first id is not above the id.
  const auto after = std::upper_bound(blocks.begin(), blocks.end(), id, [](NodeId value, const BlockPtr& block) {
    return value < block->entries.front().first;
  });
  // With blocks starting at 10, 40 and 90, id 50 is looked for in the block from 40, while id 5 is
  // below them all and has no entry.
  if (after == blocks.begin()) return nullptr;
  const auto& entries = (*std::prev(after))->entries;
  const auto it = std::ranges::lower_bound(entries, id, {}, &std::pair<NodeId, NodePtr>::first);
  return it != entries.end() && it->first == id ? it->second.get() : nullptr;
}

std::size_t GraphRecord::size() const {
  std::size_t count = 0;
  for (const BlockPtr& block : blocks) count += block->entries.size();
  return count;
}

std::vector<NodeId> GraphRecord::ids() const {
  std::vector<NodeId> out;
  out.reserve(size());
  for (const BlockPtr& block : blocks)
    for (const auto& entry : block->entries) out.push_back(entry.first);
  return out;
}

bool GraphRecord::namesModel(const QString& modelId, std::unordered_set<const Node*>& seen) const {
  const auto names = [&](const QJsonObject& object) { return object.value(key::kNodeModel).toString() == modelId; };
  for (const BlockPtr& block : blocks)
    for (const auto& entry : block->entries) {
      const Node* node = entry.second.get();
      // Entries are known by address, so the records must outlive the set. A set serves one model
      // id only: an entry that matched is also in it and would be skipped by a later call.
      if (!seen.insert(node).second) continue;
      if (names(node->object) || std::ranges::any_of(node->later, names)) return true;
    }
  return false;
}

GraphRecord GraphRecord::with(std::vector<Change> changes) const {
  GraphRecord out;
  out.layout_ = layout_;
  out.rootPosition_ = rootPosition_;
  // The changes are used up in a single pass alongside the blocks, which works only if both
  // ascend.
  std::ranges::sort(changes, {}, &Change::first);
  if (changes.empty()) {
    out.blocks = blocks;
    return out;
  }
  out.blocks.reserve(blocks.size() + 1);

  // Each change goes to the last block whose first id is not above it (the first block for ids
  // below every block); blocks that get none are shared as they are.
  const auto merge = [&](const std::vector<std::pair<NodeId, NodePtr>>& entries, std::size_t& next, NodeId upper) {
    std::vector<std::pair<NodeId, NodePtr>> merged;
    merged.reserve(entries.size() + 4);
    auto entry = entries.begin();
    while (next < changes.size() && changes[next].first < upper) {
      const Change& change = changes[next++];
      while (entry != entries.end() && entry->first < change.first) merged.push_back(*entry++);
      // The old entry is dropped whether it is replaced or removed. Entries 10, 20, 30 with 20
      // removed and 25 added become 10, 25, 30; removing an id that is absent changes nothing.
      if (entry != entries.end() && entry->first == change.first) ++entry;
      if (change.second) merged.emplace_back(change.first, change.second);
    }
    merged.insert(merged.end(), entry, entries.end());
    return merged;
  };

  std::size_t next = 0;
  if (blocks.empty()) {
    appendBlocks(merge({}, next, InvalidNodeId), out.blocks);
    return out;
  }
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    // The bound is exclusive; the highest id is InvalidNodeId, which no node has.
    const NodeId upper = b + 1 == blocks.size() ? InvalidNodeId : blocks[b + 1]->entries.front().first;
    // With blocks starting at 10 and 50, a change to 45 falls in the first and one to 50 in the
    // second.
    if (next >= changes.size() || changes[next].first >= upper) {
      out.blocks.push_back(blocks[b]);
      continue;
    }
    // A block whose entries are all removed adds nothing, and one left with fewer than 8 may be
    // joined to the block before it.
    appendBlocks(merge(blocks[b]->entries, next, upper), out.blocks);
  }
  return out;
}

namespace {

// Walks two block lists in id order; visit(id) for each id whose entries differ, stopping when it
// returns false. Blocks that are the same object on both sides are skipped.
template <typename Blocks, typename Visit>
void walkDifferences(const Blocks& a, const Blocks& b, Visit visit) {
  // Each side has a block index and an entry index within that block.
  std::size_t ai = 0, ae = 0, bi = 0, be = 0;
  const auto advance = [](const Blocks& blocks, std::size_t& block, std::size_t& entry) {
    if (++entry == blocks[block]->entries.size()) {
      entry = 0;
      ++block;
    }
  };
  while (ai < a.size() && bi < b.size()) {
    // A shared block can be skipped only when both sides stand at its start; otherwise its entries
    // are walked one by one.
    if (ae == 0 && be == 0 && a[ai] == b[bi]) {
      ++ai;
      ++bi;
      continue;
    }
    const auto& x = a[ai]->entries[ae];
    const auto& y = b[bi]->entries[be];
    if (x.first < y.first) {
      if (!visit(x.first)) return;
      advance(a, ai, ae);
    } else if (y.first < x.first) {
      if (!visit(y.first)) return;
      advance(b, bi, be);
    } else {
      // Shared entries are settled by their pointers; contents are compared only when the objects
      // are distinct.
      if (x.second != y.second && !(*x.second == *y.second) && !visit(x.first)) return;
      advance(a, ai, ae);
      advance(b, bi, be);
    }
  }
  // One side is used up by now, so the ids left on the other are in one record only.
  for (; ai < a.size(); advance(a, ai, ae))
    if (!visit(a[ai]->entries[ae].first)) return;
  for (; bi < b.size(); advance(b, bi, be))
    if (!visit(b[bi]->entries[be].first)) return;
}

}  // namespace

std::vector<NodeId> GraphRecord::differences(const GraphRecord& other) const {
  std::vector<NodeId> out;
  walkDifferences(blocks, other.blocks, [&](NodeId id) {
    out.push_back(id);
    return true;
  });
  return out;
}

bool operator==(const GraphRecord& a, const GraphRecord& b) {
  if (a.layout_ != b.layout_ || a.rootPosition_ != b.rootPosition_) return false;
  bool same = true;
  // The assignment yields false, which ends the walk at the first difference.
  walkDifferences(a.blocks, b.blocks, [&](NodeId) { return same = false; });
  return same;
}
