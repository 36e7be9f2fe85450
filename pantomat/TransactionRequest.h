#pragma once
#include <QJsonObject>
#include <QList>
#include <QString>

#include "pantomat/CommandRequest.h"

namespace pantomat {

// Steps run in order; on a failed step the completed ones are undone unless the client said not to.
struct TransactionRequest {
  QString id;
  QList<CommandRequest> steps;
  bool rollbackOnFailure = true;

  // A step keeps only "command" and "params"; a step that is no object becomes a step with an
  // empty command. "rollback_on_failure" that is not a boolean reads as true.
  static TransactionRequest fromJson(const QJsonObject& message);
  // "id", "transaction" (true), "rollback_on_failure" and "steps" with "command" and "params" each.
  QJsonObject toJson() const;
};

}  // namespace pantomat
