#pragma once
#include <expected>
#include <string>

namespace kestrix {

// Success, or the error text to show.
using ValidationResult = std::expected<void, std::string>;

ValidationResult ValidateModelName(const std::string& name);
ValidationResult ValidatePortName(const std::string& name);
// A literal, or a blackboard reference written in braces.
ValidationResult ValidatePortValue(const std::string& value);

}  // namespace kestrix
