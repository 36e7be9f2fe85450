#include "model/log_snapshots.h"

#include <QCoreApplication>
#include <cassert>

namespace kestrix {

std::vector<LogSnapshot> BuildLogSnapshots(const std::shared_ptr<std::vector<std::uint16_t>>& uids,
                                           const std::vector<LogTransition>& transitions, unsigned step) {
  assert(step > 0);
  std::vector<LogSnapshot> snapshots;
  if (step == 0) return snapshots;
  snapshots.reserve(transitions.size() / step + 2);

  // Every uid starts IDLE, listed or not; only listed uids are shown. A flat table indexed by the
  // 16-bit uid: a log of millions of transitions pays no hashing.
  std::vector<BT::NodeStatus> current(std::size_t(1) << 16, BT::NodeStatus::IDLE);
  auto apply = [&current](const LogTransition& transition) {
    BT::NodeStatus& held = current[transition.uid];
    // Any status but IDLE is stored as it is; only IDLE looks at what was held.
    held =
        transition.status != BT::NodeStatus::IDLE ? transition.status : statusAfterTransition(held, transition.status);
  };

  const std::size_t count = transitions.size();
  for (std::size_t i = 0; i < count; ++i) {
    apply(transitions[i]);
    if (i % step != 0) continue;
    while (i + 1 < count && transitions[i + 1].status == BT::NodeStatus::IDLE) apply(transitions[++i]);

    LogSnapshot snapshot;
    snapshot.timestamp = transitions[i].timestamp;
    snapshot.uids = uids;
    snapshot.lastIndex = i;
    if (uids) {
      // Sized at once: a log of millions of transitions takes tens of thousands of snapshots of
      // every uid, and a growth check per uid was most of their cost.
      snapshot.statuses.resize(uids->size());
      std::int32_t* out = snapshot.statuses.data();
      for (std::uint16_t uid : *uids) *out++ = static_cast<std::int32_t>(current[uid]);
    }
    snapshots.push_back(std::move(snapshot));
  }
  return snapshots;
}

void registerLogTypes() {
  qRegisterMetaType<kestrix::LogTransition>("kestrix::LogTransition");
}

Q_COREAPP_STARTUP_FUNCTION(registerLogTypes)

}  // namespace kestrix
