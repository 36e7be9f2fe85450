#pragma once
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <vector>

// One row of the blackboard panel as the delivered JSON value describes it: built afresh for each
// update, compared with the panel's items and discarded.
struct BlackboardRow {
  QString key;        // member name, or "[i]" for an array element
  QString valueText;  // text of a scalar; empty for objects and arrays
  QString typeText;   // "__type" of a typed object, "<type>[<count>]" of a typed array
  bool bold = false;  // the blackboards themselves, the rows right under the root
  bool typed = false;
  std::vector<BlackboardRow> children;

  // Adds a child per member or element of the value; nothing for a scalar, null or an empty
  // container. Inside a typed object or array (hideTypeKey) the "__type" member is not a row.
  void fillChildren(const nlohmann::json& value, bool childrenBold, bool hideTypeKey);
  // Appends the child for one member or element and fills it from the value.
  BlackboardRow& setChild(QString childKey, const nlohmann::json& value, bool childBold, bool hideTypeKey);
};
