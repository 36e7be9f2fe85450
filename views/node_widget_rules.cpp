/*
 * Answers small questions for the node widget: what a boolean text means, which label a port
 * direction gets, which condition rows are split and why a port value is invalid. The
 * three-argument portValueError reads the setting and hands over to the other one, where the first
 * failing check gives the message.
 */
#include "views/node_widget_rules.h"

#include <algorithm>
#include <numeric>

#include "app/settings_table.h"
#include "model/validators.h"
#include "views/port_type_checks.h"

bool parseBoolText(const QString& text) {
  const std::string trimmed = trimAsciiSpace(text.toStdString());
  // Everything else is false, so "yes" and "false" read alike here; isBooleanText is what tells
  // them apart.
  return equalsIgnoreCase(trimmed, "true") || trimmed == "1";
}

QString portDirectionText(PortDirection direction) {
  switch (direction) {
    case PortDirection::Input:
      return QStringLiteral("IN");
    case PortDirection::Output:
      return QStringLiteral("OUT");
    case PortDirection::InOut:
      return QStringLiteral("IN/OUT");
    default:
      return {};
  }
}

std::vector<bool> adaptiveConditionSplits(const std::vector<ConditionRowWidths>& rows, int available) {
  constexpr int kGap = 6;  // between label and field on one line
  const auto total = [&](std::size_t i) { return rows[i].field + rows[i].label + kGap; };
  std::vector<std::size_t> order(rows.size());
  std::iota(order.begin(), order.end(), 0);
  std::ranges::stable_sort(order, std::greater<>{}, total);

  std::vector<bool> split(rows.size(), false);
  for (const std::size_t i : order) {
    // Stopping is enough: the rows left are no wider and available never shrinks. With 100
    // available, a row of 120 + 30 + 6 is split and raises it to 120, so one of 70 + 40 + 6 = 116
    // stays whole.
    if (total(i) <= available) break;
    split[i] = true;
    available = std::max({available, rows[i].field, rows[i].label});
  }
  return split;
}

QString portValueError(const QString& text, PortDirection direction, const QString& type) {
  return portValueError(text, direction, type, kestrix::settings::value(kestrix::settings::kValidatePorts).toBool());
}

QString portValueError(const QString& text, PortDirection direction, const QString& type, bool validate) {
  if (!validate) return {};
  const bool blackboard = text.startsWith(u'{') && text.endsWith(u'}');
  if (const kestrix::ValidationResult valid = kestrix::ValidatePortValue(text.toStdString()); !valid)
    return QString::fromStdString(valid.error());
  if (!blackboard && direction == PortDirection::Output) return QStringLiteral("Output ports must use blackboard variables");
  // Trimmed first, so a text of blanks alone becomes empty and passes this check.
  if (!blackboard && !type.isEmpty() && !checkValueForType(text.trimmed(), type))
    return "Value cannot be converted to " + type;
  return {};
}
