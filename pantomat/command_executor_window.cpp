// CommandExecutor's window and value commands: dialogs and windows closed, properties and values set.

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>

#include "pantomat/CommandExecutor.h"
#include "pantomat/json_values.h"
#include "pantomat/widget_tree.h"

namespace pantomat {

namespace {

// The first item, in pre-order over all levels, whose column-0 text is exactly `text`.
QTreeWidgetItem* findTreeItem(QTreeWidgetItem* parent, const QString& text) {
  // A child is compared before its own subtree and the subtree before the next sibling: with X
  // nested under A and another X at the top level after A, the nested one is returned. The parent
  // passed in is never compared itself.
  for (int i = 0; i < parent->childCount(); ++i) {
    QTreeWidgetItem* child = parent->child(i);
    if (child->text(0) == text) return child;
    if (QTreeWidgetItem* found = findTreeItem(child, text)) return found;
  }
  return nullptr;
}

}  // namespace

// Asks the dialog to finish and answers at once; "accepted" or "rejected" means that the call was
// queued, not that the dialog has closed.
QJsonObject CommandExecutor::finishDialog(bool accept) {
  // Only the active window counts: a dialog open behind the main window is not finished.
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeWindow());
  // qobject_cast gives null for a null pointer too, so no active window and an active window that
  // is no QDialog end in the same error.
  if (!dialog)
    return errorObject(error_code::kElementNotFound, accept ? QStringLiteral("No active dialog to accept")
                                                            : QStringLiteral("No active dialog to reject"));
  // Queued, so that the answer goes out before the dialog's own handling (and its deletion) runs.
  QMetaObject::invokeMethod(dialog, accept ? "accept" : "reject", Qt::QueuedConnection);
  // The dialog can still be read here, because the queued call runs only once control is back in
  // the event loop.
  return {{accept ? QStringLiteral("accepted") : QStringLiteral("rejected"), true},
          {QStringLiteral("dialog_title"), dialog->windowTitle()},
          {QStringLiteral("dialog_class"), classNameOf(dialog)}};
}

QJsonObject CommandExecutor::cmdAcceptDialog(const QJsonObject&) {
  return finishDialog(true);
}

QJsonObject CommandExecutor::cmdRejectDialog(const QJsonObject&) {
  return finishDialog(false);
}

// Closes the window that windowOf() gives for the target, or the active window when no target is
// given. A target that does not resolve is an error and never falls back to the active window,
// which could close one the client did not mean.
QJsonObject CommandExecutor::cmdCloseWindow(const QJsonObject& params) {
  QWidget* window = nullptr;
  if (params.contains(QStringLiteral("target"))) {
    QString error;
    QWidget* widget = resolveTarget(params, error);
    if (!widget) return errorObject(error_code::kElementNotFound, error);
    window = windowOf(widget);
  } else {
    window = QApplication::activeWindow();
  }
  // Reached with null when the program has no active window, for example while another application
  // has the focus.
  if (!window) return errorObject(error_code::kElementNotFound, QStringLiteral("No window to close"));
  // Queued: the window may still refuse in its close handling; the answer says only that the close
  // was asked for.
  QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
  return {{QStringLiteral("closed"), true},
          {QStringLiteral("window_title"), window->windowTitle()},
          {QStringLiteral("window_class"), classNameOf(window)}};
}

// Converts the JSON value, records how to restore the old one, then writes. The order matters,
// because the old value can only be read before the write.
QJsonObject CommandExecutor::cmdSetProperty(QWidget* widget, const QJsonObject& params) {
  const QString property = params.value(QStringLiteral("property")).toString();
  if (property.isEmpty())
    return errorObject(error_code::kInvalidParams, QStringLiteral("Missing 'property' parameter"));

  const QJsonValue json = params.value(QStringLiteral("value"));
  // Null, arrays and objects take the last branch below and are left to Qt's own conversion.
  QVariant value;
  if (json.isBool())
    value = json.toBool();
  else if (json.isDouble())
    value = json.toDouble();  // the object model converts it to an integer property's type
  else if (json.isString())
    value = json.toString();
  else
    value = json.toVariant();  // a missing value gives an invalid variant

  // Kept as a named byte array because the reads and writes below need a pointer that stays valid;
  // the undo step captures the array itself, not that pointer, since it runs after this function
  // has returned.
  const QByteArray name = property.toUtf8();
  // Recorded before the write and kept whatever its outcome, so a failing step after it undoes a
  // partial write too.
  recordUndo({[object = QPointer<QObject>(widget), name, old = widget->property(name.constData())] {
                // The QPointer becomes null when the widget is deleted, so a later undo does
                // nothing. For a name that did not exist before, old is an invalid variant, and
                // writing that back removes the dynamic property again.
                if (object) object->setProperty(name.constData(), old);
              },
              QStringLiteral("Restore %1").arg(property)});
  // A name the class does not declare is stored as a dynamic property and still reported failed.
  if (!widget->setProperty(name.constData(), value))
    return errorObject(error_code::kPropertyReadOnly, QStringLiteral("Failed to set property '%1'").arg(property));
  return {{QStringLiteral("property_set"), true}, {QStringLiteral("property"), property}};
}

// Tries one widget class after another; the first that matches uses its own setter and returns.
// The JSON conversions do not fail but give defaults, so a spin box sent the string "7" receives 0
// from toInt().
QJsonObject CommandExecutor::cmdSetValue(QWidget* widget, const QJsonObject& params) {
  const QJsonValue value = params.value(QStringLiteral("value"));
  // Says that the setter was called, not that the widget now holds exactly this value: a spin box
  // with a maximum of 10 that is sent 50 ends at 10.
  const QJsonObject done{{QStringLiteral("value_set"), true}};
  const auto invalid = [](const QString& message) { return errorObject(error_code::kInvalidParams, message); };

  if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
    tabs->setCurrentIndex(value.toInt());
    return done;
  }
  // A number selects by index and anything else by text, so an item whose text is "3" has to be
  // sent as a string.
  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    // A text no item has leaves a non-editable combo box as it was.
    if (value.isDouble())
      combo->setCurrentIndex(value.toInt());
    else
      combo->setCurrentText(value.toString());
    return done;
  }
  if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
    spin->setValue(value.toInt());
    return done;
  }
  if (auto* doubleSpin = qobject_cast<QDoubleSpinBox*>(widget)) {
    doubleSpin->setValue(value.toDouble());
    return done;
  }
  if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
    slider->setValue(value.toInt());
    return done;
  }
  // Checkability is part of the condition, so a plain push button goes on down the chain and ends
  // at the unsupported answer; a group box below is treated the same way.
  if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable()) {
    // Only JSON true checks the button, as toBool() gives false for every value that is not a
    // boolean, 1 and "true" included.
    button->setChecked(value.toBool());
    return done;
  }
  if (auto* lineEdit = qobject_cast<QLineEdit*>(widget)) {
    lineEdit->setText(value.toString());
    return done;
  }
  if (auto* textEdit = qobject_cast<QTextEdit*>(widget)) {
    // Replaces the whole document, and Qt clears the editor's undo history with it.
    textEdit->setPlainText(value.toString());
    return done;
  }
  if (auto* plainEdit = qobject_cast<QPlainTextEdit*>(widget)) {
    plainEdit->setPlainText(value.toString());
    return done;
  }
  if (auto* dateTimeEdit = qobject_cast<QDateTimeEdit*>(widget)) {
    // Date-only and time-only editors derive from QDateTimeEdit and come here too. A time alone,
    // such as 10:30:00, fails both date readings and sets just the time. A value that is not a
    // string becomes an empty text, which fails all three and is refused with the widget
    // unchanged.
    const QString text = value.toString();
    if (const QDateTime dateTime = QDateTime::fromString(text, Qt::ISODate); dateTime.isValid())
      dateTimeEdit->setDateTime(dateTime);
    else if (const QDate date = QDate::fromString(text, Qt::ISODate); date.isValid())
      dateTimeEdit->setDate(date);
    else if (const QTime time = QTime::fromString(text, Qt::ISODate); time.isValid())
      dateTimeEdit->setTime(time);
    else
      return invalid(
          QStringLiteral("Invalid date/time format. Use ISO format (YYYY-MM-DD, HH:MM:SS, or YYYY-MM-DDTHH:MM:SS)"));
    return done;
  }
  if (auto* progress = qobject_cast<QProgressBar*>(widget)) {
    progress->setValue(value.toInt());
    return done;
  }
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    // toString() would give an empty string for a number, so 42 goes through setNum() and shows as
    // "42".
    if (value.isDouble())
      label->setNum(value.toDouble());
    else
      label->setText(value.toString());
    return done;
  }
  if (auto* group = qobject_cast<QGroupBox*>(widget); group && group->isCheckable()) {
    group->setChecked(value.toBool());
    return done;
  }
  if (auto* stack = qobject_cast<QStackedWidget*>(widget)) {
    stack->setCurrentIndex(value.toInt());
    return done;
  }
  if (auto* calendar = qobject_cast<QCalendarWidget*>(widget)) {
    const QDate date = QDate::fromString(value.toString(), Qt::ISODate);
    // Checked before the setter, so a bad text is reported and the selection stays as it was.
    if (!date.isValid()) return invalid(QStringLiteral("Invalid date format. Use ISO format (YYYY-MM-DD)"));
    calendar->setSelectedDate(date);
    return done;
  }
  if (auto* list = qobject_cast<QListWidget*>(widget)) {
    if (value.isDouble()) {
      const int row = value.toInt();
      // Rows count from 0: with three items 0 to 2 are accepted, while 3 and -1 fall through to
      // the error below.
      if (row >= 0 && row < list->count()) {
        list->setCurrentRow(row);
        return done;
      }
    } else {
      const QString text = value.toString();
      for (int row = 0; row < list->count(); ++row) {
        // The comparison is exact and case-sensitive, and of several items with the same text the
        // first row is taken.
        if (list->item(row)->text() == text) {
          list->setCurrentRow(row);
          return done;
        }
      }
    }
    return invalid(QStringLiteral("Item not found in list"));
  }
  if (auto* tree = qobject_cast<QTreeWidget*>(widget); tree && value.isString()) {
    // The invisible root is the parent of all top-level items, so one recursive search covers the
    // whole tree.
    QTreeWidgetItem* item = findTreeItem(tree->invisibleRootItem(), value.toString());
    if (!item) return invalid(QStringLiteral("Item not found in tree"));
    tree->setCurrentItem(item);
    return done;
  }
  // Takes a cell position or a text, the position first. If the position is out of range, a text
  // in the same object is still tried: with three rows, {"row": 5, "column": 0, "text": "Sum"}
  // looks for "Sum".
  if (auto* table = qobject_cast<QTableWidget*>(widget)) {
    // toObject() gives an empty object for any other kind of value, so reading the keys is
    // harmless and both forms are skipped.
    const QJsonObject cell = value.toObject();
    if (value.isObject() && cell.contains(QStringLiteral("row")) && cell.contains(QStringLiteral("column"))) {
      const int row = cell.value(QStringLiteral("row")).toInt();
      const int column = cell.value(QStringLiteral("column")).toInt();
      if (row >= 0 && row < table->rowCount() && column >= 0 && column < table->columnCount()) {
        table->setCurrentCell(row, column);
        return done;
      }
    }
    if (value.isObject() && cell.contains(QStringLiteral("text"))) {
      const QList<QTableWidgetItem*> items =
          table->findItems(cell.value(QStringLiteral("text")).toString(), Qt::MatchExactly | Qt::MatchCaseSensitive);
      // Nothing selected is no success.
      if (!items.isEmpty()) {
        table->setCurrentItem(items.first());
        return done;
      }
    }
    return invalid(QStringLiteral(R"(Invalid value for table. Use {"row": n, "column": m} or {"text": "value"})"));
  }
  // Also the end for supported classes whose condition failed: a button or group box that is not
  // checkable, and a tree sent anything but a string.
  return errorObject(error_code::kInvocationFailed, QStringLiteral("Widget type does not support set_value"));
}

}  // namespace pantomat
