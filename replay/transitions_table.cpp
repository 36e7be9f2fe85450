#include "replay/transitions_table.h"

#include <memory>

#include "editor/DataController.h"
#include "replay/TransitionsModel.h"

namespace kestrix {

void fillTransitionsModel(TransitionsModel& model, const LogInfo& log, DataController& data) {
  constexpr std::size_t kUidCount = std::size_t(1) << 16;
  model.reserve(model.rowCount() + log.transitions.size());
  // Flat tables by uid: millions of rows pay no hashing. The controller keeps no misses in its name
  // cache, so asking it per row would walk every tree again for each row of a stranger uid.
  const auto previous = std::make_unique<std::int32_t[]>(kUidCount);
  const auto names = std::make_unique<const QString*[]>(kUidCount);
  for (const LogTransition& transition : log.transitions) {
    std::int32_t& held = previous[transition.uid];
    const std::int32_t status = static_cast<std::int32_t>(transition.status);
    const QString*& name = names[transition.uid];
    if (!name) name = &data.nodeName(transition.uid);
    model.addTransition(transition.timestamp, transition.uid, *name, status, held, false);
    held = status;
  }
}

}  // namespace kestrix
