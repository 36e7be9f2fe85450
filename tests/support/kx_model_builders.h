/*
 * Builds test data from the arguments alone, with no shared state, so that results of makePort can
 * be listed directly as the ports of makeModel.
 */
#pragma once
// Small builders of ports and node models for tests.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/NodeModel.h"
#include "model/PortModel.h"

namespace kxtest {

inline kestrix::PortModel makePort(const std::string& name, PortDirection direction = PortDirection::Input,
                                   const std::string& type = {}, const std::string& defaultValue = {},
                                   const std::string& description = {}) {
  kestrix::PortModel p;
  p.name = name;
  p.direction = direction;
  p.type = type;
  p.defaultValue = defaultValue;
  p.description = description;
  return p;
}

// Nothing is checked here: an empty id or two ports of one name go in as given. Two calls with the
// same id give two separate models.
inline kestrix::NodeModel::Ptr makeModel(const std::string& id, BT::NodeType type,
                                         std::vector<kestrix::PortModel> ports = {}, std::uint32_t flags = 0) {
  auto model = std::make_shared<kestrix::NodeModel>();
  model->registrationId = id;
  model->type = type;
  model->ports = std::move(ports);
  model->flags = flags;
  return model;
}

}  // namespace kxtest
