/*
 * Runs named commands in the application and answers each with a JSON object that is either a
 * result or an error. The constructor fills two tables: m_builtins with handlers that answer
 * before they return, and m_parked with those that may answer later through a Reply. execute goes
 * to the first; executeCommandAsync and parked transactions go through dispatchWaiting, which
 * prefers the second. A transaction is a shared TransactionRun that runSteps drives, finishStep
 * records and endTransaction reports. While runSteps starts a step, m_stepUndo points to that
 * run's undo list, and recordUndo appends there.
 */
#include "pantomat/CommandExecutor.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScopedValueRollback>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "pantomat/builtin_commands.h"
#include "pantomat/command_executor_support.h"
#include "pantomat/json_values.h"
#include "pantomat/limits.h"

namespace pantomat {

using detail::errorJson;
using detail::kError;
using detail::wholeNumber;

namespace {

// Runs a handler so that no exception leaves it; `failure` gets the command and the reason.
QJsonObject runGuarded(const CommandHandler& handler, const QJsonObject& params, const QString& failure,
                       const QString& command) {
  const auto invocationFailed = [&](const QString& reason) {
    // Both placeholders are filled by one arg call, so a "%2" inside the command name is not
    // itself replaced.
    return errorJson(error_code::kInvocationFailed, failure.arg(command, reason));
  };
  // The exception becomes an ordinary error object, so callers need one check for failure and a
  // transaction can roll back after a handler that threw.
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
    // Removed before it runs, so that an undo that throws is not met again by the loop. Entries A,
    // B, C run as C, B, A.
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

// elapsed is a 64-bit count; a time beyond INT_MAX milliseconds, about 24.8 days, is held at
// INT_MAX instead of being cut to its low bits.
int millisecondsOf(const QElapsedTimer& timer) {
  return int(std::min<qint64>(timer.elapsed(), INT_MAX));
}

}  // namespace

CommandExecutor::CommandExecutor(QObject* parent) : QObject(parent) {
  initializeCommandRegistry();
}

CommandExecutor::~CommandExecutor() = default;

// Collects the handlers in local tables first, then moves them into m_builtins under the names
// that builtinCommandNames lists. A new command needs both its entry here and its name in that
// list, because dispatch asks isBuiltinCommand before it looks at the table.
void CommandExecutor::initializeCommandRegistry() {
  // The stored handlers hold a bare this, so they must not be called after the executor is gone.
  const auto member = [this](Handler handler) -> CommandHandler {
    return [this, handler](const QJsonObject& params) { return (this->*handler)(params); };
  };
  // A command on the widget that "target" names runs only once it is found.
  const auto onTarget = [this](TargetHandler handler) -> CommandHandler {
    // The selector is resolved anew on each call, so no widget pointer is kept from one command to
    // the next.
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
         // Stays in force when wholeNumber yields nothing for 'ms'; the range check applies to a
         // given number only.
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
         m_quitAnswered = true;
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
      // A waiting handler has no return value, so even a failed lookup must go out through reply,
      // or the caller would wait for an answer that never comes.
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
    // The blocking form hands out a reference to a local, so the handler has to reply before start
    // returns when it is given Waiting::Block.
    handlers.insert(it.key(), [start = it.value()](const QJsonObject& params) {
      QJsonObject output;
      start(params, Waiting::Block, [&output](const QJsonObject& answer) { output = answer; });
      return output;
    });
    // The same name now stands in both tables; dispatchWaiting chooses between them by the way of
    // waiting.
    m_parked.insert(it.key(), [start = it.value()](const QJsonObject& params, const Reply& reply) {
      start(params, Waiting::Park, reply);
    });
  }
  // A listed name without a handler is left out, and dispatch then answers it as an unknown
  // command.
  for (const QString& name : builtinCommandNames()) {
    const auto handler = handlers.constFind(name);
    if (handler != handlers.cend()) m_builtins.insert(name, *handler);
  }
  // The loop above silently drops a handler whose name is not listed; this check stops a debug
  // build on it.
  Q_ASSERT(std::ranges::all_of(handlers.keys(), isBuiltinCommand));
}

QJsonObject CommandExecutor::errorObject(const QString& code, const QString& message) {
  return errorJson(code, message);
}

QJsonObject CommandExecutor::execute(const QString& command, const QJsonObject& params) {
  // A command that starts while a transaction step pumps events is no part of that step.
  const QScopedValueRollback<QList<RollbackEntry>*> outsideAnyStep(m_stepUndo, nullptr);
  // The guard puts the former pointer back on return, so an interrupted step can go on recording
  // its undo entries.
  return dispatch(command, params);
}

// Built-in names are settled first: a custom command of the same name is not reached, even when
// the built-in one has no handler. Other names are looked up in m_customCommands if a table is
// set. Whatever finds no handler ends as kInvalidCommand.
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

// Hands the answer to reply instead of returning it. With Waiting::Block, and for a command that
// has no parked form, that happens within this call; custom commands therefore block even under
// Waiting::Park. A parked command may reply after this call has returned.
void CommandExecutor::dispatchWaiting(const QString& command, const QJsonObject& params, Waiting waiting,
                                      const Reply& reply) {
  if (waiting == Waiting::Park && isBuiltinCommand(command)) {
    if (const auto parked = m_parked.constFind(command); parked != m_parked.cend()) {
      const ParkedHandler handler = *parked;
      // The handler replies itself, once; whatever it throws before that is the reply.
      try {
        // Only what is thrown during this call is caught below; once the handler has returned to
        // the event loop, this try block no longer covers it.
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

// Starts the clock before the target is looked up, so the reported duration includes that lookup
// and the first snapshot. The snapshot is taken only when "track_changes" is true and the
// parameters name a target.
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

// Decides by the kError key alone: an output that holds it is a failure whatever else it holds,
// and the response then carries neither result nor changes. A successful command must therefore
// not use that key for its own data.
CommandResponse CommandExecutor::responseOf(const QString& id, const QJsonObject& output,
                                            const Tracking& tracking) const {
  CommandResponse response;
  response.id = id;
  // Read before the second snapshot, so the time spent on comparing states is not counted.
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
    // An unchanged widget adds no key. Otherwise insert replaces a "changes" entry that the
    // command itself may have returned.
    if (!changes.isEmpty()) response.result.insert(QStringLiteral("changes"), changes);
  }
  return response;
}

CommandResponse CommandExecutor::executeCommand(const CommandRequest& request) {
  // Has to come before execute, since the first snapshot must show the widget as it was;
  // responseOf takes the second one after the command has answered.
  const Tracking tracking = startTracking(request);
  return responseOf(request.id, execute(request.command, request.params), tracking);
}

// done may run before this call returns or later from the event loop. The reply therefore owns its
// id, tracking and done instead of referring to the request. It holds a bare this, so the executor
// must still exist when the reply arrives.
void CommandExecutor::executeCommandAsync(const CommandRequest& request, CommandDone done) {
  auto tracking = std::make_shared<const Tracking>(startTracking(request));
  // Covers the start of the command only: when a parked command goes on later, the former value is
  // already back.
  const QScopedValueRollback<QList<RollbackEntry>*> outsideAnyStep(m_stepUndo, nullptr);
  dispatchWaiting(request.command, request.params, Waiting::Park,
                  [this, id = request.id, tracking, done = std::move(done)](const QJsonObject& output) {
                    done(responseOf(id, output, *tracking));
                  });
}

// One transaction from step to step.
struct CommandExecutor::TransactionRun {
  // A copy, because parked steps read it after the caller's object may be gone.
  TransactionRequest request;
  Waiting waiting = Waiting::Block;
  TransactionDone done;
  TransactionResult result;
  QList<RollbackEntry> undo;  // this transaction's own; other work never touches it
  int next = 0;               // the step to run next
  bool driving = false;       // runSteps is on the stack: a step that replies at once lets it go on
  bool stepPending = false;   // the running step has not replied yet
  // Keeps runSteps from starting another step. It is set before transactionCompleted is emitted,
  // when the outcome is settled but not yet reported.
  bool ended = false;
  // Set just before done is called, so that the caller gets one outcome even if something throws
  // afterwards.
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
  // The exception was carried out through the callback and is raised again here, so a blocking
  // caller sees it as if from a plain call.
  if (thrown) std::rethrow_exception(thrown);
  return result;
}

void CommandExecutor::executeTransactionAsync(const TransactionRequest& request, TransactionDone done) {
  startTransaction(request, Waiting::Park, std::move(done));
}

void CommandExecutor::startTransaction(const TransactionRequest& request, Waiting waiting, TransactionDone done) {
  // Shared, because between two calls of runSteps nothing but the reply of the waiting step holds
  // the run; it is freed when the last holder lets go.
  auto run = std::make_shared<TransactionRun>();
  run->request = request;
  run->waiting = waiting;
  run->done = std::move(done);
  run->result.id = request.id;
  run->result.totalSteps = int(request.steps.size());
  // With no steps the loop is skipped, and the run is reported at once as a success with 0 of 0
  // steps.
  runSteps(run);
}

// Example with three steps, the second of which parks: the first call runs steps 0 and 1, finds
// stepPending set and returns. The reply to step 1 records it through finishStep and calls
// runSteps again, which goes on with next at 2 and then reports success.
void CommandExecutor::runSteps(const std::shared_ptr<TransactionRun>& run) {
  // A step that waits ends this call; its reply calls it again, from the event loop. Steps that
  // reply at once go on in this loop, so that a long transaction does not deepen the stack.
  run->driving = true;
  try {
    while (!run->ended && run->next < run->result.totalSteps) {
      // Advanced before the step starts, so that a later call from its reply goes on with the
      // following step and does not repeat this one.
      const int index = run->next++;
      const CommandRequest& step = run->request.steps.at(index);
      // Set before the dispatch, because the reply may clear it within that call; set afterwards,
      // it would make a finished step look as if it were waiting.
      run->stepPending = true;
      {
        // Undo entries reach this run only while the step is being started. The former pointer is
        // back before the loop goes on or returns, so commands that run between the steps do not
        // add to this list.
        const QScopedValueRollback<QList<RollbackEntry>*> inStep(m_stepUndo, &run->undo);
        dispatchWaiting(step.command, step.params, run->waiting, [this, run, index](const QJsonObject& output) {
          run->stepPending = false;
          // finishStep emits signals and may call done, so it can throw. If that left the reply,
          // dispatchWaiting could take it for a failure of the command and reply a second time.
          try {
            finishStep(run, index, output);
          } catch (...) {
            endTransaction(run, std::current_exception());
            return;
          }
          // Taken by a reply that arrives after runSteps has returned. A reply from within the
          // dispatch leaves the next step to the loop that is still running.
          if (!run->driving) runSteps(run);
        });
      }
      if (run->stepPending) {
        // Without this the later reply would believe the loop to be running, and no one would
        // start the next step.
        run->driving = false;
        return;
      }
    }
    // ended is still unset here only if the last step succeeded too; a failed step has already
    // been reported by finishStep.
    if (!run->ended) {
      run->ended = true;
      run->result.completedSteps = run->result.totalSteps;
      run->result.success = true;
      emit transactionCompleted(run->request.id, true);
      endTransaction(run, nullptr);
    }
  } catch (...) {
    // An exception from done arrives here as well. reported is set by then, so done is not called
    // again.
    endTransaction(run, std::current_exception());
  }
  run->driving = false;
}

// Records the answer of one step and, on an error, closes the transaction. If the step at index 2
// of 5 fails, completedSteps becomes 2, while stepsResults holds three entries, the failed one
// last. The remaining two steps leave no entry.
void CommandExecutor::finishStep(const std::shared_ptr<TransactionRun>& run, int index, const QJsonObject& output) {
  const CommandRequest& step = run->request.steps.at(index);
  QJsonObject stepResult{{QStringLiteral("step"), index}, {QStringLiteral("command"), step.command}};
  if (output.contains(kError)) {
    run->ended = true;
    stepResult.insert(QStringLiteral("success"), false);
    stepResult.insert(kError, output.value(kError).toObject());
    run->result.stepsResults.append(stepResult);
    if (run->request.rollbackOnFailure) {
      // Runs before the signal and done, so receivers find the undo steps already carried out.
      // What the failed step recorded before its error is in the list too and is undone first.
      rollBack(run->undo);
      // Says that a rollback was run, not that it restored everything: it is true for an empty
      // list and after an undo that threw.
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

// Each way out of a run leads here: success, a failed step and an exception. The first call wins;
// a later one changes nothing in what the caller was told.
void CommandExecutor::endTransaction(const std::shared_ptr<TransactionRun>& run, std::exception_ptr thrown) {
  run->ended = true;
  if (std::exchange(run->reported, true)) return;
  run->done(run->result, thrown);
}

void CommandExecutor::recordUndo(RollbackEntry entry) {
  // The pointer is null outside a transaction step, and the entry is then dropped, since a single
  // command is not rolled back.
  if (m_stepUndo) m_stepUndo->append(std::move(entry));
}

// Returns null and fills error on failure; on success error keeps its former content. A missing
// 'target', one that is not a string and an empty one all become an empty string and get the same
// message.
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

// The keys depend on the widget's class, so two snapshots can be compared only if they come from
// the same widget. Three groups are tested one after the other, and in each the first matching
// class wins: a spin box yields "enabled", "visible" and "value", a combo box "enabled",
// "visible", "currentIndex" and "currentText".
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

// Walks the keys of the later state, so a key that only the earlier one has is not listed. If
// "text" went from "a" to "b" and "enabled" stayed true, the array holds one entry: property
// "text", old "a", new "b".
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

// Tries the forms in order: scalars, then containers, then JSON types, and the string form last.
// Null is the answer both for an invalid variant and for a type that has no string form, so a
// reader cannot tell the two apart.
QJsonValue CommandExecutor::valueToJson(const QVariant& value) {
  if (!value.isValid()) return QJsonValue::Null;
  if (const std::optional<QJsonValue> scalar = scalarJson(value)) return *scalar;
  switch (value.metaType().id()) {
    case QMetaType::QVariantMap: {
      QJsonObject object;
      const QVariantMap map = value.toMap();
      // Elements go through the same conversion, so nested maps and lists keep their structure,
      // and a member without a JSON form becomes null instead of vanishing.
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

}  // namespace pantomat
