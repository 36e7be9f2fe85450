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
  QCoreApplication* const app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) return guarded();
  Result result;
  QMetaObject::invokeMethod(app, [&] { result = guarded(); }, Qt::BlockingQueuedConnection);
  return result;
}

}  // namespace

Server::Server(QObject* parent)
    : QObject(parent),
      m_socketServer(new QWebSocketServer(QStringLiteral("Pantomat"), QWebSocketServer::NonSecureMode, this)),
      m_socketServer6(new QWebSocketServer(QStringLiteral("Pantomat"), QWebSocketServer::NonSecureMode, this)),
      m_executor(std::make_unique<CommandExecutor>()),
      m_recorder(new ActionRecorder(this)),
      m_broadcaster(new EventBroadcaster(this)) {
  for (QWebSocketServer* server : {m_socketServer, m_socketServer6}) {
    connect(server, &QWebSocketServer::newConnection, this, &Server::onNewConnection);
    // Browsers send an Origin header with every handshake, test tools do not: refusing it keeps
    // web pages the user opens from driving the program through the loopback port.
    connect(server, &QWebSocketServer::originAuthenticationRequired, this,
            [this](QWebSocketCorsAuthenticator* authenticator) {
              if (authenticator->origin().isEmpty()) return;
              authenticator->setAllowed(false);
              if (m_verbose) qDebug() << "Rejected connection with Origin header:" << authenticator->origin();
            });
  }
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
  for (const QPointer<QWebSocket>& socket : sockets)
    if (socket) socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
  m_clients.clear();
  m_clientIds.clear();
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
  connect(socket, &QWebSocket::textMessageReceived, this, &Server::onTextMessageReceived);
  connect(socket, &QWebSocket::disconnected, this, &Server::onClientDisconnected);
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
  if (m_verbose) qDebug() << "Client disconnected:" << clientId;
  emit clientDisconnected(clientId);
}

bool Server::isKnown(const QPointer<QWebSocket>& socket) const {
  return socket && m_clientIds.contains(socket.data());
}

// Messages.

void Server::onTextMessageReceived(const QString& message) {
  auto* socket = qobject_cast<QWebSocket*>(sender());
  if (!socket) return;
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
    qDebug() << "Command:" << request.command << "Target:"
             << request.params.value(QLatin1String("target")).toString();
  QTimer::singleShot(0, this, [this, guard, request] { runCommand(guard, request); });
}

void Server::runCommand(const QPointer<QWebSocket>& socket, const CommandRequest& request) {
  if (!isKnown(socket)) {
    if (m_verbose) qDebug() << "Command" << request.command << "skipped: client disconnected";
    return;
  }
  if (m_verbose) qDebug() << "Executing command:" << request.command;
  const CommandResponse response = onMainThread<CommandResponse>(
      [&] { return m_executor->executeCommand(request); },
      [&](std::exception_ptr error) {
        CommandResponse failed;
        failed.id = request.id;
        failed.errorCode = error_code::kInvocationFailed;
        failed.errorMessage =
            QStringLiteral("Command '%1' threw exception: %2").arg(request.command, exceptionText(error));
        return failed;
      });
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
    qWarning() << "Pantomat: a listener failed after command" << request.command << ":"
               << exceptionText(std::current_exception());
  }
  if (!isKnown(socket)) {
    if (m_verbose) qDebug() << "Command" << request.command << "completed but client disconnected";
    return;
  }
  QJsonObject reply = response.toJson();
  reply.insert(QStringLiteral("type"), QStringLiteral("response"));
  send(socket, reply);
  if (m_verbose) qDebug() << "Response sent for command:" << request.command;
}

void Server::handleTransaction(QWebSocket* socket, const QJsonObject& message) {
  const QPointer<QWebSocket> guard(socket);
  const TransactionRequest request = TransactionRequest::fromJson(message);
  emit requestReceived(request.id, QStringLiteral("transaction"));
  if (m_verbose) qDebug() << "Transaction:" << request.id << "steps:" << request.steps.size();
  QTimer::singleShot(0, this, [this, guard, request] { runTransaction(guard, request); });
}

void Server::runTransaction(const QPointer<QWebSocket>& socket, const TransactionRequest& request) {
  if (!isKnown(socket)) {
    if (m_verbose) qDebug() << "Transaction" << request.id << "skipped: client disconnected";
    return;
  }
  // A transaction has no error member of its own; one that threw says so beside its result.
  ErrorInfo thrown;
  const TransactionResult result = onMainThread<TransactionResult>(
      [&] { return m_executor->executeTransaction(request); },
      [&](std::exception_ptr error) {
        thrown = {QString(error_code::kInvocationFailed),
                  QStringLiteral("Transaction threw exception: %1").arg(exceptionText(error)),
                  {}};
        TransactionResult failed;
        failed.id = request.id;
        failed.totalSteps = int(request.steps.size());
        return failed;
      });
  try {
    if (wantsEvent(kCommandExecuted))
      m_broadcaster->emitEvent(kCommandExecuted, {{QStringLiteral("command"), QStringLiteral("transaction")},
                                                  {QStringLiteral("steps"), int(request.steps.size())},
                                                  {QStringLiteral("success"), result.success},
                                                  {QStringLiteral("completed_steps"), result.completedSteps}});
    emit responseReady(request.id, result.success);
  } catch (...) {
    qWarning() << "Pantomat: a listener failed after transaction" << request.id << ":"
               << exceptionText(std::current_exception());
  }
  if (!isKnown(socket)) {
    if (m_verbose) qDebug() << "Transaction" << request.id << "completed but client disconnected";
    return;
  }
  QJsonObject reply = result.toJson();
  reply.insert(QStringLiteral("type"), QStringLiteral("response"));
  if (!thrown.code.isEmpty()) reply.insert(QStringLiteral("error"), thrown.toJson());
  send(socket, reply);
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
    replyError(socket, message, error_code::kInvalidParams, QStringLiteral("Unsupported event_type: %1").arg(eventType));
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
  if (m_verbose) qDebug() << "Client" << clientId << "subscribed to" << eventType << "filter" << filter;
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
    if (m_verbose) qDebug() << "Client" << clientId << "unsubscribed from" << eventType;
  }
  updateEventMonitoring();
  reply(socket, message, {{QStringLiteral("unsubscribed"), eventType.isEmpty() ? QStringLiteral("all") : eventType}});
}

// Sending.

void Server::send(QWebSocket* socket, const QJsonObject& message) {
  if (!socket) return;
  socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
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
    if (client != m_clients.constEnd() && client->socket) send(client->socket, message);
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
