#pragma once
// Ids and small enums that the canvas, the graph model, the layout and the connection rule
// exchange. QtCore only: the model library uses them without any GUI module.
#include <QHashFunctions>
#include <QMetaType>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_set>

// Id of a node inside one graph model; the all-ones value means "no node".
using NodeId = std::uint32_t;
inline constexpr NodeId InvalidNodeId = static_cast<NodeId>(-1);

namespace BtGraphics {

// A side of a node. Anything but In and Out means "no port".
enum class PortType : std::int32_t { In = 0, Out = 1, None = 2 };

// Where the ports sit and in which direction trees grow.
enum class PortLayout : std::int32_t { Horizontal = 0, Vertical = 1 };

// How many connections one port takes.
enum class ConnectionPolicy : std::int32_t { One = 0, Many = 1 };

// The section of a node that a click asked to configure (travels with a row index, -1 for none).
enum class ClickedArea : std::int32_t {
  PreConditions = 0,
  PostConditions = 1,
  SubtreeRemapping = 2,
  Description = 3,
  Other = 4,
};

// One parent-to-child connection. A connection being drawn holds InvalidNodeId at its missing end.
struct ConnectionId {
  NodeId outNodeId = InvalidNodeId;
  NodeId inNodeId = InvalidNodeId;

  friend bool operator==(const ConnectionId&, const ConnectionId&) = default;
};

inline std::size_t hashConnectionId(const ConnectionId& id) {
  // Both halves go into one 64-bit value, so (a, b) and (b, a) hash differently.
  const std::uint64_t packed = (std::uint64_t(id.outNodeId) << 32) | id.inNodeId;
  return std::hash<std::uint64_t>{}(packed * 0x9E3779B97F4A7C15ULL);
}

inline size_t qHash(const ConnectionId& id, size_t seed = 0) noexcept {
  return qHashMulti(seed, id.outNodeId, id.inNodeId);
}

}  // namespace BtGraphics

template <>
struct std::hash<BtGraphics::ConnectionId> {
  std::size_t operator()(const BtGraphics::ConnectionId& id) const noexcept { return BtGraphics::hashConnectionId(id); }
};

namespace BtGraphics {

// The one set type used for ids throughout the connection rule and the graph model.
using NodeIdSet = std::unordered_set<NodeId>;
using ConnectionIdSet = std::unordered_set<ConnectionId>;

}  // namespace BtGraphics

Q_DECLARE_METATYPE(BtGraphics::ConnectionId)
Q_DECLARE_METATYPE(BtGraphics::PortType)
Q_DECLARE_METATYPE(BtGraphics::PortLayout)
Q_DECLARE_METATYPE(BtGraphics::ConnectionPolicy)
Q_DECLARE_METATYPE(BtGraphics::ClickedArea)
