#include "views/monospace_font.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringView>

bool hasEqualAdvances(const QFont& font) {
  // Narrow, wide and punctuation glyphs, and the characters XML is made of.
  static constexpr QStringView kProbe = u"iW.m0 <\"=/_";
  const QFontMetricsF metrics(font);
  const qreal width = metrics.horizontalAdvance(kProbe.front());
  if (width <= 0) return false;
  for (const QChar c : kProbe)
    if (!qFuzzyCompare(metrics.horizontalAdvance(c), width)) return false;
  return true;
}

QFont monospaceFont() {
  // The desktop's alias may resolve to a family the font database does not flag as fixed-pitch
  // (one with a few wide symbols), or to a proportional family: what counts is the glyph widths.
  QFont preferred = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  preferred.setStyleHint(QFont::Monospace);
  preferred.setFixedPitch(true);
  if (hasEqualAdvances(preferred)) return preferred;
  for (const QString& family : QFontDatabase::families()) {
    if (!QFontDatabase::isFixedPitch(family)) continue;
    QFont candidate = preferred;
    candidate.setFamily(family);
    if (hasEqualAdvances(candidate)) return candidate;
  }
  return preferred;
}
