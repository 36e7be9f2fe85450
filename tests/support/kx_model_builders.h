#pragma once
// Small builders of node models for tests.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/NodeModel.h"

namespace kxtest {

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
