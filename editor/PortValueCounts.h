#pragma once
#include <QString>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/NodeInstance.h"
#include "model/TreeInstance.h"

// The distinct port values of one tree, counted node by node and kept between counts. A tree whose
// port values have not changed since (its values revision says so) is not counted again; counting
// again visits every node but adds and removes only the values of nodes that are new, gone or
// changed since (a tree written back after an edit keeps almost all of its nodes). Whoever changes
// a stored node's values in place drops the counts.
class PortValueCounts {
 public:
  // Counts the tree's nodes again; true when the set of distinct values changed.
  bool update(const kestrix::TreeInstance& tree);
  // The distinct non-empty values that are valid port values.
  std::set<QString> validValues() const;

 private:
  void add(const std::vector<std::string>& values, int step);

  struct Counted {
    std::vector<std::string> values;  // as counted: a node changed in place is told by them
    unsigned pass = 0;                // the last count that met the node
  };
  std::unordered_map<const kestrix::NodeInstance*, Counted> counted;
  unsigned pass = 0;
  std::unordered_map<std::string, int> counts;  // distinct non-empty values, each with its uses
  const kestrix::TreeInstance* countedTree = nullptr;
  std::uint64_t revision = 0;  // the tree's values revision when counted
  bool distinctChanged = false;
};
