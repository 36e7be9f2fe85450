#pragma once
#include <QMetaType>
#include <string>

#include "model/bt_enums.h"

namespace kestrix {

// One port of a node model.
struct PortModel {
  std::string name;
  PortDirection direction = PortDirection::Input;
  std::string defaultValue;
  std::string type;
  std::string description;

  bool operator==(const PortModel&) const = default;
};

}  // namespace kestrix

// Table cells carry a copy of their port in a QVariant.
Q_DECLARE_METATYPE(kestrix::PortModel)
