#pragma once
#include <QJsonObject>
#include <QString>

namespace pantomat {

// The outcome of one command.
struct CommandResponse {
  QString id;
  bool success = false;
  QJsonObject result;  // on success
  QString errorCode;   // on failure, with the two below
  QString errorMessage;
  QJsonObject errorDetails;
  int durationMs = 0;

  static CommandResponse makeSuccess(const QString& id, const QJsonObject& result);

  // "id" and "success" always; "result" only for a success with a non-empty result; "error" only
  // for a failure; "duration_ms" only when above 0. The server adds "type".
  QJsonObject toJson() const;
};

}  // namespace pantomat
