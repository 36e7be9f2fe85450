#pragma once
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "model/bt_enums.h"

namespace kestrix::Monitor {

// What a hook does to its node. Values outside the enum read from a peer are carried unchanged.
enum class HookMode : std::int32_t { Breakpoint = 0, Replace = 1, None = 2 };

// A breakpoint or forced result on one node of a monitored tree.
struct Hook {
  using Ptr = std::shared_ptr<Hook>;

  Hook() = default;
  explicit Hook(std::uint16_t nodeUid) : uid(nodeUid) {}

  bool enabled = true;        // sent to the server; the program never changes it
  std::int32_t position = 0;  // sent with the uid whenever a request names the hook
  std::uint16_t uid = 0;      // the node's 16-bit uid
  HookMode mode = HookMode::None;
  bool locked = false;  // client only: the breakpoint was reached and waits to be released
  bool once = false;    // dropped after it has acted once
  BT::NodeStatus desiredStatus = BT::NodeStatus::SKIPPED;
};

// The hook's JSON form: "desired_status", "enabled", "mode", "once", "position", "uid" ("locked" is
// never written). A desired status without a name is written as null.
void to_json(nlohmann::json& json, const Hook& hook);

// Reads the six members in the order "enabled", "uid", "once", "mode", "position", "desired_status",
// assigning each as it is read, and throws the JSON library's error for a value that is not an
// object, a missing member or a member of the wrong kind. "uid", "mode" and "position" take any
// number (a boolean as 0 or 1, a fraction truncated toward zero) within the signed 32-bit range;
// "uid" keeps the low 16 bits. An unknown status name leaves desiredStatus unchanged.
void from_json(const nlohmann::json& json, Hook& hook);

}  // namespace kestrix::Monitor
