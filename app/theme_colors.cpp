/*
 * Converts between JSON theme values and QColor. The invalid colour carries failure through:
 * reading returns it, mixing passes it on and writing skips it.
 */
#include "app/theme_colors.h"

#include <QJsonArray>

#include "views/editor_style.h"

QColor readThemeColor(const QJsonObject& section, const QString& key) {
  const auto it = section.constFind(key);
  if (it == section.constEnd()) return {};
  if (it->isString()) return colorFromName(it->toString());
  if (!it->isArray()) return {};
  const QJsonArray parts = it->toArray();
  if (parts.size() < 3) return {};
  int rgba[4] = {0, 0, 0, 255};
  for (qsizetype i = 0; i < std::min<qsizetype>(parts.size(), 4); ++i) {
    // A number with a fraction, such as 12.5, also reads as 0.
    rgba[i] = parts[i].toInt(0);
    if (rgba[i] < 0 || rgba[i] > 255) return {};
  }
  return QColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void writeThemeColor(QJsonObject& section, const QString& key, const QColor& color) {
  if (!color.isValid()) return;
  const int alpha = color.alpha();
  // Transparent drops red, green and blue. Two decimals are coarser than 255 steps: alpha 128 is
  // written as 0.50, alpha 1 as 0.00.
  if (alpha == 255)
    section[key] = color.name(QColor::HexRgb);
  else if (alpha == 0)
    section[key] = QStringLiteral("transparent");
  else
    section[key] = QStringLiteral("rgba(%1,%2,%3,%4)")
                       .arg(color.red())
                       .arg(color.green())
                       .arg(color.blue())
                       .arg(QString::number(alpha / 255.0, 'f', 2));
}

QColor mixThemeColor(const QColor& color, const QColor& toward, double weight) {
  if (!color.isValid() || !toward.isValid()) return {};
  // From 200 toward 255 at 0.25 gives 213.75, kept as 213. A weight outside 0 to 1 can leave
  // 0-255, and the QColor is then invalid.
  const auto mix = [weight](int from, int to) { return static_cast<int>(from + (to - from) * weight); };
  return QColor(mix(color.red(), toward.red()), mix(color.green(), toward.green()), mix(color.blue(), toward.blue()),
                color.alpha());
}
