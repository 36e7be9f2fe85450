/*
 * Turns an asynchronous WebSocket into blocking calls for tests. A request goes out as compact
 * JSON, then a wait runs the event loop so that onText can sort incoming messages into replies,
 * events and messages without an id, which the waiting methods look through. Everything therefore
 * relies on a running Qt event loop in the client's thread. Opening again clears only the last
 * error, so messages kept from an earlier connection remain.
 */
#include "kx_automation_client.h"

#include <QJsonDocument>
#include <QTest>

namespace kxtest {

AutomationClient::AutomationClient(const QString& origin, QObject* parent)
    : pantomat::PantomatClient(nullptr, parent), m_socket(origin) {
  connect(&m_socket, &QWebSocket::textMessageReceived, this, &AutomationClient::onText);
  // QWebSocket::error is both a getter and a signal, so the overload has to be named.
  connect(&m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
          [this](QAbstractSocket::SocketError) { m_lastError = m_socket.errorString(); });
}

AutomationClient::~AutomationClient() {
  // Members are destroyed in reverse order, so m_socket goes last; dropping the connection here
  // happens while the containers its handlers write to still exist.
  m_socket.abort();
}

bool AutomationClient::open(const QUrl& url, int timeoutMs) {
  m_lastError.clear();
  m_socket.open(url);
  (void)QTest::qWaitFor([this] { return isConnected() || m_socket.state() == QAbstractSocket::UnconnectedState; },
                  timeoutMs);
  // A refused connection has already left the socket's own text here; only a plain timeout leaves
  // it empty.
  if (!isConnected() && m_lastError.isEmpty()) m_lastError = QStringLiteral("not connected in time");
  return isConnected();
}

bool AutomationClient::open(const QString& host, quint16 port, int timeoutMs) {
  const QString hostPart = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
  return open(QUrl(QStringLiteral("ws://%1:%2").arg(hostPart).arg(port)), timeoutMs);
}

QString AutomationClient::nextId() {
  return QStringLiteral("t%1").arg(++m_nextId);
}

void AutomationClient::sendText(const QString& text) {
  m_socket.sendTextMessage(text);
}

void AutomationClient::sendBinary(const QByteArray& data) {
  m_socket.sendBinaryMessage(data);
}

std::optional<QJsonObject> AutomationClient::request(QJsonObject message) {
  // An id given by the caller is kept, so a test can reuse one on purpose.
  if (!message.contains(QLatin1String("id"))) message.insert(QStringLiteral("id"), nextId());
  const QString id = message.value(QLatin1String("id")).toString();
  sendText(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
  return waitForReply(id, m_replyTimeoutMs);
}

std::optional<QJsonObject> AutomationClient::request(const QString& command, const QJsonObject& params) {
  return request(QJsonObject{{"type", "command"}, {"command", command}, {"params", params}});
}

std::optional<QJsonObject> AutomationClient::waitForReply(const QString& id, int timeoutMs) {
  (void)QTest::qWaitFor([&] { return m_replies.contains(id) || !isConnected(); }, timeoutMs);
  // The map decides, not the connection: a reply that came just before a disconnect is still
  // handed out. Taking it removes it, so a second wait for the same id needs a new reply.
  if (!m_replies.contains(id)) return std::nullopt;
  return m_replies.take(id);
}

std::optional<QJsonObject> AutomationClient::takeAnonymous(int timeoutMs) {
  (void)QTest::qWaitFor([this] { return !m_anonymous.isEmpty() || !isConnected(); }, timeoutMs);
  if (m_anonymous.isEmpty()) return std::nullopt;
  return m_anonymous.takeFirst();
}

bool AutomationClient::waitForEvents(qsizetype count, int timeoutMs) {
  // Counts all events held since the last clearEvents(), not just new ones, and a lost connection
  // does not end the wait early.
  return QTest::qWaitFor([&] { return m_events.size() >= count; }, timeoutMs);
}

bool AutomationClient::waitForDisconnected(int timeoutMs) {
  return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

void AutomationClient::onText(const QString& text) {
  m_received.append(text);
  const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
  // The type is tested first, so an event that carries an id is never taken for a reply. Text that
  // is not a JSON object parses to an empty one and ends up in m_anonymous.
  if (message.value(QLatin1String("type")).toString() == QLatin1String("event")) {
    m_events.append(message);
  } else if (message.contains(QLatin1String("id"))) {
    const QString id = message.value(QLatin1String("id")).toString();
    m_replyOrder.append(id);
    // A second reply with the same id replaces one not yet taken, while m_replyOrder lists both.
    m_replies.insert(id, message);
  } else {
    m_anonymous.append(message);
  }
}

pantomat::CommandResponse AutomationClient::send(const pantomat::CommandRequest& request) {
  pantomat::CommandResponse response;
  response.id = request.id;
  const std::optional<QJsonObject> reply =
      this->request(QJsonObject{{"type", "command"}, {"id", request.id}, {"command", request.command},
                                {"params", request.params}, {"options", request.options}});
  if (!reply) {
    response.errorCode = QStringLiteral("NO_REPLY");
    response.errorMessage = QStringLiteral("No reply to '%1' within %2 ms (%3)")
                                .arg(request.command)
                                .arg(m_replyTimeoutMs)
                                .arg(isConnected() ? QStringLiteral("connected") : QStringLiteral("disconnected"));
    return response;
  }
  response.success = reply->value(QLatin1String("success")).toBool();
  response.result = reply->value(QLatin1String("result")).toObject();
  const QJsonObject error = reply->value(QLatin1String("error")).toObject();
  response.errorCode = error.value(QLatin1String("code")).toString();
  response.errorMessage = error.value(QLatin1String("message")).toString();
  response.errorDetails = error.value(QLatin1String("details")).toObject();
  response.durationMs = reply->value(QLatin1String("duration_ms")).toInt();
  return response;
}

}  // namespace kxtest
