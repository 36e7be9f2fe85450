/*
 * Writes a transaction's outcome as JSON, copying the fields as they stand, so whoever fills the
 * struct keeps the counts, results and flags consistent.
 */
#include "pantomat/TransactionResult.h"

namespace pantomat {

QJsonObject TransactionResult::toJson() const {
  return QJsonObject{{QStringLiteral("id"), id},
                     {QStringLiteral("success"), success},
                     {QStringLiteral("completed_steps"), completedSteps},
                     {QStringLiteral("total_steps"), totalSteps},
                     {QStringLiteral("steps_results"), stepsResults},
                     {QStringLiteral("rollback_performed"), rollbackPerformed}};
}

}  // namespace pantomat
