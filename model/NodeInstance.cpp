#include "model/NodeInstance.h"

#include <unordered_map>

#include "model/hashing.h"

namespace kestrix {

std::atomic<UID>& UidCounter() {
  static std::atomic<UID> counter{1000};
  return counter;
}

NodeInstance::NodeInstance(NodeModel::Ptr m) : uid(NextUid()), model(std::move(m)) {
  if (model) {
    name = model->registrationId;
    portValues.reserve(model->ports.size());
    for (const PortModel& port : model->ports) portValues.push_back(port.defaultValue);
  }
}

void NodeInstance::setModel(const NodeModel::Ptr& newModel) {
  if (!newModel) return;
  if (model && name == model->registrationId) name = newModel->registrationId;

  std::unordered_map<std::string, std::string> remembered;
  if (model) {
    for (std::size_t i = 0; i < model->ports.size() && i < portValues.size(); ++i)
      remembered.emplace(model->ports[i].name, portValues[i]);
  }

  std::vector<std::string> values;
  values.reserve(newModel->ports.size());
  for (const PortModel& port : newModel->ports) {
    auto it = remembered.find(port.name);
    if (it != remembered.end()) {
      values.push_back(it->second);
      remembered.erase(it);
    } else {
      values.push_back(port.defaultValue);
    }
  }

  if (newModel->type != BT::NodeType::SubTree || !model) {
    model = newModel;
    portValues = std::move(values);
    return;
  }

  // A SubTree node keeps a model of its own so that remapping values outlive a change of
  // the referenced subtree.
  auto own = std::make_shared<NodeModel>(*model);
  own->registrationId = newModel->registrationId;
  own->ports = newModel->ports;
  for (auto& [portName, value] : remembered) {
    PortModel extra;
    extra.name = portName;
    extra.direction = PortDirection::Remapping;
    own->ports.push_back(std::move(extra));
    values.push_back(value);
  }
  model = std::move(own);
  portValues = std::move(values);
}

std::uint64_t NodeInstance::hash(bool recursive) const {
  std::uint64_t seed = 0;
  hashCombine(seed, hashValue(model ? model->hash() : 0));
  hashCombine(seed, hashText(name));
  hashCombine(seed, hashInt(static_cast<std::int32_t>(status)));
  for (const auto& [attribute, text] : specialAttributes) {
    hashCombine(seed, hashInt(static_cast<std::int32_t>(attribute)));
    hashCombine(seed, hashText(text));
  }
  for (const std::string& value : portValues) hashCombine(seed, hashText(value));
  if (recursive) {
    for (const NodeRef& link : children) {
      if (auto child = link.node.lock()) hashCombine(seed, hashValue(child->hash(true)));
    }
  }
  return seed;
}

const std::string* NodeInstance::portValue(const std::string& portName) const {
  if (!model) return nullptr;
  const int index = model->portIndex(portName);
  if (index < 0 || index >= static_cast<int>(portValues.size())) return nullptr;
  return &portValues[static_cast<std::size_t>(index)];
}

}  // namespace kestrix
