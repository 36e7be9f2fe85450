/*
 * Supplies only the command's label; everything else comes from NodeCommand.
 */
#include "graph/AddCommand.h"

QString AddCommand::commandText() const {
  return QStringLiteral("Add node");
}
