#include "model/port_value_journal.h"

#include <deque>
#include <mutex>

#include "model/TreeInstance.h"

namespace kestrix::port_value_journal {

namespace {

// A count is normally one write behind; a few dozen writes cover bursts. The bound on values keeps
// a pasted or deleted big branch from being held: its count reads the list once instead.
constexpr std::size_t kMaxChanges = 64;
constexpr std::size_t kMaxValues = 4096;

struct Journal {
  std::mutex mutex;
  std::deque<PortValueChange> changes;
  std::size_t values = 0;
};

Journal& journal() {
  static auto* kept = new Journal;
  return *kept;
}

}  // namespace

void record(PortValueChange change) {
  const std::size_t size = change.removed.size() + change.added.size();
  Journal& j = journal();
  std::scoped_lock lock(j.mutex);
  if (size > kMaxValues || change.from == 0) return;
  j.values += size;
  j.changes.push_back(std::move(change));
  while (j.changes.size() > kMaxChanges || j.values > kMaxValues) {
    j.values -= j.changes.front().removed.size() + j.changes.front().added.size();
    j.changes.pop_front();
  }
}

bool replay(const TreeInstance& tree, std::uint64_t from, const std::function<void(const PortValueChange&)>& visit) {
  Journal& j = journal();
  std::scoped_lock lock(j.mutex);
  std::vector<const PortValueChange*> chain;
  // Revisions are never given twice, so each step has at most one change that starts from it.
  for (std::uint64_t at = from; at != tree.valuesRevision;) {
    const PortValueChange* next = nullptr;
    for (const PortValueChange& change : j.changes)
      if (change.tree == &tree && change.from == at) next = &change;
    if (!next || chain.size() >= j.changes.size()) return false;
    chain.push_back(next);
    at = next->to;
  }
  for (const PortValueChange* change : chain) visit(*change);
  return true;
}

}  // namespace kestrix::port_value_journal
