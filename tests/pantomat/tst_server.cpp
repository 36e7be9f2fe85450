/*
 * Drives the automation server with real WebSocket and TCP clients in the same process. The tests
 * cover how messages are dispatched and ordered, who is admitted and how connections end, custom
 * commands, named objects and recording, commands that wait, and clients that do not read their
 * replies. They judge by the replies, the server's signals, its log lines and, for the backlog,
 * the process's memory. The server lives on the test's own thread, so it works only while a test
 * lets the event loop run; checks that something did not happen therefore come after another reply
 * or a short wait. Two classes take a ready server and client from ServerClientTest, the others
 * make their own.
 */
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkInterface>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "executor_test_support.h"
#include "kx_automation_client.h"
#include "kx_automation_fixture.h"
#include "kx_dispatch_cases.h"
#include "kx_listening_sockets.h"
#include "kx_log_capture.h"
#include "kx_sanitizer.h"
#include "kx_test.h"
#include "pantomat/CommandExecutor.h"
#include "pantomat/PantomatClient.h"
#include "pantomat/Server.h"
#include "pantomat/limits.h"
#include "server_test_support.h"

using kxtest::AutomationClient;
using kxtest::comparable;
using kxtest::compact;
using kxtest::connectTo;
using kxtest::obj;
using pantomat::Server;

namespace {

// The limit for one wait. It has to stay well above the kWaitMs of ServerWaitTest, 2000, because
// the replies there are due only after that time.
constexpr int kReplyMs = 10000;

// The server-side socket of the only client (the server owns its sockets).
QWebSocket* serverSocket(Server& server) {
  // Null when there is no client or more than one, so a caller has to check the result, and must
  // ask before it connects a second client.
  const QList<QWebSocket*> sockets = server.findChildren<QWebSocket*>();
  return sockets.size() == 1 ? sockets.front() : nullptr;
}

// A missing reply gives "no reply" and one without an error gives an empty object, so a failed
// comparison tells the two apart.
QByteArray errorOf(const std::optional<QJsonObject>& reply) {
  return reply ? compact(reply->value("error").toObject()) : QByteArray("no reply");
}

}  // namespace

// How each kind of message is dispatched and answered.
class ServerDispatchTest : public kxtest::ServerClientTest {
  Q_OBJECT
 private slots:
  void answers_data() { kxtest::addDispatchRows(); }
  void answers() {
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, reply);
    const std::optional<QJsonObject> got = kxtest::sendDispatchCase(*client, message, reply, kReplyMs);
    QVERIFY(got);
    QCOMPARE(comparable(*got), comparable(reply));
    // The wire form is compact JSON, and the message got this one reply.
    QCOMPARE(client->received().size(), 1);
    // Parsing the reply and writing it again must give the received text byte for byte; extra
    // white space or another member order would show here.
    QCOMPARE(client->received().front().toUtf8(), QJsonDocument(*got).toJson(QJsonDocument::Compact));
  }

  // The server does not speak in binary frames: it answers none.
  void binaryFrameIsIgnored() {
    client->sendBinary(R"({"type":"command","id":"b","command":"exists","params":{}})");
    // Sent after the binary frame on the same connection, so once this is answered the frame has
    // been read. One message received, and not for id "b", then shows that the frame got no
    // answer, without a timed wait.
    const auto reply = client->request("exists", {{"target", "@name:absent"}});
    QVERIFY(reply);
    QCOMPARE(client->received().size(), 1);
    QVERIFY(!client->received().front().contains(R"("id":"b")"));
  }

  // Queued commands run one per pass in order of arrival; the messages answered at once overtake
  // a command that is still waiting.
  void replyOrder_data() {
    QTest::addColumn<QStringList>("messages");  // each sent with the id "m<index>"
    QTest::addColumn<QStringList>("order");
    QTest::newRow("two commands back to back")
        << QStringList{R"({"type":"command","command":"sleep","params":{"ms":100}})",
                       R"({"type":"command","command":"exists","params":{"target":"x"}})"}
        << QStringList{"m0", "m1"};
    QTest::newRow("a transaction keeps its place")
        << QStringList{R"({"type":"command","command":"sleep","params":{"ms":100}})",
                       R"({"transaction":true,"steps":[{"command":"exists","params":{}}]})",
                       R"({"type":"command","command":"exists","params":{"target":"x"}})"}
        << QStringList{"m0", "m1", "m2"};
    // The wait for a name that never appears holds m0 back for 300 ms, while record_start needs no
    // place in the queue, so m1 is answered first.
    QTest::newRow("answered at once, overtaking a waiting command")
        << QStringList{R"({"type":"command","command":"wait","params":{"target":"@name:never","timeout_ms":300}})",
                       R"({"type":"record_start"})"}
        << QStringList{"m1", "m0"};
  }
  void replyOrder() {
    QFETCH(QStringList, messages);
    QFETCH(QStringList, order);
    for (qsizetype i = 0; i < messages.size(); ++i) {
      QJsonObject message = obj(messages[i].toUtf8().constData());
      // The id comes from the position in the row: the second message becomes "m1". All are sent
      // before the test waits for any, so they are under way together.
      message.insert("id", QString("m%1").arg(i));
      client->sendText(QString::fromUtf8(compact(message)));
    }
    // These waits make sure that all replies are there; the order in which they came is judged by
    // the line after.
    for (const QString& id : order) QVERIFY2(client->waitForReply(id, kReplyMs), qPrintable(id));
    QCOMPARE(client->replyOrder(), order);
  }

  // The signals of one request, in their order, with the request's id.
  void requestSignals() {
    QSignalSpy received(server.get(), &Server::requestReceived);
    QSignalSpy ready(server.get(), &Server::responseReady);
    QVERIFY(client->request(obj(R"({"type":"command","id":"c","command":"nope"})")));
    QVERIFY(client->request(obj(R"({"transaction":true,"id":"t","steps":[]})")));
    QVERIFY(client->request(obj(R"({"type":"record_start","id":"r"})")));
    // Three requests but two of each signal, since record_start raises neither. A transaction
    // reports the word "transaction" where a command reports its name, and one without steps
    // counts as a success.
    QCOMPARE(received.size(), 2);
    QCOMPARE(received.at(0), (QVariantList{"c", "nope"}));
    QCOMPARE(received.at(1), (QVariantList{"t", "transaction"}));
    QCOMPARE(ready.size(), 2);
    QCOMPARE(ready.at(0), (QVariantList{"c", false}));
    QCOMPARE(ready.at(1), (QVariantList{"t", true}));
  }
};

// Who is admitted, how others are turned away, and how connections end.
class ServerAdmissionTest : public QObject {
  Q_OBJECT

 private slots:
  // Only the loopback interface listens, whatever else the machine has.
  void listensOnLoopbackOnly() {
    Server server;
    // The result is the list of ports tried, so an empty one means that the server is not running.
    QVERIFY(!kxtest::startOnEveryLoopback(server).isEmpty());
    QVERIFY(server.port() != 0);
    QStringList expected{"127.0.0.1"};
    if (kxtest::hasIpv6Loopback()) expected << "::1";
    expected.sort();
    QCOMPARE(kxtest::listeningAddresses(server.port()), expected);
    // The reading used where the kernel's socket diagnostics cannot be asked agrees.
    QCOMPARE(kxtest::listening_detail::readProc(server.port()), expected);
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
      // On loopback a connection would succeed, as it should. Apart from link-local ones, each
      // other address of the machine must fail to connect.
      if (address.isLoopback() || address.isLinkLocal()) continue;
      QTcpSocket probe;
      probe.connectToHost(address, server.port());
      // A refusal ends the wait early; the two seconds are spent only where the attempt gets no
      // answer at all.
      QVERIFY2(!probe.waitForConnected(2000), qPrintable(address.toString()));
    }
  }

  void ipv6LoopbackIsAdmitted() {
    if (!kxtest::hasIpv6Loopback()) QSKIP("no IPv6 loopback on this machine");
    Server server;
    QSignalSpy connected(&server, &Server::clientConnected);
    QVERIFY(!kxtest::startOnEveryLoopback(server).isEmpty());
    const auto client = connectTo(server, "::1");
    QVERIFY2(client->isConnected(), qPrintable(client->lastError()));
    QCOMPARE(connected.size(), 1);
    QVERIFY(client->request("exists", {{"target", "x"}}));
  }

  // Something else holds ::1 at the port: the server goes on with IPv4 alone and says so. A test
  // that needs both addresses starts it again elsewhere.
  void ipv6LoopbackTaken_data() {
    QTest::addColumn<kxtest::Ipv6LoopbackHolder::By>("by");
    QTest::newRow("a listener") << kxtest::Ipv6LoopbackHolder::By::Listener;
    QTest::newRow("a connection's own end") << kxtest::Ipv6LoopbackHolder::By::Connection;
  }
  void ipv6LoopbackTaken() {
    if (!kxtest::hasIpv6Loopback()) QSKIP("no IPv6 loopback on this machine");
    QFETCH(kxtest::Ipv6LoopbackHolder::By, by);
    // Made before both servers and destroyed after them, so ::1 stays taken at this port for the
    // whole test.
    const kxtest::Ipv6LoopbackHolder holder(by);
    QVERIFY(holder.port() != 0);
    {
      // The inner block ends this server before the second one starts. Otherwise the second would
      // find the IPv4 side of the port taken too and give the port up for the wrong reason.
      const kxtest::LogCapture capture;
      Server server;
      server.setVerbose(true);
      QVERIFY(server.start(holder.port()));
      QCOMPARE(server.port(), holder.port());
      QVERIFY2(capture.texts().join('\n').contains("Pantomat: listening on IPv4 only, IPv6 loopback not available:"),
               qPrintable(capture.texts().join('\n')));
      QVERIFY(kxtest::listeningAddresses(holder.port()).contains("127.0.0.1"));
      const auto client = connectTo(server);
      QVERIFY2(client->isConnected(), qPrintable(client->lastError()));
    }
    Server server;
    // Begins at the holder's port, where ::1 cannot be had, so that first try has to be given up.
    // The list holds the ports in the order tried: the holder's first, the one finally in use
    // last.
    const QList<quint16> tried = kxtest::startOnEveryLoopback(server, holder.port());
    QVERIFY(tried.size() >= 2);  // another process may take the next port too
    QCOMPARE(tried.front(), holder.port());
    QCOMPARE(server.port(), tried.back());
    QCOMPARE(kxtest::listeningAddresses(server.port()), (QStringList{"127.0.0.1", "::1"}));
  }

  void startTwiceAndPortInUse() {
    Server server;
    QSignalSpy started(&server, &Server::serverStarted);
    QVERIFY(server.start(0));
    const quint16 bound = server.port();
    // Starting a running server reports success and changes nothing: the port stays, although 0
    // asks for a free one, and serverStarted is not sent again.
    QVERIFY(server.start(0));
    QCOMPARE(server.port(), bound);
    QCOMPARE(started.size(), 1);
    QCOMPARE(started.front().front().value<quint16>(), bound);

    // A listener on the IPv4 loopback address makes start fail, whereas a taken ::1, as in
    // ipv6LoopbackTaken, does not.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    Server second;
    QSignalSpy errors(&second, &Server::serverError);
    QSignalSpy secondStarted(&second, &Server::serverStarted);
    QVERIFY(!second.start(holder.serverPort()));
    // After a failed start, port() still gives the port that was asked for.
    QCOMPARE(second.port(), holder.serverPort());
    QCOMPARE(errors.size(), 1);
    // The part after the colon is Qt's own error text.
    QCOMPARE(errors.front().front().toString(),
             QString("Failed to start server on port %1: The bound address is already in use").arg(holder.serverPort()));
    QCOMPARE(secondStarted.size(), 0);
  }

  // A client ends in one of three ways. With 0 it stays connected. 1008, the WebSocket code for a
  // policy violation, closes a connection whose handshake was completed. 403 is an HTTP status
  // that refuses the handshake, so no WebSocket close and no reason come with it.
  void admission_data() {
    QTest::addColumn<QStringList>("hosts");  // "default": leave the list alone
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("closeCode");  // 0: admitted; 403: the handshake is refused
    QTest::addColumn<QString>("reason");
    QTest::newRow("defaults") << QStringList{"default"} << "" << "" << "" << 0 << "";
    // An empty list lets every host in; it does not shut every host out.
    QTest::newRow("every host") << QStringList{} << "" << "" << "" << 0 << "";
    QTest::newRow("loopback not allowed") << QStringList{"10.0.0.1"} << "" << "" << "" << 1008 << "Forbidden";
    QTest::newRow("hosts compared as text") << QStringList{"localhost"} << "" << "" << "" << 1008 << "Forbidden";
    QTest::newRow("token") << QStringList{"default"} << "s3cret" << "" << "?token=s3cret" << 0 << "";
    QTest::newRow("token missing") << QStringList{"default"} << "s3cret" << "" << "" << 1008 << "Unauthorized";
    // The right token without its last letter, so comparing only the beginning would wrongly let
    // this client in.
    QTest::newRow("token wrong") << QStringList{"default"} << "s3cret" << "" << "?token=s3cre" << 1008
                                 << "Unauthorized";
    // A right token does not make up for a host that is not on the list.
    QTest::newRow("host before token") << QStringList{"10.0.0.1"} << "k" << "" << "?token=k" << 1008 << "Forbidden";
    // In these three rows an Origin header, which browsers send with a WebSocket handshake, is
    // enough to be refused. Neither the value "null" nor a loopback page with the right token
    // changes that.
    QTest::newRow("web page") << QStringList{"default"} << "" << "http://example.com" << "" << 403 << "";
    QTest::newRow("sandboxed web page") << QStringList{"default"} << "" << "null" << "" << 403 << "";
    QTest::newRow("web page with the token") << QStringList{"default"} << "k" << "http://127.0.0.1" << "?token=k"
                                             << 403 << "";
  }
  void admission() {
    QFETCH(QStringList, hosts);
    QFETCH(QString, key);
    QFETCH(QString, origin);
    QFETCH(QString, query);
    QFETCH(int, closeCode);
    QFETCH(QString, reason);
    kxtest::LogCapture log;
    Server server;
    server.setVerbose(true);
    // "default" is a marker of this test and never reaches the server: its own list stays in
    // force. An empty list could not play that part, because it means every host.
    if (hosts != QStringList{"default"}) server.setAllowedHosts(hosts);
    server.setApiKey(key);
    QSignalSpy connected(&server, &Server::clientConnected);
    QVERIFY(server.start(0));
    const auto client = connectTo(server, "127.0.0.1", origin, query);
    if (closeCode == 0) {
      QVERIFY2(client->isConnected(), qPrintable(client->lastError()));
      QVERIFY(client->request("exists", {{"target", "x"}}));
      QCOMPARE(connected.size(), 1);
      return;
    }
    if (closeCode == 403) {
      // The handshake failed, so there is no close code to read; the status appears in the
      // client's error text.
      QVERIFY(!client->isConnected());
      QVERIFY2(client->lastError().contains("403"), qPrintable(client->lastError()));
      QVERIFY(log.texts().contains("Rejected connection with Origin header: \"" + origin + "\""));
    } else {
      // Here the handshake succeeds and the server closes afterwards, so the client may still
      // count as connected for a moment and the test waits for the close.
      QVERIFY(client->waitForDisconnected(kReplyMs));
      QCOMPARE(int(client->closeCode()), closeCode);
      QCOMPARE(client->closeReason(), reason);
    }
    // Gives a late clientConnected time to arrive before the count is read; a client that was
    // turned away must not be announced.
    QTest::qWait(50);
    QCOMPARE(connected.size(), 0);
  }

  // stop closes every client normally, each once, and a stopped server admits no one.
  void stopClosesEveryClient() {
    Server server;
    QSignalSpy disconnected(&server, &Server::clientDisconnected);
    QSignalSpy stopped(&server, &Server::serverStopped);
    QSignalSpy connected(&server, &Server::clientConnected);
    QVERIFY(server.start(0));
    const quint16 port = server.port();
    const auto first = connectTo(server);
    const auto second = connectTo(server);
    QVERIFY(first->isConnected() && second->isConnected());
    server.stop();
    // Read without a wait: serverStopped has been sent by the time stop returns.
    QCOMPARE(stopped.size(), 1);
    for (AutomationClient* client : {first.get(), second.get()}) {
      QVERIFY(client->waitForDisconnected(kReplyMs));
      QCOMPARE(client->closeCode(), QWebSocketProtocol::CloseCodeNormal);
    }
    QTest::qWait(100);
    // Qt may report a disconnection while stop is still closing; none is reported twice.
    QSet<QString> gone;
    for (const QVariantList& signal : disconnected) gone.insert(signal.front().toString());
    // The first argument tells the clients apart, so a set smaller than the list of signals would
    // mean that one client was reported twice.
    QCOMPARE(gone.size(), disconnected.size());
    QVERIFY(disconnected.size() <= 2);
    // Its listeners are closed. (Not tried by connecting: a process of a parallel run may listen on
    // the port by now, and would get a stray client.)
    const QList<QWebSocketServer*> listeners = server.findChildren<QWebSocketServer*>();
    // Both listeners are still children of the server after stop, merely closed, so they can be
    // found and asked.
    QCOMPARE(listeners.size(), 2);
    for (const QWebSocketServer* listener : listeners) QVERIFY(!listener->isListening());
    // Stopping a stopped server is silent: the count of serverStopped stays at 1.
    server.stop();
    QCOMPARE(stopped.size(), 1);
    // Started again, it serves anew: on the same port, unless another process took that port
    // while it was free (as tests running in parallel do), and then on another one.
    if (!server.start(port)) QVERIFY(!kxtest::startOnEveryLoopback(server).isEmpty());
    QVERIFY(connectTo(server)->request("exists", {{"target", "x"}}));
    // Two clients before the stop and one after the restart.
    QCOMPARE(connected.size(), 3);
  }

  // The disconnection of a socket the server does not know changes nothing but its deletion.
  void unknownSocketDisconnects() {
    Server server;
    QSignalSpy disconnected(&server, &Server::clientDisconnected);
    QVERIFY(server.start(0));
    const auto client = connectTo(server);
    QVERIFY(client->isConnected());
    // The pointer only watches the socket, which has no parent. It turns null when the server
    // deletes the stranger, and that is what the test waits for.
    QPointer<QWebSocket> stranger = new QWebSocket;
    // Signal and slot are given by name, so the compiler does not notice when the slot is renamed;
    // connect then returns false, and the check catches it.
    QVERIFY(QObject::connect(stranger, SIGNAL(disconnected()), &server, SLOT(onClientDisconnected())));
    // Emitted by hand, since this socket was never connected to anything.
    emit stranger->disconnected();
    QTRY_VERIFY(!stranger);
    QCOMPARE(disconnected.size(), 0);
    QVERIFY(client->request("exists", {{"target", "x"}}));
  }

  // A client gone before its queued command runs: the command is skipped, nothing is answered.
  void goneBeforeTheJob_data() {
    QTest::addColumn<bool>("deleteSocket");  // deleted outright instead of disconnected
    QTest::newRow("disconnected") << false;
    QTest::newRow("socket deleted") << true;
  }
  void goneBeforeTheJob() {
    QFETCH(bool, deleteSocket);
    kxtest::LogCapture log;
    Server server;
    server.setVerbose(true);
    int runs = 0;
    server.registerCommand("mark", [&](const QJsonObject&) {
      ++runs;
      return QJsonObject();
    });
    QSignalSpy ready(&server, &Server::responseReady);
    QSignalSpy disconnected(&server, &Server::clientDisconnected);
    QVERIFY(server.start(0));
    const auto client = connectTo(server);
    QVERIFY(client->isConnected());
    // Watched and not owned: the server owns the socket, and one of the two rows deletes it while
    // the test still holds this pointer.
    QPointer<QWebSocket> socket = serverSocket(server);
    QVERIFY(socket);
    // Posted when the request is read, so that it is handled before the job that runs the command,
    // as when the close arrives together with the command.
    const auto connection = connect(&server, &Server::requestReceived, this, [&] {
      QMetaObject::invokeMethod(
          this,
          [socket, deleteSocket] {
            // Neither way says goodbye to the client. abort drops the connection at once and
            // leaves the object to the server, while delete takes the object itself away from it.
            if (deleteSocket)
              delete socket.data();
            else
              socket->abort();
          },
          Qt::QueuedConnection);
    });
    client->sendText(R"({"type":"command","id":"m","command":"mark"})");
    // This log line shows that the queued command had its turn and was passed over. Only after
    // that do the zero counts below mean anything.
    QTRY_VERIFY(log.texts().contains("Command \"mark\" skipped: client disconnected"));
    QTest::qWait(50);
    QCOMPARE(runs, 0);
    QCOMPARE(ready.size(), 0);
    // The disconnection is reported once in both rows, also when the socket was deleted outright.
    QCOMPARE(disconnected.size(), 1);
    // Otherwise the next client's "mark" would post the same lambda again, for a socket that is
    // already done with.
    disconnect(connection);
    // The next client is served.
    QVERIFY(connectTo(server)->request("mark", {}));
    QCOMPARE(runs, 1);
  }

  // A message above the limit ends its own connection with 1009; one of the limit is read.
  void messageSizeLimit() {
    Server server;
    QSignalSpy disconnected(&server, &Server::clientDisconnected);
    QVERIFY(server.start(0));
    const auto big = connectTo(server);
    const auto other = connectTo(server);
    QVERIFY(big->isConnected() && other->isConnected());
    // Exactly the limit; "x" is one byte in UTF-8, so characters and bytes are the same number
    // here. The message is read in full and fails only as JSON. An answer to text that cannot be
    // parsed has no id to wait for, hence takeAnonymous.
    big->sendText(QString(pantomat::kMaxMessageBytes, 'x'));
    const auto parsed = big->takeAnonymous(30000);
    QVERIFY(parsed);
    QCOMPARE(parsed->value("error").toObject().value("code").toString(), "PARSE_ERROR");
    // One byte more, and the connection is closed with 1009 instead of an answer.
    big->sendText(QString(pantomat::kMaxMessageBytes + 1, 'x'));
    QVERIFY(big->waitForDisconnected(30000));
    QCOMPARE(big->closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    // The client can see the close before the server reports it, so the count is awaited.
    QTRY_COMPARE(disconnected.size(), 1);
    QVERIFY(other->request("exists", {{"target", "x"}}));
  }
};

// Custom commands, named objects, the recorder and the shared executor.
class ServerRegistrationTest : public kxtest::ServerClientTest {
  Q_OBJECT
 private slots:
  void builtinNameIsRefused() {
    QWidget window;
    window.setObjectName("window");
    auto* button = new QPushButton("Press", &window);
    button->setObjectName("button");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy clicked(button, &QPushButton::clicked);
    int customRuns = 0;
    {
      kxtest::LogCapture log;
      server->registerCommand("click", [&](const QJsonObject&) {
        ++customRuns;
        return QJsonObject{{"custom", true}};
      });
      // The refusal is a warning in the log, not an exception or a return value, so the log is
      // where the test has to look.
      QCOMPARE(log.texts(), QStringList{"Pantomat: Cannot override built-in command: \"click\""});
      QCOMPARE(log.lines().front().type, QtWarningMsg);
    }
    // The built-in command still answers: the result lacks "custom", the button is really clicked
    // and the refused handler never runs.
    const auto reply = client->request("click", {{"target", "@name:button"}});
    QVERIFY(reply && reply->value("success").toBool());
    QVERIFY(!reply->value("result").toObject().contains("custom"));
    // The click may arrive after the reply, so it is waited for.
    QTRY_COMPARE(clicked.size(), 1);
    QCOMPARE(customRuns, 0);
  }

  void nullHandlerIsRefused() {
    kxtest::LogCapture log;
    server->registerCommand("empty", pantomat::CommandHandler());
    QCOMPARE(log.texts(), QStringList{"Pantomat: Cannot register null handler for command: \"empty\""});
    // The name stays free, so asking for it is answered like any other unknown command.
    QCOMPARE(errorOf(client->request("empty", {})), R"({"code":"INVALID_COMMAND","message":"Unknown command: empty"})");
  }

  void customCommands() {
    server->registerCommand("greet", [](const QJsonObject&) { return QJsonObject{{"n", 1}}; });
    // Registering a name again replaces its handler: the answer below has n 2, not 1, and the list
    // counts one command.
    server->registerCommand("greet", [](const QJsonObject& params) {
      return QJsonObject{{"n", 2}, {"who", params.value("who")}};
    });
    auto reply = client->request("greet", {{"who", "Ada"}});
    QVERIFY(reply);
    QCOMPARE(compact(reply->value("result").toObject()), R"({"n":2,"who":"Ada"})");
    reply = client->request("list_custom_commands", {});
    QCOMPARE(compact(reply->value("result").toObject()), R"({"commands":["greet"],"count":1})");
    // An in-process client on the server's executor reaches the same commands.
    pantomat::PantomatClient local(server->executor());
    QCOMPARE(kxtest::outcome(local.executeQuery("greet", {{"who", "Grace"}})), R"({"n":2,"who":"Grace"})");
    server->unregisterCommand("greet");
    QCOMPARE(errorOf(client->request("greet", {})), R"({"code":"INVALID_COMMAND","message":"Unknown command: greet"})");
  }

  void registeredObjects() {
    // The server outlives this local object, so the object has to be unregistered before the
    // function ends, as is done below.
    QObject target;
    target.setObjectName("named");
    server->registerObject("thing", &target);
    {
      kxtest::LogCapture log;
      server->registerObject("nothing", nullptr);
      QCOMPARE(log.texts(), QStringList{"Pantomat: Cannot register null object with name: \"nothing\""});
    }
    auto reply = client->request("list_objects", {});
    QVERIFY(reply);
    QVERIFY2(compact(reply->value("result").toObject()).contains(R"("thing")"), compact(*reply).constData());
    QVERIFY(!compact(reply->value("result").toObject()).contains(R"("nothing")"));
    server->unregisterObject("thing");
    reply = client->request("list_objects", {});
    QVERIFY(!compact(reply->value("result").toObject()).contains(R"("thing")"));
  }

  void recording() {
    server->registerCommand("greet", [](const QJsonObject&) { return QJsonObject(); });
    // Stopping what never started still answers with the (empty) session.
    auto reply = client->request(obj(R"({"type":"record_stop","id":"s0"})"));
    QVERIFY(reply && reply->value("success").toBool());
    QVERIFY(reply->value("result").toObject().value("description").toString().startsWith("Recorded on "));
    QCOMPARE(reply->value("result").toObject().value("tests").toArray().at(0).toObject().value("steps").toArray(),
             QJsonArray());

    reply = client->request(obj(R"({"type":"record_start","id":"s1"})"));
    QCOMPARE(comparable(*reply), comparable(R"({"type":"response","id":"s1","success":true,"result":{"recording":true}})"));
    QVERIFY(client->request("greet", {{"who", "Ada"}}));
    QVERIFY(client->request("exists", {{"target", "x"}}));  // a query: not kept
    QVERIFY(client->request(obj(R"({"transaction":true,"steps":[{"command":"greet","params":{}}]})")));
    QVERIFY(client->request("nope", {}));  // failures are kept
    reply = client->request(obj(R"({"type":"record_stop","id":"s2"})"));
    QVERIFY(reply);
    const QJsonObject session = reply->value("result").toObject();
    // A step keeps the command and its params, without the id or type of the message.
    QCOMPARE(compact(session.value("tests").toArray().at(0).toObject().value("steps").toArray().at(0).toObject()),
             R"({"command":"greet","params":{"who":"Ada"}})");
    // Four requests came in and two were kept: "greet" and the failed "nope". The query is left
    // out, and so is the "greet" that ran as a step of the transaction.
    QCOMPARE(session.value("tests").toArray().at(0).toObject().value("steps").toArray().size(), 2);
    // Stopping does not empty the recorder: the session sent as the reply can still be exported.
    QCOMPARE(server->exportRecording(), session);

    // The same without messages.
    server->startRecording();
    QVERIFY(client->request("greet", {}));
    server->stopRecording();
    // One step and not three: startRecording begins a new session and does not add to the two
    // steps kept before.
    QCOMPARE(server->exportRecording().value("tests").toArray().at(0).toObject().value("steps").toArray().size(), 1);
  }

  // Whatever escapes the executor is answered, and the connection stays.
  void exceptionIsAnswered() {
    QSignalSpy ready(server.get(), &Server::responseReady);
    // The listener runs directly inside the executor's work on the step, so its exception leaves
    // through the executor and reaches the server, past the point where a failing command would be
    // turned into an error.
    connect(server->executor(), &pantomat::CommandExecutor::stepCompleted, this,
            [](int, bool) { throw std::runtime_error("listener broke"); });
    const auto reply =
        client->request(obj(R"({"transaction":true,"id":"x","steps":[{"command":"exists","params":{}}]})"));
    QVERIFY(reply);
    QCOMPARE(reply->value("success").toBool(), false);
    QCOMPARE(compact(reply->value("error").toObject()),
             R"({"code":"INVOCATION_FAILED","message":"Transaction threw exception: listener broke"})");
    // The failed transaction raises responseReady once, as an ordinary answer does.
    QCOMPARE(ready.size(), 1);
    QVERIFY(client->request("exists", {{"target", "x"}}));
  }
};

// A command that waits parks: the server goes on serving every other client meanwhile, and its
// reply comes when the wait ends.
class ServerWaitTest : public QObject {
  Q_OBJECT
  static constexpr int kWaitMs = 2000;

 private slots:
  void othersAreServedWhileWaiting_data() {
    QTest::addColumn<QByteArray>("waiting");  // sent by three clients at once; none is ever satisfied
    // Starts with its brace so that mid(1) can join it to a "type" and an "id":
    // {"type":"command","id":"w", followed by "command":"wait" and the rest. The transaction row
    // takes the same text whole as its single step.
    const QString wait = QString(R"({"command":"wait","params":{"target":"@name:nope","timeout_ms":%1}})").arg(kWaitMs);
    QTest::newRow("wait") << QString(R"({"type":"command","id":"w",)" + wait.mid(1)).toUtf8();
    // The 2 before the signature is the mark that Qt's SIGNAL macro puts before a signal. The
    // window's title never changes, so this wait runs out like the others. The raw string needs
    // the # in its delimiter because the text itself contains a closing parenthesis followed by a
    // quote.
    QTest::newRow("wait_signal")
        << QString(R"({"type":"command","id":"w","command":"wait_signal","params":{"target":"@name:window",)"
                   R"#("signal":"2windowTitleChanged(QString)","timeout_ms":%1}})#")
               .arg(kWaitMs)
               .toUtf8();
    QTest::newRow("transaction") << QString(R"({"transaction":true,"id":"w","steps":[)" + wait + "]}").toUtf8();
  }
  void othersAreServedWhileWaiting() {
    QFETCH(QByteArray, waiting);
    // Needed by the wait_signal row, which finds its target by this name.
    QWidget window;
    window.setObjectName("window");
    window.show();
    Server server;
    QVERIFY(server.start(0));
    std::vector<std::unique_ptr<AutomationClient>> waiters;
    for (int i = 0; i < 3; ++i) waiters.push_back(connectTo(server));
    const auto fourth = connectTo(server);
    for (const auto& client : waiters) QVERIFY(client->isConnected());
    QVERIFY(fourth->isConnected());

    QElapsedTimer sinceWaits;
    // Started before the waits are sent, so the time measured at the end cannot come out shorter
    // than a full wait.
    sinceWaits.start();
    for (const auto& client : waiters) client->sendText(QString::fromUtf8(waiting));
    // Read after the three waits, which have begun when it runs, and answered while they go on.
    fourth->sendText(R"({"type":"command","id":"q","command":"is_dialog_open","params":{}})");
    const auto answer = fourth->waitForReply("q", kReplyMs);
    QVERIFY(answer && answer->value("success").toBool());
    // True while none of the three has its reply. It is asked after each answer to another client,
    // so kWaitMs must leave enough time for the fourth and the fifth to be served.
    const auto stillWaiting = [&] {
      return std::none_of(waiters.begin(), waiters.end(),
                          [](const auto& client) { return client->replyOrder().contains("w"); });
    };
    QVERIFY(stillWaiting());
    // A client that comes now is admitted and served too.
    const auto fifth = connectTo(server);
    QVERIFY2(fifth->isConnected(), qPrintable(fifth->lastError()));
    QVERIFY(fifth->request("exists", {{"target", "x"}}));
    QVERIFY(stillWaiting());

    // Each wait answers when its time is up, as it would alone.
    for (const auto& client : waiters) {
      const auto reply = client->waitForReply("w", kReplyMs);
      QVERIFY(reply);
      QVERIFY(!reply->value("success").toBool());
      QVERIFY2(compact(*reply).contains(R"("code":"TIMEOUT")"), compact(*reply).constData());
      // A response leaves this member out when it is 0, and a transaction's reply has none, so it
      // is checked only where it is present.
      if (reply->contains("duration_ms")) QVERIFY(reply->value("duration_ms").toInt() >= kWaitMs);
    }
    // A lower bound alone, so a slow machine does not fail the test.
    QVERIFY(sinceWaits.elapsed() >= kWaitMs);
  }
};

// Each command that waits answers the same parked, over the wire, as blocking, in process: the
// same answer (its times apart) and the same state of the window after it.
class ServerParkedCommandTest : public QObject {
  Q_OBJECT

  // The answer with its times taken out, and what the window shows after it.
  struct Outcome {
    QByteArray answer;
    QStringList times;  // "elapsed_ms" when the result has it
    // The text, the focus and the spin box value, so that a command which answers alike but leaves
    // the window different is noticed.
    QString state;
  };

  // Removes what may differ although the answers agree: the two times, and "type", which the
  // server adds to a reply and the records do not write. That "elapsed_ms" was there is noted in
  // times, so a result that has it on one side alone still fails the comparison.
  static QJsonObject withoutTimes(QJsonObject reply, QStringList& times) {
    QJsonObject result = reply.value("result").toObject();
    if (result.contains("elapsed_ms")) times << "elapsed_ms";
    result.remove("elapsed_ms");
    // result is a copy, so the shortened one has to be put back, but only where there was one;
    // otherwise a reply without a result would gain an empty object.
    if (reply.contains("result")) reply.insert("result", result);
    reply.remove("duration_ms");  // absent when it is 0
    reply.remove("type");
    return reply;
  }

  // Runs one request on a fresh fixture window, either through a server and a client or straight
  // on an executor. elapsedMs is set to the result's "elapsed_ms", or to -1 when the result has
  // none.
  static Outcome run(const QByteArray& message, const QString& trigger, bool overTheWire, int& elapsedMs) {
    kxtest::AutomationFixture f;
    // Focus is part of the outcome, so the window has to be active and on screen before anything
    // is sent.
    f.activate(&f);
    if (!QTest::qWaitForWindowExposed(&f)) return {"window not exposed", {}, {}};
    // Set in both cases, so that the two runs of a row start from the same text.
    f.lineEditName->setText(trigger == "prefilled" ? "old" : "");
    Server server;
    std::unique_ptr<AutomationClient> client;
    if (overTheWire) {
      if (!server.start(0)) return {"not started", {}, {}};
      client = connectTo(server);
    }
    // Armed once connected, so that the times of both runs count from the request.
    if (trigger == "late label")
      QTimer::singleShot(150, &f, [&f] {
        // The label belongs to the fixture's central widget and goes with it. The fixture is also
        // the timer's context, so a timer that has not fired by then does nothing.
        auto* late = new QLabel("late", f.central);
        late->setObjectName("late");
        late->show();
      });
    if (trigger == "click") QTimer::singleShot(150, f.buttonSubmit, &QPushButton::click);
    const QJsonObject request = obj(message.constData());
    QJsonObject reply;
    if (overTheWire) {
      // No reply becomes an object that the blocking run does not give, so it fails in the
      // comparison and needs no check here.
      reply = client->request(request).value_or(QJsonObject{{"no", "reply"}});
    } else {
      // This way returns only when the command is done. The 150 ms timers can fire during it
      // because events go on being processed inside the wait.
      pantomat::CommandExecutor executor;
      reply = pantomat::isTransaction(request)
                  ? executor.executeTransaction(pantomat::TransactionRequest::fromJson(request)).toJson()
                  : executor.executeCommand(pantomat::CommandRequest::fromJson(request)).toJson();
    }
    Outcome outcome;
    elapsedMs = reply.value("result").toObject().value("elapsed_ms").toInt(-1);
    outcome.answer = compact(withoutTimes(reply, outcome.times));
    // Null when nothing has the focus, which is written as "none".
    QWidget* focused = QApplication::focusWidget();
    outcome.state = QString("text '%1', focus %2, spin box %3")
                        .arg(f.lineEditName->text(), focused ? focused->objectName() : "none")
                        .arg(f.spinBox->value());
    // Takes the activation away before the fixture is destroyed, so the next run does not begin
    // with this window active.
    QApplication::setActiveWindow(nullptr);
    return outcome;
  }

 private slots:
  // Qt Test remembers the pressed mouse buttons in this global. Cleared after each row, so that
  // the input simulated for one, such as a drag, does not carry over into the next.
  void cleanup() { QTestPrivate::qtestMouseButtons = Qt::NoButton; }

  void sameAnswer_data() {
    QTest::addColumn<QByteArray>("message");  // with "id":"p"
    QTest::addColumn<QString>("trigger");     // "late label" (150 ms in), "click" (150 ms in), "prefilled"
    QTest::addColumn<int>("atLeastMs");       // the least "elapsed_ms" (the request travels first), -1: none
    // One arg call fills both places in a single pass, so a percent sign inside the params is not
    // taken for a place marker.
    const auto command = [](const char* name, const char* params) {
      return QString(R"({"type":"command","id":"p","command":"%1","params":%2})").arg(name, params).toUtf8();
    };
    // The label appears 150 ms after the timer is armed, but the request sets out after that, so
    // part of the time is gone when the wait begins. The floor of 100 leaves 50 ms for this.
    QTest::newRow("wait, satisfied later")
        << command("wait", R"({"target":"@name:late","condition":"visible","timeout_ms":5000})") << "late label" << 100;
    // 0 is a real demand: a result without "elapsed_ms" counts as -1 and would fail it. Rows with
    // -1 skip the check.
    QTest::newRow("wait, at once") << command("wait", R"({"target":"@name:nothing","condition":"not_exists"})") << ""
                                   << 0;
    QTest::newRow("wait, time-out") << command("wait", R"({"target":"@name:nothing","timeout_ms":100})") << "" << -1;
    QTest::newRow("wait, no time") << command("wait", R"({"target":"@name:labelOk","timeout_ms":0})") << "" << -1;
    QTest::newRow("wait, bad interval") << command("wait", R"({"target":"@name:labelOk","poll_interval_ms":-1})") << ""
                                        << -1;
    QTest::newRow("wait, stable") << command("wait",
                                             R"({"target":"@name:labelOk","condition":"stable","stability_ms":100})")
                                  << "" << 100;
    // Without parameters this takes at least 100 ms, so the time-out of 50 in the next row cannot
    // be enough.
    QTest::newRow("wait_idle") << command("wait_idle", "{}") << "" << 100;
    QTest::newRow("wait_idle, too short") << command("wait_idle", R"({"timeout_ms":50})") << "" << -1;
    QTest::newRow("wait_signal") << command(
                                        "wait_signal",
                                        R"#({"target":"@name:buttonSubmit","signal":"2clicked()","timeout_ms":5000})#")
                                 << "click" << 100;
    // Lacks the leading 2 that marks a signal, so Qt refuses the connection with a warning, which
    // sameAnswer announces beforehand.
    QTest::newRow("wait_signal, bare signature")
        << command("wait_signal", R"#({"target":"@name:buttonSubmit","signal":"clicked()"})#") << "" << -1;
    QTest::newRow("wait_signal, no time")
        << command("wait_signal", R"#({"target":"@name:buttonSubmit","signal":"2clicked()","timeout_ms":0})#") << ""
        << -1;
    QTest::newRow("wait_signal, no target") << command("wait_signal", R"({"target":"@name:nothing"})") << "" << -1;
    QTest::newRow("focus") << command("focus", R"({"target":"@name:spinBox"})") << "" << -1;
    QTest::newRow("focus, hidden") << command("focus", R"({"target":"@name:hiddenChild"})") << "" << -1;
    QTest::newRow("type") << command("type", R"({"target":"@name:lineEditName","text":"abc"})") << "" << -1;
    QTest::newRow("type, clearing first")
        << command("type", R"({"target":"@name:lineEditName","text":"xyz","clear_first":true})") << "prefilled" << -1;
    QTest::newRow("type, no text") << command("type", R"({"target":"@name:lineEditName"})") << "" << -1;
    QTest::newRow("drag") << command("drag", R"({"from":"@name:listWidget","to":"@name:slider"})") << "" << -1;
    QTest::newRow("drag, bad to") << command("drag", R"({"from":"@name:listWidget","to":"@name:nothing"})") << "" << -1;
    QTest::newRow("hover") << command("hover", R"({"target":"@name:slider"})") << "" << -1;
    // The first step has to wait for the label; the typing and the last step come after it. So the
    // parked transaction must go on by itself once the wait ends.
    QTest::newRow("transaction that waits and goes on")
        << QByteArray(R"({"transaction":true,"id":"p","steps":[)"
                      R"({"command":"wait","params":{"target":"@name:late","timeout_ms":5000}},)"
                      R"({"command":"type","params":{"target":"@name:lineEditName","text":"abc"}},)"
                      R"({"command":"exists","params":{"target":"@name:late"}}]})")
        << "late label" << -1;
    // The first step changes the spin box and the second runs out of time. The spin box value in
    // the state shows whether both ways leave it the same after the rollback.
    QTest::newRow("transaction that times out and rolls back")
        << QByteArray(R"({"transaction":true,"id":"p","steps":[)"
                      R"({"command":"set_property","params":{"target":"@name:spinBox","property":"value","value":3}},)"
                      R"({"command":"wait","params":{"target":"@name:nothing","timeout_ms":100}},)"
                      R"({"command":"exists","params":{}}]})")
        << "" << -1;
  }
  void sameAnswer() {
    QFETCH(QByteArray, message);
    QFETCH(QString, trigger);
    QFETCH(int, atLeastMs);
    // The opening quote tells "clicked()" from "2clicked()", which causes no warning. Two are
    // announced because the command runs twice, once each way, and Qt Test fails a test when an
    // announced message does not come.
    if (message.contains(R"#("clicked()")#"))
      for (int i = 0; i < 2; ++i) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QObject::connect"));
    int blockingElapsed = -1;
    int parkedElapsed = -1;
    // The rows hold no expected answer: the blocking run sets the measure for the parked one. Each
    // run has its own window, and the first is gone before the second begins.
    const Outcome blocking = run(message, trigger, false, blockingElapsed);
    const Outcome parked = run(message, trigger, true, parkedElapsed);
    QCOMPARE(parked.answer, blocking.answer);
    QCOMPARE(parked.times, blocking.times);
    QCOMPARE(parked.state, blocking.state);
    if (atLeastMs >= 0) {
      QVERIFY2(blockingElapsed >= atLeastMs, qPrintable(QString::number(blockingElapsed)));
      QVERIFY2(parkedElapsed >= atLeastMs, qPrintable(QString::number(parkedElapsed)));
    }
  }
};

// A client that does not read its replies: the server stops taking its requests while they pile
// up, serves everyone else meanwhile, and ends a client that does not read for too long.
class ServerBacklogTest : public QObject {
  Q_OBJECT

  QList<int> calls;  // the "n" of each "blob" run, in order

  // A command whose reply is about 12 KB.
  void registerBlob(Server& server) {
    // The run is noted before the reply is sent, so calls counts commands run and not replies
    // delivered. The lambda holds this test object, whose list the tests then read.
    server.registerCommand("blob", [this](const QJsonObject& params) {
      calls.append(params.value("n").toInt());
      return QJsonObject{{"blob", QString(12000, 'x')}};
    });
  }
  // Ready-made WebSocket frames in one block, to be written straight to the socket. The number
  // fills both places of %1: burst(2) holds "b0" with n 0 and "b1" with n 1.
  static QByteArray burst(int count) {
    QByteArray frames;
    for (int n = 0; n < count; ++n)
      frames += kxtest::SilentClient::frame(
          QString(R"({"type":"command","id":"b%1","command":"blob","params":{"n":%1}})").arg(n).toUtf8());
    return frames;
  }
  // Until the server has run no "blob" for half a second.
  bool settles(int timeoutMs) {
    // No list has this size, so the first look always starts the timer, which must be running
    // before its elapsed time is read.
    qsizetype last = -1;
    QElapsedTimer still;
    return QTest::qWaitFor(
        [&] {
          if (calls.size() != last) {
            last = calls.size();
            still.start();
          }
          // last > 0 keeps a server that has not begun yet from passing as settled. If the count
          // stops at 900, this turns true half a second after the 900th run was noticed.
          return last > 0 && still.elapsed() >= 500;
        },
        timeoutMs);
  }

 private slots:
  // Qt Test calls this before each test and each row. The list is a member that all of them share,
  // and settles relies on it starting empty.
  void init() { calls.clear(); }

  void othersAreServedAndMemoryStaysBounded() {
    // The test measures the memory of the process, and a sanitizer takes a lot of it for itself.
    KX_SKIP_IF_SANITIZED(kxtest::kSanitizerTakesTheMemory);
    // 40000 replies of 12000 letters would come to 480 MB, far above the 64 MB allowed at the end,
    // so a server that queued them all could not pass.
    constexpr int kRequests = 40000;
    Server server;
    QVERIFY(server.start(0));
    registerBlob(server);
    const auto other = connectTo(server);
    QVERIFY(other->isConnected());
    kxtest::SilentClient silent;
    QVERIFY(silent.open(server.port()));
    // Read when both clients are connected, so that the growth covers the burst and what the
    // server does with it, not the setup.
    const qint64 before = kxtest::residentBytes();
    silent.socket.write(burst(kRequests));
    QVERIFY(settles(60000));
    // The runs came to rest before the end of the burst, so the server stopped taking requests and
    // did not merely finish them.
    QVERIFY2(calls.size() < kRequests, qPrintable(QString::number(calls.size())));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(other->request("exists", {{"target", "x"}}));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    const qint64 growth = kxtest::residentBytes() - before;
    // Shifting by 20 bits divides by 1048576 and turns bytes into MB for the message.
    QVERIFY2(growth < 64 * 1024 * 1024, qPrintable(QString("%1 MB").arg(growth >> 20)));
  }

  // Once the client reads, its waiting requests run, all of them, in the order they came.
  void heldRequestsRunOnceItReads() {
    // 3000 replies make about 36 MB, enough for the server to stop partway, which the check before
    // startReading confirms.
    constexpr int kRequests = 3000;
    Server server;
    QVERIFY(server.start(0));
    registerBlob(server);
    kxtest::SilentClient silent;
    QVERIFY(silent.open(server.port()));
    silent.socket.write(burst(kRequests));
    QVERIFY(settles(30000));
    QVERIFY2(calls.size() < kRequests, qPrintable(QString::number(calls.size())));
    silent.startReading();
    QTRY_COMPARE_WITH_TIMEOUT(calls.size(), kRequests, 30000);
    // The n of a request is its place in the burst, so a lost, repeated or overtaken one shows at
    // the first position that does not match.
    for (int n = 0; n < kRequests; ++n) QCOMPARE(calls[n], n);
    // The blobs alone are 36,000,000 bytes, and the JSON around them and the frame headers come on
    // top. Passing that number means that the replies arrived, not just that the commands ran.
    QTRY_VERIFY_WITH_TIMEOUT(silent.received > qint64(kRequests) * 12000, 30000);
  }

  // Each row lets one limit act alone. The first cuts the allowed stall to 300 ms and sends
  // nothing more. The second allows 30000 ms, so that the 9,000,000 bytes sent on top end the
  // connection before time does.
  void clientThatDoesNotReadIsDisconnected_data() {
    QTest::addColumn<int>("stallLimitMs");
    QTest::addColumn<int>("sentWhileFull");  // characters of one more message, 0 for none
    QTest::addColumn<QString>("why");
    QTest::newRow("its backlog stays full") << 300 << 0 << "did not read its replies for";
    QTest::newRow("it sends on meanwhile") << 30000 << 9'000'000 << "bytes of requests while its replies went unread";
  }
  void clientThatDoesNotReadIsDisconnected() {
    QFETCH(int, stallLimitMs);
    QFETCH(int, sentWhileFull);
    QFETCH(QString, why);
    kxtest::LogCapture log;
    Server server;
    // Set before start, so that it holds from the first client on.
    server.setStalledClientLimit(stallLimitMs);
    QVERIFY(server.start(0));
    registerBlob(server);
    QSignalSpy gone(&server, &Server::clientDisconnected);
    const auto other = connectTo(server);
    QVERIFY(other->isConnected());
    kxtest::SilentClient silent;
    QVERIFY(silent.open(server.port()));
    silent.socket.write(burst(3000));
    // The extra message must meet a backlog that is already full, so the test first waits until
    // the server has stopped running commands for this client.
    if (sentWhileFull > 0) {
      QVERIFY(settles(30000));
      silent.send(QByteArray(sentWhileFull, 'x'));
    }
    QTRY_COMPARE_WITH_TIMEOUT(gone.size(), 1, 30000);
    const QList<kxtest::LogCapture::Line> lines = log.lines();
    // Both limits end in the same disconnection; the words in the warning tell which of them
    // acted.
    QVERIFY(std::ranges::any_of(lines, [&](const kxtest::LogCapture::Line& line) {
      return line.type == QtWarningMsg && line.text.contains(why) && line.text.endsWith("- disconnected");
    }));
    QVERIFY(other->request("exists", {{"target", "x"}}));
    // Still one after the other client was served: only the client that did not read has gone.
    QCOMPARE(gone.size(), 1);
  }
};

// Each test class above has its line here. The moc include at the end must come after the classes,
// since it holds the meta-object code for all of them.
KX_TEST(ServerDispatchTest)
KX_TEST(ServerAdmissionTest)
KX_TEST(ServerRegistrationTest)
KX_TEST(ServerWaitTest)
KX_TEST(ServerParkedCommandTest)
KX_TEST(ServerBacklogTest)

#include "tst_server.moc"
