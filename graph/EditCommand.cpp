/*
 * Labels the command with one fixed text, whichever node was edited.
 */
#include "graph/EditCommand.h"

QString EditCommand::commandText() const {
  return QStringLiteral("Edit node");
}
