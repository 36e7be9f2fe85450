#include "graph/ReorderCommand.h"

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
  if (before && after && before->toJson(QJsonDocument::Indented) == after->toJson(QJsonDocument::Indented))
    setObsolete(true);
  return true;
}
