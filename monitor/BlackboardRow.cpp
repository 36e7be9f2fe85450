/*
 * Turns one JSON value into a tree of rows holding ready display text. fillChildren() and
 * setChild() call each other: the first walks a container and appends a child per entry, the
 * second writes that child's text and goes back to the first for a nested object or array. The
 * recursion ends at scalars, null and empty containers. Once a typed object or array turns
 * hideTypeKey on, it stays on for everything below it.
 */
#include "monitor/BlackboardRow.h"

#include <nlohmann/json.hpp>

using Json = nlohmann::json;

namespace {

constexpr char kTypeKey[] = "__type";

// The "__type" of an object; null when there is none or it is not a string (shown untyped).
const std::string* typeName(const Json& value) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(kTypeKey);
  if (it == value.end() || !it->is_string()) return nullptr;
  // Points into the JSON value, so it is good only while that value lives; the callers copy the
  // text at once.
  return it->get_ptr<const std::string*>();
}

QString elementKey(std::size_t index) {
  return QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

}  // namespace

void BlackboardRow::fillChildren(const Json& value, bool childrenBold, bool hideTypeKey) {
  if (value.is_object()) {
    const auto& members = value.get_ref<const Json::object_t&>();
    children.reserve(members.size());
    for (const auto& [name, member] : members) {
      if (hideTypeKey && name == kTypeKey) continue;
      setChild(QString::fromStdString(name), member, childrenBold, hideTypeKey);
    }
  } else if (value.is_array()) {
    const auto& elements = value.get_ref<const Json::array_t&>();
    children.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) setChild(elementKey(i), elements[i], childrenBold, hideTypeKey);
  }
}

BlackboardRow& BlackboardRow::setChild(QString childKey, const Json& value, bool childBold, bool hideTypeKey) {
  // A row is built afresh from one JSON value, whose member names and indexes are unique among
  // their siblings: the child is always new.
  BlackboardRow& child = children.emplace_back();
  // The reference stays good through the recursion below, which grows child.children and not the
  // vector that holds child.
  child.key = std::move(childKey);
  child.bold = childBold;

  switch (value.type()) {
    case Json::value_t::string:
      child.valueText = QString::fromStdString(value.get_ref<const std::string&>());
      break;
    case Json::value_t::boolean:
      child.valueText = value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
      break;
    case Json::value_t::number_integer:
      child.valueText = QString::number(value.get<std::int64_t>());
      break;
    case Json::value_t::number_unsigned:
      child.valueText = QString::number(value.get<std::uint64_t>());
      break;
    case Json::value_t::number_float:
      // The JSON library's shortest text that reads back to the same number ("2.0", "1.5").
      child.valueText = QString::fromStdString(value.dump());
      break;
    case Json::value_t::object:
      if (const std::string* type = typeName(value)) {
        child.typeText = QString::fromStdString(*type);
        child.typed = true;
        child.fillChildren(value, false, true);
      } else {
        child.fillChildren(value, false, hideTypeKey);
      }
      break;
    case Json::value_t::array:
      // The first element alone decides: three objects, the first with "__type" "Pose", give
      // "Pose[3]" whatever the other two hold. front() is undefined on an empty array, so empty()
      // is tested before it.
      if (const std::string* type = value.empty() ? nullptr : typeName(value.front())) {
        child.typeText =
            QString::fromStdString(*type) + QLatin1Char('[') + QString::number(value.size()) + QLatin1Char(']');
        child.typed = true;
        child.fillChildren(value, false, true);
      } else {
        child.fillChildren(value, false, hideTypeKey);
      }
      break;
    // Both texts stay empty, so the entry still gets a row that shows its key alone.
    case Json::value_t::null:
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return child;
}
