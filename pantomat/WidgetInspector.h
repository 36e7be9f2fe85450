#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include "pantomat/TreeOptions.h"

class QObject;
class QWidget;

namespace pantomat {

// Describes widgets as JSON from Qt's widget API and meta-object system alone. Holds no state,
// reads synchronously on the GUI thread and sends no events. A null widget gives an empty object
// or array; nothing fails.
class WidgetInspector {
 public:
  // "button", "textfield", "spinbox", ... ; "window", "container" or "widget" for the rest.
  QString role(QWidget* widget) const;
  // The fields of the object's own kind (a button's text and check state, a combo box's items...).
  QJsonObject state(QObject* object) const;
  // Identity, role, visibility, geometry, state and the non-empty help texts.
  QJsonObject describe(QWidget* widget) const;
  // Public signals and slots, inherited ones included, then the widget's QActions.
  QJsonArray actions(QWidget* widget) const;
  // Every meta-object property with its type and access, and its value when readable.
  QJsonArray properties(QObject* object) const;
  // Numbers, texts, string lists and rectangles as JSON; other values as their text; null for a
  // value Qt cannot turn into text.
  QJsonValue variantToJson(const QVariant& value) const;
  // The tree from `root`, or from the first visible window (else the first window) when null.
  QJsonObject getTree(QWidget* root, const TreeOptions& options) const;
  // One node at `depth` (0 for the root) with its subtree; {} when cut off by depth or visibility.
  QJsonObject widgetTree(QWidget* widget, int depth, const TreeOptions& options) const;
};

}  // namespace pantomat
