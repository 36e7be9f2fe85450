#pragma once
#include <QString>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/TreeInstance.h"

// The distinct port values of one tree, counted and kept between counts. A tree whose port values
// have not changed since (its values revision says so) is not counted again; one that a write
// changed since is followed by what the write replaced, added and removed (the port value
// journal), so a write-back after an edit costs what it changed. Only when the journal no longer
// holds every change since, or the tree is another one, is the whole list read again. Whoever
// changes a stored node's values in place drops the counts.
class PortValueCounts {
 public:
  // Brings the counts up to the tree; true when the set of distinct values changed.
  bool update(const kestrix::TreeInstance& tree);
  // The distinct non-empty values that are valid port values.
  std::set<QString> validValues() const;

 private:
  void countAll(const kestrix::TreeInstance& tree);
  void add(const std::vector<std::string>& values, int step);

  std::unordered_map<std::string, int> counts;  // distinct non-empty values, each with its uses
  // While following the journal: whether each value met so far was there before.
  std::unordered_map<std::string, bool> before;
  const kestrix::TreeInstance* countedTree = nullptr;
  std::uint64_t revision = 0;  // the tree's values revision when counted
};
