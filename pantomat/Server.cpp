#include "pantomat/Server.h"

#include <QApplication>
#include <QChildEvent>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QThread>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>
#include <QWidget>
#include <algorithm>
#include <exception>

#include "pantomat/ActionRecorder.h"
#include "pantomat/CommandExecutor.h"
#include "pantomat/CommandResponse.h"
#include "pantomat/ElementFinder.h"
#include "pantomat/ErrorInfo.h"
#include "pantomat/EventBroadcaster.h"
#include "pantomat/TransactionResult.h"
#include "pantomat/builtin_commands.h"
#include "pantomat/json_values.h"
#include "pantomat/limits.h"

namespace pantomat {

namespace {

const QString kWidgetCreated = QStringLiteral("widget_created");
const QString kWidgetDestroyed = QStringLiteral("widget_destroyed");
const QString kPropertyChanged = QStringLiteral("property_changed");
const QString kFocusChanged = QStringLiteral("focus_changed");
const QString kCommandExecuted = QStringLiteral("command_executed");

QString exceptionText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromLocal8Bit(e.what());
  } catch (...) {
    return QStringLiteral("unknown exception");
  }
}

// How the widget events name a widget.
QJsonObject widgetIdentity(const ElementFinder& finder, QWidget* widget) {
  return {{QStringLiteral("path"), finder.pathFor(widget)},
          {QStringLiteral("objectName"), widget->objectName()},
          {QStringLiteral("class"), classNameOf(widget)}};
}

// A client's text as a trace line shows it: a long one is cut.
QString traced(const QString& text) {
  if (text.size() <= kTracedTextLimit) return text;
  return text.left(kTracedTextLimit) + QStringLiteral("... (%1 characters)").arg(text.size());
}

bool onGuiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

// Runs `work` on the application's main thread, blocking this thread meanwhile when it is
// another; nothing it throws leaves here.
template <typename Result, typename Work, typename OnError>
Result onMainThread(Work work, OnError onError) {
  auto guarded = [&]() -> Result {
    try {
      return work();
    } catch (...) {
      return onError(std::current_exception());
    }
  };
  if (onGuiThread()) return guarded();
  Result result;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&] { result = guarded(); }, Qt::BlockingQueuedConnection);
  return result;
}

}  // namespace

Server::Server(QObject* parent)
    : QObject(parent),
      m_socketServer(new QWebSocketServer(QStringLiteral("Pantomat"), QWebSocketServer::NonSecureMode, this)),
      m_socketServer6(new QWebSocketServer(QStringLiteral("Pantomat"), QWebSocketServer::NonSecureMode, this)),
      m_executor(std::make_unique<CommandExecutor>()),
      m_recorder(new ActionRecorder(this)),
      m_broadcaster(new EventBroadcaster(this)),
      m_stalledClientLimitMs(kStalledClientLimitMs) {
  for (QWebSocketServer* server : {m_socketServer, m_socketServer6}) {
    connect(server, &QWebSocketServer::newConnection, this, &Server::onNewConnection);
    // Browsers send an Origin header with every handshake, test tools do not: refusing it keeps
    // web pages the user opens from driving the program through the loopback port.
    connect(server, &QWebSocketServer::originAuthenticationRequired, this,
            [this](QWebSocketCorsAuthenticator* authenticator) {
              if (authenticator->origin().isEmpty()) return;
              authenticator->setAllowed(false);
              if (m_verbose) qDebug() << "Rejected connection with Origin header:" << traced(authenticator->origin());
            });
  }
  connect(&m_backlogTimer, &QTimer::timeout, this, &Server::onBacklogTimeout);
  connect(m_broadcaster, &EventBroadcaster::eventReady, this, &Server::onEventReady);
  m_executor->setCustomCommands(&m_customCommands);
  m_executor->setRegisteredObjects(&m_registeredObjects);
}

Server::~Server() {
  stop();
  if (m_eventFilterInstalled) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    for (const QMetaObject::Connection& connection : std::as_const(m_trackedWidgets)) disconnect(connection);
  }
  delete m_broadcaster;
  m_broadcaster = nullptr;
  delete m_recorder;
  m_recorder = nullptr;
  m_executor.reset();
  delete m_socketServer6;
  delete m_socketServer;
}

bool Server::start(quint16 port) {
  if (m_running) return true;
  m_port = port;
  if (!m_socketServer->listen(QHostAddress::LocalHost, port)) {
    emit serverError(
        QStringLiteral("Failed to start server on port %1: %2").arg(port).arg(m_socketServer->errorString()));
    return false;
  }
  m_port = m_socketServer->serverPort();
  if (!m_socketServer6->listen(QHostAddress::LocalHostIPv6, m_port) && m_verbose)
    qDebug() << "Pantomat: listening on IPv4 only, IPv6 loopback not available:" << m_socketServer6->errorString();
  m_running = true;
  if (m_verbose) qDebug() << "Pantomat WebSocket server started on port" << m_port;
  emit serverStarted(m_port);
  return true;
}

void Server::stop() {
  if (!m_running) return;
  // Closing may report disconnections that change the tables meanwhile: close each client of the
  // table as it was, once.
  QList<QPointer<QWebSocket>> sockets;
  for (const ClientInfo& client : std::as_const(m_clients)) sockets.append(client.socket);
  for (const QPointer<QWebSocket>& socket : sockets) {
    if (!socket) continue;
    // A reply queued just before (the answer to "quit") goes out before the close.
    socket->flush();
    socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
  }
  m_clients.clear();
  m_clientIds.clear();
  // The clients are gone: their waiting jobs only note that they were skipped.
  const QHash<QWebSocket*, Flow> flows = std::exchange(m_flows, {});
  m_backlogTimer.stop();
  for (const Flow& flow : flows)
    for (const Job& job : flow.parked) job();
  m_socketServer->close();
  m_socketServer6->close();
  m_running = false;
  if (m_verbose) qDebug() << "Pantomat server stopped";
  emit serverStopped();
}

void Server::setEventsEnabled(bool enabled) {
  m_broadcaster->setEnabled(enabled);
  updateEventMonitoring();
}

void Server::registerCommand(const QString& name, CommandHandler handler) {
  if (!handler) {
    qWarning() << "Pantomat: Cannot register null handler for command:" << name;
    return;
  }
  if (isBuiltinCommand(name)) {
    qWarning() << "Pantomat: Cannot override built-in command:" << name;
    return;
  }
  m_customCommands.insert(name, std::move(handler));
  m_executor->setCustomCommands(&m_customCommands);
  if (m_verbose) qDebug() << "Pantomat: Registered custom command:" << name;
}

void Server::unregisterCommand(const QString& name) {
  m_customCommands.remove(name);
  if (m_verbose) qDebug() << "Pantomat: Unregistered custom command:" << name;
}

void Server::registerObject(const QString& name, QObject* object) {
  if (!object) {
    qWarning() << "Pantomat: Cannot register null object with name:" << name;
    return;
  }
  m_registeredObjects.insert(name, object);
  m_executor->setRegisteredObjects(&m_registeredObjects);
  if (m_verbose)
    qDebug() << "Pantomat: Registered object:" << name << "->" << object->metaObject()->className();
}

void Server::unregisterObject(const QString& name) {
  m_registeredObjects.remove(name);
  if (m_verbose) qDebug() << "Pantomat: Unregistered object:" << name;
}

void Server::startRecording() {
  m_recorder->start();
}

void Server::stopRecording() {
  m_recorder->stop();
}

QJsonObject Server::exportRecording() const {
  return m_recorder->exportSession();
}

// Admission.

void Server::onNewConnection() {
  for (QWebSocketServer* server : {m_socketServer, m_socketServer6})
    while (server->hasPendingConnections())
      if (QWebSocket* socket = server->nextPendingConnection()) admit(socket);
}

void Server::admit(QWebSocket* socket) {
  // Owned from here: a socket whose disconnection is never reported goes with the server.
  socket->setParent(this);
  // Before anything is read: Qt closes a connection that sends more with 1009.
  socket->setMaxAllowedIncomingFrameSize(kMaxMessageBytes);
  socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
  const QString address = socket->peerAddress().toString();
  if (!m_allowedHosts.isEmpty()) {
    const QString host = address.startsWith(QLatin1String("::ffff:")) ? address.mid(7) : address;
    if (!m_allowedHosts.contains(host)) {
      if (m_verbose) qDebug() << "Rejected connection from disallowed host:" << address;
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Forbidden"));
      socket->deleteLater();
      return;
    }
  }
  if (!m_apiKey.isEmpty()) {
    const QString token = QUrlQuery(socket->requestUrl()).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    if (token != m_apiKey) {
      if (m_verbose) qDebug() << "Rejected connection: Invalid or missing API key";
      socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Unauthorized"));
      socket->deleteLater();
      return;
    }
  }
  const QString clientId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  m_clients.insert(clientId, ClientInfo{socket, clientId});
  m_clientIds.insert(socket, clientId);
  m_flows.insert(socket, Flow());
  connect(socket, &QWebSocket::textMessageReceived, this, &Server::onTextMessageReceived);
  connect(socket, &QWebSocket::disconnected, this, &Server::onClientDisconnected);
  connect(socket, &QWebSocket::bytesWritten, this, [this, socket] { checkDrained(socket); });
  if (m_verbose) qDebug() << "Client connected:" << clientId << "from" << address;
  emit clientConnected(clientId);
}

void Server::onClientDisconnected() {
  auto* socket = qobject_cast<QWebSocket*>(sender());
  if (!socket) return;
  forgetClient(socket);
  socket->deleteLater();
}

void Server::forgetClient(QWebSocket* socket) {
  const auto found = m_clientIds.constFind(socket);
  if (found == m_clientIds.constEnd()) return;
  const QString clientId = *found;
  m_broadcaster->unsubscribeAll(clientId);
  updateEventMonitoring();
  m_clients.remove(clientId);
  m_clientIds.remove(socket);
  const Flow flow = m_flows.take(socket);
  if (m_verbose) qDebug() << "Client disconnected:" << clientId;
  emit clientDisconnected(clientId);
  for (const Job& job : flow.parked) job();
}

bool Server::isKnown(const QPointer<QWebSocket>& socket) const {
  return socket && m_clientIds.contains(socket.data());
}

// Messages.

void Server::onTextMessageReceived(const QString& message) {
  auto* socket = qobject_cast<QWebSocket*>(sender());
  if (!socket) return;
  const auto flow = m_flows.constFind(socket);
  if (flow != m_flows.cend() && (flow->full || !flow->held.isEmpty())) {
    hold(socket, message);
    return;
  }
  read(socket, message);
}

void Server::read(QWebSocket* socket, const QString& message) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8(), &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    replyDispatchError(socket, error_code::kParseError, QStringLiteral("Invalid JSON: %1").arg(parseError.errorString()));
    return;
  }
  const QJsonObject object = document.object();  // an array reads as an empty object
  if (isTransaction(object)) {
    handleTransaction(socket, object);
    return;
  }
  const QString typeText = object.value(QLatin1String("type")).toString();
  const std::optional<MessageType> type = messageTypeFromString(typeText);
  if (!type) {
    replyDispatchError(socket, error_code::kInvalidType, QStringLiteral("Unknown message type: %1").arg(typeText));
    return;
  }
  switch (*type) {
    case MessageType::Command:
      handleCommand(socket, object);
      return;
    case MessageType::Subscribe:
      handleSubscribe(socket, object);
      return;
    case MessageType::Unsubscribe:
      handleUnsubscribe(socket, object);
      return;
    case MessageType::RecordStart:
      handleRecordStart(socket, object);
      return;
    case MessageType::RecordStop:
      handleRecordStop(socket, object);
      return;
    case MessageType::Response:
    case MessageType::Event:
      break;
  }
  replyDispatchError(socket, error_code::kInvalidType, QStringLiteral("Cannot handle message type: %1").arg(typeText));
}

void Server::handleCommand(QWebSocket* socket, const QJsonObject& message) {
  // Guarded from here on: whatever runs before the job (a slot of requestReceived included) may
  // end the socket, and a socket at the same address later must not be taken for this one.
  const QPointer<QWebSocket> guard(socket);
  const CommandRequest request = CommandRequest::fromJson(message);
  emit requestReceived(request.id, request.command);
  if (m_verbose)
    qDebug() << "Command:" << traced(request.command)
             << "Target:" << traced(request.params.value(QLatin1String("target")).toString());
  queue(socket, [this, guard, request] { runCommand(guard, request); });
}

void Server::runCommand(const QPointer<QWebSocket>& socket, const CommandRequest& request) {
  if (!isKnown(socket)) {
    if (m_verbose) qDebug() << "Command" << traced(request.command) << "skipped: client disconnected";
    return;
  }
  if (m_verbose) qDebug() << "Executing command:" << traced(request.command);
  const auto failed = [&](std::exception_ptr error) {
    CommandResponse response;
    response.id = request.id;
    response.errorCode = error_code::kInvocationFailed;
    response.errorMessage =
        QStringLiteral("Command '%1' threw exception: %2").arg(request.command, exceptionText(error));
    return response;
  };
  if (!onGuiThread()) {
    // A server on another thread waits here while the command runs on the main thread.
    answerCommand(socket, request,
                  onMainThread<CommandResponse>([&] { return m_executor->executeCommand(request); }, failed));
    return;
  }
  auto answered = std::make_shared<bool>(false);
  try {
    m_executor->executeCommandAsync(request, [this, socket, request, answered](const CommandResponse& response) {
      *answered = true;
      answerCommand(socket, request, response);
    });
  } catch (...) {
    if (!*answered) answerCommand(socket, request, failed(std::current_exception()));
  }
}

void Server::answerCommand(const QPointer<QWebSocket>& socket, const CommandRequest& request,
                           const CommandResponse& response) {
  // Also called from the event loop when a wait ends: nothing may leave here.
  try {
    if (m_recorder->isRecording()) m_recorder->recordAction(request, response);
    if (wantsEvent(kCommandExecuted))
      m_broadcaster->emitEvent(kCommandExecuted, {{QStringLiteral("command"), request.command},
                                                  {QStringLiteral("params"), request.params},
                                                  {QStringLiteral("success"), response.success},
                                                  {QStringLiteral("duration_ms"), response.durationMs}});
    emit responseReady(request.id, response.success);
  } catch (...) {
    // A listener's failure must not cost the client its reply.
    qWarning() << "Pantomat: a listener failed after command" << traced(request.command) << ":"
               << exceptionText(std::current_exception());
  }
  sendAnswer(socket, "Command", request.command, response.toJson());
}

void Server::handleTransaction(QWebSocket* socket, const QJsonObject& message) {
  const QPointer<QWebSocket> guard(socket);
  const TransactionRequest request = TransactionRequest::fromJson(message);
  emit requestReceived(request.id, QStringLiteral("transaction"));
  if (m_verbose) qDebug() << "Transaction:" << traced(request.id) << "steps:" << request.steps.size();
  queue(socket, [this, guard, request] { runTransaction(guard, request); });
}

void Server::runTransaction(const QPointer<QWebSocket>& socket, const TransactionRequest& request) {
  if (!isKnown(socket)) {
    if (m_verbose) qDebug() << "Transaction" << traced(request.id) << "skipped: client disconnected";
    return;
  }
  if (!onGuiThread()) {
    std::exception_ptr thrown;
    const TransactionResult result =
        onMainThread<TransactionResult>([&] { return m_executor->executeTransaction(request); },
                                        [&](std::exception_ptr error) {
                                          thrown = error;
                                          return TransactionResult();
                                        });
    answerTransaction(socket, request, result, thrown);
    return;
  }
  auto answered = std::make_shared<bool>(false);
  try {
    m_executor->executeTransactionAsync(
        request, [this, socket, request, answered](const TransactionResult& result, std::exception_ptr thrown) {
          *answered = true;
          answerTransaction(socket, request, result, thrown);
        });
  } catch (...) {
    if (!*answered) answerTransaction(socket, request, TransactionResult(), std::current_exception());
  }
}

void Server::answerTransaction(const QPointer<QWebSocket>& socket, const TransactionRequest& request,
                               const TransactionResult& outcome, std::exception_ptr thrown) {
  // A transaction has no error member of its own; one that threw says so beside its result.
  TransactionResult result = outcome;
  ErrorInfo error;
  if (thrown) {
    error = {QString(error_code::kInvocationFailed),
             QStringLiteral("Transaction threw exception: %1").arg(exceptionText(thrown)),
             {}};
    result = TransactionResult();
    result.id = request.id;
    result.totalSteps = int(request.steps.size());
  }
  try {
    if (wantsEvent(kCommandExecuted))
      m_broadcaster->emitEvent(kCommandExecuted, {{QStringLiteral("command"), QStringLiteral("transaction")},
                                                  {QStringLiteral("steps"), int(request.steps.size())},
                                                  {QStringLiteral("success"), result.success},
                                                  {QStringLiteral("completed_steps"), result.completedSteps}});
    emit responseReady(request.id, result.success);
  } catch (...) {
    qWarning() << "Pantomat: a listener failed after transaction" << traced(request.id) << ":"
               << exceptionText(std::current_exception());
  }
  QJsonObject reply = result.toJson();
  if (thrown) reply.insert(QStringLiteral("error"), error.toJson());
  sendAnswer(socket, "Transaction", request.id, reply);
}

void Server::sendAnswer(const QPointer<QWebSocket>& socket, const char* kind, const QString& name, QJsonObject reply) {
  try {
    if (!isKnown(socket)) {
      if (m_verbose) qDebug() << kind << traced(name) << "completed but client disconnected";
      return;
    }
    reply.insert(QStringLiteral("type"), QStringLiteral("response"));
    send(socket, reply);
    if (m_verbose && qstrcmp(kind, "Command") == 0) qDebug() << "Response sent for command:" << traced(name);
  } catch (...) {
    qWarning() << "Pantomat: the answer to" << kind << traced(name)
               << "failed:" << exceptionText(std::current_exception());
  }
}

void Server::handleRecordStart(QWebSocket* socket, const QJsonObject& message) {
  m_recorder->start();
  if (m_verbose) qDebug() << "Recording started";
  reply(socket, message, {{QStringLiteral("recording"), true}});
}

void Server::handleRecordStop(QWebSocket* socket, const QJsonObject& message) {
  m_recorder->stop();
  if (m_verbose) qDebug() << "Recording stopped, actions recorded:" << m_recorder->actionCount();
  reply(socket, message, m_recorder->exportSession());
}

// Subscriptions.

void Server::handleSubscribe(QWebSocket* socket, const QJsonObject& message) {
  const QString clientId = m_clientIds.value(socket);
  const QString eventType = message.value(QLatin1String("event_type")).toString();
  const QJsonObject filter = message.value(QLatin1String("filter")).toObject();
  if (eventType.isEmpty()) {
    replyError(socket, message, error_code::kMissingParam, QStringLiteral("Missing event_type parameter"));
    return;
  }
  if (!EventBroadcaster::supportedEventTypes().contains(eventType)) {
    replyError(socket, message, error_code::kInvalidParams,
               QStringLiteral("Unsupported event_type: %1").arg(eventType));
    return;
  }
  // Every event is matched against every filter: a filter stays small.
  if (filter.value(QLatin1String("target")).toString().toUtf8().size() > kSubscriptionFilterLimitBytes) {
    replyError(socket, message, error_code::kInvalidParams,
               QStringLiteral("filter.target exceeds %1 bytes").arg(kSubscriptionFilterLimitBytes));
    return;
  }
  const QByteArray filterText = QJsonDocument(filter).toJson(QJsonDocument::Compact);
  if (filterText.size() > kSubscriptionFilterLimitBytes) {
    replyError(socket, message, error_code::kInvalidParams,
               QStringLiteral("filter exceeds %1 bytes").arg(kSubscriptionFilterLimitBytes));
    return;
  }
  if (!filter.isEmpty()) {
    const QJsonValue target = filter.value(QLatin1String("target"));
    const QJsonValue property = filter.value(QLatin1String("property"));
    if (eventType == kPropertyChanged) {
      if (!target.isString() || !property.isString()) {
        replyError(socket, message, error_code::kInvalidParams,
                   QStringLiteral("property_changed subscriptions require filter.target and filter.property"));
        return;
      }
    } else if (filter.contains(QLatin1String("property"))) {
      replyError(socket, message, error_code::kInvalidParams,
                 QStringLiteral("filter.property is only valid for property_changed subscriptions"));
      return;
    }
  }
  if (!m_broadcaster->subscribe(clientId, eventType, filter)) {
    replyError(socket, message, error_code::kInvalidParams,
               QStringLiteral("Too many subscriptions (limit %1)").arg(kSubscriptionLimit));
    return;
  }
  updateEventMonitoring();
  if (m_verbose) {
    QDebug line = qDebug();
    line << "Client" << clientId << "subscribed to" << eventType << "filter";
    // In the debug stream's form while it is short.
    if (filterText.size() <= kTracedTextLimit)
      line << filter;
    else
      line << traced(QString::fromUtf8(filterText));
  }
  reply(socket, message, {{QStringLiteral("subscribed"), eventType}});
}

void Server::handleUnsubscribe(QWebSocket* socket, const QJsonObject& message) {
  const QString clientId = m_clientIds.value(socket);
  const QString eventType = message.value(QLatin1String("event_type")).toString();
  if (eventType.isEmpty()) {
    m_broadcaster->unsubscribeAll(clientId);
    if (m_verbose) qDebug() << "Client" << clientId << "unsubscribed from all events";
  } else {
    m_broadcaster->unsubscribe(clientId, eventType);
    if (m_verbose) qDebug() << "Client" << clientId << "unsubscribed from" << traced(eventType);
  }
  updateEventMonitoring();
  reply(socket, message, {{QStringLiteral("unsubscribed"), eventType.isEmpty() ? QStringLiteral("all") : eventType}});
}

// Sending.

void Server::send(QWebSocket* socket, const QJsonObject& message) {
  if (!socket) return;
  socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
  noteBacklog(socket);
}

// Order and backlog.

void Server::queue(QWebSocket* socket, Job job) {
  const QPointer<QWebSocket> guard(socket);
  const auto flow = m_flows.find(socket);
  const quint64 ticket = flow != m_flows.end() ? flow->nextTicket++ : 0;
  QTimer::singleShot(0, this, [this, guard, ticket, job = std::move(job)] { takeTurn(guard, ticket, job); });
}

void Server::takeTurn(const QPointer<QWebSocket>& socket, quint64 ticket, const Job& job) {
  const auto flow = isKnown(socket) ? m_flows.find(socket.data()) : m_flows.end();
  if (flow == m_flows.end()) return job();  // the client is gone: the job notes that it was skipped
  if (flow->full || ticket != flow->nextToRun) {
    flow->parked.insert(ticket, job);
    return;
  }
  ++flow->nextToRun;
  job();
  passTurn(socket);
}

void Server::passTurn(const QPointer<QWebSocket>& socket) {
  if (!isKnown(socket)) return;
  const auto flow = m_flows.find(socket.data());
  if (flow == m_flows.end() || flow->full) return;
  const auto next = flow->parked.constFind(flow->nextToRun);
  if (next == flow->parked.cend()) return;
  const quint64 ticket = next.key();
  const Job job = *next;
  flow->parked.erase(next);
  // In a pass of its own, as when it came.
  QTimer::singleShot(0, this, [this, socket, ticket, job] { takeTurn(socket, ticket, job); });
}

void Server::hold(QWebSocket* socket, const QString& message) {
  const auto flow = m_flows.find(socket);
  if (flow == m_flows.end()) return;
  const qint64 size = message.size() * qint64(sizeof(QChar));
  if (flow->heldBytes + size > kHeldMessagesLimitBytes) {
    disconnectClient(
        socket, QStringLiteral("sent %1 bytes of requests while its replies went unread").arg(flow->heldBytes + size));
    return;
  }
  flow->held.append(message);
  flow->heldBytes += size;
}

void Server::noteBacklog(QWebSocket* socket) {
  const auto flow = m_flows.find(socket);
  if (flow == m_flows.end() || flow->full) return;
  const qint64 backlog = socket->bytesToWrite();
  if (backlog < kClientBacklogLimitBytes) return;
  flow->full = true;
  flow->fullFor.start();
  if (m_verbose)
    qDebug() << "Client" << m_clientIds.value(socket) << "has" << backlog
             << "bytes of replies unread: its requests wait";
  if (!m_backlogTimer.isActive()) m_backlogTimer.start(std::clamp(m_stalledClientLimitMs / 10, 10, 1000));
}

void Server::checkDrained(QWebSocket* socket) {
  const auto flow = m_flows.constFind(socket);
  if (flow != m_flows.cend() && flow->full && socket->bytesToWrite() < kClientBacklogLimitBytes / 2) resume(socket);
}

void Server::resume(QWebSocket* socket) {
  const QPointer<QWebSocket> guard(socket);
  if (const auto flow = m_flows.find(socket); flow != m_flows.end()) flow->full = false;
  if (m_verbose) qDebug() << "Client" << m_clientIds.value(socket) << "reads its replies again";
  // What came meanwhile, in order, until the backlog fills again; a message may end the client.
  for (;;) {
    const auto flow = guard ? m_flows.find(socket) : m_flows.end();
    if (flow == m_flows.end() || flow->full || flow->held.isEmpty()) break;
    const QString message = flow->held.takeFirst();
    flow->heldBytes -= message.size() * qint64(sizeof(QChar));
    read(socket, message);
  }
  passTurn(guard);
}

void Server::onBacklogTimeout() {
  bool anyFull = false;
  for (QWebSocket* socket : m_flows.keys()) {
    const auto flow = m_flows.constFind(socket);
    if (flow == m_flows.cend() || !flow->full) continue;
    if (socket->bytesToWrite() < kClientBacklogLimitBytes / 2) {
      resume(socket);
    } else if (flow->fullFor.elapsed() >= m_stalledClientLimitMs) {
      disconnectClient(socket, QStringLiteral("did not read its replies for %1 ms (%2 bytes unsent)")
                                   .arg(flow->fullFor.elapsed())
                                   .arg(socket->bytesToWrite()));
    } else {
      anyFull = true;
    }
  }
  if (!anyFull) m_backlogTimer.stop();
}

void Server::disconnectClient(QWebSocket* socket, const QString& why) {
  qWarning().noquote() << "Pantomat: client" << m_clientIds.value(socket) << why << "- disconnected";
  // At once: a close frame would wait behind the replies it does not read.
  socket->abort();
  forgetClient(socket);
  socket->deleteLater();
}

void Server::replyDispatchError(QWebSocket* socket, const QString& code, const QString& message) {
  send(socket, {{QStringLiteral("type"), QStringLiteral("response")},
                {QStringLiteral("success"), false},
                {QStringLiteral("error"), ErrorInfo{code, message, {}}.toJson()}});
}

void Server::reply(QWebSocket* socket, const QJsonObject& request, const QJsonObject& result) {
  send(socket, {{QStringLiteral("type"), QStringLiteral("response")},
                {QStringLiteral("id"), request.value(QLatin1String("id")).toString()},
                {QStringLiteral("success"), true},
                {QStringLiteral("result"), result}});
}

void Server::replyError(QWebSocket* socket, const QJsonObject& request, const QString& code, const QString& message) {
  send(socket, {{QStringLiteral("type"), QStringLiteral("response")},
                {QStringLiteral("id"), request.value(QLatin1String("id")).toString()},
                {QStringLiteral("success"), false},
                {QStringLiteral("error"), ErrorInfo{code, message, {}}.toJson()}});
}

// Events.

bool Server::wantsEvent(const QString& eventType) const {
  return m_broadcaster->isEnabled() && m_broadcaster->hasSubscribers(eventType);
}

void Server::onEventReady(const QString& eventType, const QJsonObject& data, const QStringList& recipientClientIds) {
  const QJsonObject message{{QStringLiteral("type"), QStringLiteral("event")},
                            {QStringLiteral("event_type"), eventType},
                            {QStringLiteral("data"), data}};
  for (const QString& clientId : recipientClientIds) {
    const auto client = m_clients.constFind(clientId);
    if (client == m_clients.constEnd() || !client->socket) continue;
    // A client that does not read its replies gets no events either until it does.
    if (const auto flow = m_flows.constFind(client->socket); flow != m_flows.cend() && flow->full) continue;
    send(client->socket, message);
  }
}

void Server::updateEventMonitoring() {
  const bool enabled = m_broadcaster->isEnabled();
  const bool needed = enabled && (m_broadcaster->hasSubscribers(kWidgetCreated) ||
                                  m_broadcaster->hasSubscribers(kWidgetDestroyed) ||
                                  m_broadcaster->hasSubscribers(kFocusChanged) ||
                                  m_broadcaster->hasSubscribers(kPropertyChanged));
  QCoreApplication* const app = QCoreApplication::instance();
  if (needed && !m_eventFilterInstalled && app) {
    m_eventFilterInstalled = true;
    app->installEventFilter(this);
    if (auto* widgets = qobject_cast<QApplication*>(app))
      m_focusConnection = connect(widgets, &QApplication::focusChanged, this, &Server::onFocusChanged);
    for (QWidget* top : QApplication::topLevelWidgets()) {
      trackWidget(top);
      for (QWidget* child : top->findChildren<QWidget*>()) trackWidget(child);
    }
  } else if (!needed && m_eventFilterInstalled) {
    m_eventFilterInstalled = false;
    if (app) app->removeEventFilter(this);
    if (m_focusConnection) disconnect(m_focusConnection);
    for (const QMetaObject::Connection& connection : std::as_const(m_trackedWidgets)) disconnect(connection);
    m_trackedWidgets.clear();
  }
  if (enabled && m_broadcaster->hasSubscribers(kPropertyChanged)) {
    rebuildPropertyWatches();
    if (!m_propertyPollTimer.isActive()) {
      m_propertyPollTimer.setInterval(100);
      connect(&m_propertyPollTimer, &QTimer::timeout, this, &Server::onPropertyPollTimeout, Qt::UniqueConnection);
      m_propertyPollTimer.start();
    }
  } else {
    m_propertyPollTimer.stop();
    m_propertyWatches.clear();
  }
}

void Server::trackWidget(QObject* object) {
  if (!object || m_trackedWidgets.contains(object) || !object->isWidgetType()) return;
  auto* widget = static_cast<QWidget*>(object);
  // Read now: when the widget goes, only its QObject part is left to ask.
  const QJsonObject identity = widgetIdentity(ElementFinder(), widget);
  m_trackedWidgets.insert(object, connect(widget, &QObject::destroyed, this, [=, this] {
                            m_trackedWidgets.remove(object);
                            if (wantsEvent(kWidgetDestroyed)) m_broadcaster->emitEvent(kWidgetDestroyed, identity);
                          }));
}

bool Server::eventFilter(QObject* watched, QEvent* event) {
  if (m_eventFilterInstalled && event->type() == QEvent::ChildAdded) {
    QObject* const child = static_cast<QChildEvent*>(event)->child();
    if (child && child->isWidgetType()) {
      trackWidget(child);
      if (wantsEvent(kWidgetCreated)) {
        auto* widget = static_cast<QWidget*>(child);
        const ElementFinder finder;
        QJsonObject data = widgetIdentity(finder, widget);
        if (watched->isWidgetType())
          data.insert(QStringLiteral("parentPath"), finder.pathFor(static_cast<QWidget*>(watched)));
        m_broadcaster->emitEvent(kWidgetCreated, data);
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

void Server::onFocusChanged(QWidget* oldWidget, QWidget* newWidget) {
  if (!wantsEvent(kFocusChanged)) return;
  const ElementFinder finder;
  m_broadcaster->emitEvent(kFocusChanged,
                           {{QStringLiteral("oldPath"), finder.pathFor(oldWidget)},
                            {QStringLiteral("newPath"), finder.pathFor(newWidget)},
                            {QStringLiteral("oldObjectName"), oldWidget ? oldWidget->objectName() : QString()},
                            {QStringLiteral("newObjectName"), newWidget ? newWidget->objectName() : QString()}});
}

void Server::rebuildPropertyWatches() {
  QList<PropertyWatch> watches;
  QSet<QString> keys;
  for (const QJsonObject& filter : m_broadcaster->filtersFor(kPropertyChanged)) {
    const QString target = filter.value(QLatin1String("target")).toString();
    const QString property = filter.value(QLatin1String("property")).toString();
    if (target.isEmpty() || property.isEmpty()) continue;
    const QString key = target + QLatin1Char('|') + property;
    if (keys.contains(key)) continue;
    keys.insert(key);
    watches.append(PropertyWatch{target, property, nullptr, QVariant(), false});
  }
  m_propertyWatches = watches;
}

void Server::onPropertyPollTimeout() {
  if (!wantsEvent(kPropertyChanged)) return;
  ElementFinder finder;
  for (PropertyWatch& watch : m_propertyWatches) {
    QWidget* const widget = finder.find(watch.target).widget;
    if (widget != watch.object.data()) {
      watch.object = widget;
      watch.hasValue = false;
    }
    if (!watch.object) continue;
    const QVariant value = watch.object->property(watch.property.toUtf8().constData());
    if (!value.isValid()) continue;
    if (!watch.hasValue) {
      watch.lastValue = value;
      watch.hasValue = true;
      continue;
    }
    if (value == watch.lastValue) continue;
    QJsonObject data = widgetIdentity(finder, static_cast<QWidget*>(watch.object.data()));
    data.insert(QStringLiteral("property"), watch.property);
    data.insert(QStringLiteral("old"), propertyValueToJson(watch.lastValue));
    data.insert(QStringLiteral("new"), propertyValueToJson(value));
    watch.lastValue = value;
    m_broadcaster->emitEvent(kPropertyChanged, data);
  }
}

QJsonValue Server::propertyValueToJson(const QVariant& value) {
  if (const std::optional<QJsonValue> scalar = scalarJson(value)) return *scalar;
  return QJsonValue::fromVariant(value);
}

}  // namespace pantomat
