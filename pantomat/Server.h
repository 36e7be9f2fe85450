#pragma once
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>

#include "pantomat/ClientInfo.h"
#include "pantomat/CommandRequest.h"
#include "pantomat/PropertyWatch.h"
#include "pantomat/TransactionRequest.h"
#include "pantomat/TransactionResult.h"
#include "pantomat/protocol.h"

class QWebSocket;
class QWebSocketServer;
class QWidget;

namespace pantomat {

class ActionRecorder;
class CommandExecutor;
class EventBroadcaster;
struct CommandResponse;

// The automation server: a WebSocket server on the loopback interface (127.0.0.1 and ::1) that
// admits local clients, reads their JSON messages, runs each command or transaction on the GUI
// thread through its executor and answers on the same connection. Beside the built-in commands it
// serves the custom commands and named objects registered on it, drives the action recorder and
// keeps the clients' event subscriptions.
//
// No web page may drive the program: a handshake that carries an Origin header (every browser
// sends one) is refused with HTTP 403. Frames and messages are bounded by kMaxMessageBytes.
//
// Commands and transactions are queued, one per pass of the event loop, in order of arrival. A
// command that waits parks and answers when its wait ends, while the event loop goes on serving
// every client: later requests may be answered before it (clients match replies by "id"), and
// nothing runs nested inside it. Subscribe, unsubscribe and the recording messages are answered at
// once.
//
// A client that does not read its replies cannot grow the program without bound: once its unsent
// replies pass kClientBacklogLimitBytes, the server takes no more of its requests (what it sends
// meanwhile waits, up to kHeldMessagesLimitBytes) until they have drained below half; one that
// stays past the limit for kStalledClientLimitMs, or sends past the other limit, is disconnected
// with a warning. Events for such a client are dropped meanwhile. Other clients go on as before.
class Server : public QObject {
  Q_OBJECT

 public:
  explicit Server(QObject* parent = nullptr);
  ~Server() override;

  // Listens on 127.0.0.1 at the port (0: the system chooses) and on ::1 at the port bound there;
  // without IPv6 loopback on IPv4 alone. False, with serverError, when IPv4 fails.
  bool start(quint16 port);
  // Closes every client (1000) and the listeners; the subscriptions stay.
  void stop();
  // The requested port, or the bound one once started.
  quint16 port() const { return m_port; }

  void setVerbose(bool verbose) { m_verbose = verbose; }
  // How long a client's backlog may stay past the limit before it is disconnected.
  void setStalledClientLimit(int ms) { m_stalledClientLimitMs = ms; }
  // A token clients must give as the URL query item "token"; empty for none.
  void setApiKey(const QString& key) { m_apiKey = key; }
  // Peer addresses admitted, compared as text ("::ffff:" stripped); empty admits every peer.
  void setAllowedHosts(const QStringList& hosts) { m_allowedHosts = hosts; }
  // The master switch of event delivery, off from the start.
  void setEventsEnabled(bool enabled);

  // Custom commands beside the built-in ones, whose names cannot be taken.
  void registerCommand(const QString& name, CommandHandler handler);
  void unregisterCommand(const QString& name);
  // Objects that "call" and "list_objects" reach by name.
  void registerObject(const QString& name, QObject* object);
  void unregisterObject(const QString& name);

  void startRecording();
  void stopRecording();
  QJsonObject exportRecording() const;

  // The executor that runs the clients' commands, for an in-process client to share.
  CommandExecutor* executor() const { return m_executor.get(); }

 signals:
  void clientConnected(const QString& clientId);
  void clientDisconnected(const QString& clientId);
  void requestReceived(const QString& id, const QString& command);
  void responseReady(const QString& id, bool success);
  void serverStarted(quint16 port);
  void serverStopped();
  void serverError(const QString& error);

 protected:
  // While event monitoring is installed: notices widgets added anywhere. Never consumes an event.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void onNewConnection();
  void onTextMessageReceived(const QString& message);
  void onClientDisconnected();
  void onEventReady(const QString& eventType, const QJsonObject& data, const QStringList& recipientClientIds);
  void onFocusChanged(QWidget* oldWidget, QWidget* newWidget);
  void onPropertyPollTimeout();

 private:
  using Job = std::function<void()>;
  // One client's requests in order of arrival, and whether its unsent replies have piled up.
  struct Flow {
    quint64 nextTicket = 0;     // for the next command or transaction read
    quint64 nextToRun = 0;      // the one whose turn it is
    QMap<quint64, Job> parked;  // jobs whose turn came while the client was full, or came early
    QStringList held;           // messages that came while it was full, read once it drains
    qint64 heldBytes = 0;
    bool full = false;
    QElapsedTimer fullFor;
  };

  void admit(QWebSocket* socket);
  // Removes the client of this socket from every table and its subscriptions; its waiting jobs
  // then run, each noting that it was skipped.
  void forgetClient(QWebSocket* socket);
  bool isKnown(const QPointer<QWebSocket>& socket) const;
  void read(QWebSocket* socket, const QString& message);

  // Gives the job its place in the client's order and posts it.
  void queue(QWebSocket* socket, Job job);
  void takeTurn(const QPointer<QWebSocket>& socket, quint64 ticket, const Job& job);
  // Posts the client's next parked job, if its turn has come.
  void passTurn(const QPointer<QWebSocket>& socket);
  void hold(QWebSocket* socket, const QString& message);
  // After a send: marks the client full when its backlog passed the limit.
  void noteBacklog(QWebSocket* socket);
  // A full client whose backlog drained below half reads again.
  void checkDrained(QWebSocket* socket);
  void resume(QWebSocket* socket);
  void onBacklogTimeout();
  // Ends a client that will not read.
  void disconnectClient(QWebSocket* socket, const QString& why);

  void handleCommand(QWebSocket* socket, const QJsonObject& message);
  void handleTransaction(QWebSocket* socket, const QJsonObject& message);
  void handleSubscribe(QWebSocket* socket, const QJsonObject& message);
  void handleUnsubscribe(QWebSocket* socket, const QJsonObject& message);
  void handleRecordStart(QWebSocket* socket, const QJsonObject& message);
  void handleRecordStop(QWebSocket* socket, const QJsonObject& message);
  void runCommand(const QPointer<QWebSocket>& socket, const CommandRequest& request);
  void runTransaction(const QPointer<QWebSocket>& socket, const TransactionRequest& request);
  void answerCommand(const QPointer<QWebSocket>& socket, const CommandRequest& request,
                     const CommandResponse& response);
  void answerTransaction(const QPointer<QWebSocket>& socket, const TransactionRequest& request,
                         const TransactionResult& result, std::exception_ptr thrown);
  // Sends the answer of a "Command" or "Transaction" (its name or id for the trace), unless its
  // client has gone meanwhile. Nothing it throws leaves here: it also runs when a wait ends.
  void sendAnswer(const QPointer<QWebSocket>& socket, const char* kind, const QString& name, QJsonObject reply);

  void send(QWebSocket* socket, const QJsonObject& message);
  // A message that could not be dispatched: no "id" to echo.
  void replyDispatchError(QWebSocket* socket, const QString& code, const QString& message);
  void reply(QWebSocket* socket, const QJsonObject& request, const QJsonObject& result);
  void replyError(QWebSocket* socket, const QJsonObject& request, const QString& code, const QString& message);

  bool wantsEvent(const QString& eventType) const;
  void updateEventMonitoring();
  void trackWidget(QObject* object);
  void rebuildPropertyWatches();
  static QJsonValue propertyValueToJson(const QVariant& value);

  QWebSocketServer* m_socketServer = nullptr;  // 127.0.0.1
  QWebSocketServer* m_socketServer6 = nullptr;  // ::1, at the port bound on 127.0.0.1
  std::unique_ptr<CommandExecutor> m_executor;
  ActionRecorder* m_recorder = nullptr;
  EventBroadcaster* m_broadcaster = nullptr;
  quint16 m_port = 9000;
  QString m_apiKey;
  QStringList m_allowedHosts{QStringLiteral("127.0.0.1"), QStringLiteral("::1"), QStringLiteral("localhost")};
  bool m_verbose = false;
  bool m_running = false;
  QHash<QString, ClientInfo> m_clients;
  QHash<QWebSocket*, QString> m_clientIds;
  QHash<QString, QPointer<QObject>> m_registeredObjects;
  QHash<QString, CommandHandler> m_customCommands;
  bool m_eventFilterInstalled = false;
  QMetaObject::Connection m_focusConnection;
  QTimer m_propertyPollTimer;
  QList<PropertyWatch> m_propertyWatches;
  // Each tracked widget with its "destroyed" connection, cut when monitoring goes down so that a
  // widget tracked again later reports its end once.
  QHash<QObject*, QMetaObject::Connection> m_trackedWidgets;
  QHash<QWebSocket*, Flow> m_flows;  // one per admitted client
  QTimer m_backlogTimer;             // runs while a client is full
  int m_stalledClientLimitMs;
};

}  // namespace pantomat
