#pragma once
#include <expected>
#include <string>

namespace kestrix {

// Success, or the error text to show.
using ValidationResult = std::expected<void, std::string>;

ValidationResult ValidateModelName(const std::string& name);
// A tree name may hold any text but the name of every graph's own root node, "Root", and
// characters that an XML file cannot hold.
ValidationResult ValidateTreeName(const std::string& name);
ValidationResult ValidatePortName(const std::string& name);
// A literal, or a blackboard reference written in braces.
ValidationResult ValidatePortValue(const std::string& value);

}  // namespace kestrix
