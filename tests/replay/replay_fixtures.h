#pragma once
// Logs built in code for the replay tests, and the plain replay the engine is held to.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

#include "model/bt_enums.h"
#include "model/log_snapshots.h"
#include "model/log_types.h"

namespace kxtest::replay {

using Statuses = std::map<std::uint16_t, int>;

// A log of the given transitions over the given uid list, its snapshots built with step (0: none).
inline std::shared_ptr<kestrix::LogInfo> logOf(std::vector<kestrix::LogTransition> transitions,
                                               std::vector<std::uint16_t> uids, unsigned step = 200) {
  auto log = std::make_shared<kestrix::LogInfo>();
  log->uids = std::make_shared<std::vector<std::uint16_t>>(std::move(uids));
  log->transitions = std::move(transitions);
  if (step > 0) log->snapshots = kestrix::BuildLogSnapshots(log->uids, log->transitions, step);
  return log;
}

// Every listed uid at IDLE, then transitions [0, count) applied one by one.
inline Statuses plainReplay(const kestrix::LogInfo& log, std::size_t count) {
  Statuses statuses;
  if (log.uids)
    for (std::uint16_t uid : *log.uids) statuses[uid] = 0;
  for (std::size_t i = 0; i < count && i < log.transitions.size(); ++i) {
    const auto& t = log.transitions[i];
    int& held = statuses[t.uid];
    held = int(kestrix::statusAfterTransition(static_cast<BT::NodeStatus>(held), t.status));
  }
  return statuses;
}

// The number of transitions whose time is not after t.
inline std::size_t countUpTo(const kestrix::LogInfo& log, Microseconds t) {
  std::size_t count = 0;
  while (count < log.transitions.size() && log.transitions[count].timestamp <= t) ++count;
  return count;
}

inline Statuses toStatuses(const BT::NodeStatusMap& map) {
  Statuses statuses;
  for (const auto& [uid, status] : map) statuses[uid] = int(status);
  return statuses;
}

// "uid:status" pairs in uid order, for readable failures.
inline QString describe(const Statuses& statuses) {
  QStringList parts;
  for (const auto& [uid, status] : statuses) parts << QStringLiteral("%1:%2").arg(uid).arg(status);
  return parts.join(QLatin1Char(' '));
}

}  // namespace kxtest::replay
