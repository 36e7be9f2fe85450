#pragma once
#include <QString>
#include <QStringList>

// The port types offered by type selectors: no type first, then the common C++ types.
const QStringList& KnownPortTypes();

// "true" (any case, blanks around allowed) or "1".
bool IsTrueString(const QString& text);
// "false" (any case, blanks around allowed) or "0".
bool IsFalseString(const QString& text);
bool IsDoubleString(const QString& text);
bool IsFloatString(const QString& text);
