/*
 * Writes a request's error as JSON, leaving out "details" when there are none.
 */
#include "pantomat/ErrorInfo.h"

namespace pantomat {

QJsonObject ErrorInfo::toJson() const {
  QJsonObject json{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
  if (!details.isEmpty()) json.insert(QStringLiteral("details"), details);
  return json;
}

}  // namespace pantomat
