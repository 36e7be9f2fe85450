#include "graph/graph_model_support.h"

#include <algorithm>

using kestrix::NodeInstance;

namespace graph_model_detail {

BehaviorTreeInstanceGraphModel::ProgressObserver& progressObserver() {
  static BehaviorTreeInstanceGraphModel::ProgressObserver observer;
  return observer;
}

QString modelIdOf(const NodeInstance& instance) {
  return instance.model ? QString::fromStdString(instance.model->registrationId) : QString();
}

BT::NodeType typeOf(const NodeInstance& instance) {
  return instance.model ? instance.model->type : BT::NodeType::Undefined;
}

bool containsUid(const SearchResults& results, kestrix::UID uid) {
  return std::binary_search(results.uids.begin(), results.uids.end(), uid);
}

}  // namespace graph_model_detail
