#pragma once
#include <QMetaType>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace BT {

enum class NodeType : std::int32_t { Undefined = 0, Action = 1, Condition = 2, Control = 3, Decorator = 4, SubTree = 5 };

enum class NodeStatus : std::int32_t {
  IDLE = 0,
  RUNNING = 1,
  SUCCESS = 2,
  FAILURE = 3,
  SKIPPED = 4,
  IDLE_FROM_RUNNING = 11,
  IDLE_FROM_SUCCESS = 12,
  IDLE_FROM_FAILURE = 13,
};

// Statuses of a monitored or replayed tree by the low 16 bits of each node's uid.
using NodeStatusMap = std::unordered_map<std::uint16_t, NodeStatus>;

// Version of the runtime's XML dialect.
enum class BTFormat : std::int32_t { V3 = 3, V4 = 4 };

}  // namespace BT

enum class PortDirection : std::int32_t { Input = 0, Output = 1, InOut = 2, Remapping = 3 };

enum class SpecialAttribute : std::int32_t {
  Description = 0,
  SkipIf = 1,
  SuccessIf = 2,
  FailureIf = 3,
  While = 4,
  OnSuccess = 5,
  OnFailure = 6,
  OnHalted = 7,
  Post = 8,
  Autoremap = 9,
  FullPath = 10,
};

// Names of the enum values; null for a value outside the table. Callers that print must check.
const char* toStr(BT::NodeType type);
const char* toStr(BT::NodeStatus status);
const char* toStr(PortDirection direction);
const char* toStr(SpecialAttribute attribute);

// Sets status to IDLE, RUNNING, SUCCESS, FAILURE or SKIPPED when name is exactly that status's name
// (case-sensitive, whole text) and returns true; any other text leaves status unchanged.
bool statusFromName(std::string_view name, BT::NodeStatus& status);

namespace kestrix {

class NodeModel;

// All reserved attributes in ascending order.
const std::vector<SpecialAttribute>& AllSpecialAttributes();

// XML name of a reserved attribute for a node of the given model under the current format:
// in format 3 the auto-remapping attribute is "__autoremap" on models with flag 4 and
// "__shared_blackboard" on every other model.
const char* specialAttributeName(SpecialAttribute attribute, const NodeModel& model);

// The status a node shows once it has gone idle after RUNNING, SUCCESS or FAILURE
// (the earlier status plus 10). Any other status, including one that is already an
// idle-from status, comes back unchanged.
BT::NodeStatus markIdle(BT::NodeStatus status);

// The value a node keeps after a logged transition to `incoming`, given the value it held. An IDLE
// transition marks RUNNING, SUCCESS and FAILURE with markIdle, keeps a value that is already marked
// and leaves every other value IDLE; any other transition is stored as it is.
BT::NodeStatus statusAfterTransition(BT::NodeStatus held, BT::NodeStatus incoming);

// Process-wide XML format version (3 or 4, initially 4). The model library only reads it, at the
// moment it reads or writes XML. The setter refuses any other value and keeps the current one.
BT::BTFormat currentFormat();
bool setCurrentFormat(BT::BTFormat format);

}  // namespace kestrix

// Status maps travel in queued signals from the monitor client's worker threads.
Q_DECLARE_METATYPE(BT::NodeStatusMap)
