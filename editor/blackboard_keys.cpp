#include "editor/blackboard_keys.h"

#include <QStringListModel>

QStringListModel* blackboardKeysModel() {
  // Lives until the process ends; every node widget's completer points at it.
  static QStringListModel model;
  return &model;
}
