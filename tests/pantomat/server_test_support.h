#pragma once
// Clients of a Server started in the test process, on a free loopback port.
#include <QObject>
#include <QString>
#include <QTest>
#include <QUrl>
#include <memory>

#include "kx_automation_client.h"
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
