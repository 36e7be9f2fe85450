/*
 * Stateless tests on text beside one shared list; "yes" fails both IsTrueString and IsFalseString,
 * so neither is the other's negation.
 */
#include "app/text_checks.h"

const QStringList& KnownPortTypes() {
  static const QStringList types{QString(), "bool", "int", "unsigned int", "double", "std::string"};
  return types;
}

bool IsTrueString(const QString& text) {
  const QString trimmed = text.trimmed();
  return trimmed.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || trimmed == QLatin1String("1");
}

bool IsFalseString(const QString& text) {
  const QString trimmed = text.trimmed();
  return trimmed.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || trimmed == QLatin1String("0");
}

bool IsDoubleString(const QString& text) {
  bool ok = false;
  text.toDouble(&ok);
  return ok;
}

// "1e300" passes IsDoubleString but overflows a float, so it fails here.
bool IsFloatString(const QString& text) {
  bool ok = false;
  text.toFloat(&ok);
  return ok;
}
