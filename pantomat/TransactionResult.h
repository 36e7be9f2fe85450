#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace pantomat {

// The outcome of a transaction.
struct TransactionResult {
  QString id;
  bool success = false;
  int completedSteps = 0;  // all steps on success, else the index of the failed step
  int totalSteps = 0;
  QJsonArray stepsResults;  // one object per executed step
  bool rollbackPerformed = false;

  // Every member, always; the server adds "type".
  QJsonObject toJson() const;
};

}  // namespace pantomat
