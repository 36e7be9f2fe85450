#pragma once
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>

#include "pantomat/CommandRequest.h"
#include "pantomat/CommandResponse.h"
#include "pantomat/ConditionWaiter.h"
#include "pantomat/ElementFinder.h"
#include "pantomat/InputSimulator.h"
#include "pantomat/RollbackEntry.h"
#include "pantomat/TransactionRequest.h"
#include "pantomat/TransactionResult.h"
#include "pantomat/WidgetInspector.h"
#include "pantomat/protocol.h"

class QLabel;
class QWidget;

namespace pantomat {

// Runs automation commands by name, built-in or custom, and transactions of them. Every handler
// takes the request's parameters and returns its result object; an object holding "error"
// ({"code", "message"}) is a failure. No exception leaves execute(): a handler that throws is
// answered with INVOCATION_FAILED.
//
// Transactions stop at the first failing step and can undo what their steps recorded, last first.
// Each running transaction keeps its own undo list, filled only by its own steps: work that runs
// while a step pumps events (a wait, a focus request, a request another client queued) neither
// clears nor extends it, and a nested transaction undoes only its own entries.
//
// No client holds the GUI thread without bound: sleeps and waits refuse times beyond the limits
// of limits.h before they start.
//
// Commands that wait (the three waits, and the input commands that let events run between their
// steps: focus, type, drag, hover) run in one of two ways. executeCommand and executeTransaction
// block: they run the event loop in place and return the outcome. executeCommandAsync and
// executeTransactionAsync park such a command and go on from the event loop when it is done, so
// that nothing runs nested inside it; a transaction then goes on step by step. The outcome is the
// same either way, its timing included.
//
// GUI thread only; the handlers touch widgets directly.
class CommandExecutor : public QObject {
  Q_OBJECT

 public:
  using CommandDone = std::function<void(const CommandResponse& response)>;
  // A transaction's outcome; when something it ran threw (a listener of its signals), the
  // exception instead, and the result is as far as it got.
  using TransactionDone = std::function<void(const TransactionResult& result, std::exception_ptr thrown)>;
  // Asked by quit before it closes the windows: an empty text lets the program end, any other
  // text is why it keeps running, and quit fails with it.
  using QuitGuard = std::function<QString()>;

  explicit CommandExecutor(QObject* parent = nullptr);
  ~CommandExecutor() override;

  // The handler's object unchanged, or the error object of an unknown name ("INVALID_COMMAND") or
  // of a handler that threw ("INVOCATION_FAILED"). A built-in name never reaches a custom command.
  QJsonObject execute(const QString& command, const QJsonObject& params);
  // execute() with its duration, and with the option "track_changes" the list of state changes of
  // the target widget under the result's "changes".
  CommandResponse executeCommand(const CommandRequest& request);
  // The steps in order until one fails; then, unless the request says otherwise, the undo list.
  // What a step's signal listener throws leaves here.
  TransactionResult executeTransaction(const TransactionRequest& request);
  // The same without holding the GUI thread: `done` is called once, before the call returns when
  // nothing had to wait, else from the event loop; never once the executor is gone.
  void executeCommandAsync(const CommandRequest& request, CommandDone done);
  void executeTransactionAsync(const TransactionRequest& request, TransactionDone done);

  void setQuitGuard(QuitGuard guard) { m_quitGuard = std::move(guard); }
  // Whether "quit" answered success: the program is to end. Its exit ends a running event loop
  // only; a program that turns the loop by hand before it enters it (opening a file at start-up)
  // checks this before it does.
  bool quitAnswered() const { return m_quitAnswered; }

  // Tables owned by the caller and read afresh by every command; null stands for none.
  void setCustomCommands(const QHash<QString, CommandHandler>* commands) { m_customCommands = commands; }
  void setRegisteredObjects(const QHash<QString, QPointer<QObject>>* objects) { m_registeredObjects = objects; }

  // A property or return value as JSON: integers keep their 64-bit value, maps and lists are
  // converted member by member, JSON values pass as they are, anything else is its text (or null).
  static QJsonValue valueToJson(const QVariant& value);

  // The names of the built-in commands that have a handler, in no particular order.
  QStringList boundBuiltinCommands() const { return m_builtins.keys(); }

 signals:
  void stepCompleted(int index, bool success);
  void transactionCompleted(const QString& id, bool success);

 private:
  using Handler = QJsonObject (CommandExecutor::*)(const QJsonObject& params);
  // A built-in command on the widget that the parameter "target" names; answered with
  // ELEMENT_NOT_FOUND, without running it, when none is found.
  using TargetHandler = QJsonObject (CommandExecutor::*)(QWidget* widget, const QJsonObject& params);

  // How a command that waits goes on: Block runs the event loop in place and replies before it
  // returns; Park replies from the event loop later.
  enum class Waiting { Block, Park };
  using Reply = std::function<void(const QJsonObject& output)>;
  using WaitingHandler = void (CommandExecutor::*)(const QJsonObject& params, Waiting waiting, const Reply& reply);
  using WaitingTargetHandler = void (CommandExecutor::*)(QWidget* widget, const QJsonObject& params, Waiting waiting,
                                                         const Reply& reply);
  using ParkedHandler = std::function<void(const QJsonObject& params, const Reply& reply)>;

  // A command's clock and, with "track_changes", its target and the target's state before.
  struct Tracking {
    QElapsedTimer clock;
    bool on = false;
    QPointer<QWidget> widget;
    QJsonObject before;
  };
  struct TransactionRun;

  void initializeCommandRegistry();
  // Looks the name up and runs its handler under the exception guard.
  QJsonObject dispatch(const QString& command, const QJsonObject& params);
  // dispatch() for a command that may wait: parked when `waiting` says so, with one reply.
  void dispatchWaiting(const QString& command, const QJsonObject& params, Waiting waiting, const Reply& reply);
  Tracking startTracking(const CommandRequest& request);
  CommandResponse responseOf(const QString& id, const QJsonObject& output, const Tracking& tracking) const;
  void startTransaction(const TransactionRequest& request, Waiting waiting, TransactionDone done);
  // Runs steps until one waits, the transaction ends, or the last is done.
  void runSteps(const std::shared_ptr<TransactionRun>& run);
  void finishStep(const std::shared_ptr<TransactionRun>& run, int index, const QJsonObject& output);
  void endTransaction(const std::shared_ptr<TransactionRun>& run, std::exception_ptr thrown);
  // The pass between the steps of an input command.
  InputSimulator::Pass passFor(Waiting waiting);
  // What quit needs before the program may end: the guard's answer, then every window closed as
  // the application's own quit closes them. Empty when the program may end, else why not.
  QString closeForQuit();

  // The widget named by the parameter "target", or null with `error` set.
  QWidget* resolveTarget(const QJsonObject& params, QString& error);
  QJsonObject captureState(QWidget* widget) const;
  static QJsonArray diffStates(const QJsonObject& before, const QJsonObject& after);
  // Adds an undo action to the list of the transaction step running now; outside a step it is
  // dropped, since nothing could ever run it.
  void recordUndo(RollbackEntry entry);

  static QJsonObject errorObject(const QString& code, const QString& message);

  // Built-in commands: inspection.
  QJsonObject cmdGetTree(const QJsonObject& params);
  QJsonObject cmdFind(const QJsonObject& params);
  QJsonObject cmdDescribe(QWidget* widget, const QJsonObject& params);
  QJsonObject cmdGetProperty(QWidget* widget, const QJsonObject& params);
  QJsonObject cmdListProperties(QWidget* widget, const QJsonObject& params);
  QJsonObject cmdGetActions(QWidget* widget, const QJsonObject& params);
  QJsonObject cmdGetFormFields(const QJsonObject& params);
  QJsonObject cmdListWindows(const QJsonObject& params);
  QJsonObject cmdIsDialogOpen(const QJsonObject& params);
  QJsonObject cmdIsVisible(const QJsonObject& params);
  // Labels below one parent widget, gathered once per get_form_fields.
  using LabelCache = QHash<QWidget*, QList<QLabel*>>;
  QJsonObject describeFormField(QWidget* widget, LabelCache* labels = nullptr);
  // The buddy label of a field, else the nearest label to its left or above it; "" for none.
  QString findFieldLabel(QWidget* widget, LabelCache* labels = nullptr);

  // Window and value commands.
  QJsonObject cmdAcceptDialog(const QJsonObject& params);
  QJsonObject cmdRejectDialog(const QJsonObject& params);
  QJsonObject cmdCloseWindow(const QJsonObject& params);
  QJsonObject cmdSetProperty(QWidget* widget, const QJsonObject& params);
  QJsonObject cmdSetValue(QWidget* widget, const QJsonObject& params);
  QJsonObject finishDialog(bool accept);

  // Object commands.
  QJsonObject cmdInvoke(QWidget* widget, const QJsonObject& params);
  QJsonObject cmdCall(const QJsonObject& params);
  QJsonObject cmdListObjects(const QJsonObject& params);
  QJsonObject cmdListCustomCommands(const QJsonObject& params);
  // Calls the public method of that name and argument count directly, the arguments converted to
  // its parameter types. A method whose types the meta-type system cannot build, or that takes a
  // pointer, is refused before it runs.
  QJsonObject invokeObjectMethod(QObject* object, const QString& method, const QJsonArray& args);

  // Input commands.
  QJsonObject cmdClick(QWidget* widget, const QJsonObject& params);
  QJsonObject cmdDoubleClick(QWidget* widget, const QJsonObject& params);
  QJsonObject cmdRightClick(QWidget* widget, const QJsonObject& params);
  void cmdHover(QWidget* widget, const QJsonObject& params, Waiting waiting, const Reply& reply);
  void cmdDrag(const QJsonObject& params, Waiting waiting, const Reply& reply);
  QJsonObject cmdScroll(QWidget* widget, const QJsonObject& params);
  void cmdFocus(QWidget* widget, const QJsonObject& params, Waiting waiting, const Reply& reply);
  void cmdType(QWidget* widget, const QJsonObject& params, Waiting waiting, const Reply& reply);
  QJsonObject cmdKey(QWidget* widget, const QJsonObject& params);
  QJsonObject cmdKeySequence(QWidget* widget, const QJsonObject& params);

  // Check, wait and capture commands.
  QJsonObject cmdAssert(QWidget* widget, const QJsonObject& params);
  void cmdWait(const QJsonObject& params, Waiting waiting, const Reply& reply);
  void cmdWaitIdle(const QJsonObject& params, Waiting waiting, const Reply& reply);
  void cmdWaitSignal(QWidget* widget, const QJsonObject& params, Waiting waiting, const Reply& reply);
  QJsonObject cmdScreenshot(const QJsonObject& params);

  QHash<QString, CommandHandler> m_builtins;  // filled by the constructor, never changed
  QHash<QString, ParkedHandler> m_parked;     // the built-in commands that wait, in their parked form
  // The undo list of the transaction step that is running, null between steps.
  QList<RollbackEntry>* m_stepUndo = nullptr;
  ElementFinder m_finder;
  WidgetInspector m_inspector;
  InputSimulator m_input;
  ConditionWaiter m_waiter{&m_finder};
  const QHash<QString, QPointer<QObject>>* m_registeredObjects = nullptr;
  const QHash<QString, CommandHandler>* m_customCommands = nullptr;
  QuitGuard m_quitGuard;
  bool m_quitAnswered = false;
};

}  // namespace pantomat
