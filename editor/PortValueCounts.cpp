/*
 * Keeps a use count for each distinct non-empty port value of a tree and reports whether the set
 * of values changed. update returns at once on an unchanged revision; otherwise it replays the
 * journal through add or falls back to countAll. Both note in before whether a value existed, and
 * update compares that with the final counts.
 */
#include "editor/PortValueCounts.h"

#include <unordered_set>

#include "model/exact_text.h"
#include "model/port_value_journal.h"
#include "model/validators.h"

void PortValueCounts::add(const std::vector<std::string>& values, int step) {
  for (const std::string& value : values) {
    if (value.empty()) continue;
    int& count = counts[value];
    // Only the first note is kept: a value whose count goes from 1 to 0 and back to 1 was there
    // before and is there after, so nothing changed.
    before.try_emplace(value, count > 0);
    count += step;
    if (count <= 0) counts.erase(value);
  }
}

void PortValueCounts::countAll(const kestrix::TreeInstance& tree) {
  std::unordered_map<std::string, int> fresh;
  std::unordered_set<const kestrix::NodeInstance*> met;  // a node listed twice counts once
  for (const kestrix::NodeInstance::Ptr& node : tree.nodes) {
    if (!node || !met.insert(node.get()).second) continue;
    for (const std::string& value : node->portValues)
      if (!value.empty()) ++fresh[value];
  }
  for (const auto& [value, count] : counts) before.try_emplace(value, true);
  for (const auto& [value, count] : fresh) before.try_emplace(value, false);
  counts = std::move(fresh);
}

bool PortValueCounts::update(const kestrix::TreeInstance& tree) {
  // A revision of 0 never proves that nothing changed, so such a tree is counted in full on every
  // call.
  if (&tree == countedTree && tree.valuesRevision != 0 && tree.valuesRevision == revision) return false;
  before.clear();
  // Each change adds before it removes, so no value is gone for a moment that stays.
  const bool followed = &tree == countedTree && tree.valuesRevision != 0 && revision != 0 &&
                        kestrix::port_value_journal::replay(tree, revision, [this](const kestrix::PortValueChange& c) {
                          add(c.added, +1);
                          add(c.removed, -1);
                        });
  if (!followed) countAll(tree);
  countedTree = &tree;
  revision = tree.valuesRevision;
  bool changed = false;
  for (const auto& [value, was] : before)
    if (was != counts.contains(value)) changed = true;
  before.clear();
  return changed;
}

std::set<QString> PortValueCounts::validValues() const {
  std::set<QString> values;
  for (const auto& [value, count] : counts)
    if (kestrix::ValidatePortValue(value)) values.insert(kestrix::fromUtf8Exactly(value));
  return values;
}
