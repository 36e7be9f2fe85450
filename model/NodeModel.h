#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/PortModel.h"
#include "model/bt_enums.h"

namespace kestrix {

// A node type that trees may use.
class NodeModel {
 public:
  using Ptr = std::shared_ptr<NodeModel>;

  enum Flag : std::uint32_t {
    BuiltIn = 1,    // part of the built-in model set of the current format version
    Editable = 2,   // the user may change it
    AutoRemap = 4,  // a SubTree whose subtree remaps automatically
  };

  std::string registrationId;
  std::string iconName;
  BT::NodeType type = BT::NodeType::Undefined;
  std::int32_t minChildren = 0;
  std::int32_t maxChildren = 0;
  std::vector<PortModel> ports;
  std::uint32_t flags = 0;

  bool hasFlag(std::uint32_t bit) const { return (flags & bit) != 0; }
  void setFlag(std::uint32_t bit, bool on);

  // Takes everything from other but the icon name.
  void copyDefinition(const NodeModel& other);

  // Equality ignores the icon name, the flags and the port descriptions.
  bool operator==(const NodeModel& other) const;

  // Content hash for change detection; ignores the icon name and the flags.
  std::uint64_t hash() const;

  // Position of the named port, or -1.
  int portIndex(const std::string& name) const;
};

// Per-node model of a SubTree node: type SubTree, no children allowed, no icon. With a base
// it takes the base's ports and flags; without one it is editable and has no ports.
NodeModel::Ptr makeSubTreeModel(const std::string& id, const NodeModel::Ptr& base = nullptr);

}  // namespace kestrix

// The project's node models by model ID; one per project, shared by all its trees.
using NodeModelLibrary = std::unordered_map<std::string, kestrix::NodeModel::Ptr>;
using NodeModelLibraryPtr = std::shared_ptr<NodeModelLibrary>;
