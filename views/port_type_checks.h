#pragma once
// Checks of port values against declared port types, and the small text and SVG helpers that the
// node widgets share with them.
#include <QHash>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "model/PortModel.h"
#include "model/canvas_types.h"

class QColor;
class QObject;
class QSvgRenderer;

// One port that names a blackboard key: the node and the index of the port in its model's port list.
using PortUseKey = std::pair<NodeId, std::uint64_t>;
// All ports that use one blackboard key.
using PortUses = QHash<PortUseKey, kestrix::PortModel>;

enum class PortTypeComparison : int { Compatible = 0, Mismatch = 1, NotCompared = 2 };

// Messages for the Input ports whose declared type disagrees with another port on the same key.
// Ports are paired in (node, port index) order; a port in several mismatches keeps the last one.
QHash<PortUseKey, QString> checkBlackboardTypeMismatch(const PortUses& uses);

PortTypeComparison comparePortTypes(const std::string& typeA, const std::string& typeB, PortDirection directionA,
                                    PortDirection directionB);

// Whether a literal value can be read as the declared type; unknown types accept anything.
bool checkValueForType(const QString& value, const QString& type);

// "true"/"false"/"1"/"0" in any letter case, blanks around allowed.
bool isBooleanText(const QString& text);

// Removes space, tab, line feed, carriage return, form feed and vertical tab at both ends.
std::string trimAsciiSpace(std::string_view text);

bool equalsIgnoreCase(std::string_view a, std::string_view b);

// Renders the SVG file at path with black ("#000000", "currentColor", "rgb(0%,0%,0%)") drawn in color.
// The recoloured text is kept per (path, colour) for the whole process; each call makes its own renderer.
QSvgRenderer* recolorSvg(const QString& path, const QColor& color, QObject* parent);
