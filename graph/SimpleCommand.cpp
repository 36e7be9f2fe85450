/*
 * Carries a label fixed at construction and returns it as the step's text.
 */
#include "graph/SimpleCommand.h"

SimpleCommand::SimpleCommand(BehaviorTreeInstanceGraphModel* model, Snapshot before, Snapshot after, QString label)
    : UndoadbleCommand(model, std::move(before), std::move(after)), text(std::move(label)) {}

QString SimpleCommand::commandText() const {
  return text;
}
