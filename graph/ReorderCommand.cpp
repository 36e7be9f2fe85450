/*
 * Folds a run of arrangements into one step that keeps the first before state and takes the latest
 * after state. If the two then match, the step marks itself obsolete, and QUndoStack deletes an
 * obsolete command after the merge.
 */
#include "graph/ReorderCommand.h"

#include <QJsonDocument>

#include "graph/BehaviorTreeInstanceGraphModel.h"

ReorderCommand::ReorderCommand(BehaviorTreeInstanceGraphModel* model, Snapshot before, Snapshot after)
    : UndoadbleCommand(model, std::move(before), std::move(after)) {}

QString ReorderCommand::commandText() const {
  return QStringLiteral("Reorder");
}

int ReorderCommand::id() const {
  return UndoCommandType::Reorder;
}

bool ReorderCommand::mergeWith(const QUndoCommand* other) {
  const auto* reorder = dynamic_cast<const ReorderCommand*>(other);
  if (!reorder) return false;
  setAfterSnapshot(reorder->afterSnapshot());
  const Snapshot& before = beforeSnapshot();
  const Snapshot& after = afterSnapshot();
  // Equal records first: the texts (which tell -0 from 0) are written only for a likely match.
  const auto text = [](const GraphRecord& record) {
    return QJsonDocument(record.toSnapshot()).toJson(QJsonDocument::Indented);
  };
  // A step that lacks either snapshot is not compared and stays.
  if (before && after && *before == *after && text(*before) == text(*after)) setObsolete(true);
  return true;
}
