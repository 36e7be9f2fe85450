#pragma once
#include <QString>
#include <QVariant>

namespace pantomat {

// What a condition wait tests on its target; the words are those of the "condition" parameter.
enum class ConditionType {
  Exists = 0,      // "exists"
  NotExists = 1,   // "not_exists"
  Visible = 2,     // "visible"
  NotVisible = 3,  // "not_visible"
  Enabled = 4,     // "enabled"
  Disabled = 5,    // "disabled"
  Focused = 6,     // "focused"
  Property = 7,    // "property:NAME=VALUE"
  Stable = 8,      // "stable": the geometry stays unchanged for stabilityMs
  Idle = 9,        // "idle": holds at once
};

// One condition wait: the selector of the widget to watch and what to wait for.
struct WaitCondition {
  QString target;
  ConditionType type = ConditionType::Exists;
  QString propertyName;    // Property only
  QVariant expectedValue;  // Property only; always a QString
  int timeoutMs = 5000;
  int pollIntervalMs = 50;
  int stabilityMs = 200;
};

}  // namespace pantomat
