// Helpers that the graph model's translation units share.
#pragma once

#include <QString>

#include "graph/BehaviorTreeInstanceGraphModel.h"

namespace graph_model_detail {

inline const QString kRootModelId = QStringLiteral("Root");

BehaviorTreeInstanceGraphModel::ProgressObserver& progressObserver();
QString modelIdOf(const kestrix::NodeInstance& instance);
BT::NodeType typeOf(const kestrix::NodeInstance& instance);
// The ports the node shows and connects through: the "Root" node has no In port; an Action, a
// Condition and a collapsed SubTree node have no Out port.
bool hasPort(const GraphNode& node, BtGraphics::PortType port);
// The results keep their uids in ascending order.
bool containsUid(const SearchResults& results, kestrix::UID uid);

}  // namespace graph_model_detail
