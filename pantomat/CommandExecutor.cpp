#include "pantomat/CommandExecutor.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>
#include <algorithm>
#include <exception>

#include "pantomat/ErrorInfo.h"
#include "pantomat/builtin_commands.h"

namespace pantomat {

namespace {

const QString kError = QStringLiteral("error");

// Runs a handler so that no exception leaves it; `failure` gets the command and the reason.
QJsonObject runGuarded(const CommandHandler& handler, const QJsonObject& params, const QString& failure,
                       const QString& command) {
  const auto invocationFailed = [&](const QString& reason) {
    return QJsonObject{{kError, ErrorInfo{error_code::kInvocationFailed, failure.arg(command, reason), {}}.toJson()}};
  };
  try {
    return handler(params);
  } catch (const std::exception& e) {
    return invocationFailed(QString::fromUtf8(e.what()));
  } catch (...) {
    return invocationFailed(QStringLiteral("unknown exception"));
  }
}

// Undoes the entries last first, each once. An undo that throws is reported and the rest still run.
void rollBack(QList<RollbackEntry>& entries) {
  while (!entries.isEmpty()) {
    const RollbackEntry entry = entries.takeLast();
    try {
      if (entry.undo) entry.undo();
    } catch (const std::exception& e) {
      qWarning("Pantomat: rollback step '%s' failed: %s", qUtf8Printable(entry.description), e.what());
    } catch (...) {
      qWarning("Pantomat: rollback step '%s' failed", qUtf8Printable(entry.description));
    }
  }
}

int millisecondsOf(const QElapsedTimer& timer) {
  return int(std::min<qint64>(timer.elapsed(), INT_MAX));
}

QString classNameOf(const QObject* object) {
  return QString::fromLatin1(object->metaObject()->className());
}

// The first item, in pre-order over all levels, whose column-0 text is exactly `text`.
QTreeWidgetItem* findTreeItem(QTreeWidgetItem* parent, const QString& text) {
  for (int i = 0; i < parent->childCount(); ++i) {
    QTreeWidgetItem* child = parent->child(i);
    if (child->text(0) == text) return child;
    if (QTreeWidgetItem* found = findTreeItem(child, text)) return found;
  }
  return nullptr;
}

}  // namespace

CommandExecutor::CommandExecutor(QObject* parent) : QObject(parent) {
  initializeCommandRegistry();
}

CommandExecutor::~CommandExecutor() = default;

void CommandExecutor::initializeCommandRegistry() {
  const auto member = [this](Handler handler) -> CommandHandler {
    return [this, handler](const QJsonObject& params) { return (this->*handler)(params); };
  };
  // The built-in commands bound so far. A built-in name without a handler here answers as an
  // unknown command; it never falls through to a custom command of that name.
  const QHash<QString, CommandHandler> handlers = {
      {QStringLiteral("accept_dialog"), member(&CommandExecutor::cmdAcceptDialog)},
      {QStringLiteral("reject_dialog"), member(&CommandExecutor::cmdRejectDialog)},
      {QStringLiteral("close_window"), member(&CommandExecutor::cmdCloseWindow)},
      {QStringLiteral("set_property"), member(&CommandExecutor::cmdSetProperty)},
      {QStringLiteral("set_value"), member(&CommandExecutor::cmdSetValue)},
  };
  for (const QString& name : builtinCommandNames()) {
    const auto handler = handlers.constFind(name);
    if (handler != handlers.cend()) m_builtins.insert(name, *handler);
  }
  Q_ASSERT(std::ranges::all_of(handlers.keys(), isBuiltinCommand));
}

QJsonObject CommandExecutor::errorObject(const QString& code, const QString& message) {
  return QJsonObject{{kError, ErrorInfo{code, message, {}}.toJson()}};
}

QJsonObject CommandExecutor::execute(const QString& command, const QJsonObject& params) {
  // A command that starts while a transaction step pumps events is no part of that step.
  const QScopedValueRollback<QList<RollbackEntry>*> outsideAnyStep(m_stepUndo, nullptr);
  return dispatch(command, params);
}

QJsonObject CommandExecutor::dispatch(const QString& command, const QJsonObject& params) {
  if (isBuiltinCommand(command)) {
    const auto builtin = m_builtins.constFind(command);
    if (builtin != m_builtins.cend())
      return runGuarded(*builtin, params, QStringLiteral("Command '%1' threw exception: %2"), command);
  } else if (m_customCommands) {
    const auto custom = m_customCommands->constFind(command);
    if (custom != m_customCommands->cend()) {
      // A copy: the handler may change the table it came from.
      const CommandHandler handler = *custom;
      return runGuarded(handler, params, QStringLiteral("Custom command '%1' threw exception: %2"), command);
    }
  }
  return errorObject(error_code::kInvalidCommand, QStringLiteral("Unknown command: %1").arg(command));
}

CommandResponse CommandExecutor::executeCommand(const CommandRequest& request) {
  QElapsedTimer timer;
  timer.start();
  bool tracking = false;
  QPointer<QWidget> tracked;
  QJsonObject before;
  if (request.options.value(QStringLiteral("track_changes")).toBool(false) &&
      request.params.contains(QStringLiteral("target"))) {
    QString ignored;  // an unresolved target only turns tracking off; the command reports it
    if (QWidget* widget = resolveTarget(request.params, ignored)) {
      before = captureState(widget);
      tracked = widget;
      tracking = true;
    }
  }

  const QJsonObject output = execute(request.command, request.params);

  CommandResponse response;
  response.id = request.id;
  response.durationMs = millisecondsOf(timer);
  if (output.contains(kError)) {
    const QJsonObject error = output.value(kError).toObject();
    response.success = false;
    response.errorCode = error.value(QStringLiteral("code")).toString();
    response.errorMessage = error.value(QStringLiteral("message")).toString();
    response.errorDetails = error.value(QStringLiteral("details")).toObject();
    return response;
  }
  response.success = true;
  response.result = output;
  if (tracking && tracked) {
    const QJsonArray changes = diffStates(before, captureState(tracked));
    if (!changes.isEmpty()) response.result.insert(QStringLiteral("changes"), changes);
  }
  return response;
}

TransactionResult CommandExecutor::executeTransaction(const TransactionRequest& request) {
  TransactionResult result;
  result.id = request.id;
  result.totalSteps = int(request.steps.size());
  QList<RollbackEntry> undo;  // this transaction's own; nested work never touches it

  for (int i = 0; i < result.totalSteps; ++i) {
    const CommandRequest& step = request.steps.at(i);
    QJsonObject output;
    {
      const QScopedValueRollback<QList<RollbackEntry>*> inStep(m_stepUndo, &undo);
      output = dispatch(step.command, step.params);
    }
    QJsonObject stepResult{{QStringLiteral("step"), i}, {QStringLiteral("command"), step.command}};
    if (output.contains(kError)) {
      stepResult.insert(QStringLiteral("success"), false);
      stepResult.insert(kError, output.value(kError).toObject());
      result.stepsResults.append(stepResult);
      if (request.rollbackOnFailure) {
        rollBack(undo);
        result.rollbackPerformed = true;
      }
      result.completedSteps = i;
      emit transactionCompleted(request.id, false);
      return result;
    }
    stepResult.insert(QStringLiteral("success"), true);
    result.stepsResults.append(stepResult);
    emit stepCompleted(i, true);
  }
  result.completedSteps = result.totalSteps;
  result.success = true;
  emit transactionCompleted(request.id, true);
  return result;
}

void CommandExecutor::recordUndo(RollbackEntry entry) {
  if (m_stepUndo) m_stepUndo->append(std::move(entry));
}

QWidget* CommandExecutor::resolveTarget(const QJsonObject& params, QString& error) {
  const QString selector = params.value(QStringLiteral("target")).toString();
  if (selector.isEmpty()) {
    error = QStringLiteral("Missing 'target' parameter");
    return nullptr;
  }
  const FindResult found = m_finder.find(selector);
  if (!found.widget) error = found.error;
  return found.widget;
}

QJsonObject CommandExecutor::captureState(QWidget* widget) const {
  QJsonObject state;
  if (!widget) return state;
  state.insert(QStringLiteral("enabled"), widget->isEnabled());
  state.insert(QStringLiteral("visible"), widget->isVisible());

  const QString text = QStringLiteral("text");
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    state.insert(text, label->text());
  } else if (auto* lineEdit = qobject_cast<QLineEdit*>(widget)) {
    state.insert(text, lineEdit->text());
  } else if (auto* textEdit = qobject_cast<QTextEdit*>(widget)) {
    state.insert(text, textEdit->toPlainText());
  } else if (auto* plainEdit = qobject_cast<QPlainTextEdit*>(widget)) {
    state.insert(text, plainEdit->toPlainText());
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    state.insert(text, button->text());
    state.insert(QStringLiteral("checked"), button->isChecked());
  }

  const QString value = QStringLiteral("value");
  if (auto* spin = qobject_cast<QSpinBox*>(widget))
    state.insert(value, spin->value());
  else if (auto* doubleSpin = qobject_cast<QDoubleSpinBox*>(widget))
    state.insert(value, doubleSpin->value());
  else if (auto* slider = qobject_cast<QAbstractSlider*>(widget))
    state.insert(value, slider->value());
  else if (auto* progress = qobject_cast<QProgressBar*>(widget))
    state.insert(value, progress->value());

  if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    state.insert(QStringLiteral("currentIndex"), combo->currentIndex());
    state.insert(QStringLiteral("currentText"), combo->currentText());
  } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
    state.insert(QStringLiteral("currentIndex"), tabs->currentIndex());
  } else if (auto* list = qobject_cast<QListWidget*>(widget)) {
    state.insert(QStringLiteral("currentRow"), list->currentRow());
  }
  return state;
}

QJsonArray CommandExecutor::diffStates(const QJsonObject& before, const QJsonObject& after) {
  QJsonArray changes;
  for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
    const QJsonValue old = before.value(it.key());
    if (old != it.value())
      changes.append(QJsonObject{
          {QStringLiteral("property"), it.key()}, {QStringLiteral("old"), old}, {QStringLiteral("new"), it.value()}});
  }
  return changes;
}

QJsonValue CommandExecutor::valueToJson(const QVariant& value) {
  if (!value.isValid()) return QJsonValue::Null;
  switch (value.metaType().id()) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Int:
      return value.toInt();
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
      return value.toDouble();
    case QMetaType::QVariantMap: {
      QJsonObject object;
      const QVariantMap map = value.toMap();
      for (auto it = map.cbegin(); it != map.cend(); ++it) object.insert(it.key(), valueToJson(it.value()));
      return object;
    }
    case QMetaType::QVariantList: {
      QJsonArray array;
      for (const QVariant& element : value.toList()) array.append(valueToJson(element));
      return array;
    }
    case QMetaType::QString:
      return value.toString();
    case QMetaType::QStringList:
      return QJsonArray::fromStringList(value.toStringList());
    case QMetaType::QJsonValue:
      return value.toJsonValue();
    case QMetaType::QJsonObject:
      return value.toJsonObject();
    case QMetaType::QJsonArray:
      return value.toJsonArray();
    default:
      break;
  }
  if (value.canConvert<QString>()) return value.toString();
  return QJsonValue::Null;
}

// ---- Window and value commands ----

QJsonObject CommandExecutor::finishDialog(bool accept) {
  // Only the active window counts: a dialog open behind the main window is not finished.
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeWindow());
  if (!dialog)
    return errorObject(error_code::kElementNotFound, accept ? QStringLiteral("No active dialog to accept")
                                                            : QStringLiteral("No active dialog to reject"));
  // Queued, so that the answer goes out before the dialog's own handling (and its deletion) runs.
  QMetaObject::invokeMethod(dialog, accept ? "accept" : "reject", Qt::QueuedConnection);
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

QJsonObject CommandExecutor::cmdCloseWindow(const QJsonObject& params) {
  QWidget* window = nullptr;
  if (params.contains(QStringLiteral("target"))) {
    QString error;
    QWidget* widget = resolveTarget(params, error);
    if (!widget) return errorObject(error_code::kElementNotFound, error);
    window = widget->window();
  } else {
    window = QApplication::activeWindow();
  }
  if (!window) return errorObject(error_code::kElementNotFound, QStringLiteral("No window to close"));
  // Queued: the window may still refuse in its close handling; the answer says only that the close
  // was asked for.
  QMetaObject::invokeMethod(window, "close", Qt::QueuedConnection);
  return {{QStringLiteral("closed"), true},
          {QStringLiteral("window_title"), window->windowTitle()},
          {QStringLiteral("window_class"), classNameOf(window)}};
}

QJsonObject CommandExecutor::cmdSetProperty(const QJsonObject& params) {
  QString error;
  QWidget* widget = resolveTarget(params, error);
  if (!widget) return errorObject(error_code::kElementNotFound, error);
  const QString property = params.value(QStringLiteral("property")).toString();
  if (property.isEmpty())
    return errorObject(error_code::kInvalidParams, QStringLiteral("Missing 'property' parameter"));

  const QJsonValue json = params.value(QStringLiteral("value"));
  QVariant value;
  if (json.isBool())
    value = json.toBool();
  else if (json.isDouble())
    value = json.toDouble();  // the object model converts it to an integer property's type
  else if (json.isString())
    value = json.toString();
  else
    value = json.toVariant();  // a missing value gives an invalid variant

  const QByteArray name = property.toUtf8();
  // Recorded before the write and kept whatever its outcome, so a failing step after it undoes a
  // partial write too.
  recordUndo({[object = QPointer<QObject>(widget), name, old = widget->property(name.constData())] {
                if (object) object->setProperty(name.constData(), old);
              },
              QStringLiteral("Restore %1").arg(property)});
  // A name the class does not declare is stored as a dynamic property and still reported failed.
  if (!widget->setProperty(name.constData(), value))
    return errorObject(error_code::kPropertyReadOnly, QStringLiteral("Failed to set property '%1'").arg(property));
  return {{QStringLiteral("property_set"), true}, {QStringLiteral("property"), property}};
}

QJsonObject CommandExecutor::cmdSetValue(const QJsonObject& params) {
  QString error;
  QWidget* widget = resolveTarget(params, error);
  if (!widget) return errorObject(error_code::kElementNotFound, error);
  const QJsonValue value = params.value(QStringLiteral("value"));
  const QJsonObject done{{QStringLiteral("value_set"), true}};
  const auto invalid = [](const QString& message) { return errorObject(error_code::kInvalidParams, message); };

  if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
    tabs->setCurrentIndex(value.toInt());
    return done;
  }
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
  if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable()) {
    button->setChecked(value.toBool());
    return done;
  }
  if (auto* lineEdit = qobject_cast<QLineEdit*>(widget)) {
    lineEdit->setText(value.toString());
    return done;
  }
  if (auto* textEdit = qobject_cast<QTextEdit*>(widget)) {
    textEdit->setPlainText(value.toString());
    return done;
  }
  if (auto* plainEdit = qobject_cast<QPlainTextEdit*>(widget)) {
    plainEdit->setPlainText(value.toString());
    return done;
  }
  if (auto* dateTimeEdit = qobject_cast<QDateTimeEdit*>(widget)) {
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
    if (!date.isValid()) return invalid(QStringLiteral("Invalid date format. Use ISO format (YYYY-MM-DD)"));
    calendar->setSelectedDate(date);
    return done;
  }
  if (auto* list = qobject_cast<QListWidget*>(widget)) {
    if (value.isDouble()) {
      const int row = value.toInt();
      if (row >= 0 && row < list->count()) {
        list->setCurrentRow(row);
        return done;
      }
    } else {
      const QString text = value.toString();
      for (int row = 0; row < list->count(); ++row) {
        if (list->item(row)->text() == text) {
          list->setCurrentRow(row);
          return done;
        }
      }
    }
    return invalid(QStringLiteral("Item not found in list"));
  }
  if (auto* tree = qobject_cast<QTreeWidget*>(widget); tree && value.isString()) {
    QTreeWidgetItem* item = findTreeItem(tree->invisibleRootItem(), value.toString());
    if (!item) return invalid(QStringLiteral("Item not found in tree"));
    tree->setCurrentItem(item);
    return done;
  }
  if (auto* table = qobject_cast<QTableWidget*>(widget)) {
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
  return errorObject(error_code::kInvocationFailed, QStringLiteral("Widget type does not support set_value"));
}

}  // namespace pantomat
