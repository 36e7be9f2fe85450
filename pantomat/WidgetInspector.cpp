/*
 * Describes live widgets as JSON, from a single widget in detail to a whole tree, together with
 * the signals, slots, actions and properties they offer. The detailed description and the tree
 * nodes share the same role and type-specific state, merged into the fields common to all widgets.
 * Property values pass through one conversion that tries plain scalars first, then simple
 * geometry, then text. Nothing is cached, so each call reads the widgets as they are at that
 * moment and, like other QWidget access, belongs on the GUI thread.
 */
#include "pantomat/WidgetInspector.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeWidget>

#include "pantomat/json_values.h"
#include "pantomat/widget_tree.h"

namespace pantomat {

namespace {

QJsonObject pointJson(const QPoint& point) {
  return QJsonObject{{QStringLiteral("x"), point.x()}, {QStringLiteral("y"), point.y()}};
}

QJsonObject sizeJson(const QSize& size) {
  return QJsonObject{{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}};
}

// Insertion replaces the value of a key already present, so where both objects share a key, the
// one from fields wins.
void insertAll(QJsonObject& into, const QJsonObject& fields) {
  for (auto it = fields.begin(); it != fields.end(); ++it) into.insert(it.key(), it.value());
}

// Only a checkable button or group box tells whether it is checked.
void insertCheckState(QJsonObject& into, bool checkable, bool checked) {
  if (!checkable) return;
  into.insert(QStringLiteral("checkable"), true);
  into.insert(QStringLiteral("checked"), checked);
}

QJsonObject rangeJson(int value, int minimum, int maximum) {
  return QJsonObject{
      {QStringLiteral("value"), value}, {QStringLiteral("minimum"), minimum}, {QStringLiteral("maximum"), maximum}};
}

}  // namespace

// The first matching cast decides, so a derived class must be tested before its base: with
// QAbstractButton moved to the top, radio buttons and check boxes would both come out as "button".
// In its present place that test catches the remaining buttons, such as QToolButton.
QString WidgetInspector::role(QWidget* widget) const {
  if (!widget) return QStringLiteral("unknown");
  if (qobject_cast<QPushButton*>(widget)) return QStringLiteral("button");
  if (qobject_cast<QRadioButton*>(widget)) return QStringLiteral("radio");
  if (qobject_cast<QCheckBox*>(widget)) return QStringLiteral("checkbox");
  if (qobject_cast<QAbstractButton*>(widget)) return QStringLiteral("button");
  if (qobject_cast<QLineEdit*>(widget)) return QStringLiteral("textfield");
  if (qobject_cast<QTextEdit*>(widget)) return QStringLiteral("textarea");
  if (qobject_cast<QComboBox*>(widget)) return QStringLiteral("combobox");
  if (qobject_cast<QAbstractSpinBox*>(widget)) return QStringLiteral("spinbox");
  if (qobject_cast<QAbstractSlider*>(widget)) return QStringLiteral("slider");
  if (qobject_cast<QProgressBar*>(widget)) return QStringLiteral("progressbar");
  if (qobject_cast<QLabel*>(widget)) return QStringLiteral("label");
  // Only the item widgets: a plain list, tree or table view is a container like any other.
  if (qobject_cast<QListWidget*>(widget)) return QStringLiteral("list");
  if (qobject_cast<QTreeWidget*>(widget)) return QStringLiteral("tree");
  if (qobject_cast<QTableWidget*>(widget)) return QStringLiteral("table");
  if (qobject_cast<QTabWidget*>(widget)) return QStringLiteral("tabwidget");
  if (qobject_cast<QMenuBar*>(widget)) return QStringLiteral("menubar");
  if (qobject_cast<QMenu*>(widget)) return QStringLiteral("menu");
  if (qobject_cast<QToolBar*>(widget)) return QStringLiteral("toolbar");
  if (qobject_cast<QStatusBar*>(widget)) return QStringLiteral("statusbar");
  if (qobject_cast<QGroupBox*>(widget)) return QStringLiteral("group");
  // Tested after the specific types, so a QLabel shown as a top-level window is still a "label"
  // and only otherwise unmatched widgets become a "window".
  if (isOwnWindow(widget)) return QStringLiteral("window");
  // One direct child is enough, hidden or not, so the role of a plain QWidget changes from
  // "widget" to "container" when its first child is added.
  if (widget->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) return QStringLiteral("container");
  return QStringLiteral("widget");
}

// At most one branch applies. A null object or a type without a branch gives an empty object,
// which adds nothing when the callers merge it.
QJsonObject WidgetInspector::state(QObject* object) const {
  QJsonObject fields;
  if (auto* button = qobject_cast<QAbstractButton*>(object)) {
    // The text is the raw label, mnemonic marker included: a button set to "&Save" reports
    // "&Save", not the "Save" seen on screen.
    fields.insert(QStringLiteral("text"), button->text());
    insertCheckState(fields, button->isCheckable(), button->isChecked());
  } else if (auto* label = qobject_cast<QLabel*>(object)) {
    fields.insert(QStringLiteral("text"), label->text());
  } else if (auto* line = qobject_cast<QLineEdit*>(object)) {
    fields.insert(QStringLiteral("text"), line->text());
    fields.insert(QStringLiteral("placeholderText"), line->placeholderText());
    fields.insert(QStringLiteral("readOnly"), line->isReadOnly());
  } else if (auto* edit = qobject_cast<QTextEdit*>(object)) {
    fields.insert(QStringLiteral("plainText"), edit->toPlainText());
    fields.insert(QStringLiteral("readOnly"), edit->isReadOnly());
  } else if (auto* combo = qobject_cast<QComboBox*>(object)) {
    QJsonArray items;
    // Items are listed by index, so currentIndex points straight into the array; it is -1 when
    // nothing is selected. In an editable combo box currentText is what the edit field holds and
    // need not match any item.
    for (int i = 0; i < combo->count(); ++i) items.append(combo->itemText(i));
    fields.insert(QStringLiteral("currentIndex"), combo->currentIndex());
    fields.insert(QStringLiteral("currentText"), combo->currentText());
    fields.insert(QStringLiteral("count"), combo->count());
    fields.insert(QStringLiteral("items"), items);
  } else if (auto* slider = qobject_cast<QAbstractSlider*>(object)) {
    fields = rangeJson(slider->value(), slider->minimum(), slider->maximum());
  } else if (auto* progress = qobject_cast<QProgressBar*>(object)) {
    // The value can lie outside the range: a new or reset QProgressBar with minimum 0 reports -1
    // until a value is set.
    fields = rangeJson(progress->value(), progress->minimum(), progress->maximum());
  } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
    fields.insert(QStringLiteral("title"), group->title());
    insertCheckState(fields, group->isCheckable(), group->isChecked());
  } else if (auto* tabs = qobject_cast<QTabWidget*>(object)) {
    QJsonArray texts;
    for (int i = 0; i < tabs->count(); ++i) texts.append(tabs->tabText(i));
    fields.insert(QStringLiteral("currentIndex"), tabs->currentIndex());
    fields.insert(QStringLiteral("count"), tabs->count());
    fields.insert(QStringLiteral("tabs"), texts);
  }
  return fields;
}

QJsonObject WidgetInspector::describe(QWidget* widget) const {
  if (!widget) return {};
  // The geometry is relative to the parent, while globalPosition is the top left corner on the
  // screen: a child at (10, 20) in a window whose content starts at (100, 200) has globalPosition
  // (110, 220). A widget also counts as invisible or disabled when an ancestor is hidden or
  // disabled.
  QJsonObject json{{QStringLiteral("objectName"), widget->objectName()},
                   {QStringLiteral("class"), classNameOf(widget)},
                   {QStringLiteral("role"), role(widget)},
                   {QStringLiteral("visible"), widget->isVisible()},
                   {QStringLiteral("enabled"), widget->isEnabled()},
                   {QStringLiteral("focused"), widget->hasFocus()},
                   {QStringLiteral("geometry"), rectJson(widget->geometry())},
                   {QStringLiteral("globalPosition"), pointJson(widget->mapToGlobal(QPoint(0, 0)))}};
  insertAll(json, state(widget));
  // For a window the title is present even when empty, unlike the descriptive texts below, whose
  // keys are then left out.
  if (isOwnWindow(widget)) json.insert(QStringLiteral("windowTitle"), widget->windowTitle());
  insertIfNotEmpty(json, QStringLiteral("toolTip"), widget->toolTip());
  insertIfNotEmpty(json, QStringLiteral("statusTip"), widget->statusTip());
  insertIfNotEmpty(json, QStringLiteral("whatsThis"), widget->whatsThis());
  insertIfNotEmpty(json, QStringLiteral("accessibleName"), widget->accessibleName());
  insertIfNotEmpty(json, QStringLiteral("accessibleDescription"), widget->accessibleDescription());
  return json;
}

QJsonArray WidgetInspector::actions(QWidget* widget) const {
  QJsonArray list;
  if (!widget) return list;
  const QMetaObject* meta = widget->metaObject();
  // Counting from 0 rather than methodOffset() includes inherited methods, such as deleteLater()
  // from QObject. Each overload has its own entry, and so does each shorter form made by a default
  // argument: destroyed(QObject*) and destroyed() both appear, told apart by their signature.
  for (int i = 0; i < meta->methodCount(); ++i) {
    const QMetaMethod method = meta->method(i);
    if (method.access() != QMetaMethod::Public) continue;
    QString type;
    // Public methods that are neither signal nor slot, such as those marked Q_INVOKABLE, are
    // passed over.
    if (method.methodType() == QMetaMethod::Signal)
      type = QStringLiteral("signal");
    else if (method.methodType() == QMetaMethod::Slot)
      type = QStringLiteral("slot");
    else
      continue;
    const QList<QByteArray> names = method.parameterNames();
    const QList<QByteArray> types = method.parameterTypes();
    QJsonArray parameters;
    // The types set the number of parameters; value() gives an empty name where none is found,
    // instead of reading past the end of the list.
    for (qsizetype p = 0; p < types.size(); ++p)
      parameters.append(QJsonObject{{QStringLiteral("name"), QString::fromLatin1(names.value(p))},
                                    {QStringLiteral("type"), QString::fromLatin1(types[p])}});
    list.append(QJsonObject{{QStringLiteral("name"), QString::fromLatin1(method.name())},
                            {QStringLiteral("type"), type},
                            {QStringLiteral("signature"), QString::fromLatin1(method.methodSignature())},
                            {QStringLiteral("parameters"), parameters}});
  }
  const QList<QAction*> widgetActions = widget->actions();
  for (QAction* action : widgetActions) {
    // An action without an object name goes by its text, so names need not be unique, and a
    // separator with neither has an empty name.
    QJsonObject entry{{QStringLiteral("name"), action->objectName().isEmpty() ? action->text() : action->objectName()},
                      {QStringLiteral("type"), QStringLiteral("qaction")},
                      {QStringLiteral("text"), action->text()},
                      {QStringLiteral("enabled"), action->isEnabled()},
                      {QStringLiteral("checkable"), action->isCheckable()}};
    if (action->isCheckable()) entry.insert(QStringLiteral("checked"), action->isChecked());
    list.append(entry);
  }
  return list;
}

// Lists the properties declared in the class and its bases; dynamic ones set at run time are not
// part of the meta-object and do not appear.
QJsonArray WidgetInspector::properties(QObject* object) const {
  QJsonArray list;
  if (!object) return list;
  const QMetaObject* meta = object->metaObject();
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    QJsonObject entry{{QStringLiteral("name"), QString::fromLatin1(property.name())},
                      {QStringLiteral("type"), QString::fromLatin1(property.typeName())},
                      {QStringLiteral("readable"), property.isReadable()},
                      {QStringLiteral("writable"), property.isWritable()}};
    // Reading runs the property's getter. An unreadable property has no "value" key at all,
    // whereas a null value means that the conversion found no JSON form for it.
    if (property.isReadable()) entry.insert(QStringLiteral("value"), variantToJson(object->property(property.name())));
    list.append(entry);
  }
  return list;
}

QJsonValue WidgetInspector::variantToJson(const QVariant& value) const {
  // The optional separates "not a scalar" from a scalar whose JSON value is itself null; only the
  // former goes on to the cases below.
  if (const std::optional<QJsonValue> scalar = scalarJson(value)) return *scalar;
  switch (value.typeId()) {
    case QMetaType::QRect:
      return rectJson(value.toRect());
    case QMetaType::QSize:
      return sizeJson(value.toSize());
    case QMetaType::QPoint:
      return pointJson(value.toPoint());
    default:
      break;
  }
  // The last resort covers types that QVariant can turn into text: a red QColor arriving here
  // becomes "#ff0000". A QPointF has neither a case above nor a text form and ends as null.
  if (value.canConvert(QMetaType::fromType<QString>())) return value.toString();
  return QJsonValue(QJsonValue::Null);
}

// Without a root the default window is used. The result is an empty object when there is none, and
// also when the root is hidden and invisible widgets are not asked for.
QJsonObject WidgetInspector::getTree(QWidget* root, const TreeOptions& options) const {
  if (!root) root = defaultWindow();
  return root ? widgetTree(root, 0, options) : QJsonObject();
}

// Builds the node, then recurses into the children. An empty object means that the widget was left
// out; a real node is never empty, since it carries at least the five fields set first.
QJsonObject WidgetInspector::widgetTree(QWidget* widget, int depth, const TreeOptions& options) const {
  if (!widget || (options.maxDepth >= 0 && options.maxDepth < depth)) return {};
  // A hidden widget takes its whole subtree with it.
  if (!options.includeInvisible && !widget->isVisible()) return {};
  QJsonObject node{{QStringLiteral("objectName"), widget->objectName()},
                   {QStringLiteral("class"), classNameOf(widget)},
                   {QStringLiteral("role"), role(widget)},
                   {QStringLiteral("visible"), widget->isVisible()},
                   {QStringLiteral("enabled"), widget->isEnabled()}};
  if (options.includeGeometry) node.insert(QStringLiteral("geometry"), rectJson(widget->geometry()));
  insertAll(node, state(widget));
  insertIfNotEmpty(node, QStringLiteral("toolTip"), widget->toolTip());
  insertIfNotEmpty(node, QStringLiteral("accessibleName"), widget->accessibleName());
  // This reads every readable property of every widget in the tree, so the reply grows quickly
  // with the number of nodes.
  if (options.includeProperties) node.insert(QStringLiteral("properties"), properties(widget));
  // With maxDepth 1 the root at depth 0 passes and its children are visited at depth 1, where 1 <
  // 1 fails and the descent ends. A node at the limit has no "children" key, just like one without
  // children to show.
  if (options.maxDepth < 0 || depth < options.maxDepth) {
    QJsonArray children;
    const QList<QWidget*> direct = childWidgets(widget);
    for (QWidget* child : direct) {
      QJsonObject sub = widgetTree(child, depth + 1, options);
      if (!sub.isEmpty()) children.append(sub);
    }
    if (!children.isEmpty()) node.insert(QStringLiteral("children"), children);
  }
  return node;
}

}  // namespace pantomat
