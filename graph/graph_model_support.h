// Helpers that the graph model's translation units share.
#pragma once

#include <QString>

#include "graph/BehaviorTreeInstanceGraphModel.h"

namespace graph_model_detail {

inline const QString kRootModelId = QStringLiteral("Root");

BehaviorTreeInstanceGraphModel::ProgressObserver& progressObserver();
QString modelIdOf(const kestrix::NodeInstance& instance);
BT::NodeType typeOf(const kestrix::NodeInstance& instance);
// The results keep their uids in ascending order.
bool containsUid(const SearchResults& results, kestrix::UID uid);

}  // namespace graph_model_detail
