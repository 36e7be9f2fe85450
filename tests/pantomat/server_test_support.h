#pragma once
// Clients of a Server started in the test process, on a free loopback port.
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <memory>

#include "kx_automation_client.h"
#include "kx_listening_sockets.h"
#include "kx_log_capture.h"
#include "pantomat/Server.h"

namespace kxtest {

// A client connected (or not: see isConnected) to the server, with the Origin header and the
// query of the request given.
inline std::unique_ptr<AutomationClient> connectTo(pantomat::Server& server, const QString& host = "127.0.0.1",
                                                   const QString& origin = {}, const QString& query = {}) {
  auto client = std::make_unique<AutomationClient>(origin);
  const QString hostPart = host.contains(':') ? "[" + host + "]" : host;
  client->open(QUrl(QString("ws://%1:%2/%3").arg(hostPart).arg(server.port()).arg(query)));
  return client;
}

// Starts the server on a port it takes on every loopback address of the machine. The port is one
// free on all of them; when something took ::1 at it meanwhile (the server then says that it
// listens on IPv4 only) or 127.0.0.1, the server is started again on another one, five times at
// most. `first` is the port of the first try, for a test that holds it. The ports tried, the
// server's last; empty when the server did not start. Not while another LogCapture is alive.
inline QList<quint16> startOnEveryLoopback(pantomat::Server& server, quint16 first = 0) {
  const bool ipv6 = hasIpv6Loopback();
  QList<quint16> tried;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const quint16 port = attempt == 0 && first != 0 ? first : freeLoopbackPort();
    if (port == 0) break;
    tried << port;
    bool ipv4Only = false;
    {
      const LogCapture capture;
      server.setVerbose(true);
      const bool started = server.start(port);
      server.setVerbose(false);
      if (!started) continue;
      ipv4Only = capture.texts().join('\n').contains(QLatin1String("IPv6 loopback not available"));
    }
    if (!ipv4Only || !ipv6) return tried;
    server.stop();
  }
  return {};
}

// A WebSocket client that sends and does not read: after the handshake its socket takes at most
// 1 KiB, so the replies pile up in the kernel's buffers and then in the server.
class SilentClient {
 public:
  // The handshake; true once the server has accepted it.
  bool open(quint16 port) {
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000)) return false;
    socket.write(
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    QByteArray answer;
    if (!QTest::qWaitFor(
            [&] {
              answer += socket.readAll();
              return answer.contains("\r\n\r\n");
            },
            5000))
      return false;
    socket.setReadBufferSize(1024);
    return answer.startsWith("HTTP/1.1 101");
  }
  // One masked text frame, as a client sends it.
  static QByteArray frame(const QByteArray& text) {
    QByteArray frame(1, char(0x81));
    const quint64 size = quint64(text.size());
    if (size < 126) {
      frame.append(char(0x80 | size));
    } else if (size < 65536) {
      frame.append(char(0x80 | 126));
      for (int shift : {8, 0}) frame.append(char((size >> shift) & 0xff));
    } else {
      frame.append(char(0x80 | 127));
      for (int shift = 56; shift >= 0; shift -= 8) frame.append(char((size >> shift) & 0xff));
    }
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    frame.append(mask, 4);
    for (qsizetype i = 0; i < text.size(); ++i) frame.append(char(text[i] ^ mask[i % 4]));
    return frame;
  }
  void send(const QByteArray& text) { socket.write(frame(text)); }
  // From now on every byte that comes is read and counted.
  void startReading() {
    socket.setReadBufferSize(0);
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll().size(); });
    received += socket.readAll().size();
  }

  QTcpSocket socket;
  qint64 received = 0;
};

// The resident memory of this process.
inline qint64 residentBytes() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Starts a new server of the type and connects one client to it; for a test's init().
template <typename ServerType>
void startWithClient(std::unique_ptr<ServerType>& server, std::unique_ptr<AutomationClient>& client) {
  server = std::make_unique<ServerType>();
  QVERIFY(server->start(0));
  client = connectTo(*server);
  QVERIFY2(client->isConnected(), qPrintable(client->lastError()));
}

// A test class whose every test function gets a new server with one client connected, both gone
// before the next.
class ServerClientTest : public QObject {
  Q_OBJECT

 protected:
  std::unique_ptr<pantomat::Server> server;
  std::unique_ptr<AutomationClient> client;

 private slots:
  void init() { startWithClient(server, client); }
  void cleanup() {
    client.reset();
    server.reset();
  }
};

}  // namespace kxtest
