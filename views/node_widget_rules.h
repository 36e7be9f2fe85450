#pragma once
// Small decisions of the node widget, kept apart from the widgets so they can be checked exactly.
#include <QString>
#include <cstddef>
#include <vector>

#include "model/bt_enums.h"

// A model's icon is looked for by its name: no file has a longer one.
inline constexpr std::size_t kMaxIconNameLength = 255;

// True when the text, without surrounding blanks, is "true" or "1" in any letter case.
bool parseBoolText(const QString& text);

// "IN", "OUT", "IN/OUT"; empty for a remapping port (and for any unknown value).
QString portDirectionText(PortDirection direction);

// Why a port value shown in an unlocked node is marked invalid, empty when it is not: the value
// check, an output port without a blackboard reference, a literal the port's type cannot read.
// Validation switched off in the settings marks nothing.
QString portValueError(const QString& text, PortDirection direction, const QString& type);
// The same with the setting already read: validate false marks nothing.
QString portValueError(const QString& text, PortDirection direction, const QString& type, bool validate);

// Measured widths of one condition row: its value field and its (aligned) label.
struct ConditionRowWidths {
  int field = 0;
  int label = 0;
};

// Which condition rows go onto two lines when only rows wider than the rest of the node are split.
// Rows are taken widest first (field + label + 6); every row up to the first one that fits into
// the available width is split, and each split row widens the node to its wider part. The result
// holds one flag per row, in the order given.
std::vector<bool> adaptiveConditionSplits(const std::vector<ConditionRowWidths>& rows, int available);
