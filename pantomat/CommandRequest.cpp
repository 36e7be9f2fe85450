/*
 * Maps a command to and from JSON under the same four keys, so what toJson() writes reads back
 * through fromJson() with equal members.
 */
#include "pantomat/CommandRequest.h"

namespace pantomat {

CommandRequest CommandRequest::fromJson(const QJsonObject& message) {
  CommandRequest request;
  // An absent key yields an undefined value, which converts to empty too, so no message is
  // rejected here.
  request.id = message.value(QLatin1String("id")).toString();
  request.command = message.value(QLatin1String("command")).toString();
  request.params = message.value(QLatin1String("params")).toObject();
  request.options = message.value(QLatin1String("options")).toObject();
  return request;
}

QJsonObject CommandRequest::toJson() const {
  return QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("command"), command},
                     {QStringLiteral("params"), params},
                     {QStringLiteral("options"), options}};
}

}  // namespace pantomat
