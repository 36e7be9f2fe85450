#pragma once
// The JSON form of a graph or of a selection of it, used by undo and by the clipboard. A snapshot
// pasted from the clipboard is outside input: every reader here takes any JSON value and falls
// back to the documented default for a missing key or a value of the wrong type.
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointF>
#include <QString>
#include <set>

#include "model/NodeInstance.h"
#include "model/bt_enums.h"
#include "model/canvas_types.h"

using GraphSnapshot = QJsonObject;

namespace snapshot {

// Keys of a snapshot.
inline const QString kNodes = QStringLiteral("nodes");
inline const QString kConnections = QStringLiteral("connections");
inline const QString kLayout = QStringLiteral("layout");
inline const QString kBasePosition = QStringLiteral("base-position");
inline const QString kRootPosition = QStringLiteral("root-position");
// Keys of a node object.
inline const QString kId = QStringLiteral("id");
inline const QString kUid = QStringLiteral("uid");
inline const QString kStatus = QStringLiteral("status");
inline const QString kFullName = QStringLiteral("fullName");
inline const QString kInternalData = QStringLiteral("internal-data");
inline const QString kNodeModel = QStringLiteral("node-model");
inline const QString kNodeModelBackup = QStringLiteral("node-model-backup");
inline const QString kPosition = QStringLiteral("position");
inline const QString kPositionTranspose = QStringLiteral("position-transpose");
inline const QString kSubtreePath = QStringLiteral("subtree-path");
// Keys of a connection object ("intNodeId" is the older spelling of "inNodeId").
inline const QString kOutNodeId = QStringLiteral("outNodeId");
inline const QString kInNodeId = QStringLiteral("inNodeId");
inline const QString kIntNodeId = QStringLiteral("intNodeId");
// Inside "internal-data".
inline const QString kPorts = QStringLiteral("_ports");

// Connections ordered by out node, then in node: equal graphs give equal snapshot texts.
struct ConnectionIdLess {
  bool operator()(const BtGraphics::ConnectionId& a, const BtGraphics::ConnectionId& b) const {
    return a.outNodeId != b.outNodeId ? a.outNodeId < b.outNodeId : a.inNodeId < b.inNodeId;
  }
};
using OrderedConnectionIds = std::set<BtGraphics::ConnectionId, ConnectionIdLess>;
OrderedConnectionIds ordered(const BtGraphics::ConnectionIdSet& connections);

// A node id: a whole number from 0 to 2^32 - 2; anything else (a negative number, a fraction, a
// text) is fallback.
NodeId readNodeId(const QJsonValue& value, NodeId fallback);
// A uid written as a 32-bit integer (-1 for no uid); anything else is fallback.
kestrix::UID readUid(const QJsonValue& value, kestrix::UID fallback);
// One of the node statuses; anything else is IDLE.
BT::NodeStatus readStatus(const QJsonValue& value);
// 1 is Vertical; anything else is Horizontal.
BtGraphics::PortLayout readLayout(const QJsonValue& value);
// {"x", "y"}; missing or unusable coordinates read as 0, huge ones are held to the canvas.
QPointF readPoint(const QJsonValue& value);
QJsonObject writePoint(QPointF point);
// The anchor of written node objects: the "position" of the leftmost node in the horizontal layout,
// of the topmost in the vertical one, the first written winning a tie; (0, 0) without nodes.
QPointF basePosition(const QJsonArray& nodes, BtGraphics::PortLayout layout);
// The connection of a connection object; missing ends are InvalidNodeId.
BtGraphics::ConnectionId readConnection(const QJsonObject& object);

}  // namespace snapshot
