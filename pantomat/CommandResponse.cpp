/*
 * Builds successful outcomes and turns an outcome into reply JSON, where the success flag decides
 * whether the result or the error fields are written.
 */
#include "pantomat/CommandResponse.h"

#include "pantomat/ErrorInfo.h"

namespace pantomat {

CommandResponse CommandResponse::makeSuccess(const QString& id, const QJsonObject& result) {
  CommandResponse response;
  response.id = id;
  response.success = true;
  response.result = result;
  return response;
}

QJsonObject CommandResponse::toJson() const {
  QJsonObject json{{QStringLiteral("id"), id}, {QStringLiteral("success"), success}};
  // A failure never carries "result", whatever else the handler handed back.
  if (success && !result.isEmpty()) json.insert(QStringLiteral("result"), result);
  if (!success) json.insert(QStringLiteral("error"), ErrorInfo{errorCode, errorMessage, errorDetails}.toJson());
  // makeSuccess() leaves the duration at 0, so its response lacks this key until the caller sets a
  // time.
  if (durationMs > 0) json.insert(QStringLiteral("duration_ms"), durationMs);
  return json;
}

}  // namespace pantomat
