#pragma once
// A WebSocket client of the automation server for tests: the typed commands of the in-process
// client, sent over a connection, plus the raw wire (text, binary frames, an Origin header) and
// what came back (replies by "id", replies without one, events, the close code).
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebSocket>
#include <optional>

#include "pantomat/PantomatClient.h"

namespace kxtest {

class AutomationClient : public pantomat::PantomatClient {
  Q_OBJECT

 public:
  // With an origin, the handshake carries it as its Origin header, as a browser's would.
  explicit AutomationClient(const QString& origin = {}, QObject* parent = nullptr);
  ~AutomationClient() override;

  // Opens the connection and waits until it is open or has failed (then false; see lastError).
  bool open(const QUrl& url, int timeoutMs = 5000);
  bool open(const QString& host, quint16 port, int timeoutMs = 5000);
  bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
  QString lastError() const { return m_lastError; }
  QWebSocket& socket() { return m_socket; }

  // How long request() and the typed commands wait for their reply.
  void setReplyTimeout(int ms) { m_replyTimeoutMs = ms; }

  // Sends the message (an "id" of its own is added when it has none) and waits for the reply with
  // that id; nothing when none came in time.
  std::optional<QJsonObject> request(QJsonObject message);
  std::optional<QJsonObject> request(const QString& command, const QJsonObject& params);
  // The raw wire.
  void sendText(const QString& text);
  void sendBinary(const QByteArray& data);
  QString nextId();

  // Waits for the reply with this id; nothing when none came in time.
  std::optional<QJsonObject> waitForReply(const QString& id, int timeoutMs);
  // Replies without "id" (to messages the server could not dispatch), in order of arrival; the
  // next one is taken out, waiting for it when none is there yet.
  std::optional<QJsonObject> takeAnonymous(int timeoutMs);
  QList<QJsonObject> anonymous() const { return m_anonymous; }
  // Events, in order of arrival.
  QList<QJsonObject> events() const { return m_events; }
  bool waitForEvents(qsizetype count, int timeoutMs);
  void clearEvents() { m_events.clear(); }
  // Ids of the replies in the order they came.
  QStringList replyOrder() const { return m_replyOrder; }
  // Every text message received, as it came.
  QStringList received() const { return m_received; }

  // Waits until the server has closed the connection; its close code and reason.
  bool waitForDisconnected(int timeoutMs);
  QWebSocketProtocol::CloseCode closeCode() const { return m_socket.closeCode(); }
  QString closeReason() const { return m_socket.closeReason(); }

 protected:
  pantomat::CommandResponse send(const pantomat::CommandRequest& request) override;

 private:
  void onText(const QString& text);

  QWebSocket m_socket;
  int m_replyTimeoutMs = 30000;
  int m_nextId = 0;
  QString m_lastError;
  QHash<QString, QJsonObject> m_replies;
  QStringList m_replyOrder;
  QList<QJsonObject> m_anonymous;
  QList<QJsonObject> m_events;
  QStringList m_received;
};

}  // namespace kxtest
