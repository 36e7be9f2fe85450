#pragma once
#include <expected>
#include <string>
#include <string_view>

namespace kestrix {

// Success, or the error text to show.
using ValidationResult = std::expected<void, std::string>;

// Model IDs that the tree files give a meaning of their own: a model of such an ID would not read
// back as itself. "BehaviorTree" is the element of every tree; the element names of the typed
// style ("Action", "Condition", "Control", "Decorator") are taken for that style, whatever model
// the library has of that ID; and the SubTree element names ("SubTree", "Subtree", "SubTreePlus")
// make a node of any model a SubTree node. Files that hold such a model are still read.
bool IsReservedModelName(std::string_view name);

// Attribute names a node element gives a meaning of its own, in either format version: "ID",
// "name", the reserved attributes, the uid, the format-3 names of the autoremap flag, and "xmlns",
// which declares a namespace. A port of such a name would not read back as a port; the readers
// never take such an attribute as one, and the port-name check refuses them.
bool IsReservedAttributeName(std::string_view name);

ValidationResult ValidateModelName(const std::string& name);
// A tree name may hold any text but the name of every graph's own root node, "Root", and
// characters that an XML file cannot hold.
ValidationResult ValidateTreeName(const std::string& name);
ValidationResult ValidatePortName(const std::string& name);
// A literal, or a blackboard reference written in braces.
ValidationResult ValidatePortValue(const std::string& value);

}  // namespace kestrix
