/*
 * Answers small questions about node instances for the graph model, such as a model's id and type,
 * with fixed results when an instance has no model.
 */
#include "graph/graph_model_support.h"

#include <algorithm>

#include "model/exact_text.h"

using kestrix::NodeInstance;

namespace graph_model_detail {

BehaviorTreeInstanceGraphModel::ProgressObserver& progressObserver() {
  static BehaviorTreeInstanceGraphModel::ProgressObserver observer;
  return observer;
}

QString modelIdOf(const NodeInstance& instance) {
  return instance.model ? kestrix::fromUtf8Exactly(instance.model->registrationId) : QString();
}

BT::NodeType typeOf(const NodeInstance& instance) {
  return instance.model ? instance.model->type : BT::NodeType::Undefined;
}

// An instance without a model has both ports: its empty id is not the root's, and its Undefined
// type falls to the default branch.
bool hasPort(const GraphNode& node, BtGraphics::PortType port) {
  if (!node.instance) return false;
  if (port == BtGraphics::PortType::In) return modelIdOf(*node.instance) != kRootModelId;
  if (port != BtGraphics::PortType::Out) return false;
  switch (typeOf(*node.instance)) {
    case BT::NodeType::Action:
    case BT::NodeType::Condition:
      return false;
    case BT::NodeType::SubTree:
      return node.expanded;
    default:
      return true;
  }
}

// The binary search relies on the ascending order of the uids; in an unsorted list it could miss
// an entry.
bool containsUid(const SearchResults& results, kestrix::UID uid) {
  return std::binary_search(results.uids.begin(), results.uids.end(), uid);
}

}  // namespace graph_model_detail
