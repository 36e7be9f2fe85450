#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrix {

class TreeInstance;

// What one write of a tree's node list did to its port values, from one values revision to the
// next: the non-empty values of the nodes that left the list and of those that joined it. A count
// of the tree's values follows a write by them instead of reading the whole list again.
struct PortValueChange {
  const TreeInstance* tree = nullptr;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
  std::vector<std::string> removed;
  std::vector<std::string> added;
};

// The last few changes of all trees; older ones, and changes too big to keep, are forgotten.
namespace port_value_journal {

void record(PortValueChange change);
// Visits, in order, the changes that lead the tree from revision `from` to its current one; false
// (and nothing visited) when the journal no longer holds all of them.
bool replay(const TreeInstance& tree, std::uint64_t from, const std::function<void(const PortValueChange&)>& visit);

}  // namespace port_value_journal

}  // namespace kestrix
