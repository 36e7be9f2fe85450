/*
 * Wraps an error's code and message under one key, and narrows JSON numbers to finite whole ones
 * that stay doubles, so that callers can check bounds before converting.
 */
#include "pantomat/command_executor_support.h"

#include <cmath>

#include "pantomat/ErrorInfo.h"

namespace pantomat::detail {

const QString kError = QStringLiteral("error");
const QString kTarget = QStringLiteral("target");

QJsonObject errorJson(const QString& code, const QString& message) {
  return QJsonObject{{kError, ErrorInfo{code, message, {}}.toJson()}};
}

std::optional<double> wholeNumber(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  // trunc() returns an infinity unchanged, so only isfinite() refuses it; 3.0 passes and 3.5 does
  // not.
  if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
  return number;
}

}  // namespace pantomat::detail
