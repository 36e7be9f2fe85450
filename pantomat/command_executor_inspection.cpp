// CommandExecutor's inspection commands: widget trees, searches, properties, form fields and windows.

#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>
#include <cstdlib>
#include <limits>
#include <utility>

#include "pantomat/CommandExecutor.h"
#include "pantomat/command_executor_support.h"
#include "pantomat/json_values.h"
#include "pantomat/widget_tree.h"

namespace pantomat {

using detail::kTarget;

namespace {

// One top-level widget as list_windows and get_tree list it.
QJsonObject windowEntry(const QWidget* window) {
  // Only the keys both commands share; get_tree adds the tree to the entry and list_windows the
  // geometry.
  return {{QStringLiteral("objectName"), window->objectName()},
          {QStringLiteral("windowTitle"), window->windowTitle()},
          {QStringLiteral("className"), classNameOf(window)},
          {QStringLiteral("isModal"), window->isModal()},
          {QStringLiteral("isActiveWindow"), window->isActiveWindow()}};
}

}  // namespace

// Answers in one of two shapes: with all_windows a list of entries, each carrying its own tree,
// otherwise the bare tree of a single root. The first shape returns before root is looked at, so
// giving both parameters ignores root.
QJsonObject CommandExecutor::cmdGetTree(const QJsonObject& params) {
  TreeOptions options;
  // toInt() falls back to -1 for a missing, non-numeric or fractional depth, so 2.5 gives the same
  // tree as no depth at all.
  options.maxDepth = params.value(QStringLiteral("depth")).toInt(-1);
  options.includeInvisible = params.value(QStringLiteral("include_invisible")).toBool(false);
  options.includeGeometry = params.value(QStringLiteral("include_geometry")).toBool(true);
  options.includeProperties = params.value(QStringLiteral("include_properties")).toBool(false);

  if (params.value(QStringLiteral("all_windows")).toBool(false)) {
    QJsonArray windows;
    const QWidgetList tops = pantomat::windows();
    for (QWidget* top : tops) {
      // A hidden window is dropped together with its tree, so the count below is of the windows
      // listed, not of those that exist.
      if (!top->isVisible() && !options.includeInvisible) continue;
      QJsonObject entry = windowEntry(top);
      entry.insert(QStringLiteral("tree"), m_inspector.getTree(top, options));
      windows.append(entry);
    }
    return {{QStringLiteral("windows"), windows}, {QStringLiteral("count"), windows.size()}};
  }
  // A root that does not resolve is no error: the tree starts from the first window instead.
  QWidget* root = nullptr;
  if (params.contains(QStringLiteral("root"))) {
    QString ignored;
    // The value moves from "root" to the target key because that is where cmdIsVisible and the
    // other callers of resolveTarget() have it; the error text is thrown away.
    root = resolveTarget({{kTarget, params.value(QStringLiteral("root"))}}, ignored);
  }
  // A null root is handed on as it is, whereas cmdGetFormFields puts defaultWindow() in its place
  // before it walks the widgets.
  return m_inspector.getTree(root, options);
}

// A query that is absent, empty or not a string is an error, since toString() gives an empty
// string for each; a query that matches nothing is a success with count 0.
QJsonObject CommandExecutor::cmdFind(const QJsonObject& params) {
  const QString query = params.value(QStringLiteral("query")).toString();
  if (query.isEmpty()) return errorObject(error_code::kInvalidParams, QStringLiteral("Missing 'query' parameter"));
  FindOptions options;
  // Limit and visibility are both left to the finder. Nothing is filtered here, so count is simply
  // the number of results it returned.
  options.maxResults = params.value(QStringLiteral("max_results")).toInt(100);
  options.visibleOnly = params.value(QStringLiteral("visible_only")).toBool(false);
  QJsonArray matches;
  const QList<FindResult> results = m_finder.findAll(query, options);
  for (const FindResult& result : results)
    matches.append(QJsonObject{{QStringLiteral("path"), result.path},
                               {QStringLiteral("class"), classNameOf(result.widget)},
                               {QStringLiteral("objectName"), result.widget->objectName()}});
  return {{QStringLiteral("matches"), matches}, {QStringLiteral("count"), matches.size()}};
}

QJsonObject CommandExecutor::cmdDescribe(QWidget* widget, const QJsonObject&) {
  return m_inspector.describe(widget);
}

// The widget must not be null, as it is used without a check. A property that exists but holds an
// invalid variant gets the same not-found answer as an unknown name.
QJsonObject CommandExecutor::cmdGetProperty(QWidget* widget, const QJsonObject& params) {
  const QString property = params.value(QStringLiteral("property")).toString();
  if (property.isEmpty())
    return errorObject(error_code::kInvalidParams, QStringLiteral("Missing 'property' parameter"));
  // Declared and dynamic properties alike.
  const QVariant value = widget->property(property.toUtf8().constData());
  if (!value.isValid())
    return errorObject(error_code::kPropertyNotFound, QStringLiteral("Property '%1' not found").arg(property));
  // This command has always answered a 64-bit property through the 32-bit conversion, and
  // clients compare against that; call and assert keep the whole value.
  const QJsonValue json = value.typeId() == QMetaType::LongLong ? QJsonValue(value.toInt()) : valueToJson(value);
  return {{QStringLiteral("property"), property}, {QStringLiteral("value"), json}};
}

QJsonObject CommandExecutor::cmdListProperties(QWidget* widget, const QJsonObject&) {
  return {{QStringLiteral("properties"), m_inspector.properties(widget)}};
}

QJsonObject CommandExecutor::cmdGetActions(QWidget* widget, const QJsonObject&) {
  return {{QStringLiteral("actions"), m_inspector.actions(widget)}};
}

// Collects the descendants once and filters that list once per kind of field, so the answer is
// grouped by kind and not by position on the screen.
QJsonObject CommandExecutor::cmdGetFormFields(const QJsonObject& params) {
  QWidget* root = nullptr;
  if (params.contains(QStringLiteral("root"))) {
    QString ignored;  // a root that does not resolve falls back to the first window
    root = resolveTarget({{kTarget, params.value(QStringLiteral("root"))}}, ignored);
  }
  // Covers both a missing root and one that did not resolve. With no window either, the answer is
  // an empty list with count 0, not an error.
  if (!root) root = defaultWindow();
  QJsonArray fields;
  if (root) {
    // True by default, while cmdFind defaults to hidden widgets as well. isVisible() is also false
    // for a field whose parent is hidden, such as one on a tab page that is not showing.
    const bool visibleOnly = params.value(QStringLiteral("visible_only")).toBool(true);
    // One pass per kind of field, each in Qt's order of the descendants: the line edit inside a
    // spin box comes with the line edits, the spin box itself in its own later pass.
    const std::pair<const QMetaObject*, bool (*)(QWidget*)> passes[] = {
        {&QLineEdit::staticMetaObject, nullptr},
        {&QTextEdit::staticMetaObject, nullptr},
        {&QPlainTextEdit::staticMetaObject, nullptr},
        {&QSpinBox::staticMetaObject, nullptr},
        {&QDoubleSpinBox::staticMetaObject, nullptr},
        {&QComboBox::staticMetaObject, nullptr},
        {&QCheckBox::staticMetaObject, nullptr},
        {&QRadioButton::staticMetaObject, nullptr},
        {&QAbstractSlider::staticMetaObject,
         [](QWidget* w) { return qstrcmp(w->metaObject()->className(), "QScrollBar") != 0; }},
        {&QDateTimeEdit::staticMetaObject, nullptr},
        {&QGroupBox::staticMetaObject, [](QWidget* w) { return static_cast<QGroupBox*>(w)->isCheckable(); }},
    };
    // The descendants include the parts Qt builds inside compound widgets, such as the scroll bars
    // of a text edit; this is why the slider pass drops QScrollBar by its class name.
    const QList<QWidget*> descendants = descendantWidgets(root);
    // Lives for this one command. It holds plain label pointers, which would dangle if the cache
    // were kept while the program deletes or rebuilds its forms.
    LabelCache labels;
    for (const auto& [meta, keep] : passes) {
      for (QWidget* widget : descendants) {
        // cast() accepts subclasses, and none of the listed classes derives from another, so a
        // widget is reported at most once; adding a base such as QAbstractSpinBox would list the
        // spin boxes twice. The filter has to come last, because the one for group boxes uses a
        // static_cast that is valid only after cast() has succeeded.
        if (!meta->cast(widget) || (visibleOnly && !widget->isVisible()) || (keep && !keep(widget))) continue;
        fields.append(describeFormField(widget, &labels));
      }
    }
  }
  return {{QStringLiteral("fields"), fields}, {QStringLiteral("count"), fields.size()}};
}

// Builds a field in three steps: the keys common to all, a selector, then the keys of its kind. A
// widget of no kind tested below, or a group box that is not checkable, comes back without "type".
// The cache may be null; the label is then searched for directly.
QJsonObject CommandExecutor::describeFormField(QWidget* widget, LabelCache* labels) {
  const QString objectName = widget->objectName();
  const QString className = classNameOf(widget);
  QJsonObject field{{QStringLiteral("objectName"), objectName},
                    {QStringLiteral("class"), className},
                    {QStringLiteral("enabled"), widget->isEnabled()}};
  // Kept in a variable because it serves twice, as the answer's "label" and as the third choice
  // for the selector.
  const QString label = findFieldLabel(widget, labels);
  insertIfNotEmpty(field, QStringLiteral("label"), label);
  insertIfNotEmpty(field, QStringLiteral("accessibleName"), widget->accessibleName());
  insertIfNotEmpty(field, QStringLiteral("toolTip"), widget->toolTip());

  // The first available choice wins: object name, accessible name, label, then class. A line edit
  // named "age" gives #age; without any name but labelled "Age:" it gives [text="Age:"], and
  // without a label .QLineEdit, a form that other line edits share.
  QString selector;
  if (!objectName.isEmpty())
    selector = u'#' + objectName;
  else if (!widget->accessibleName().isEmpty())
    selector = QStringLiteral("[accessible=\"%1\"]").arg(widget->accessibleName());
  else if (!label.isEmpty())
    selector = QStringLiteral("[text=\"%1\"]").arg(label);
  else
    selector = u'.' + className;
  field.insert(QStringLiteral("selector"), selector);

  const QString type = QStringLiteral("type");
  const QString value = QStringLiteral("value");
  const QString readOnly = QStringLiteral("readOnly");
  // Leaves "type" to the caller, since spin boxes and sliders share these three keys but not the
  // type. Taking QJsonValue lets the int and double widgets use the same lambda.
  const auto range = [&](const QJsonValue& current, const QJsonValue& minimum, const QJsonValue& maximum) {
    field.insert(value, current);
    field.insert(QStringLiteral("minimum"), minimum);
    field.insert(QStringLiteral("maximum"), maximum);
  };
  // Sets the type itself because both users report the same one: a checkable group box is answered
  // as a checkbox with its title as the text.
  const auto checkable = [&](bool checked, const QString& text) {
    field.insert(type, QStringLiteral("checkbox"));
    field.insert(QStringLiteral("checked"), checked);
    field.insert(QStringLiteral("text"), text);
  };
  if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    field.insert(type, QStringLiteral("text"));
    field.insert(value, line->text());
    field.insert(QStringLiteral("placeholder"), line->placeholderText());
    field.insert(readOnly, line->isReadOnly());
  } else if (auto* textEdit = qobject_cast<QTextEdit*>(widget)) {
    field.insert(type, QStringLiteral("textarea"));
    field.insert(value, textEdit->toPlainText());
    field.insert(readOnly, textEdit->isReadOnly());
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
    field.insert(type, QStringLiteral("textarea"));
    field.insert(value, plain->toPlainText());
    field.insert(readOnly, plain->isReadOnly());
  } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
    field.insert(type, QStringLiteral("spinbox"));
    range(spin->value(), spin->minimum(), spin->maximum());
  } else if (auto* doubleSpin = qobject_cast<QDoubleSpinBox*>(widget)) {
    field.insert(type, QStringLiteral("spinbox"));
    range(doubleSpin->value(), doubleSpin->minimum(), doubleSpin->maximum());
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    QJsonArray items;
    // Listed in index order, so currentIndex points into this array; it is -1 when no item is
    // current. In an editable combo box currentText may be a text that is not among the items.
    for (int i = 0; i < combo->count(); ++i) items.append(combo->itemText(i));
    field.insert(type, QStringLiteral("combobox"));
    field.insert(QStringLiteral("currentIndex"), combo->currentIndex());
    field.insert(QStringLiteral("currentText"), combo->currentText());
    field.insert(QStringLiteral("items"), items);
  } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
    checkable(check->isChecked(), check->text());
  } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
    field.insert(type, QStringLiteral("radio"));
    field.insert(QStringLiteral("checked"), radio->isChecked());
    field.insert(QStringLiteral("text"), radio->text());
  } else if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
    field.insert(type, QStringLiteral("slider"));
    range(slider->value(), slider->minimum(), slider->maximum());
  } else if (auto* date = qobject_cast<QDateEdit*>(widget)) {
    // QDateEdit and QTimeEdit both derive from QDateTimeEdit, so they have to be tested before it.
    // The other way round a date field would answer "datetime" with a time part after its date.
    field.insert(type, QStringLiteral("date"));
    field.insert(value, date->date().toString(Qt::ISODate));
  } else if (auto* time = qobject_cast<QTimeEdit*>(widget)) {
    field.insert(type, QStringLiteral("time"));
    field.insert(value, time->time().toString(Qt::ISODate));
  } else if (auto* dateTime = qobject_cast<QDateTimeEdit*>(widget)) {
    field.insert(type, QStringLiteral("datetime"));
    field.insert(value, dateTime->dateTime().toString(Qt::ISODate));
  } else if (auto* group = qobject_cast<QGroupBox*>(widget); group && group->isCheckable()) {
    checkable(group->isChecked(), group->title());
  }
  return field;
}

// Makes two passes over the labels under the field's parent: a label that names the field as its
// buddy wins wherever it stands, and only without one does the position decide. A null widget, or
// one without a parent, has no label.
QString CommandExecutor::findFieldLabel(QWidget* widget, LabelCache* labels) {
  QWidget* parent = widget ? widget->parentWidget() : nullptr;
  if (!parent) return {};
  // Every field of a form asks for the same parent's labels; gather them once per command.
  QList<QLabel*> own;
  // Points at the cache's list or at the local one, which is why the local list is declared
  // outside the branch that fills it.
  const QList<QLabel*>* candidates = &own;
  if (labels) {
    auto cached = labels->find(parent);
    // findChildren() searches all levels below the parent, so a buddy label inside a nested
    // container is found too. The pointer taken into the cache holds because nothing more is
    // inserted before this call returns; a later insertion may move the entries.
    if (cached == labels->end()) cached = labels->insert(parent, parent->findChildren<QLabel*>());
    candidates = &cached.value();
  } else {
    own = parent->findChildren<QLabel*>();
  }
  // Drops the mark of the keyboard shortcut, so "&Name" reads "Name". text() returns a copy, so
  // the label on the screen keeps its own.
  const auto shown = [](const QLabel* label) { return label->text().remove(u'&'); };

  for (const QLabel* label : *candidates)
    if (label->buddy() == widget) return shown(label);

  // The nearest label to the left on about the same line, or above in about the same column.
  const QRect field = widget->geometry();
  const QLabel* chosen = nullptr;
  // Larger than any distance that can occur, so the first label in a fitting position is taken
  // whatever its distance.
  int best = std::numeric_limits<int>::max();
  for (const QLabel* label : *candidates) {
    // A label with a buddy belongs to another field, since this field's own would have returned
    // above, and must not be borrowed by a neighbour.
    if (label->buddy() || label->text().isEmpty()) continue;
    const QRect rect = label->geometry();
    int distance = 0;
    // Both directions compete on the same scale. For a field at (120, 60) sized 100x20, a label at
    // (10, 60) sized 80x20 ends at x 89 and is 31 away; one at (120, 30) sized 100x20 ends at y
    // 49, is 11 away and wins. A label that overlaps the field or lies right of or below it fits
    // neither test.
    if (rect.right() < field.left() && std::abs(rect.center().y() - field.center().y()) < 30)
      distance = field.left() - rect.right();
    else if (rect.bottom() < field.top() && std::abs(rect.center().x() - field.center().x()) < 50)
      distance = field.top() - rect.bottom();
    else
      continue;
    // Strictly smaller, so of two labels at the same distance the earlier in the list stays
    // chosen.
    if (distance < best) {
      best = distance;
      chosen = label;
    }
  }
  // A distance of 99 still counts as this field's label; from 100 on the field is reported without
  // one.
  return chosen && best < 100 ? shown(chosen) : QString();
}

// Hidden windows are left out with no option to include them; cmdGetTree with all_windows and
// include_invisible lists those.
QJsonObject CommandExecutor::cmdListWindows(const QJsonObject&) {
  QJsonArray windows;
  const QWidgetList tops = pantomat::windows();
  for (QWidget* top : tops) {
    if (!top->isVisible()) continue;
    QJsonObject entry = windowEntry(top);
    // For a top-level widget geometry() is in screen coordinates and leaves out the window frame.
    entry.insert(QStringLiteral("geometry"), rectJson(top->geometry()));
    windows.append(entry);
  }
  return {{QStringLiteral("windows"), windows}, {QStringLiteral("count"), windows.size()}};
}

QJsonObject CommandExecutor::cmdIsDialogOpen(const QJsonObject&) {
  // Any modal active window counts, whatever its class; a modeless dialog does not.
  QWidget* active = QApplication::activeWindow();
  if (!active || !active->isModal()) return {{QStringLiteral("is_open"), false}};
  // These further keys appear only with an open dialog, so a client has to read is_open first.
  // is_modal can be a constant because the test above has already required it.
  return {{QStringLiteral("is_open"), true},
          {QStringLiteral("window_title"), active->windowTitle()},
          {QStringLiteral("class_name"), classNameOf(active)},
          {QStringLiteral("is_modal"), true}};
}

QJsonObject CommandExecutor::cmdIsVisible(const QJsonObject& params) {
  QString ignored;  // never an error: a widget that is not there is not visible
  QWidget* widget = resolveTarget(params, ignored);
  // exists tells the two cases of visible false apart: a target that does not resolve, and a
  // widget that is there but hidden.
  if (!widget) return {{QStringLiteral("visible"), false}, {QStringLiteral("exists"), false}};
  return {{QStringLiteral("visible"), widget->isVisible()}, {QStringLiteral("exists"), true}};
}

}  // namespace pantomat
