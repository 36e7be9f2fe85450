/*
 * Builds nodes, moves them to other models and hashes their content. The code relies on portValues
 * matching model->ports by position: the constructor fills it with defaults, setModel rebuilds it
 * by port name, and portValue reads it by the model's port index. hash and branchHash fold
 * children through the same foldChild, which is what makes their results agree.
 */
#include "model/NodeInstance.h"

#include <unordered_map>

#include "model/hashing.h"

namespace kestrix {

// A function-local static is initialized on first use and thread-safely, so nodes may be created
// even from static initializers elsewhere.
std::atomic<UID>& UidCounter() {
  static std::atomic<UID> counter{1000};
  return counter;
}

// The body reads the member, as m has been moved from. Without a model the name and the port
// values stay empty.
NodeInstance::NodeInstance(NodeModel::Ptr m) : uid(NextUid()), model(std::move(m)) {
  if (model) {
    name = model->registrationId;
    portValues.reserve(model->ports.size());
    for (const PortModel& port : model->ports) portValues.push_back(port.defaultValue);
  }
}

void NodeInstance::setModel(const NodeModel::Ptr& newModel) {
  if (!newModel) return;
  // A name equal to the old model's ID counts as not customized and follows the model: "Sequence"
  // becomes "Fallback", while a node called "Main" keeps its name.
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
      // What is left in the map afterwards are the values that found no port in the new model.
      remembered.erase(it);
    } else {
      values.push_back(port.defaultValue);
    }
  }

  // Here the node shares newModel itself, and leftover values are dropped.
  if (newModel->type != BT::NodeType::SubTree || !model) {
    model = newModel;
    portValues = std::move(values);
    return;
  }

  // A SubTree node keeps a model of its own so that remapping values outlive a change of
  // the referenced subtree.
  auto own = std::make_shared<NodeModel>(*model);
  // Only the ID and the ports are replaced; type, flags, child limits and icon remain those of the
  // node's previous model.
  own->registrationId = newModel->registrationId;
  own->ports = newModel->ports;
  // Port and value are appended together to keep positions aligned. Old ports a and b with a new
  // model that has only a end up as a, then b as Remapping. Several leftovers come in no fixed
  // order, since the map is unordered.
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

namespace {

// Hash of each model met during one hash of a branch: nodes of a branch mostly share a few models.
using ModelHashes = std::unordered_map<const NodeModel*, std::uint64_t>;

void foldChild(std::uint64_t& seed, std::uint64_t child) {
  hashCombine(seed, hashValue(child));
}

// A node without a model counts as model hash 0. The recursion keeps no visited set, so child
// links must not form a cycle.
std::uint64_t hashNode(const NodeInstance& node, bool recursive, ModelHashes& models) {
  std::uint64_t modelHash = 0;
  if (const NodeModel* model = node.model.get()) {
    auto [it, added] = models.try_emplace(model, 0);
    if (added) it->second = model->hash();
    // Copied out before the recursion below, whose insertions may rehash the map and invalidate
    // iterators.
    modelHash = it->second;
  }
  std::uint64_t seed = 0;
  hashCombine(seed, hashValue(modelHash));
  hashCombine(seed, hashText(node.name));
  hashCombine(seed, hashInt(static_cast<std::int32_t>(node.status)));
  for (const auto& [attribute, text] : node.specialAttributes) {
    hashCombine(seed, hashInt(static_cast<std::int32_t>(attribute)));
    hashCombine(seed, hashText(text));
  }
  for (const std::string& value : node.portValues) hashCombine(seed, hashText(value));
  if (recursive) {
    for (const NodeRef& link : node.children) {
      // Expired links add nothing, so a caller of branchHash must leave them out as well.
      if (auto child = link.node.lock()) foldChild(seed, hashNode(*child, true, models));
    }
  }
  return seed;
}

}  // namespace

// Works because hashNode folds the children last: own is exactly the seed it holds at that point.
std::uint64_t NodeInstance::branchHash(std::uint64_t own, std::span<const std::uint64_t> children) {
  for (const std::uint64_t child : children) foldChild(own, child);
  return own;
}

std::uint64_t NodeInstance::hash(bool recursive) const {
  ModelHashes models;
  return hashNode(*this, recursive, models);
}

const std::string* NodeInstance::portValue(const std::string& portName) const {
  if (!model) return nullptr;
  const int index = model->portIndex(portName);
  if (index < 0 || index >= static_cast<int>(portValues.size())) return nullptr;
  // Points into portValues, so it is valid only until that vector is changed or replaced.
  return &portValues[static_cast<std::size_t>(index)];
}

}  // namespace kestrix
