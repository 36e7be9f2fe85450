#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include "pantomat/ClientResult.h"
#include "pantomat/CommandRequest.h"
#include "pantomat/CommandResponse.h"

namespace pantomat {

class CommandExecutor;

// Drives this process's own user interface with the built-in automation commands, without a
// connection: each method builds the parameters of one command, runs it at once on an executor and
// returns its outcome typed. Failures are the executor's, returned as an ErrorInfo; the client adds
// none of its own. Calls are synchronous and belong on the GUI thread.
//
// A client made with its own executor knows the built-in commands only; one given the server's
// executor reaches the commands registered there too, through executeAction and executeQuery.
class PantomatClient : public QObject {
  Q_OBJECT

 public:
  // Creates an executor of its own and deletes it.
  explicit PantomatClient(QObject* parent = nullptr);
  // Uses `executor`, which the caller keeps alive and deletes.
  explicit PantomatClient(CommandExecutor* executor, QObject* parent = nullptr);
  ~PantomatClient() override;

  CommandExecutor* executor() const { return m_executor; }

  // Any command by name: success or its error, and with executeQuery the result object.
  ClientResult<> executeAction(const QString& command, const QJsonObject& params = {});
  ClientResult<QJsonObject> executeQuery(const QString& command, const QJsonObject& params = {});

  // Inspection. getTree sends a depth only when it is 0 or more.
  ClientResult<QJsonObject> getTree(int depth = -1, bool includeInvisible = false);
  ClientResult<QJsonObject> find(const QString& query, int maxResults = 100);
  ClientResult<QJsonObject> describe(const QString& target);
  // The "value" member as it came, undefined when there is none.
  ClientResult<QJsonValue> getProperty(const QString& target, const QString& property);
  // The "text" property; "" when it is no text.
  ClientResult<QString> getText(const QString& target);
  ClientResult<QJsonArray> listProperties(const QString& target);
  ClientResult<QJsonObject> getActions(const QString& target);
  ClientResult<QJsonObject> getFormFields(const QString& root = {});
  // Never a failure for a selector that matches nothing: that is false.
  ClientResult<bool> exists(const QString& target);
  ClientResult<bool> isVisible(const QString& target);

  // Objects and the process.
  ClientResult<> invoke(const QString& target, const QString& method);
  ClientResult<QJsonObject> call(const QString& object, const QString& method, const QJsonArray& args = {});
  ClientResult<QJsonObject> listObjects();
  ClientResult<QJsonObject> listCustomCommands();
  ClientResult<> sleep(int ms);
  ClientResult<> quit();

  // Input.
  ClientResult<> click(const QString& target);
  ClientResult<> doubleClick(const QString& target);
  ClientResult<> rightClick(const QString& target);
  ClientResult<> hover(const QString& target);
  ClientResult<> drag(const QString& from, const QString& to);
  ClientResult<> scroll(const QString& target, int deltaX, int deltaY);
  ClientResult<> focus(const QString& target);
  ClientResult<> type(const QString& target, const QString& text, bool clearFirst = false);
  ClientResult<> key(const QString& target, const QString& key, const QStringList& modifiers = {});
  ClientResult<> keySequence(const QString& target, const QString& sequence);

  // Values. QObject's own setProperty stays reachable beside the command's.
  using QObject::setProperty;
  ClientResult<> setProperty(const QString& target, const QString& property, const QJsonValue& value);
  ClientResult<> setValue(const QString& target, const QJsonValue& value);

  // Checks, waits and pictures.
  ClientResult<> wait(const QString& target, const QString& condition, int timeoutMs = 5000);
  ClientResult<> waitIdle(int timeoutMs = 5000);
  ClientResult<> waitSignal(const QString& target, const QString& signal, int timeoutMs = 5000);
  ClientResult<QJsonObject> screenshot(const QString& target = {});
  ClientResult<QJsonObject> screenshotAnnotated(const QString& target = {});

 protected:
  // The one place a request reaches the executor.
  virtual CommandResponse send(const CommandRequest& request);

 private:
  CommandResponse run(const QString& command, const QJsonObject& params);

  CommandExecutor* m_ownedExecutor = nullptr;
  CommandExecutor* m_executor = nullptr;
};

}  // namespace pantomat
