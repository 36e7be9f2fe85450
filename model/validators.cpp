/*
 * Checks the names and port values a user may give, and returns either success or the text to
 * show. The checks hold no state and stop at the first rule broken, so the order of the tests
 * decides which message appears. Model and port names share the word test and the message for
 * reserved names, and a blackboard reference is unwrapped until its key can go through the
 * port-name check.
 */
#include "model/validators.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "model/xml_printer.h"

namespace kestrix {

namespace {

// Plain ASCII ranges, independent of the locale: every byte of an accented letter in UTF-8 fails.
bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The test for empty text is needed because all_of is true for an empty range.
bool isWord(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isWordChar);
}

// The first ones have been refused as port names from the start, in words users know; the others
// were found later to be read back as the node's own (a uid, a path, a flag, a namespace) and are
// refused with a message that says so.
constexpr std::array<std::string_view, 17> kReservedAttributeNames = {
    "ID",         "name",        "_description", "_skipIf", "_successIf", "_failureIf",          "_while",
    "_onSuccess", "_onFailure",  "_onHalted",    "_post",   "_autoremap", "__shared_blackboard", "_fullpath",
    "_uid",       "__autoremap", "xmlns"};
// Counts the leading entries of the array, up to "__shared_blackboard"; "_fullpath", at index 13,
// is the first to get the other message. A new name belongs at the end, or this number must change
// with it.
constexpr std::size_t kRefusedFromTheStart = 13;

std::unexpected<std::string> fail(std::string text) {
  return std::unexpected(std::move(text));
}

std::unexpected<std::string> reservedName(std::string_view name) {
  return fail(fmt::format("The name '{}' is reserved: tree files give it a meaning of their own.", name));
}

constexpr std::string_view kRootName = "Root";
constexpr char kRootForbidden[] = "The name 'Root' is forbidden";

constexpr std::array<std::string_view, 8> kReservedModelNames = {"BehaviorTree", "Action",  "Condition", "Control",
                                                                 "Decorator",    "SubTree", "Subtree",   "SubTreePlus"};

}  // namespace

// The comparison is exact and minds case, so "id" is not reserved while "ID" is.
bool IsReservedAttributeName(std::string_view name) {
  return std::find(kReservedAttributeNames.begin(), kReservedAttributeNames.end(), name) !=
         kReservedAttributeNames.end();
}

bool IsReservedModelName(std::string_view name) {
  return std::find(kReservedModelNames.begin(), kReservedModelNames.end(), name) != kReservedModelNames.end();
}

ValidationResult ValidateModelName(const std::string& name) {
  if (name.empty()) return fail("Model name can not be empty");
  // "Root" and the reserved names consist of word characters, so the word test below would let
  // them through.
  if (name == kRootName) return fail(kRootForbidden);
  if (IsReservedModelName(name)) return reservedName(name);
  if (!isWord(name)) return fail("Invalid model name: use only letters, digits and underscores.");
  return {};
}

ValidationResult ValidateTreeName(const std::string& name) {
  if (name == kRootName) return fail(kRootForbidden);
  // Left out of the saved file, they could make the name another tree's, or empty.
  if (std::string written = name; LeaveOutNonXmlCharacters(written) > 0)
    return fail(fmt::format("The name \"{}\" holds characters that an XML file cannot hold ({}).",
                            ShowNonXmlCharacters(name), kNonXmlCharacters));
  return {};
}

ValidationResult ValidatePortName(const std::string& name) {
  if (name.empty()) return fail("Can not be empty.");
  if (const auto found = std::find(kReservedAttributeNames.begin(), kReservedAttributeNames.end(), name);
      found != kReservedAttributeNames.end()) {
    // The position in the array picks the message: "_post" at index 10 gets the old wording,
    // "_uid" at 14 the one for reserved names.
    if (found - kReservedAttributeNames.begin() < std::ptrdiff_t(kRefusedFromTheStart))
      return fail("Reserved value: the words \"name\" and \"ID\" should not be used.");
    return reservedName(name);
  }
  if (!isWord(name)) return fail("Use only letters, digits and underscore.");
  // Only port names have this rule; a model name may start with a digit. The empty name was
  // refused above, so front() is valid.
  if (name.front() >= '0' && name.front() <= '9') return fail("Must not start with digits.");
  return {};
}

ValidationResult ValidatePortValue(const std::string& value) {
  if (value.empty()) return {};
  const bool opens = value.front() == '{';
  const bool closes = value.back() == '}';
  // Both braces or neither: "{key" and "key}" fail, and so does a lone "{". What passes with
  // braces has at least two characters, which the substr below relies on.
  if (opens != closes || (value.size() == 1 && opens))
    return fail("Blackboard values should start with '{' and end with '}'.");
  if (!opens) return {};

  std::string key = value.substr(1, value.size() - 2);
  // Line breaks inside the braces are ignored, but only for this check; the value itself is not
  // changed.
  std::erase(key, '\n');
  // Accepted before the prefix is cut off, since "_name" and "_ID" would then become "name" and
  // "ID", which are refused as port names.
  if (key == "=" || key == "_name" || key == "_ID") return {};

  std::string prefix;
  // Only one prefix character is removed: "{@goal}" is checked as "goal", "{__x}" as "_x", and
  // "{@}" leaves an empty key, which fails.
  if (!key.empty() && (key.front() == '_' || key.front() == '@')) {
    prefix = key.substr(0, 1);
    key.erase(0, 1);
  }
  if (auto check = ValidatePortName(key); !check) {
    std::string text = "Invalid port value:\n";
    if (!prefix.empty()) text += "Value after `" + prefix + "`: ";
    return fail(text + check.error());
  }
  return {};
}

}  // namespace kestrix
