#pragma once
// Colour values of a theme document as the theme editor reads and writes them.
#include <QColor>
#include <QJsonObject>
#include <QString>

// The colour under a key of a theme section: a string as colorFromName reads it ("#2b3558",
// "darkcyan", "transparent", "rgba(255,0,0,0.50)"), or an array of at least three elements (red,
// green, blue, then alpha, 255 when absent; non-numbers read as 0). A missing key, a shorter array,
// a component outside 0-255 or any other value gives the invalid colour.
QColor readThemeColor(const QJsonObject& section, const QString& key);

// Stores a colour under a key: "#rrggbb" when opaque, "transparent" when fully transparent,
// otherwise "rgba(r,g,b,a)" with a = alpha / 255 to two decimals. An invalid colour writes nothing,
// so a value the reader did not understand stays as it was.
void writeThemeColor(QJsonObject& section, const QString& key, const QColor& color);

// Each of red, green and blue moved toward `toward` by `weight`, truncated toward zero; alpha is
// the colour's own. Invalid when either colour is.
QColor mixThemeColor(const QColor& color, const QColor& toward, double weight);
