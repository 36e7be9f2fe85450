/*
 * Converts a Hook to and from JSON through the free functions that nlohmann::json finds by
 * argument-dependent lookup. Both directions use the same six keys, but a status written as null
 * does not read back, because from_json asks for a string. The integer members go through
 * readInt32 before they are narrowed or cast to the field's type.
 */
#include "monitor/Hook.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace kestrix::Monitor {

namespace {

using Json = nlohmann::json;

// A JSON number (or boolean) as a signed 32-bit integer; anything else, or a number outside the
// range, fails like a value of the wrong kind.
std::int32_t readInt32(const Json& object, const char* key) {
  const Json& value = object.at(key);
  // Both limits fit a double exactly, so the float comparison below has no rounding error at the
  // edges.
  constexpr auto lowest = static_cast<double>(std::numeric_limits<std::int32_t>::min());
  constexpr auto highest = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>() ? 1 : 0;
    case Json::value_t::number_integer: {
      const auto number = value.get<std::int64_t>();
      if (number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max())
        return static_cast<std::int32_t>(number);
      break;
    }
    case Json::value_t::number_unsigned: {
      const auto number = value.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return static_cast<std::int32_t>(number);
      break;
    }
    case Json::value_t::number_float: {
      // Truncating before the range check accepts 2147483647.9 as 2147483647. A NaN fails both
      // comparisons and ends in the throw at the bottom.
      const double number = std::trunc(value.get<double>());
      if (number >= lowest && number <= highest) return static_cast<std::int32_t>(number);
      break;
    }
    default:
      throw Json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(), &value);
  }
  throw Json::type_error::create(
      302, std::string("\"") + key + "\" is outside the 32-bit integer range: " + value.dump(), &value);
}

}  // namespace

void to_json(nlohmann::json& json, const Hook& hook) {
  const char* status = toStr(hook.desiredStatus);
  json = Json{
      {"desired_status", status ? Json(status) : Json(nullptr)},
      {"enabled", hook.enabled},
      {"mode", static_cast<std::int32_t>(hook.mode)},
      {"once", hook.once},
      {"position", hook.position},
      {"uid", hook.uid},
  };
}

void from_json(const nlohmann::json& json, Hook& hook) {
  hook.enabled = json.at("enabled").get<bool>();
  // Going through 32 bits first lets larger numbers wrap instead of failing: 70000 becomes 4464
  // and -1 becomes 65535.
  hook.uid = static_cast<std::uint16_t>(readInt32(json, "uid"));
  hook.once = json.at("once").get<bool>();
  hook.mode = static_cast<HookMode>(readInt32(json, "mode"));
  hook.position = readInt32(json, "position");
  statusFromName(json.at("desired_status").get<std::string>(), hook.desiredStatus);
}

}  // namespace kestrix::Monitor
