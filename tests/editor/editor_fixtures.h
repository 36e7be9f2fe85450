#pragma once
// Shared helpers of the editor tests: a recorder of the controller's signals and a loader that
// puts tree documents into the store the way the modes do.
#include <tinyxml2.h>

#include <QObject>
#include <QRegularExpression>
#include <QStringList>

#include "editor/DataController.h"

namespace kxtest {

// The controller's signals in emission order, as "signal arg arg".
class SignalLog {
 public:
  explicit SignalLog(DataController& dc) {
    QObject::connect(&dc, &DataController::modelAdded, &context, [this](QString n) { events << "modelAdded " + n; });
    QObject::connect(&dc, &DataController::modelUpdated, &context,
                     [this](QString n, QString t) { events << "modelUpdated " + n + " " + t; });
    QObject::connect(&dc, &DataController::modelRemoved, &context,
                     [this](QString n, QString t) { events << "modelRemoved " + n + " " + t; });
    QObject::connect(&dc, &DataController::formatChangeRequested, &context,
                     [this](BT::BTFormat f) { events << QString("formatChangeRequested %1").arg(int(f)); });
    QObject::connect(&dc, &DataController::treeInserted, &context,
                     [this](TreeID id) { events << "treeInserted " + id.file + " " + id.name; });
    QObject::connect(&dc, &DataController::treeRemoved, &context,
                     [this](TreeID id) { events << "treeRemoved " + id.file + " " + id.name; });
    QObject::connect(&dc, &DataController::treeMoved, &context, [this](TreeID a, TreeID b) {
      events << "treeMoved " + a.file + " " + a.name + " " + b.file + " " + b.name;
    });
    QObject::connect(&dc, &DataController::projectCleared, &context, [this] { events << "projectCleared"; });
  }

  QStringList starting(const QString& prefix) const { return events.filter(QRegularExpression("^" + prefix)); }

  QStringList events;

 private:
  QObject context;  // ends the connections with the log
};

// Parses a tree document and adds its trees under (file, key), as the editor does.
inline bool addTrees(DataController& dc, const QString& file, const QByteArray& xml) {
  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  tinyxml2::XMLElement* root = dc.parseDocument(xml, document);
  if (!root) return false;
  DataController::TreeSet trees;
  if (!dc.parseTrees(root, trees)) return false;
  for (auto it = trees.cbegin(); it != trees.cend(); ++it) dc.addTree(TreeID(file, it.key()), it.value());
  return true;
}

// A document of the current format holding the given elements under "root".
inline QByteArray document(const QByteArray& body) {
  return "<root TRLIC_format=\"" + QByteArray::number(int(DataController::format())) + "\">" + body + "</root>";
}

}  // namespace kxtest
