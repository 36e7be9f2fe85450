#pragma once
#include <expected>
#include <string>

namespace kestrix {

// Value-or-error: operations that can fail return the value or a human-readable error text.
template <typename T>
using Result = std::expected<T, std::string>;

using Error = std::unexpected<std::string>;

}  // namespace kestrix
