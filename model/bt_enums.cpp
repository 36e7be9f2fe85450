/*
 * Names the enum values, reads statuses back from text and works out how a status turns idle. The
 * toStr switches are the one source of names: statusFromName compares against them, and
 * specialAttributeName falls back to them for every name that does not depend on the XML format.
 * That format is one process-wide number, written by setCurrentFormat and read through
 * currentFormat. statusAfterTransition relies on markIdle, so the choice of statuses that leave a
 * mark is made in one place.
 */
#include "model/bt_enums.h"

#include <atomic>

#include "model/NodeModel.h"

const char* toStr(BT::NodeType type) {
  // No default case, so a compiler that checks switches can report an enumerator that has no name
  // here.
  switch (type) {
    case BT::NodeType::Undefined: return "Undefined";
    case BT::NodeType::Action: return "Action";
    case BT::NodeType::Condition: return "Condition";
    case BT::NodeType::Control: return "Control";
    case BT::NodeType::Decorator: return "Decorator";
    case BT::NodeType::SubTree: return "SubTree";
  }
  return nullptr;
}

const char* toStr(BT::NodeStatus status) {
  switch (status) {
    case BT::NodeStatus::IDLE: return "IDLE";
    case BT::NodeStatus::RUNNING: return "RUNNING";
    case BT::NodeStatus::SUCCESS: return "SUCCESS";
    case BT::NodeStatus::FAILURE: return "FAILURE";
    case BT::NodeStatus::SKIPPED: return "SKIPPED";
    case BT::NodeStatus::IDLE_FROM_RUNNING: return "IDLE_FROM_RUNNING";
    case BT::NodeStatus::IDLE_FROM_SUCCESS: return "IDLE_FROM_SUCCESS";
    case BT::NodeStatus::IDLE_FROM_FAILURE: return "IDLE_FROM_FAILURE";
  }
  return nullptr;
}

bool statusFromName(std::string_view name, BT::NodeStatus& status) {
  using S = BT::NodeStatus;
  // The idle-from statuses are left out, so "IDLE_FROM_RUNNING" is refused although toStr can
  // print it. Each candidate listed has a name, so the comparison never meets a null pointer.
  for (const S candidate : {S::IDLE, S::RUNNING, S::SUCCESS, S::FAILURE, S::SKIPPED}) {
    if (name == toStr(candidate)) {
      status = candidate;
      return true;
    }
  }
  return false;
}

const char* toStr(PortDirection direction) {
  switch (direction) {
    case PortDirection::Input: return "Input";
    case PortDirection::Output: return "Output";
    case PortDirection::InOut: return "InOut";
    case PortDirection::Remapping: return "Remapping";
  }
  return nullptr;
}

const char* toStr(SpecialAttribute attribute) {
  switch (attribute) {
    case SpecialAttribute::Description: return "_description";
    case SpecialAttribute::SkipIf: return "_skipIf";
    case SpecialAttribute::SuccessIf: return "_successIf";
    case SpecialAttribute::FailureIf: return "_failureIf";
    case SpecialAttribute::While: return "_while";
    case SpecialAttribute::OnSuccess: return "_onSuccess";
    case SpecialAttribute::OnFailure: return "_onFailure";
    case SpecialAttribute::OnHalted: return "_onHalted";
    case SpecialAttribute::Post: return "_post";
    case SpecialAttribute::Autoremap: return "_autoremap";
    case SpecialAttribute::FullPath: return "_fullpath";
  }
  return nullptr;
}

namespace kestrix {

namespace {
std::atomic<std::int32_t> g_format{static_cast<std::int32_t>(BT::BTFormat::V4)};
}

const std::vector<SpecialAttribute>& AllSpecialAttributes() {
  static const std::vector<SpecialAttribute> all = [] {
    std::vector<SpecialAttribute> list;
    // Counts on the enumerators running from 0 to FullPath without a gap. One added after FullPath
    // would be missing from the list.
    for (int i = 0; i <= static_cast<int>(SpecialAttribute::FullPath); ++i)
      list.push_back(static_cast<SpecialAttribute>(i));
    return list;
  }();
  return all;
}

const char* specialAttributeName(SpecialAttribute attribute, const NodeModel& model) {
  if (attribute == SpecialAttribute::Autoremap && currentFormat() == BT::BTFormat::V3)
    return model.hasFlag(NodeModel::AutoRemap) ? "__autoremap" : "__shared_blackboard";
  return toStr(attribute);
}

BT::NodeStatus markIdle(BT::NodeStatus status) {
  switch (status) {
    case BT::NodeStatus::RUNNING:
    case BT::NodeStatus::SUCCESS:
    case BT::NodeStatus::FAILURE:
      // Needs each idle-from value to be exactly 10 above its source: RUNNING, 1, becomes 11.
      // SKIPPED has no such partner, 14 being no enumerator, so it takes the default.
      return static_cast<BT::NodeStatus>(static_cast<std::int32_t>(status) + 10);
    default:
      return status;
  }
}

BT::NodeStatus statusAfterTransition(BT::NodeStatus held, BT::NodeStatus incoming) {
  if (incoming != BT::NodeStatus::IDLE) return incoming;
  // Held SUCCESS (2) becomes 12; a second IDLE finds 12, which markIdle returns unchanged, so the
  // mark stays. SKIPPED also comes back unchanged but falls to IDLE below.
  const BT::NodeStatus marked = markIdle(held);
  switch (marked) {
    case BT::NodeStatus::IDLE_FROM_RUNNING:
    case BT::NodeStatus::IDLE_FROM_SUCCESS:
    case BT::NodeStatus::IDLE_FROM_FAILURE:
      return marked;
    default:
      return BT::NodeStatus::IDLE;
  }
}

// Relaxed order is enough, as the number stands alone and announces no other data.
BT::BTFormat currentFormat() { return static_cast<BT::BTFormat>(g_format.load(std::memory_order_relaxed)); }

bool setCurrentFormat(BT::BTFormat format) {
  if (format != BT::BTFormat::V3 && format != BT::BTFormat::V4) return false;
  g_format.store(static_cast<std::int32_t>(format), std::memory_order_relaxed);
  return true;
}

}  // namespace kestrix
