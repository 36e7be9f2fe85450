#include "editor/PortValueCounts.h"

#include "model/validators.h"

void PortValueCounts::add(const std::vector<std::string>& values, int step) {
  for (const std::string& value : values) {
    if (value.empty()) continue;
    int& count = counts[value];
    const bool wasThere = count > 0;
    count += step;
    if (count <= 0) counts.erase(value);
    if (wasThere != (count > 0)) distinctChanged = true;
  }
}

bool PortValueCounts::update(const kestrix::TreeInstance& tree) {
  distinctChanged = false;
  if (&tree == countedTree && tree.valuesRevision != 0 && tree.valuesRevision == revision) return false;
  countedTree = &tree;
  revision = tree.valuesRevision;
  ++pass;
  std::size_t met = 0;
  for (const kestrix::NodeInstance::Ptr& node : tree.nodes) {
    if (!node) continue;
    auto [it, fresh] = counted.try_emplace(node.get());
    Counted& entry = it->second;
    if (entry.pass == pass) continue;  // listed twice
    entry.pass = pass;
    ++met;
    if (!fresh && entry.values == node->portValues) continue;
    if (!fresh) add(entry.values, -1);
    add(node->portValues, +1);
    entry.values = node->portValues;
  }
  // Nodes the tree no longer has.
  if (met != counted.size()) {
    for (auto it = counted.begin(); it != counted.end();) {
      if (it->second.pass == pass) {
        ++it;
        continue;
      }
      add(it->second.values, -1);
      it = counted.erase(it);
    }
  }
  return distinctChanged;
}

std::set<QString> PortValueCounts::validValues() const {
  std::set<QString> values;
  for (const auto& [value, count] : counts)
    if (kestrix::ValidatePortValue(value)) values.insert(QString::fromStdString(value));
  return values;
}
