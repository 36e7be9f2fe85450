#pragma once
#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>

namespace pantomat {

// One command that a recording kept.
struct RecordedAction {
  QString command;
  QJsonObject params;   // as the client sent them
  QDateTime timestamp;  // local time at which it was recorded
  int durationMs = 0;   // the executed command's duration
};

}  // namespace pantomat

Q_DECLARE_METATYPE(pantomat::RecordedAction)
