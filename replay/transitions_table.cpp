#include "replay/transitions_table.h"

#include <memory>
#include <utility>

#include "editor/DataController.h"
#include "replay/TransitionsModel.h"

namespace kestrix {

void fillTransitionsModel(TransitionsModel& model, const LogInfo& log, DataController& data) {
  constexpr std::size_t kUidCount = std::size_t(1) << 16;
  model.reserve(model.rowCount() + log.transitions.size());
  // Where each uid's node is, from one walk over the trees: asking the controller per uid would
  // walk them again for each.
  const auto locations = data.nodeLocations();
  // A flat table by uid: millions of rows pay no hashing. The model asks for a uid's names on its
  // first row only: the controller keeps no misses in its name cache, so asking it per row would
  // walk every tree again for each row of a stranger uid.
  const auto previous = std::make_unique<std::int32_t[]>(kUidCount);
  for (const LogTransition& transition : log.transitions) {
    const std::uint16_t uid = transition.uid;
    const auto namesOf = [&] {
      const QString& name = data.nodeName(uid);
      const auto found = locations.find(uid);
      return std::pair(name,
                       TransitionsModel::fullName(uid, name, found == locations.end() ? nullptr : &found->second));
    };
    std::int32_t& held = previous[uid];
    const std::int32_t status = static_cast<std::int32_t>(transition.status);
    model.appendTransition(transition.timestamp, uid, namesOf, status, held);
    held = status;
  }
}

}  // namespace kestrix
