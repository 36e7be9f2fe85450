/*
 * Builds a port description for tests in one call, with input direction and empty texts as
 * defaults, so that a case names just what it needs.
 */
#pragma once
#include <string>

#include "model/PortModel.h"

namespace nodefix {

inline kestrix::PortModel port(const std::string& name, PortDirection direction = PortDirection::Input,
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

}  // namespace nodefix
