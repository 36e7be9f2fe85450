#include "pantomat/CommandExecutor.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QBuffer>
#include <QCalendarWidget>
#include <QCborValue>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaMethod>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStringList>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <compare>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "pantomat/ErrorInfo.h"
#include "pantomat/builtin_commands.h"
#include "pantomat/json_values.h"
#include "pantomat/limits.h"
#include "pantomat/widget_tree.h"

namespace pantomat {

namespace {

const QString kError = QStringLiteral("error");

// A handler's failure: {"error": {"code", "message"}}.
QJsonObject errorJson(const QString& code, const QString& message) {
  return QJsonObject{{kError, ErrorInfo{code, message, {}}.toJson()}};
}

// The answer of a command whose simulated input went through; INVOCATION_FAILED with the input's
// own error otherwise.
QJsonObject answerOf(const ActionResult& done, const QJsonObject& answer) {
  return done.success ? answer : errorJson(error_code::kInvocationFailed, done.error);
}

// Runs a handler so that no exception leaves it; `failure` gets the command and the reason.
QJsonObject runGuarded(const CommandHandler& handler, const QJsonObject& params, const QString& failure,
                       const QString& command) {
  const auto invocationFailed = [&](const QString& reason) {
    return errorJson(error_code::kInvocationFailed, failure.arg(command, reason));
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

// The first item, in pre-order over all levels, whose column-0 text is exactly `text`.
QTreeWidgetItem* findTreeItem(QTreeWidgetItem* parent, const QString& text) {
  for (int i = 0; i < parent->childCount(); ++i) {
    QTreeWidgetItem* child = parent->child(i);
    if (child->text(0) == text) return child;
    if (QTreeWidgetItem* found = findTreeItem(child, text)) return found;
  }
  return nullptr;
}

const QString kTarget = QStringLiteral("target");

// A JSON number without a fraction, of any size; nothing for any other value. Bounds are checked
// on it, so that a number too large for an int is refused rather than read as the default.
std::optional<double> wholeNumber(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  if (!std::isfinite(number) || std::trunc(number) != number) return std::nullopt;
  return number;
}

// A millisecond parameter inside [0, limit], its default when absent or no whole number; `error`
// set when outside.
int boundedMilliseconds(const QJsonObject& params, const QString& key, int fallback, int limit, QString& error) {
  const std::optional<double> whole = wholeNumber(params.value(key));
  if (!whole) return fallback;
  if (*whole < 0 || *whole > limit) {
    error = QStringLiteral("Parameter '%1' must be between 0 and %2").arg(key).arg(limit);
    return fallback;
  }
  return int(*whole);
}

// "timeout_ms": refused above the limit; 0 or less stays a wait that has no time at all.
int waitTimeout(const QJsonObject& params, QString& error) {
  const QString key = QStringLiteral("timeout_ms");
  const std::optional<double> whole = wholeNumber(params.value(key));
  if (!whole) return 5000;
  if (*whole > kWaitTimeoutLimitMs) {
    error = QStringLiteral("Parameter '%1' must not exceed %2").arg(key).arg(kWaitTimeoutLimitMs);
    return 0;
  }
  return *whole <= 0 ? 0 : int(*whole);
}

// A point parameter; absent, not an object or (0, 0) all mean the widget's centre.
QPoint pointOf(const QJsonValue& value) {
  const QJsonObject point = value.toObject();
  return {point.value(QStringLiteral("x")).toInt(0), point.value(QStringLiteral("y")).toInt(0)};
}

// One top-level widget as list_windows and get_tree list it.
QJsonObject windowEntry(const QWidget* window) {
  return {{QStringLiteral("objectName"), window->objectName()},
          {QStringLiteral("windowTitle"), window->windowTitle()},
          {QStringLiteral("className"), classNameOf(window)},
          {QStringLiteral("isModal"), window->isModal()},
          {QStringLiteral("isActiveWindow"), window->isActiveWindow()}};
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
  // A command on the widget that "target" names runs only once it is found.
  const auto onTarget = [this](TargetHandler handler) -> CommandHandler {
    return [this, handler](const QJsonObject& params) {
      QString error;
      QWidget* widget = resolveTarget(params, error);
      if (!widget) return errorObject(error_code::kElementNotFound, error);
      return (this->*handler)(widget, params);
    };
  };
  QHash<QString, CommandHandler> handlers = {
      {QStringLiteral("get_tree"), member(&CommandExecutor::cmdGetTree)},
      {QStringLiteral("find"), member(&CommandExecutor::cmdFind)},
      {QStringLiteral("describe"), onTarget(&CommandExecutor::cmdDescribe)},
      {QStringLiteral("get_property"), onTarget(&CommandExecutor::cmdGetProperty)},
      {QStringLiteral("list_properties"), onTarget(&CommandExecutor::cmdListProperties)},
      {QStringLiteral("get_actions"), onTarget(&CommandExecutor::cmdGetActions)},
      {QStringLiteral("get_form_fields"), member(&CommandExecutor::cmdGetFormFields)},
      {QStringLiteral("list_windows"), member(&CommandExecutor::cmdListWindows)},
      {QStringLiteral("accept_dialog"), member(&CommandExecutor::cmdAcceptDialog)},
      {QStringLiteral("reject_dialog"), member(&CommandExecutor::cmdRejectDialog)},
      {QStringLiteral("close_window"), member(&CommandExecutor::cmdCloseWindow)},
      {QStringLiteral("is_dialog_open"), member(&CommandExecutor::cmdIsDialogOpen)},
      {QStringLiteral("click"), onTarget(&CommandExecutor::cmdClick)},
      {QStringLiteral("double_click"), onTarget(&CommandExecutor::cmdDoubleClick)},
      {QStringLiteral("right_click"), onTarget(&CommandExecutor::cmdRightClick)},
      {QStringLiteral("key"), onTarget(&CommandExecutor::cmdKey)},
      {QStringLiteral("key_sequence"), onTarget(&CommandExecutor::cmdKeySequence)},
      {QStringLiteral("scroll"), onTarget(&CommandExecutor::cmdScroll)},
      {QStringLiteral("set_property"), onTarget(&CommandExecutor::cmdSetProperty)},
      {QStringLiteral("invoke"), onTarget(&CommandExecutor::cmdInvoke)},
      {QStringLiteral("set_value"), onTarget(&CommandExecutor::cmdSetValue)},
      {QStringLiteral("screenshot"), member(&CommandExecutor::cmdScreenshot)},
      {QStringLiteral("assert"), onTarget(&CommandExecutor::cmdAssert)},
      {QStringLiteral("exists"),
       [this](const QJsonObject& params) {
         // Never an error: an empty or unresolvable selector simply does not exist.
         const QString target = params.value(QStringLiteral("target")).toString();
         return QJsonObject{{QStringLiteral("exists"), m_finder.find(target).widget != nullptr},
                            {QStringLiteral("target"), target}};
       }},
      {QStringLiteral("is_visible"), member(&CommandExecutor::cmdIsVisible)},
      {QStringLiteral("sleep"),
       [](const QJsonObject& params) {
         int ms = 1000;
         if (const std::optional<double> whole = wholeNumber(params.value(QStringLiteral("ms")))) {
           // Nothing runs on the GUI thread while it sleeps, so the sleep is bounded.
           if (*whole < 0 || *whole > kSleepLimitMs)
             return errorObject(error_code::kInvalidParams,
                                QStringLiteral("Parameter 'ms' must be between 0 and %1").arg(kSleepLimitMs));
           ms = int(*whole);
         }
         QThread::msleep(ulong(ms));
         return QJsonObject{{QStringLiteral("slept"), true}, {QStringLiteral("ms"), ms}};
       }},
      {QStringLiteral("quit"),
       [this](const QJsonObject&) {
         // The windows close now, so that the answer can say whether the program ends.
         if (const QString refusal = closeForQuit(); !refusal.isEmpty())
           return errorObject(error_code::kInvocationFailed, refusal);
         // The event loop ends later, so that the answer still goes out.
         QTimer::singleShot(100, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
         return QJsonObject{{QStringLiteral("quitting"), true}};
       }},
      {QStringLiteral("call"), member(&CommandExecutor::cmdCall)},
      {QStringLiteral("list_objects"), member(&CommandExecutor::cmdListObjects)},
      {QStringLiteral("list_custom_commands"), member(&CommandExecutor::cmdListCustomCommands)},
  };
  // The commands that wait, each written once for both ways of waiting: blocking among the plain
  // handlers (it replies before it returns), and parked.
  using Waiter = std::function<void(const QJsonObject&, Waiting, const Reply&)>;
  const auto waiter = [this](WaitingHandler handler) -> Waiter {
    return [this, handler](const QJsonObject& params, Waiting waiting, const Reply& reply) {
      (this->*handler)(params, waiting, reply);
    };
  };
  const auto waiterOnTarget = [this](WaitingTargetHandler handler) -> Waiter {
    return [this, handler](const QJsonObject& params, Waiting waiting, const Reply& reply) {
      QString error;
      QWidget* widget = resolveTarget(params, error);
      if (!widget) return reply(errorObject(error_code::kElementNotFound, error));
      (this->*handler)(widget, params, waiting, reply);
    };
  };
  const QHash<QString, Waiter> waiters = {
      {QStringLiteral("type"), waiterOnTarget(&CommandExecutor::cmdType)},
      {QStringLiteral("drag"), waiter(&CommandExecutor::cmdDrag)},
      {QStringLiteral("hover"), waiterOnTarget(&CommandExecutor::cmdHover)},
      {QStringLiteral("focus"), waiterOnTarget(&CommandExecutor::cmdFocus)},
      {QStringLiteral("wait"), waiter(&CommandExecutor::cmdWait)},
      {QStringLiteral("wait_idle"), waiter(&CommandExecutor::cmdWaitIdle)},
      {QStringLiteral("wait_signal"), waiterOnTarget(&CommandExecutor::cmdWaitSignal)},
  };
  for (auto it = waiters.cbegin(); it != waiters.cend(); ++it) {
    handlers.insert(it.key(), [start = it.value()](const QJsonObject& params) {
      QJsonObject output;
      start(params, Waiting::Block, [&output](const QJsonObject& answer) { output = answer; });
      return output;
    });
    m_parked.insert(it.key(), [start = it.value()](const QJsonObject& params, const Reply& reply) {
      start(params, Waiting::Park, reply);
    });
  }
  for (const QString& name : builtinCommandNames()) {
    const auto handler = handlers.constFind(name);
    if (handler != handlers.cend()) m_builtins.insert(name, *handler);
  }
  Q_ASSERT(std::ranges::all_of(handlers.keys(), isBuiltinCommand));
}

QJsonObject CommandExecutor::errorObject(const QString& code, const QString& message) {
  return errorJson(code, message);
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

void CommandExecutor::dispatchWaiting(const QString& command, const QJsonObject& params, Waiting waiting,
                                      const Reply& reply) {
  if (waiting == Waiting::Park && isBuiltinCommand(command)) {
    if (const auto parked = m_parked.constFind(command); parked != m_parked.cend()) {
      const ParkedHandler handler = *parked;
      // The handler replies itself, once; whatever it throws before that is the reply.
      try {
        handler(params, reply);
      } catch (const std::exception& e) {
        reply(
            errorObject(error_code::kInvocationFailed,
                        QStringLiteral("Command '%1' threw exception: %2").arg(command, QString::fromUtf8(e.what()))));
      } catch (...) {
        reply(errorObject(
            error_code::kInvocationFailed,
            QStringLiteral("Command '%1' threw exception: %2").arg(command, QStringLiteral("unknown exception"))));
      }
      return;
    }
  }
  reply(dispatch(command, params));
}

CommandExecutor::Tracking CommandExecutor::startTracking(const CommandRequest& request) {
  Tracking tracking;
  tracking.clock.start();
  if (request.options.value(QStringLiteral("track_changes")).toBool(false) &&
      request.params.contains(QStringLiteral("target"))) {
    QString ignored;  // an unresolved target only turns tracking off; the command reports it
    if (QWidget* widget = resolveTarget(request.params, ignored)) {
      tracking.before = captureState(widget);
      tracking.widget = widget;
      tracking.on = true;
    }
  }
  return tracking;
}

CommandResponse CommandExecutor::responseOf(const QString& id, const QJsonObject& output,
                                            const Tracking& tracking) const {
  CommandResponse response;
  response.id = id;
  response.durationMs = millisecondsOf(tracking.clock);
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
  if (tracking.on && tracking.widget) {
    const QJsonArray changes = diffStates(tracking.before, captureState(tracking.widget));
    if (!changes.isEmpty()) response.result.insert(QStringLiteral("changes"), changes);
  }
  return response;
}

CommandResponse CommandExecutor::executeCommand(const CommandRequest& request) {
  const Tracking tracking = startTracking(request);
  return responseOf(request.id, execute(request.command, request.params), tracking);
}

void CommandExecutor::executeCommandAsync(const CommandRequest& request, CommandDone done) {
  auto tracking = std::make_shared<const Tracking>(startTracking(request));
  const QScopedValueRollback<QList<RollbackEntry>*> outsideAnyStep(m_stepUndo, nullptr);
  dispatchWaiting(request.command, request.params, Waiting::Park,
                  [this, id = request.id, tracking, done = std::move(done)](const QJsonObject& output) {
                    done(responseOf(id, output, *tracking));
                  });
}

// One transaction from step to step.
struct CommandExecutor::TransactionRun {
  TransactionRequest request;
  Waiting waiting = Waiting::Block;
  TransactionDone done;
  TransactionResult result;
  QList<RollbackEntry> undo;  // this transaction's own; other work never touches it
  int next = 0;               // the step to run next
  bool driving = false;       // runSteps is on the stack: a step that replies at once lets it go on
  bool stepPending = false;   // the running step has not replied yet
  bool ended = false;
  bool reported = false;
};

TransactionResult CommandExecutor::executeTransaction(const TransactionRequest& request) {
  TransactionResult result;
  std::exception_ptr thrown;
  // Blocking: every step replies before it returns, and so does the transaction.
  startTransaction(request, Waiting::Block, [&](const TransactionResult& outcome, std::exception_ptr error) {
    result = outcome;
    thrown = error;
  });
  if (thrown) std::rethrow_exception(thrown);
  return result;
}

void CommandExecutor::executeTransactionAsync(const TransactionRequest& request, TransactionDone done) {
  startTransaction(request, Waiting::Park, std::move(done));
}

void CommandExecutor::startTransaction(const TransactionRequest& request, Waiting waiting, TransactionDone done) {
  auto run = std::make_shared<TransactionRun>();
  run->request = request;
  run->waiting = waiting;
  run->done = std::move(done);
  run->result.id = request.id;
  run->result.totalSteps = int(request.steps.size());
  runSteps(run);
}

void CommandExecutor::runSteps(const std::shared_ptr<TransactionRun>& run) {
  // A step that waits ends this call; its reply calls it again, from the event loop. Steps that
  // reply at once go on in this loop, so that a long transaction does not deepen the stack.
  run->driving = true;
  try {
    while (!run->ended && run->next < run->result.totalSteps) {
      const int index = run->next++;
      const CommandRequest& step = run->request.steps.at(index);
      run->stepPending = true;
      {
        const QScopedValueRollback<QList<RollbackEntry>*> inStep(m_stepUndo, &run->undo);
        dispatchWaiting(step.command, step.params, run->waiting, [this, run, index](const QJsonObject& output) {
          run->stepPending = false;
          try {
            finishStep(run, index, output);
          } catch (...) {
            endTransaction(run, std::current_exception());
            return;
          }
          if (!run->driving) runSteps(run);
        });
      }
      if (run->stepPending) {
        run->driving = false;
        return;
      }
    }
    if (!run->ended) {
      run->ended = true;
      run->result.completedSteps = run->result.totalSteps;
      run->result.success = true;
      emit transactionCompleted(run->request.id, true);
      endTransaction(run, nullptr);
    }
  } catch (...) {
    endTransaction(run, std::current_exception());
  }
  run->driving = false;
}

void CommandExecutor::finishStep(const std::shared_ptr<TransactionRun>& run, int index, const QJsonObject& output) {
  const CommandRequest& step = run->request.steps.at(index);
  QJsonObject stepResult{{QStringLiteral("step"), index}, {QStringLiteral("command"), step.command}};
  if (output.contains(kError)) {
    run->ended = true;
    stepResult.insert(QStringLiteral("success"), false);
    stepResult.insert(kError, output.value(kError).toObject());
    run->result.stepsResults.append(stepResult);
    if (run->request.rollbackOnFailure) {
      rollBack(run->undo);
      run->result.rollbackPerformed = true;
    }
    run->result.completedSteps = index;
    emit transactionCompleted(run->request.id, false);
    endTransaction(run, nullptr);
    return;
  }
  stepResult.insert(QStringLiteral("success"), true);
  run->result.stepsResults.append(stepResult);
  emit stepCompleted(index, true);
}

void CommandExecutor::endTransaction(const std::shared_ptr<TransactionRun>& run, std::exception_ptr thrown) {
  run->ended = true;
  if (std::exchange(run->reported, true)) return;
  run->done(run->result, thrown);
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
  if (const std::optional<QJsonValue> scalar = scalarJson(value)) return *scalar;
  switch (value.metaType().id()) {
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
    window = windowOf(widget);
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

QJsonObject CommandExecutor::cmdSetProperty(QWidget* widget, const QJsonObject& params) {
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

QJsonObject CommandExecutor::cmdSetValue(QWidget* widget, const QJsonObject& params) {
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

// ---- Inspection commands ----

QJsonObject CommandExecutor::cmdGetTree(const QJsonObject& params) {
  TreeOptions options;
  options.maxDepth = params.value(QStringLiteral("depth")).toInt(-1);
  options.includeInvisible = params.value(QStringLiteral("include_invisible")).toBool(false);
  options.includeGeometry = params.value(QStringLiteral("include_geometry")).toBool(true);
  options.includeProperties = params.value(QStringLiteral("include_properties")).toBool(false);

  if (params.value(QStringLiteral("all_windows")).toBool(false)) {
    QJsonArray windows;
    const QWidgetList tops = pantomat::windows();
    for (QWidget* top : tops) {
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
    root = resolveTarget({{kTarget, params.value(QStringLiteral("root"))}}, ignored);
  }
  return m_inspector.getTree(root, options);
}

QJsonObject CommandExecutor::cmdFind(const QJsonObject& params) {
  const QString query = params.value(QStringLiteral("query")).toString();
  if (query.isEmpty()) return errorObject(error_code::kInvalidParams, QStringLiteral("Missing 'query' parameter"));
  FindOptions options;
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

QJsonObject CommandExecutor::cmdGetFormFields(const QJsonObject& params) {
  QWidget* root = nullptr;
  if (params.contains(QStringLiteral("root"))) {
    QString ignored;  // a root that does not resolve falls back to the first window
    root = resolveTarget({{kTarget, params.value(QStringLiteral("root"))}}, ignored);
  }
  if (!root) root = defaultWindow();
  QJsonArray fields;
  if (root) {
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
    const QList<QWidget*> descendants = descendantWidgets(root);
    LabelCache labels;
    for (const auto& [meta, keep] : passes) {
      for (QWidget* widget : descendants) {
        if (!meta->cast(widget) || (visibleOnly && !widget->isVisible()) || (keep && !keep(widget))) continue;
        fields.append(describeFormField(widget, &labels));
      }
    }
  }
  return {{QStringLiteral("fields"), fields}, {QStringLiteral("count"), fields.size()}};
}

QJsonObject CommandExecutor::describeFormField(QWidget* widget, LabelCache* labels) {
  const QString objectName = widget->objectName();
  const QString className = classNameOf(widget);
  QJsonObject field{{QStringLiteral("objectName"), objectName},
                    {QStringLiteral("class"), className},
                    {QStringLiteral("enabled"), widget->isEnabled()}};
  const QString label = findFieldLabel(widget, labels);
  insertIfNotEmpty(field, QStringLiteral("label"), label);
  insertIfNotEmpty(field, QStringLiteral("accessibleName"), widget->accessibleName());
  insertIfNotEmpty(field, QStringLiteral("toolTip"), widget->toolTip());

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
  const auto range = [&](const QJsonValue& current, const QJsonValue& minimum, const QJsonValue& maximum) {
    field.insert(value, current);
    field.insert(QStringLiteral("minimum"), minimum);
    field.insert(QStringLiteral("maximum"), maximum);
  };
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

QString CommandExecutor::findFieldLabel(QWidget* widget, LabelCache* labels) {
  QWidget* parent = widget ? widget->parentWidget() : nullptr;
  if (!parent) return {};
  // Every field of a form asks for the same parent's labels; gather them once per command.
  QList<QLabel*> own;
  const QList<QLabel*>* candidates = &own;
  if (labels) {
    auto cached = labels->find(parent);
    if (cached == labels->end()) cached = labels->insert(parent, parent->findChildren<QLabel*>());
    candidates = &cached.value();
  } else {
    own = parent->findChildren<QLabel*>();
  }
  const auto shown = [](const QLabel* label) { return label->text().remove(u'&'); };

  for (const QLabel* label : *candidates)
    if (label->buddy() == widget) return shown(label);

  // The nearest label to the left on about the same line, or above in about the same column.
  const QRect field = widget->geometry();
  const QLabel* chosen = nullptr;
  int best = std::numeric_limits<int>::max();
  for (const QLabel* label : *candidates) {
    if (label->buddy() || label->text().isEmpty()) continue;
    const QRect rect = label->geometry();
    int distance = 0;
    if (rect.right() < field.left() && std::abs(rect.center().y() - field.center().y()) < 30)
      distance = field.left() - rect.right();
    else if (rect.bottom() < field.top() && std::abs(rect.center().x() - field.center().x()) < 50)
      distance = field.top() - rect.bottom();
    else
      continue;
    if (distance < best) {
      best = distance;
      chosen = label;
    }
  }
  return chosen && best < 100 ? shown(chosen) : QString();
}

QJsonObject CommandExecutor::cmdListWindows(const QJsonObject&) {
  QJsonArray windows;
  const QWidgetList tops = pantomat::windows();
  for (QWidget* top : tops) {
    if (!top->isVisible()) continue;
    QJsonObject entry = windowEntry(top);
    entry.insert(QStringLiteral("geometry"), rectJson(top->geometry()));
    windows.append(entry);
  }
  return {{QStringLiteral("windows"), windows}, {QStringLiteral("count"), windows.size()}};
}

QJsonObject CommandExecutor::cmdIsDialogOpen(const QJsonObject&) {
  // Any modal active window counts, whatever its class; a modeless dialog does not.
  QWidget* active = QApplication::activeWindow();
  if (!active || !active->isModal()) return {{QStringLiteral("is_open"), false}};
  return {{QStringLiteral("is_open"), true},
          {QStringLiteral("window_title"), active->windowTitle()},
          {QStringLiteral("class_name"), classNameOf(active)},
          {QStringLiteral("is_modal"), true}};
}

QJsonObject CommandExecutor::cmdIsVisible(const QJsonObject& params) {
  QString ignored;  // never an error: a widget that is not there is not visible
  QWidget* widget = resolveTarget(params, ignored);
  if (!widget) return {{QStringLiteral("visible"), false}, {QStringLiteral("exists"), false}};
  return {{QStringLiteral("visible"), widget->isVisible()}, {QStringLiteral("exists"), true}};
}

// ---- Object commands ----

namespace {

// A type the call can make values of: known to the meta-type system, default-constructible and
// copyable. Nothing else can be passed to or received from a method safely. (A trivially
// destructible type has no destructor function of its own.)
bool constructible(QMetaType type) {
  const QtPrivate::QMetaTypeInterface* iface = type.iface();
  return type.isValid() && iface && iface->defaultCtr && iface->copyCtr;
}

bool isPointer(QMetaType type, const QByteArray& name) {
  return (type.flags() & (QMetaType::IsPointer | QMetaType::PointerToQObject | QMetaType::PointerToGadget)) ||
         name.endsWith('*');
}

}  // namespace

QJsonObject CommandExecutor::cmdInvoke(QWidget* widget, const QJsonObject& params) {
  const QString method = params.value(QStringLiteral("method")).toString();
  if (method.isEmpty()) return errorObject(error_code::kInvalidParams, QStringLiteral("Missing 'method' parameter"));
  const QByteArray name = method.toUtf8();
  const QMetaObject* meta = widget->metaObject();
  for (int i = 0; i < meta->methodCount(); ++i) {
    const QMetaMethod candidate = meta->method(i);
    if (candidate.name() != name) continue;
    // No arguments and no place for a result: Qt refuses a method that needs arguments.
    if (!candidate.invoke(widget, Qt::AutoConnection))
      return errorObject(error_code::kInvocationFailed, QStringLiteral("Failed to invoke method '%1'").arg(method));
    return {{QStringLiteral("invoked"), true}, {QStringLiteral("method"), method}};
  }
  return errorObject(error_code::kInvocationFailed, QStringLiteral("Method '%1' not found").arg(method));
}

QJsonObject CommandExecutor::cmdCall(const QJsonObject& params) {
  const QString objectName = params.value(QStringLiteral("object")).toString();
  if (objectName.isEmpty())
    return errorObject(error_code::kInvalidParams, QStringLiteral("Missing 'object' parameter"));
  const QString method = params.value(QStringLiteral("method")).toString();
  if (method.isEmpty()) return errorObject(error_code::kInvalidParams, QStringLiteral("Missing 'method' parameter"));
  const auto entry = m_registeredObjects ? m_registeredObjects->constFind(objectName)
                                         : QHash<QString, QPointer<QObject>>::const_iterator();
  if (!m_registeredObjects || entry == m_registeredObjects->cend())
    return errorObject(error_code::kElementNotFound,
                       QStringLiteral("Registered object '%1' not found").arg(objectName));
  QObject* object = entry->data();
  if (!object)
    return errorObject(error_code::kElementNotFound,
                       QStringLiteral("Registered object '%1' has been deleted").arg(objectName));
  return invokeObjectMethod(object, method, params.value(QStringLiteral("args")).toArray());
}

QJsonObject CommandExecutor::invokeObjectMethod(QObject* object, const QString& method, const QJsonArray& args) {
  const QByteArray name = method.toUtf8();
  const QMetaObject* meta = object->metaObject();
  int firstNamed = -1;
  int chosen = -1;
  for (int i = 0; i < meta->methodCount() && chosen < 0; ++i) {
    const QMetaMethod candidate = meta->method(i);
    if (candidate.name() != name) continue;
    if (firstNamed < 0) firstNamed = i;
    if (candidate.parameterCount() == args.size() && candidate.access() == QMetaMethod::Public) chosen = i;
  }
  if (chosen < 0) {
    if (firstNamed < 0)
      return errorObject(error_code::kInvocationFailed, QStringLiteral("Method '%1' not found").arg(method));
    return errorObject(error_code::kInvocationFailed,
                       QStringLiteral("Method '%1' found but parameter count mismatch (got %2 args, expected %3)")
                           .arg(method)
                           .arg(args.size())
                           .arg(meta->method(firstNamed).parameterCount()));
  }

  const QMetaMethod target = meta->method(chosen);
  const QJsonObject failed =
      errorObject(error_code::kInvocationFailed, QStringLiteral("Failed to invoke method '%1'").arg(method));
  const int count = target.parameterCount();
  const QMetaType returnType = target.returnMetaType();
  const bool hasReturn = target.returnType() != QMetaType::Void && qstrlen(target.typeName()) > 0;
  // Refused before anything runs: a type the meta-type system cannot build would leave the method
  // reading memory that holds no such value, and a pointer could only ever arrive as null.
  if (hasReturn && !constructible(returnType)) return failed;
  for (int k = 0; k < count; ++k) {
    const QMetaType type = target.parameterMetaType(k);
    if (!constructible(type) || isPointer(type, target.parameterTypeName(k))) return failed;
  }

  // Each argument held in a value of its parameter's own type; the vector has one slot per
  // parameter after the slot of the result, whatever the count.
  const QMetaType variantType = QMetaType::fromType<QVariant>();
  std::vector<QVariant> values;
  values.reserve(size_t(count));
  std::vector<void*> argv(size_t(count) + 1, nullptr);
  for (int k = 0; k < count; ++k) {
    const QMetaType type = target.parameterMetaType(k);
    QVariant value = args.at(k).toVariant();
    if (type != variantType) {
      // A failed conversion leaves the type's default value.
      if (value.metaType() != type) value.convert(type);
      if (value.metaType() != type || !value.constData()) value = QVariant(type);
    }
    values.push_back(std::move(value));
    argv[size_t(k) + 1] = type == variantType ? static_cast<void*>(&values.back()) : values.back().data();
  }
  // The result is received into a value of the method's own return type.
  void* result = hasReturn ? returnType.create() : nullptr;
  if (hasReturn && !result) return failed;
  const auto release = qScopeGuard([&] {
    if (result) returnType.destroy(result);
  });
  argv[0] = result;

  if (QMetaObject::metacall(object, QMetaObject::InvokeMetaMethod, target.methodIndex(), argv.data()) >= 0)
    return failed;
  QJsonObject answer{{QStringLiteral("invoked"), true}, {QStringLiteral("method"), method}};
  if (hasReturn) {
    const QVariant value =
        returnType == variantType ? *static_cast<const QVariant*>(result) : QVariant(returnType, result);
    if (value.isValid()) answer.insert(QStringLiteral("return"), valueToJson(value));
  }
  return answer;
}

QJsonObject CommandExecutor::cmdListObjects(const QJsonObject&) {
  QJsonArray objects;
  if (m_registeredObjects) {
    for (auto it = m_registeredObjects->cbegin(); it != m_registeredObjects->cend(); ++it) {
      const QObject* object = it.value().data();
      QJsonArray methods;
      if (object) {
        // The object's own class only: nothing inherited, no signals, public only.
        const QMetaObject* meta = object->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
          const QMetaMethod method = meta->method(i);
          const bool callable = method.methodType() == QMetaMethod::Method || method.methodType() == QMetaMethod::Slot;
          if (!callable || method.access() != QMetaMethod::Public) continue;
          QJsonArray parameterTypes;
          for (int k = 0; k < method.parameterCount(); ++k)
            parameterTypes.append(QString::fromLatin1(method.parameterTypeName(k)));
          methods.append(QJsonObject{{QStringLiteral("name"), QString::fromLatin1(method.name())},
                                     {QStringLiteral("signature"), QString::fromLatin1(method.methodSignature())},
                                     {QStringLiteral("returnType"), QString::fromLatin1(method.typeName())},
                                     {QStringLiteral("parameterTypes"), parameterTypes}});
        }
      }
      objects.append(QJsonObject{{QStringLiteral("name"), it.key()},
                                 {QStringLiteral("class"), object ? classNameOf(object) : QStringLiteral("null")},
                                 {QStringLiteral("methods"), methods}});
    }
  }
  return {{QStringLiteral("objects"), objects}, {QStringLiteral("count"), objects.size()}};
}

QString CommandExecutor::closeForQuit() {
  if (m_quitGuard) {
    if (QString refusal = m_quitGuard(); !refusal.isEmpty()) return refusal;
  }
  // As the application's own quit does it: every window is asked to close, and one that stays
  // open (it asked a question, and the answer was no) keeps the program running.
  QApplication::closeAllWindows();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->isVisible() || window->windowType() == Qt::Desktop || window->testAttribute(Qt::WA_DontShowOnScreen))
      continue;
    const QString name = !window->windowTitle().isEmpty()  ? window->windowTitle()
                         : !window->objectName().isEmpty() ? window->objectName()
                                                           : classNameOf(window);
    return QStringLiteral("The program keeps running: the window '%1' stayed open").arg(name);
  }
  return {};
}

QJsonObject CommandExecutor::cmdListCustomCommands(const QJsonObject&) {
  const QStringList names = m_customCommands ? m_customCommands->keys() : QStringList();
  return {{QStringLiteral("commands"), QJsonArray::fromStringList(names)}, {QStringLiteral("count"), names.size()}};
}

// ---- Input commands ----

namespace {

// A one-character name is that character's key (upper-cased, so "e" is Key_E); the few names of
// the table are case-sensitive, and anything else is Key_unknown.
Qt::Key keyFromName(const QString& name) {
  if (name.size() == 1) return Qt::Key(name.at(0).toUpper().unicode());
  static const QHash<QString, Qt::Key> names = {
      {QStringLiteral("Enter"), Qt::Key_Return},  {QStringLiteral("Return"), Qt::Key_Return},
      {QStringLiteral("Escape"), Qt::Key_Escape}, {QStringLiteral("Esc"), Qt::Key_Escape},
      {QStringLiteral("Tab"), Qt::Key_Tab},       {QStringLiteral("Backspace"), Qt::Key_Backspace},
      {QStringLiteral("Delete"), Qt::Key_Delete}, {QStringLiteral("Space"), Qt::Key_Space},
  };
  return names.value(name, Qt::Key_unknown);
}

Qt::KeyboardModifiers modifiersFromNames(const QJsonArray& names) {
  Qt::KeyboardModifiers modifiers;
  for (const QJsonValue& entry : names) {
    const QString name = entry.toString().toLower();
    if (name == QLatin1String("ctrl") || name == QLatin1String("control"))
      modifiers |= Qt::ControlModifier;
    else if (name == QLatin1String("shift"))
      modifiers |= Qt::ShiftModifier;
    else if (name == QLatin1String("alt"))
      modifiers |= Qt::AltModifier;
    else if (name == QLatin1String("meta"))
      modifiers |= Qt::MetaModifier;
  }
  return modifiers;
}

}  // namespace

QJsonObject CommandExecutor::cmdClick(QWidget* widget, const QJsonObject& params) {
  // Only the exact lower-case words pick another button; "RIGHT" is a left click.
  const QString name = params.value(QStringLiteral("button")).toString(QStringLiteral("left"));
  const Qt::MouseButton button = name == QLatin1String("right")    ? Qt::RightButton
                                 : name == QLatin1String("middle") ? Qt::MiddleButton
                                                                   : Qt::LeftButton;
  const QRect geometry = widget->geometry();
  return answerOf(
      m_input.click(widget, button, pointOf(params.value(QStringLiteral("pos")))),
      QJsonObject{{QStringLiteral("clicked"), true}, {QStringLiteral("target_geometry"), rectJson(geometry)}});
}

QJsonObject CommandExecutor::cmdDoubleClick(QWidget* widget, const QJsonObject& params) {
  return answerOf(m_input.doubleClick(widget, pointOf(params.value(QStringLiteral("pos")))),
                  QJsonObject{{QStringLiteral("double_clicked"), true}});
}

QJsonObject CommandExecutor::cmdRightClick(QWidget* widget, const QJsonObject& params) {
  return answerOf(m_input.rightClick(widget, pointOf(params.value(QStringLiteral("pos")))),
                  QJsonObject{{QStringLiteral("right_clicked"), true}});
}

InputSimulator::Pass CommandExecutor::passFor(Waiting waiting) {
  if (waiting == Waiting::Block) return &InputSimulator::processNow;
  // After the events pending now; with the executor, so that nothing goes on once it is gone.
  return [this](const InputSimulator::Then& then) { QTimer::singleShot(0, this, then); };
}

namespace {

// The reply of an input command whose input went through, or its INVOCATION_FAILED error.
InputSimulator::Done answering(const std::function<void(const QJsonObject&)>& reply, const QJsonObject& answer) {
  return [reply, answer](const ActionResult& done) { reply(answerOf(done, answer)); };
}

}  // namespace

void CommandExecutor::cmdHover(QWidget* widget, const QJsonObject& params, Waiting waiting, const Reply& reply) {
  const QPoint pos = pointOf(params.value(QStringLiteral("pos")));
  const QJsonObject answer{{QStringLiteral("hovered"), true}};
  // Blocking, Qt Test moves the cursor itself.
  if (waiting == Waiting::Block) return reply(answerOf(m_input.hover(widget, pos), answer));
  m_input.hover(widget, pos, passFor(waiting), answering(reply, answer));
}

void CommandExecutor::cmdDrag(const QJsonObject& params, Waiting waiting, const Reply& reply) {
  QString error;
  QWidget* from = resolveTarget({{kTarget, params.value(QStringLiteral("from"))}}, error);
  if (!from) return reply(errorObject(error_code::kElementNotFound, QStringLiteral("From: %1").arg(error)));
  QWidget* to = resolveTarget({{kTarget, params.value(QStringLiteral("to"))}}, error);
  if (!to) return reply(errorObject(error_code::kElementNotFound, QStringLiteral("To: %1").arg(error)));
  m_input.drag(from, pointOf(params.value(QStringLiteral("from_pos"))), to,
               pointOf(params.value(QStringLiteral("to_pos"))), passFor(waiting),
               answering(reply, {{QStringLiteral("dragged"), true}}));
}

QJsonObject CommandExecutor::cmdScroll(QWidget* widget, const QJsonObject& params) {
  return answerOf(m_input.scroll(widget, params.value(QStringLiteral("delta_x")).toInt(0),
                                 params.value(QStringLiteral("delta_y")).toInt(0)),
                  QJsonObject{{QStringLiteral("scrolled"), true}});
}

void CommandExecutor::cmdFocus(QWidget* widget, const QJsonObject&, Waiting waiting, const Reply& reply) {
  m_input.setFocus(widget, passFor(waiting), answering(reply, {{QStringLiteral("focused"), true}}));
}

void CommandExecutor::cmdType(QWidget* widget, const QJsonObject& params, Waiting waiting, const Reply& reply) {
  const QString text = params.value(QStringLiteral("text")).toString();
  if (text.isEmpty()) return reply(errorObject(error_code::kInvalidParams, QStringLiteral("Missing 'text' parameter")));
  // A key may close the widget's window; what follows then goes nowhere.
  const QPointer<QWidget> guarded(widget);
  if (params.value(QStringLiteral("clear_first")).toBool(false)) {
    // Select all and delete; a refusal here shows again in the typing below.
    m_input.keyClick(guarded, Qt::Key_A, Qt::ControlModifier);
    m_input.keyClick(guarded, Qt::Key_Delete);
  }
  m_input.typeText(guarded, text, passFor(waiting),
                   answering(reply, {{QStringLiteral("typed"), true}, {QStringLiteral("text"), text}}));
}

QJsonObject CommandExecutor::cmdKey(QWidget* widget, const QJsonObject& params) {
  const QString name = params.value(QStringLiteral("key")).toString();
  if (name.isEmpty()) return errorObject(error_code::kInvalidParams, QStringLiteral("Missing 'key' parameter"));
  const bool blocking = params.value(QStringLiteral("blocking")).toBool(true);
  const Qt::Key key = keyFromName(name);
  const Qt::KeyboardModifiers modifiers = modifiersFromNames(params.value(QStringLiteral("modifiers")).toArray());
  if (!blocking) {
    // Sent 10 ms later to whatever state the widget is in then; the answer only says "scheduled".
    m_input.keyClickDeferred(widget, key, modifiers);
    return {{QStringLiteral("key_pressed"), true}, {QStringLiteral("async"), true}};
  }
  return answerOf(m_input.keyClick(widget, key, modifiers), QJsonObject{{QStringLiteral("key_pressed"), true}});
}

QJsonObject CommandExecutor::cmdKeySequence(QWidget* widget, const QJsonObject& params) {
  const QString sequence = params.value(QStringLiteral("sequence")).toString();
  if (sequence.isEmpty())
    return errorObject(error_code::kInvalidParams, QStringLiteral("Missing 'sequence' parameter"));
  return answerOf(m_input.keySequence(widget, QKeySequence(sequence, QKeySequence::NativeText)),
                  QJsonObject{{QStringLiteral("key_sequence_sent"), true}, {QStringLiteral("sequence"), sequence}});
}

// ---- Check, wait and capture commands ----

namespace {

// A property value as assert compares it: null for none, booleans and numbers as themselves
// (64-bit integers whole), anything else, unsigned integers included, as its text.
QJsonValue assertedValue(const QVariant& value) {
  if (!value.isValid()) return QJsonValue::Null;
  switch (value.typeId()) {
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Int:
      return value.toInt();
    case QMetaType::LongLong:
      return QJsonValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
      return value.toDouble();
    default:
      return value.toString();
  }
}

// A number compared exactly as an integer when both sides are whole, else as a double.
struct Number {
  std::optional<qint64> whole;
  double value = 0;
};

Number numberOf(const QJsonValue& json) {
  const QCborValue cbor = QCborValue::fromJsonValue(json);
  if (cbor.isInteger()) return {cbor.toInteger(), double(cbor.toInteger())};
  return {std::nullopt, json.toDouble()};
}

// The expected side of a numeric comparison: a JSON number, or a text read as one (0 when it is none).
Number expectedNumber(const QJsonValue& expected) {
  if (expected.isDouble()) return numberOf(expected);
  bool ok = false;
  const double parsed = expected.toString().toDouble(&ok);
  return {std::nullopt, ok ? parsed : 0.0};
}

std::partial_ordering compare(const Number& actual, const Number& expected) {
  if (actual.whole && expected.whole) return *actual.whole <=> *expected.whole;
  return actual.value <=> expected.value;
}

bool assertEquals(const QJsonValue& actual, const QJsonValue& expected) {
  if (actual.isBool()) {
    const bool wanted = expected.isBool() ? expected.toBool() : expected.toString().toLower() == QLatin1String("true");
    return actual.toBool() == wanted;
  }
  if (actual.isDouble()) return compare(numberOf(actual), expectedNumber(expected)) == 0;
  // Texts only: a number as "value" reads as the empty text.
  return actual.toString() == expected.toString();
}

bool assertHolds(const QString& op, const QJsonValue& actual, const QJsonValue& expected) {
  if (op == QLatin1String("==") || op == QLatin1String("equals")) return assertEquals(actual, expected);
  if (op == QLatin1String("!=") || op == QLatin1String("not_equals")) return !assertEquals(actual, expected);
  const Number left = actual.isDouble() ? numberOf(actual) : Number{0, 0.0};
  const std::partial_ordering order = compare(left, expectedNumber(expected));
  if (op == QLatin1String(">") || op == QLatin1String("gt")) return order > 0;
  if (op == QLatin1String(">=") || op == QLatin1String("gte")) return order >= 0;
  if (op == QLatin1String("<") || op == QLatin1String("lt")) return order < 0;
  if (op == QLatin1String("<=") || op == QLatin1String("lte")) return order <= 0;
  if (op == QLatin1String("contains")) return actual.toString().contains(expected.toString());
  return false;
}

QColor annotationColour(const QString& role) {
  static const QHash<QString, QColor> colours = {
      {QStringLiteral("button"), QColor(52, 152, 219)},      {QStringLiteral("textfield"), QColor(46, 204, 113)},
      {QStringLiteral("textarea"), QColor(46, 204, 113)},    {QStringLiteral("checkbox"), QColor(155, 89, 182)},
      {QStringLiteral("radio"), QColor(155, 89, 182)},       {QStringLiteral("combobox"), QColor(230, 126, 34)},
      {QStringLiteral("spinbox"), QColor(230, 126, 34)},     {QStringLiteral("slider"), QColor(241, 196, 15)},
      {QStringLiteral("progressbar"), QColor(241, 196, 15)}, {QStringLiteral("label"), QColor(149, 165, 166)},
  };
  return colours.value(role, QColor(52, 73, 94));
}

}  // namespace

QJsonObject CommandExecutor::cmdAssert(QWidget* widget, const QJsonObject& params) {
  const QString property = params.value(QStringLiteral("property")).toString();
  const QString op = params.value(QStringLiteral("operator")).toString(QStringLiteral("=="));
  const QJsonValue expected = params.value(QStringLiteral("value"));
  const QJsonValue actual = assertedValue(widget->property(property.toUtf8().constData()));
  // A comparison that fails is a successful command whose "passed" is false.
  QJsonObject answer{{QStringLiteral("passed"), assertHolds(op, actual, expected)},
                     {QStringLiteral("property"), property},
                     {QStringLiteral("operator"), op},
                     {QStringLiteral("actual"), actual}};
  if (params.contains(QStringLiteral("value"))) answer.insert(QStringLiteral("expected"), expected);
  return answer;
}

void CommandExecutor::cmdWait(const QJsonObject& params, Waiting waiting, const Reply& reply) {
  WaitCondition condition;
  condition.target = params.value(kTarget).toString();  // not resolved here: polled until it holds
  QString error;
  condition.timeoutMs = waitTimeout(params, error);
  if (error.isEmpty())
    condition.pollIntervalMs =
        boundedMilliseconds(params, QStringLiteral("poll_interval_ms"), 50, kPollIntervalLimitMs, error);
  if (error.isEmpty())
    condition.stabilityMs = boundedMilliseconds(params, QStringLiteral("stability_ms"), 200, kStabilityLimitMs, error);
  if (!error.isEmpty()) return reply(errorObject(error_code::kInvalidParams, error));
  condition.type =
      ConditionWaiter::parseCondition(params.value(QStringLiteral("condition")).toString(QStringLiteral("exists")),
                                      condition.propertyName, condition.expectedValue);
  const auto answer = [reply](const WaitResult& result) {
    reply(result.success
              ? QJsonObject{{QStringLiteral("waited"), true}, {QStringLiteral("elapsed_ms"), result.elapsedMs}}
              : errorObject(error_code::kTimeout, result.error));
  };
  if (waiting == Waiting::Block) return answer(m_waiter.waitFor(condition));
  m_waiter.waitForAsync(condition, this, answer);
}

void CommandExecutor::cmdWaitIdle(const QJsonObject& params, Waiting waiting, const Reply& reply) {
  QString error;
  const int timeout = waitTimeout(params, error);
  if (!error.isEmpty()) return reply(errorObject(error_code::kInvalidParams, error));
  const auto answer = [reply](const WaitResult& result) {
    reply(result.success ? QJsonObject{{QStringLiteral("idle"), true}, {QStringLiteral("elapsed_ms"), result.elapsedMs}}
                         : errorObject(error_code::kTimeout, result.error));
  };
  if (waiting == Waiting::Block) return answer(m_waiter.waitForIdle(timeout));
  m_waiter.waitForIdleAsync(timeout, this, answer);
}

void CommandExecutor::cmdWaitSignal(QWidget* widget, const QJsonObject& params, Waiting waiting, const Reply& reply) {
  QString error;
  const int timeout = waitTimeout(params, error);
  if (!error.isEmpty()) return reply(errorObject(error_code::kInvalidParams, error));
  // Used as SIGNAL() would write it, so the client sends the signal code too ("2clicked()").
  const QByteArray signal =
      QMetaObject::normalizedSignature(params.value(QStringLiteral("signal")).toString().toUtf8().constData());
  const auto answer = [reply](const WaitResult& result) {
    reply(result.success
              ? QJsonObject{{QStringLiteral("signal_received"), true}, {QStringLiteral("elapsed_ms"), result.elapsedMs}}
              : errorObject(error_code::kTimeout, result.error));
  };
  if (waiting == Waiting::Block) return answer(m_waiter.waitForSignal(widget, signal.constData(), timeout));
  m_waiter.waitForSignalAsync(widget, signal.constData(), timeout, this, answer);
}

QJsonObject CommandExecutor::cmdScreenshot(const QJsonObject& params) {
  QWidget* widget = nullptr;
  if (params.contains(kTarget)) {
    QString error;
    widget = resolveTarget(params, error);  // the target itself, not its window
    if (!widget) return errorObject(error_code::kElementNotFound, error);
  } else {
    if (params.value(QStringLiteral("active_window")).toBool(false)) widget = QApplication::activeWindow();
    if (!widget) widget = firstVisibleWindow();
    if (!widget) return errorObject(error_code::kScreenshotFailed, QStringLiteral("No visible widget to capture"));
  }
  const QString format = params.value(QStringLiteral("format")).toString(QStringLiteral("png")).toLower();
  // Checked before anything is drawn: a format no writer handles would give an empty picture.
  if (!QImageWriter::supportedImageFormats().contains(format.toLatin1()))
    return errorObject(error_code::kScreenshotFailed, QStringLiteral("Unsupported image format '%1'").arg(format));

  QPixmap pixmap = widget->grab();
  if (pixmap.isNull())
    return errorObject(error_code::kScreenshotFailed, QStringLiteral("Failed to capture screenshot"));

  const bool annotate = params.value(QStringLiteral("annotate")).toBool(false);
  QJsonArray annotations;
  if (annotate) {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPointSize(9);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    const QFontMetrics metrics = painter.fontMetrics();
    const QList<QWidget*> descendants = descendantWidgets(widget);
    int index = 0;
    for (QWidget* child : descendants) {
      if (!child->isVisible()) continue;
      // Not in the picture: a widget of another window (a dialog the captured window owns), or
      // one scrolled out of sight.
      const std::optional<QRect> place = rectIn(child, widget);
      if (!place || !place->intersects(widget->rect())) continue;
      const QString role = m_inspector.role(child);
      if (role == QLatin1String("container") || role == QLatin1String("widget") || role == QLatin1String("window"))
        continue;
      const QColor colour = annotationColour(role);
      const QRect frame = *place;
      painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(frame);

      const QString name = child->objectName();
      QString shown;
      if (auto* button = qobject_cast<QAbstractButton*>(child))
        shown = button->text();
      else if (auto* label = qobject_cast<QLabel*>(child))
        shown = label->text();
      QString text;
      if (!name.isEmpty())
        text = QStringLiteral("[%1] #%2").arg(index).arg(name);
      else if (!shown.isEmpty() && shown.size() <= 20)
        text = QStringLiteral("[%1] %2").arg(index).arg(shown);
      else
        text = QStringLiteral("[%1] %2").arg(index).arg(role);
      // Above the frame, or inside it when there is no room above.
      QRect box = metrics.boundingRect(text).adjusted(-2, -1, 2, 1);
      box.moveTopLeft(QPoint(frame.left() - 1, frame.top() - box.height()));
      if (box.top() < 0) box.moveTop(frame.top() + 2);
      painter.fillRect(box, colour);
      painter.setPen(Qt::white);
      painter.drawText(box, Qt::AlignCenter, text);

      const QString className = classNameOf(child);
      QJsonObject record{{QStringLiteral("index"), index},
                         {QStringLiteral("role"), role},
                         {QStringLiteral("objectName"), name},
                         {QStringLiteral("class"), className},
                         {QStringLiteral("bounds"), rectJson(frame)},
                         {QStringLiteral("selector"), name.isEmpty() ? u'.' + className : u'#' + name}};
      if (qobject_cast<QAbstractButton*>(child) || qobject_cast<QLabel*>(child)) {
        record.insert(QStringLiteral("text"), shown);
      } else if (auto* line = qobject_cast<QLineEdit*>(child)) {
        record.insert(QStringLiteral("value"), line->text());
        record.insert(QStringLiteral("placeholder"), line->placeholderText());
      } else if (auto* combo = qobject_cast<QComboBox*>(child)) {
        record.insert(QStringLiteral("currentText"), combo->currentText());
      }
      annotations.append(record);
      ++index;
    }
  }

  QByteArray encoded;
  QBuffer buffer(&encoded);
  buffer.open(QIODevice::WriteOnly);
  if (!pixmap.save(&buffer, format.toLatin1().constData()))
    return errorObject(error_code::kScreenshotFailed, QStringLiteral("Failed to capture screenshot"));
  QJsonObject answer{{QStringLiteral("screenshot"), QString::fromLatin1(encoded.toBase64())},
                     {QStringLiteral("format"), format},
                     {QStringLiteral("width"), pixmap.width()},
                     {QStringLiteral("height"), pixmap.height()}};
  if (annotate) answer.insert(QStringLiteral("annotations"), annotations);
  return answer;
}

}  // namespace pantomat
