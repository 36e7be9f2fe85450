/*
 * Builds the expression once for repeated matching; a lone "*" bypasses it and accepts every name.
 */
#include "editor/NamePattern.h"

NamePattern::NamePattern(const QString& pattern) : all(pattern == QLatin1String("*")) {
  if (!all) expression = QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive);
}

bool NamePattern::matches(const QString& name) const {
  return all || expression.match(name).hasMatch();
}
