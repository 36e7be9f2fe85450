#pragma once
#include <QJsonObject>
#include <QString>

namespace pantomat {

// The error object of a failed request.
struct ErrorInfo {
  QString code;
  QString message;
  QJsonObject details;

  // "code" and "message" always, "details" only when not empty.
  QJsonObject toJson() const;
};

}  // namespace pantomat
