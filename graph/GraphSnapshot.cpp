/*
 * Converts between JSON values and the ids, uids, statuses, points and connections of a snapshot.
 * The readers test type and range before they convert, so unusable input ends in a default instead
 * of an undefined cast. basePosition and readConnection are built from the smaller readers and so
 * keep the same limits. Nothing here holds state between calls.
 */
#include "graph/GraphSnapshot.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace snapshot {

namespace {

// Far beyond any tree anyone draws, and small enough that offsets added to it stay finite.
constexpr double kCoordinateLimit = 1e9;

double readCoordinate(const QJsonValue& value) {
  const double number = value.toDouble(0.0);
  // NaN has to go before the clamp, which would pass it through because comparisons with it are
  // false. A finite 5e12 is held to 1e9.
  if (!std::isfinite(number)) return 0.0;
  return std::clamp(number, -kCoordinateLimit, kCoordinateLimit);
}

}  // namespace

OrderedConnectionIds ordered(const BtGraphics::ConnectionIdSet& connections) {
  return OrderedConnectionIds(connections.begin(), connections.end());
}

NodeId readNodeId(const QJsonValue& value, NodeId fallback) {
  if (!value.isDouble()) return fallback;
  constexpr qint64 kInvalid = -1;
  const qint64 number = value.toInteger(kInvalid);
  // InvalidNodeId itself is refused, so a number in the JSON cannot pass for the "no node" marker:
  // 4294967294 is accepted, 4294967295 gives fallback.
  if (number < 0 || number >= qint64(InvalidNodeId)) return fallback;
  // toInteger also takes a fraction's integral part only when the double is whole.
  if (double(number) != value.toDouble()) return fallback;
  return static_cast<NodeId>(number);
}

kestrix::UID readUid(const QJsonValue& value, kestrix::UID fallback) {
  if (!value.isDouble()) return fallback;
  const double number = value.toDouble();
  // NaN fails this test too, as it never equals itself; an infinity gets through and is stopped by
  // the range check.
  if (number != std::floor(number)) return fallback;
  // Written as a signed 32-bit integer; an unsigned reading of the same bits is taken too.
  if (number < double(std::numeric_limits<qint32>::min()) || number > double(std::numeric_limits<quint32>::max()))
    return fallback;
  // qint64 holds the whole accepted range, -2147483648 to 4294967295, so the cast from double is
  // defined.
  return static_cast<kestrix::UID>(static_cast<qint64>(number));
}

BT::NodeStatus readStatus(const QJsonValue& value) {
  // The cases are spelled out so that a number without an enumerator is never cast to the enum.
  switch (value.toInt(0)) {
    case int(BT::NodeStatus::RUNNING):
      return BT::NodeStatus::RUNNING;
    case int(BT::NodeStatus::SUCCESS):
      return BT::NodeStatus::SUCCESS;
    case int(BT::NodeStatus::FAILURE):
      return BT::NodeStatus::FAILURE;
    case int(BT::NodeStatus::SKIPPED):
      return BT::NodeStatus::SKIPPED;
    case int(BT::NodeStatus::IDLE_FROM_RUNNING):
      return BT::NodeStatus::IDLE_FROM_RUNNING;
    case int(BT::NodeStatus::IDLE_FROM_SUCCESS):
      return BT::NodeStatus::IDLE_FROM_SUCCESS;
    case int(BT::NodeStatus::IDLE_FROM_FAILURE):
      return BT::NodeStatus::IDLE_FROM_FAILURE;
    default:
      return BT::NodeStatus::IDLE;
  }
}

BtGraphics::PortLayout readLayout(const QJsonValue& value) {
  return value.toInt(0) == 1 ? BtGraphics::PortLayout::Vertical : BtGraphics::PortLayout::Horizontal;
}

QPointF readPoint(const QJsonValue& value) {
  const QJsonObject point = value.toObject();
  return QPointF(readCoordinate(point.value(QStringLiteral("x"))), readCoordinate(point.value(QStringLiteral("y"))));
}

QJsonObject writePoint(QPointF point) {
  return QJsonObject{{QStringLiteral("x"), point.x()}, {QStringLiteral("y"), point.y()}};
}

QPointF basePosition(const QJsonArray& nodes, BtGraphics::PortLayout layout) {
  const bool horizontal = layout == BtGraphics::PortLayout::Horizontal;
  std::optional<QPointF> base;
  for (const QJsonValue& value : nodes) {
    const QJsonObject object = value.toObject();
    // Read as (0, 0), a node without a position could wrongly become the anchor.
    if (!object.contains(kPosition)) continue;
    const QPointF at = readPoint(object.value(kPosition));
    // With x values 40, 15 and 15 in the horizontal layout the second node is the base: the strict
    // comparison keeps the earlier of equals.
    if (!base || (horizontal ? at.x() < base->x() : at.y() < base->y())) base = at;
  }
  return base.value_or(QPointF());
}

BtGraphics::ConnectionId readConnection(const QJsonObject& object) {
  // The newer key wins whenever it is present, even if its value is unusable and reads as
  // InvalidNodeId.
  const QJsonValue in = object.contains(kInNodeId) ? object.value(kInNodeId) : object.value(kIntNodeId);
  return BtGraphics::ConnectionId{readNodeId(object.value(kOutNodeId), InvalidNodeId), readNodeId(in, InvalidNodeId)};
}

}  // namespace snapshot
