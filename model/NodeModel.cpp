/*
 * Implements copying, comparing, hashing and port lookup for node models, and the creation of
 * SubTree models. Equality and hash cover different fields: the hash takes in port descriptions,
 * which equality ignores. Two equal models can therefore have different hashes, so the pair does
 * not suit a hash container's key.
 */
#include "model/NodeModel.h"

#include "model/hashing.h"

namespace kestrix {

// bit may combine several flags, which are then set or cleared together; the others keep their
// state.
void NodeModel::setFlag(std::uint32_t bit, bool on) {
  if (on)
    flags |= bit;
  else
    flags &= ~bit;
}

void NodeModel::copyDefinition(const NodeModel& other) {
  registrationId = other.registrationId;
  type = other.type;
  minChildren = other.minChildren;
  maxChildren = other.maxChildren;
  ports = other.ports;
  flags = other.flags;
}

bool NodeModel::operator==(const NodeModel& other) const {
  // The port counts are compared first, which keeps the index into other.ports below in range.
  if (registrationId != other.registrationId || type != other.type || minChildren != other.minChildren ||
      maxChildren != other.maxChildren || ports.size() != other.ports.size())
    return false;
  // Ports are compared by position, so the same ports in another order make the models unequal.
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const PortModel& a = ports[i];
    const PortModel& b = other.ports[i];
    if (a.name != b.name || a.type != b.type || a.direction != b.direction || a.defaultValue != b.defaultValue)
      return false;
  }
  return true;
}

std::uint64_t NodeModel::hash() const {
  std::uint64_t seed = 0;
  hashCombine(seed, hashText(registrationId));
  hashCombine(seed, hashInt(minChildren));
  hashCombine(seed, hashInt(maxChildren));
  hashCombine(seed, hashInt(static_cast<std::int32_t>(type)));
  for (const PortModel& port : ports) {
    // Each port is hashed from a fresh seed and enters the model's hash as one value.
    std::uint64_t portSeed = 0;
    hashCombine(portSeed, hashText(port.defaultValue));
    hashCombine(portSeed, hashText(port.description));
    hashCombine(portSeed, hashInt(static_cast<std::int32_t>(port.direction)));
    hashCombine(portSeed, hashText(port.name));
    hashCombine(portSeed, hashText(port.type));
    hashCombine(seed, hashValue(portSeed));
  }
  return seed;
}

// With duplicate names the first port wins.
int NodeModel::portIndex(const std::string& name) const {
  for (std::size_t i = 0; i < ports.size(); ++i)
    if (ports[i].name == name) return static_cast<int>(i);
  return -1;
}

NodeModel::Ptr makeSubTreeModel(const std::string& id, const NodeModel::Ptr& base) {
  auto model = std::make_shared<NodeModel>();
  model->registrationId = id;
  model->type = BT::NodeType::SubTree;
  model->minChildren = 0;
  model->maxChildren = 0;
  if (base) {
    // Ports and flags are copied, so later changes to the new model do not reach base.
    model->ports = base->ports;
    model->flags = base->flags;
  } else {
    model->flags = NodeModel::Editable;
  }
  return model;
}

}  // namespace kestrix
