#pragma once
#include <QJsonObject>
#include <QString>

namespace pantomat {

// One command to run: a "command" message, or one step of a transaction (whose id and options
// stay empty).
struct CommandRequest {
  QString id;  // echoed in the reply, never interpreted
  QString command;
  QJsonObject params;
  QJsonObject options;  // execution options, such as "track_changes"

  // Members of another JSON type read as empty: a numeric "id" gives "".
  static CommandRequest fromJson(const QJsonObject& message);
  // All four members, always.
  QJsonObject toJson() const;
};

}  // namespace pantomat
