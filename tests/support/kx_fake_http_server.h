#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (ephemeral port) for the program's web requests: it
// records every request (method, path with query, headers, body, arrival time) and answers with
// the reply scripted for its path. Requests larger than the caps close the connection unanswered;
// the server stops listening by itself after its lifetime, so no test can hang on it.
// Only for tests that link Qt Network (through kestrix2_lib).
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <utility>

namespace kxtest {

class FakeHttpServer : public QObject {
 public:
  struct Request {
    QByteArray method;
    QString path;                          // with its query: "/line/?fields=country"
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    qint64 atMs = 0;  // since the server started

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
  };
  struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "text/plain";
    QList<std::pair<QByteArray, QByteArray>> headers;  // more header lines, such as "Location"
  };

  static constexpr qsizetype kMaxHeaderBytes = 16 * 1024;
  static constexpr qsizetype kMaxBodyBytes = 4 * 1024 * 1024;

  explicit FakeHttpServer(int lifetimeMs = 60000) {
    QObject::connect(&server, &QTcpServer::newConnection, this, [this] { accept(); });
    server.listen(QHostAddress::LocalHost, 0);
    clock.start();
    lifetime.setSingleShot(true);
    QObject::connect(&lifetime, &QTimer::timeout, this, [this] { stop(); });
    lifetime.start(lifetimeMs);
  }
  ~FakeHttpServer() override { stop(); }

  bool listening() const { return server.isListening(); }
  // The base address for a path: "http://127.0.0.1:<port>" followed by the path.
  QString url(const QString& path = QString()) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
  }

  // The reply for requests whose path (query left out) is this one; others get 404.
  void script(const QString& path, Reply reply) { replies.insert(path, std::move(reply)); }

  const QList<Request>& requests() const { return received; }
  QList<Request> requestsTo(const QString& path) const {
    QList<Request> out;
    for (const Request& request : received)
      if (QUrl(request.path).path() == path) out << request;
    return out;
  }

  void stop() {
    lifetime.stop();
    server.close();
    for (const QPointer<QTcpSocket>& socket : sockets)
      if (socket) socket->abort();
    sockets.clear();
  }

 private:
  void accept() {
    while (QTcpSocket* socket = server.nextPendingConnection()) {
      sockets << socket;
      socket->setParent(this);
      QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
      QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        pending.remove(socket);
        socket->deleteLater();
      });
    }
  }

  // Answers every complete request in the socket's buffer, one after the other.
  void serve(QTcpSocket* socket) {
    QByteArray& buffer = pending[socket];
    buffer += socket->readAll();
    while (true) {
      const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
      if (headerEnd < 0) {
        if (buffer.size() > kMaxHeaderBytes) refuse(socket);
        return;
      }
      if (headerEnd > kMaxHeaderBytes) return refuse(socket);
      Request request;
      const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
      const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
      if (start.size() != 3) return refuse(socket);
      request.method = start[0];
      request.path = QString::fromUtf8(start[1]);
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0) continue;
        request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
      }
      bool ok = true;
      const qint64 length = request.headers.value("content-length", "0").toLongLong(&ok);
      if (!ok || length < 0 || length > kMaxBodyBytes || request.headers.contains("transfer-encoding"))
        return refuse(socket);
      if (buffer.size() < headerEnd + 4 + length) return;  // the body is still coming
      request.body = buffer.mid(headerEnd + 4, length);
      buffer.remove(0, headerEnd + 4 + length);
      request.atMs = clock.elapsed();
      received << request;

      const Reply reply = replies.value(QUrl(request.path).path(), Reply{404, "not found"});
      QByteArray answer = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
      answer += "Content-Type: " + reply.contentType + "\r\n";
      for (const auto& [name, value] : reply.headers) answer += name + ": " + value + "\r\n";
      answer += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
      answer += reply.body;
      socket->write(answer);
    }
  }

  void refuse(QTcpSocket* socket) {
    pending.remove(socket);
    socket->abort();
  }

  QTcpServer server;
  QElapsedTimer clock;
  QTimer lifetime;
  QList<QPointer<QTcpSocket>> sockets;
  QHash<QTcpSocket*, QByteArray> pending;
  QHash<QString, Reply> replies;
  QList<Request> received;
};

}  // namespace kxtest
