#pragma once

// What more than one of CommandExecutor's source files uses: the keys of its answers and
// parameters, its error answer and its reading of whole numbers.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace pantomat::detail {

extern const QString kError;
extern const QString kTarget;

// A handler's failure: {"error": {"code", "message"}}.
QJsonObject errorJson(const QString& code, const QString& message);

// A JSON number without a fraction, of any size; nothing for any other value. Bounds are checked
// on it, so that a number too large for an int is refused rather than read as the default.
std::optional<double> wholeNumber(const QJsonValue& value);

}  // namespace pantomat::detail
