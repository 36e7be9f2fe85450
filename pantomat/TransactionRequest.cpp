/*
 * Converts a transaction between its JSON message and the struct, one entry per step in the order
 * given. Parsing never fails: a missing or mistyped field falls back to a default, so judging the
 * steps is left to whoever runs them.
 */
#include "pantomat/TransactionRequest.h"

#include <QJsonArray>

namespace pantomat {

TransactionRequest TransactionRequest::fromJson(const QJsonObject& message) {
  TransactionRequest request;
  request.id = message.value(QLatin1String("id")).toString();
  request.rollbackOnFailure = message.value(QLatin1String("rollback_on_failure")).toBool(true);
  const QJsonArray steps = message.value(QLatin1String("steps")).toArray();
  request.steps.reserve(steps.size());  // the array is already parsed, so its size is real
  for (const QJsonValue& element : steps) {
    // An element that is no object still yields a step, which keeps indexes equal to the client's:
    // [A, 5, B] gives three steps, with the empty command at index 1.
    const QJsonObject step = element.toObject();
    CommandRequest command;
    command.command = step.value(QLatin1String("command")).toString();
    command.params = step.value(QLatin1String("params")).toObject();
    request.steps.append(command);
  }
  return request;
}

QJsonObject TransactionRequest::toJson() const {
  QJsonArray stepArray;
  for (const CommandRequest& step : steps)
    stepArray.append(QJsonObject{{QStringLiteral("command"), step.command}, {QStringLiteral("params"), step.params}});
  return QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("transaction"), true},
                     {QStringLiteral("rollback_on_failure"), rollbackOnFailure},
                     {QStringLiteral("steps"), stepArray}};
}

}  // namespace pantomat
