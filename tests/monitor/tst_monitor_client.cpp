// The monitor client against the fake monitor server. Its timers are judged by the client's own
// record of when it sent each request and when the wait for it ended, never by when the peer
// received it: a busy machine delivers a request late, which leaves the client no less time.
// Load only ever lengthens a wait, so each wait is checked never to end early, and the shortest of
// several to stay below twice its rule, which a timer set twice as long can never reach.
#include <zmq.h>

#include <QElapsedTimer>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <thread>

#include "allocation_probe.h"
#include "client_fixture.h"
#include "kx_log_capture.h"
#include "kx_test.h"

using kestrix::Monitor::Hook;
using kestrix::Monitor::HookMode;
using kxtest::ClientEvents;
using kxtest::ClientFixture;
using kxtest::FakeMonitorServer;
using Script = FakeMonitorServer::Script;
using Json = nlohmann::json;

Q_DECLARE_METATYPE(FakeMonitorServer::Script)

namespace {

Hook::Ptr hookOn(std::uint16_t uid, HookMode mode = HookMode::Breakpoint,
                 BT::NodeStatus status = BT::NodeStatus::SKIPPED) {
  auto hook = std::make_shared<Hook>(uid);
  hook->mode = mode;
  hook->desiredStatus = status;
  return hook;
}

QString errorOf(const kestrix::Result<void>& result) {
  return result ? QString() : QString::fromStdString(result.error());
}

template <typename T>
QString errorOf(const kestrix::Result<T>& result) {
  return result ? QString() : QString::fromStdString(result.error());
}

double msBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// How long each unanswered request of the type waited for its reply, by the client's own clock.
QList<double> unansweredWaits(const ZMQCommunicationManager& client, char type) {
  QList<double> waits;
  for (const auto& request : client.recentRequests())
    if (request.type == type && !request.answered) waits << msBetween(request.sent, request.ended);
  return waits;
}

QString listed(const QList<double>& values) {
  QStringList out;
  for (const double value : values) out << QString::number(value, 'f', 1);
  return out.join(' ');
}

}  // namespace

class MonitorClientTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ClientFixture> f;

 private slots:
  void init() {
    f = std::make_unique<ClientFixture>();
    QVERIFY2(f->fake->start(), qPrintable(f->fake->error()));
  }
  void cleanup() { f.reset(); }

  void connects() {
    QVERIFY(f->connectAndWait(8));
    QCOMPARE(f->events->names().mid(0, 2), (QList<QByteArray>{"connectionStarted", "connected"}));
    QCOMPARE(f->client->state(), ConnectionState::Connected);
    QCOMPARE(f->client->treeXML(), QString::fromUtf8(kxtest::demoTree()));
    QCOMPARE(f->client->requestEndpoint(), f->fake->endpoint());
    QCOMPARE(f->client->serverVersion(), 2);
    QCOMPARE(f->events->events.last().number, 11);  // every "_uid" of the demo tree

    // Statuses every 100 ms: each status request goes out at least 100 ms after the request before
    // it ended, and the shortest of these pauses stays below twice that.
    const auto sent = f->client->recentRequests();
    QList<double> pauses;
    for (std::size_t i = 1; i < sent.size(); ++i)
      if (sent[i].type == 'S') pauses << msBetween(sent[i - 1].ended, sent[i].sent);
    QVERIFY(pauses.size() >= 8);
    const double shortest = *std::min_element(pauses.begin(), pauses.end());
    QVERIFY2(shortest >= 100 && shortest < 200, qPrintable(listed(pauses)));
    QCOMPARE(f->fake->count('B'), 0);  // no blackboard without names
    QCOMPARE(f->requestTypes().left(1), QByteArray("T"));

    f->fake->setBlackboard(Json{{"Main", {{"goal", 3}}}, {"Other", 1}});
    f->client->setBlackboardNames({"Main", "Missing"});
    QVERIFY(f->events->waitFor("blackboardReady"));
    QVERIFY(f->events->events[f->events->indexOf("blackboardReady")].blackboard == (Json{{"Main", {{"goal", 3}}}}));
    const auto log = f->fake->requests();
    const auto b = std::find_if(log.begin(), log.end(), [](const auto& r) { return r.type == 'B'; });
    QCOMPARE(b->body, QByteArray("Main;Missing"));
    QCOMPARE(f->events->count("connectionFailed"), 0);
  }

  void disconnectWhileIdle() {
    QVERIFY(f->connectAndWait());
    f->client->disconnect();
    // disconnect() has delivered what the connection's end queued.
    QCOMPARE(f->events->count("disconnected"), 1);
    QCOMPARE(f->events->count("connectionFailed"), 0);
    QCOMPARE(f->client->state(), ConnectionState::Disconnected);
    QCOMPARE(f->requestTypes().right(1), QByteArray("A"));
    const int requests = f->fake->requestCount();
    QTest::qWait(1000);
    QCOMPARE(f->fake->requestCount(), requests);
    QCOMPARE(f->events->count("connectionStarted"), 1);
    f->client->disconnect();  // once more: nothing happens
    QCOMPARE(f->events->count("disconnected"), 1);
  }

  // Each attempt's tree request waits out the reply time-out; the next attempt sends its own 50 ms
  // after that wait ended at the earliest. Both by the client's record of its requests: the events
  // reach the test's thread later, and a stalled thread gets two of them at once.
  void noServer() {
    constexpr int kAttempts = 8;
    f->fake->stop();
    f->connect();
    QVERIFY(f->events->waitFor("connectionStarted", kAttempts + 1));
    const auto events = f->events->events;
    QList<QByteArray> cycles;
    for (int i = 0; i < kAttempts; ++i)
      cycles << "connectionStarted"
             << "connectionFailed"
             << "disconnected";
    QCOMPARE(f->events->names().mid(0, 3 * kAttempts + 1), cycles + QList<QByteArray>{"connectionStarted"});
    for (int i = 0; i < 3 * kAttempts; i += 3) {
      QCOMPARE(events[i + 1].text, QString("Reply timeout"));
      QVERIFY(events[i + 1].flag);
    }
    const auto sent = f->client->recentRequests();
    QVERIFY(int(sent.size()) >= kAttempts);  // the next attempt's too, when the test's thread was slow
    QList<double> waits, gaps;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      QCOMPARE(sent[i].type, 'T');
      QVERIFY(!sent[i].answered);
      waits << msBetween(sent[i].sent, sent[i].ended);
      if (i > 0) gaps << msBetween(sent[i - 1].ended, sent[i].sent);
    }
    QVERIFY2(*std::min_element(gaps.begin(), gaps.end()) >= 50, qPrintable(listed(gaps)));
    QVERIFY2(*std::min_element(gaps.begin(), gaps.end()) < 100, qPrintable(listed(gaps)));
    const int timeout = f->client->replyTimeout();
    QVERIFY2(*std::min_element(waits.begin(), waits.end()) > timeout, qPrintable(listed(waits)));
    QVERIFY2(*std::min_element(waits.begin(), waits.end()) < 2 * timeout, qPrintable(listed(waits)));
    f->client->disconnect();
    const int started = f->events->count("connectionStarted");
    QTest::qWait(600);
    QCOMPARE(f->events->count("connectionStarted"), started);
    QCOMPARE(f->client->state(), ConnectionState::Disconnected);
  }

  // With a time-out of a second the one silent request is told apart from one given twice the
  // time, and a busy machine still has most of a second to spare.
  void serverStopsAnsweringStatus() {
    f->client->setReplyTimeout(1000);
    QVERIFY(f->connectAndWait(2));
    f->fake->script('S', Script::silent().times(1));
    QVERIFY(f->events->waitFor("connectionFailed"));
    const auto failed = f->events->events[f->events->indexOf("connectionFailed")];
    QCOMPARE(failed.text, QString("Reply timeout"));
    QVERIFY(failed.flag);
    const QList<double> waits = unansweredWaits(*f->client, 'S');
    QCOMPARE(waits.size(), 1);
    QVERIFY2(waits[0] > 1000 && waits[0] < 2000, qPrintable(listed(waits)));

    // The reconnection's tree request, answered, follows the silent one 50 ms after its wait ended
    // at the earliest.
    QVERIFY(f->events->waitFor("connected", 2));
    const auto sent = f->client->recentRequests();
    const auto silent =
        std::find_if(sent.begin(), sent.end(), [](const auto& r) { return r.type == 'S' && !r.answered; });
    QVERIFY(silent != sent.end() && silent + 1 != sent.end());
    QCOMPARE((silent + 1)->type, 'T');
    const double gap = msBetween(silent->ended, (silent + 1)->sent);
    QVERIFY2(gap >= 50 && gap < 1000, qPrintable(QString::number(gap)));
  }

  void disconnectDuringDelayedReply() {
    QVERIFY(f->connectAndWait());
    f->fake->script('S', Script::answer().after(1000));
    QVERIFY(f->fake->waitForRequest('S', 2000, f->fake->requestCount()) >= 0);
    f->client->disconnect();
    const int failed = f->events->indexOf("connectionFailed");
    QVERIFY(failed >= 0);
    QCOMPARE(f->events->events[failed].text, QString("Aborted"));
    QVERIFY(!f->events->events[failed].flag);
    QCOMPARE(f->events->indexOf("disconnected", failed), failed + 1);
    QCOMPARE(f->client->state(), ConnectionState::Disconnected);
  }

  void malformedBlackboard_data() {
    QTest::addColumn<Script>("script");
    QTest::addColumn<QByteArray>("fault");
    QByteArray nested(10000, char(0x91));
    QTest::newRow("nested 10000 deep") << Script::answer().withBody(nested + char(0xc0)) << QByteArray("nesting");
    QTest::newRow("2^32-1 elements declared in 5 bytes")
        << Script::answer().withBody(QByteArray("\xdd\xff\xff\xff\xff", 5)) << QByteArray("declares 4294967295");
    QTest::newRow("a byte after the value")
        << Script::answer().withBody(QByteArray("\x80\x00", 2)) << QByteArray("expected end of input");
    QTest::newRow("no frame 2") << Script::answer().withoutBody() << QByteArray("frame 2 is missing");
  }
  void malformedBlackboard() {
    QFETCH(Script, script);
    QFETCH(QByteArray, fault);
    QVERIFY(f->connectAndWait());
    kxtest::AllocationProbe probe;
    f->fake->script('B', script.times(1));
    f->client->setBlackboardNames({"Main"});
    QVERIFY(f->events->waitFor("connectionFailed"));
    const auto failed = f->events->events[f->events->indexOf("connectionFailed")];
    QVERIFY2(failed.text.startsWith("Malformed reply: Fetch Blackboard: "), qPrintable(failed.text));
    QVERIFY2(failed.text.contains(QString::fromUtf8(fault)), qPrintable(failed.text));
    QVERIFY(failed.flag);
    QVERIFY2(probe.largest() < (1u << 20), qPrintable(QString::number(probe.largest())));
    QVERIFY(f->events->waitFor("connected", 2));  // and on it goes
  }

  void pollFailures_data() {
    QTest::addColumn<char>("type");
    QTest::addColumn<Script>("script");
    QTest::addColumn<QString>("error");
    QTest::newRow("status of another tree")
        << 'S' << Script::answer().withWrongTreeId() << "Fetch Status: Wrong ReplyHeader";
    QTest::newRow("status with another id")
        << 'S' << Script::answer().withWrongId() << "Fetch Status: Wrong ReplyHeader";
    QTest::newRow("status not understood") << 'S' << Script::error() << "Server doesn't recognize the request";
    QTest::newRow("status without its frame")
        << 'S' << Script::answer().withoutBody() << "Malformed reply: Fetch Status: frame 2 is missing";
    QTest::newRow("blackboard of another type")
        << 'B' << Script::answer().withType('S') << "Fetch Blackboard: Wrong ReplyHeader";
    QTest::newRow("transitions with a short header")
        << 't' << Script::answer().withShortHeader() << "Fetch Transitions: Wrong ReplyHeader";
    // Above the 64 MiB bound the reply never reaches the client.
    QTest::newRow("status above 64 MiB") << 'S' << Script::answer().withBody(QByteArray((64 << 20) + 1, '\0'))
                                         << "Reply timeout";
  }
  void pollFailures() {
    QFETCH(char, type);
    QFETCH(Script, script);
    QFETCH(QString, error);
    QVERIFY(f->connectAndWait());
    if (type == 't') QVERIFY(f->client->startFileRecording().has_value());
    if (type == 'B') f->client->setBlackboardNames({"Main"});
    f->fake->script(type, script.times(1));
    QVERIFY(f->events->waitFor("connectionFailed"));
    QCOMPARE(f->events->events[f->events->indexOf("connectionFailed")].text, error);
    QVERIFY(f->events->events[f->events->indexOf("connectionFailed")].flag);
    QVERIFY(f->events->waitFor("connected", 2));
  }

  void fullTreeFailures_data() {
    QTest::addColumn<Script>("script");
    QTest::addColumn<QString>("error");
    QTest::newRow("not understood") << Script::error() << "Server doesn't recognize the request";
    QTest::newRow("another id") << Script::answer().withWrongId() << "Fetch FullTree: Wrong ReplyHeader";
    QTest::newRow("no tree") << Script::answer().withoutBody() << "Malformed reply: Fetch FullTree: frame 2 is missing";
    QTest::newRow("version 3") << Script::answer().withVersion(3) << "Not compatible with server protocol 3";
  }
  void fullTreeFailures() {
    QFETCH(Script, script);
    QFETCH(QString, error);
    f->fake->script('T', script.times(1));
    f->connect();
    QVERIFY(f->events->waitFor("connected"));  // the retry after 50 ms gets the tree
    QCOMPARE(f->events->names().mid(0, 5), (QList<QByteArray>{"connectionStarted", "connectionFailed", "disconnected",
                                                              "connectionStarted", "connected"}));
    QCOMPARE(f->events->events[1].text, error);
    QVERIFY(f->events->events[1].flag);
  }

  // A refused server keeps its version; the tree of the last accepted reply stays.
  void incompatibleServerKeepsTheTree() {
    QVERIFY(f->connectAndWait());
    f->fake->setVersion(3);
    f->fake->setTreeXml("<root/>");
    QVERIFY(f->fake->restart());
    QVERIFY(QTest::qWaitFor(
        [&] {
          for (const auto& e : f->events->events)
            if (e.text == "Not compatible with server protocol 3") return true;
          return false;
        },
        5000));
    f->client->disconnect();
    QCOMPARE(f->client->serverVersion(), 3);
    QCOMPARE(f->client->treeXML(), QString::fromUtf8(kxtest::demoTree()));
  }

  void requestsWhileConnecting() {
    f->fake->script('T', Script::answer().after(1000).times(1));
    f->connect();
    QCOMPARE(f->client->state(), ConnectionState::Connecting);
    const QString notConnected = "The server is not connected.";
    QCOMPARE(errorOf(f->client->insertHook(hookOn(4))), notConnected);
    QCOMPARE(errorOf(f->client->removeHook(hookOn(4))), notConnected);
    QCOMPARE(errorOf(f->client->unlockHook(hookOn(4))), notConnected);
    QCOMPARE(errorOf(f->client->disableAllHooks()), notConnected);
    QCOMPARE(errorOf(f->client->removeAllHooks()), notConnected);
    QCOMPARE(errorOf(f->client->fetchHooks()), notConnected);
    QCOMPARE(errorOf(f->client->startFileRecording()), notConnected);
    QVERIFY(f->events->waitFor("connected"));
    QCOMPARE(f->requestTypes().count('I') + f->requestTypes().count('R') + f->requestTypes().count('r'), 0);
  }

  void ignoredHookRequest() {
    QVERIFY(f->connectAndWait());
    f->fake->script('I', Script::silent().times(1));
    const int mark = f->fake->requestCount();
    QCOMPARE(errorOf(f->client->insertHook(hookOn(4))), QString("Reply timeout"));
    // The request socket still waits for that reply: the next poll fails with the library's text.
    QVERIFY(f->events->waitFor("connectionFailed"));
    const auto failed = f->events->events[f->events->indexOf("connectionFailed")];
    QCOMPARE(failed.text, QString::fromUtf8(zmq_strerror(EFSM)));
    QVERIFY(failed.flag);
    QVERIFY(f->fake->waitForRequest('T', 3000, mark) >= 0);
    QVERIFY(f->events->waitFor("connected", 2));
  }

  void invalidPorts_data() {
    QTest::addColumn<int>("port");
    QTest::newRow("99999") << 99999;
    QTest::newRow("65535: no room for the notification port") << 65535;
    QTest::newRow("0") << 0;
    QTest::newRow("-1") << -1;
  }
  void invalidPorts() {
    QFETCH(int, port);
    QSignalSpy failed(f->client.get(), qOverload<QString, bool>(&ZMQCommunicationManager::connectionFailed));
    f->client->connect("127.0.0.1", port);
    QCOMPARE(failed.size(), 1);  // at once, inside connect()
    QCOMPARE(failed[0][0].toString(), QString("Invalid port: %1").arg(port));
    QCOMPARE(failed[0][1].toBool(), false);
    QCOMPARE(f->client->state(), ConnectionState::Disconnected);
    QTest::qWait(200);
    QCOMPARE(f->events->count("connectionStarted"), 0);
    QCOMPARE(f->events->count("connectionFailed"), 1);
    QVERIFY(f->client->requestEndpoint().isEmpty());
  }

  void hookRequests() {
    QVERIFY(f->connectAndWait());
    auto hook = hookOn(4);
    QCOMPARE(errorOf(f->client->insertHook(hook)), QString());
    QCOMPARE(f->fake->requests().last().body,
             QByteArray(R"({"desired_status":"SKIPPED","enabled":true,"mode":0,"once":false,"position":0,"uid":4})"));
    QCOMPARE(errorOf(f->client->insertHook(hookOn(9, HookMode::Replace, BT::NodeStatus::FAILURE))), QString());
    const auto hooks = f->client->fetchHooks();
    QVERIFY(hooks.has_value());
    QCOMPARE(hooks->size(), std::size_t(2));
    QCOMPARE(hooks->at(9).desiredStatus, BT::NodeStatus::FAILURE);

    hook->desiredStatus = BT::NodeStatus::SUCCESS;
    QCOMPARE(errorOf(f->client->unlockHook(hook)), QString());
    QCOMPARE(f->fake->requests().last().body,
             QByteArray(R"({"desired_status":"SUCCESS","position":0,"remove_when_done":false,"uid":4})"));
    QCOMPARE(errorOf(f->client->removeHook(hook)), QString());
    QCOMPARE(f->fake->requests().last().body, QByteArray(R"({"position":0,"uid":4})"));
    QCOMPARE(f->fake->hookCount(), 1);
    QCOMPARE(errorOf(f->client->disableAllHooks()), QString());
    QCOMPARE(errorOf(f->client->removeAllHooks()), QString());
    QCOMPARE(f->fake->hookCount(), 0);

    // Refused without a request.
    const int before = f->fake->requestCount();
    hook->desiredStatus = static_cast<BT::NodeStatus>(7);
    QCOMPARE(errorOf(f->client->insertHook(hook)), QString("Invalid desired status"));
    QCOMPARE(errorOf(f->client->unlockHook(hook, true)), QString("Invalid desired status"));
    QCOMPARE(errorOf(f->client->insertHook(nullptr)), QString("No hook given"));
    QVERIFY(!f->requestTypes(before).contains('I') && !f->requestTypes(before).contains('U'));

    // Failed replies reach the caller; the connection goes on.
    f->fake->script('R', Script::error().times(1));
    QCOMPARE(errorOf(f->client->removeHook(hookOn(4))), QString("Server doesn't recognize the request"));
    f->fake->script('X', Script::answer().withWrongTreeId().times(1));
    QCOMPARE(errorOf(f->client->disableAllHooks()), QString("disableAllHooks: Wrong ReplyHeader"));
    f->fake->script('D', Script::answer().withBody("[{}]").times(1));
    QVERIFY(errorOf(f->client->fetchHooks()).startsWith("Malformed reply: fetch hooks: "));
    QTest::qWait(300);
    QCOMPARE(f->events->count("connectionFailed"), 0);
    QCOMPARE(f->client->state(), ConnectionState::Connected);
  }

  void breakpointNotifications() {
    kxtest::LogCapture log;
    QVERIFY(f->connectAndWait());
    // Notifications published before the subscriber is joined are lost: repeat until one arrives.
    QVERIFY(QTest::qWaitFor(
        [&] {
          f->fake->publishBreakpoint(42);
          return f->events->count("breakpointReached") > 0;
        },
        5000));
    QTest::qWait(200);
    const int before = f->events->count("breakpointReached");
    log.clear();
    const QByteArray n("\x02N", 2);
    f->fake->publish({n, "abc"});
    f->fake->publish({n, "99999999999"});
    f->fake->publish({n, "7", "x"});
    f->fake->publish({QByteArray("\x02X", 2), "8"});
    f->fake->publish({QByteArray("N"), "9"});
    f->fake->publish({n, "70000"});
    f->fake->publish({n, " 12abc"});
    f->fake->publish({n, "7"});
    QVERIFY(f->events->waitFor("breakpointReached", before + 3));
    QTest::qWait(100);
    QList<int> uids;
    for (const auto& e : f->events->events.mid(f->events->indexOf("breakpointReached", 0)))
      if (e.name == "breakpointReached" && e.number != 42) uids << e.number;
    QCOMPARE(uids, (QList<int>{4464, 12, 7}));
    QCOMPARE(log.texts().count("breakPoint wrong format"), 3);
    QCOMPARE(f->client->state(), ConnectionState::Connected);
    f->client->disconnect();
    QVERIFY(log.texts().contains("subscribe finished"));
  }

  // A notification above 4 KiB is dropped with its connection; the subscriber joins again.
  void oversizedNotification() {
    QVERIFY(f->connectAndWait());
    QVERIFY(QTest::qWaitFor(
        [&] {
          f->fake->publishBreakpoint(42);
          return f->events->count("breakpointReached") > 0;
        },
        5000));
    f->fake->publish({QByteArray("\x02N", 2), "99" + QByteArray(5000, ' ')});
    QVERIFY(QTest::qWaitFor(
        [&] {
          f->fake->publishBreakpoint(7);
          for (const auto& e : f->events->events)
            if (e.name == "breakpointReached" && e.number == 7) return true;
          return false;
        },
        5000));
    for (const auto& e : f->events->events) QVERIFY(e.number != 99 || e.name != "breakpointReached");
    QCOMPARE(f->events->count("connectionFailed"), 0);
  }

  void connectsAgainAfterDisconnect() {
    QVERIFY(f->connectAndWait());
    f->client->disconnect();
    f->connect();  // at once: the last connection's tasks are waited for
    QVERIFY(f->events->waitFor("connected", 2));
    QVERIFY(f->events->waitFor("statusReady", f->events->count("statusReady") + 2));
    f->client->connect("127.0.0.1", f->fake->port());  // while connected: nothing
    QTest::qWait(150);
    QCOMPARE(f->events->count("connectionStarted"), 2);
  }

  // A receiver that connects again when told of the end, while disconnect() delivers that news.
  void connectFromTheDisconnectedSignal() {
    QVERIFY(f->connectAndWait());
    QObject context;
    bool again = true;
    QObject::connect(f->client.get(), &ZMQCommunicationManager::disconnected, &context, [&] {
      if (std::exchange(again, false)) f->connect();
    });
    f->client->disconnect();  // returns although a new connection has begun
    QVERIFY(!again);
    QVERIFY(f->events->waitFor("connected", 2));
    QCOMPARE(f->client->state(), ConnectionState::Connected);
  }

  void replyTimeoutIsClamped() {
    f->client->setReplyTimeout(10);
    QCOMPARE(f->client->replyTimeout(), 100);
    f->client->setReplyTimeout(60000);
    QCOMPARE(f->client->replyTimeout(), 5000);
    QSettings().setValue("Settings::monitor_timeout", 20000);
    QCOMPARE(ZMQCommunicationManager().replyTimeout(), 5000);
    QSettings().setValue("Settings::monitor_timeout", 750);
    QCOMPARE(ZMQCommunicationManager().replyTimeout(), 750);
    QSettings().remove("Settings::monitor_timeout");
    QCOMPARE(ZMQCommunicationManager().replyTimeout(), 500);
  }
};

class MonitorRecordingTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ClientFixture> f;

  int recordingRequests() const { return int(f->requestTypes().count('r')); }

 private slots:
  void init() {
    f = std::make_unique<ClientFixture>();
    f->fake->setStartText("1000");
    QVERIFY2(f->fake->start(), qPrintable(f->fake->error()));
  }
  void cleanup() { f.reset(); }

  void twoUsersShareOneRecording() {
    QVERIFY(f->connectAndWait());
    QCOMPARE(f->fake->count('t'), 0);
    const auto file = f->client->startFileRecording();
    QVERIFY(file.has_value());
    QCOMPARE(file->startTime, QString("1000"));
    QCOMPARE(file->treeXML, QString::fromUtf8(kxtest::demoTree()));
    QVERIFY(f->client->recordingActive());

    const auto logging = f->client->startLogging();
    QCOMPARE(logging->startTime, QString("1000"));
    QCOMPARE(recordingRequests(), 1);

    f->fake->queueTransition(8589934593ull, 5, 2);
    QVERIFY(f->events->waitFor("transitionRecorded"));
    const auto t = f->events->events[f->events->indexOf("transitionRecorded")].transition;
    QCOMPARE(t.timestamp, std::int64_t(8589934593));
    QCOMPARE(t.uid, std::uint16_t(5));
    QCOMPARE(t.status, BT::NodeStatus::SUCCESS);

    QCOMPARE(errorOf(f->client->stopLogging()), QString());
    QCOMPARE(recordingRequests(), 1);  // the file recording still wants it
    QVERIFY(f->fake->isRecording());
    QCOMPARE(errorOf(f->client->stopFileRecording()), QString());
    QCOMPARE(recordingRequests(), 2);
    QCOMPARE(f->fake->requests().last().body, QByteArray("stop"));
    QVERIFY(!f->fake->isRecording());
    QVERIFY(!f->client->recordingActive());
  }

  // Closed by the user while recording: the server is told to stop, and the next connection does
  // not start it again.
  void userCloseEndsTheRecording() {
    QVERIFY(f->connectAndWait());
    QVERIFY(f->client->startFileRecording().has_value());
    QVERIFY(f->client->startLogging().has_value());
    f->client->disconnect();
    QCOMPARE(f->fake->requests().last().type, 'r');
    QCOMPARE(f->fake->requests().last().body, QByteArray("stop"));
    QVERIFY(!f->fake->isRecording());
    QVERIFY(!f->client->recordingActive());
    // What the mode runs when it learns of the end sends nothing more.
    QCOMPARE(errorOf(f->client->stopFileRecording()), QString());
    QCOMPARE(errorOf(f->client->stopLogging()), QString());

    const int mark = f->fake->requestCount();
    QVERIFY(f->connectAndWait(f->events->count("statusReady") + 1));
    QVERIFY(!f->requestTypes(mark).contains('r'));
    QVERIFY(!f->fake->isRecording());
  }

  void serverWithoutRecording() {
    f->fake->setVersion(1);
    QVERIFY(f->connectAndWait());
    QCOMPARE(errorOf(f->client->startFileRecording()), QString("This server doesn't support recording."));
    QVERIFY(!f->client->recordingActive());
    QCOMPARE(errorOf(f->client->stopFileRecording()), QString());
    QCOMPARE(recordingRequests(), 0);
  }

  void failedStartWithdrawsItsUser() {
    QVERIFY(f->connectAndWait());
    f->fake->script('r', Script::error().times(1));
    QCOMPARE(errorOf(f->client->startLogging()), QString("Server doesn't recognize the request"));
    QVERIFY(!f->client->recordingActive());
    QVERIFY(f->client->startFileRecording().has_value());
    QCOMPARE(errorOf(f->client->stopFileRecording()), QString());
    QCOMPARE(recordingRequests(), 3);
    QCOMPARE(f->fake->requests().last().body, QByteArray("stop"));
    QVERIFY(!f->fake->isRecording());
  }

  void restartedServerIsAskedAgain() {
    QVERIFY(f->connectAndWait());
    QCOMPARE(f->client->startFileRecording()->startTime, QString("1000"));
    f->fake->setStartText("2000");
    QVERIFY(f->fake->restart());
    QVERIFY(f->events->waitFor("connected", 2, 5000));
    QVERIFY(f->events->waitFor("statusReady", f->events->count("statusReady") + 1));

    // On the new connection: the tree, then the start, then the statuses.
    const QByteArray types = f->requestTypes();
    const qsizetype tree = types.lastIndexOf('T');
    QCOMPARE(types.mid(tree, 3), QByteArray("TrS"));
    QCOMPARE(f->fake->requests()[tree + 1].body, QByteArray("start"));
    const int requests = recordingRequests();
    QCOMPARE(f->client->startFileRecording()->startTime, QString("2000"));
    QCOMPARE(recordingRequests(), requests);
    QVERIFY(f->fake->isRecording());
  }

  // The start re-sent to a restarted server fails: the client forgets the recording, so the next
  // start asks the server itself and reports what it answers.
  void resentStartFails_data() {
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("answer");  // what the server answers the next start
    QTest::newRow("error reply") << false << "Recording not resumed: Server doesn't recognize the request"
                                 << "3000";
    // The server did start on the request it left unanswered: it answers with that start.
    QTest::newRow("no answer") << true << "Recording not resumed: Reply timeout"
                               << "1000";
  }
  void resentStartFails() {
    QFETCH(bool, silent);
    QFETCH(QString, logged);
    QFETCH(QString, answer);
    kxtest::LogCapture log;
    QVERIFY(f->connectAndWait());
    QVERIFY(f->client->startFileRecording().has_value());
    f->fake->script('r', (silent ? Script::silent() : Script::error()).times(1));
    QVERIFY(f->fake->restart());
    QVERIFY(f->events->waitFor("connected", 2, 5000));
    QVERIFY(f->events->waitFor("statusReady", f->events->count("statusReady") + 1));
    QVERIFY2(log.texts().contains(logged), qPrintable(log.texts().join('\n')));
    QVERIFY(!f->client->recordingActive());

    const int requests = recordingRequests();
    f->fake->setStartText("3000");
    QCOMPARE(f->client->startFileRecording()->startTime, answer);
    QCOMPARE(recordingRequests(), requests + 1);
    QVERIFY(f->fake->isRecording());
    f->client->disconnect();
  }

  void restartedServerWithoutRecording() {
    kxtest::LogCapture log;
    QVERIFY(f->connectAndWait());
    QVERIFY(f->client->startFileRecording().has_value());
    f->fake->setVersion(1);
    QVERIFY(f->fake->restart());
    QVERIFY(f->events->waitFor("connected", 2, 5000));
    QVERIFY(f->events->waitFor("statusReady", f->events->count("statusReady") + 1));
    const QByteArray types = f->requestTypes();
    QVERIFY(!types.mid(types.lastIndexOf('T')).contains('r'));
    QVERIFY(log.texts().contains("Recording not resumed: This server doesn't support recording."));
    QVERIFY(!f->client->recordingActive());
    QCOMPARE(errorOf(f->client->startFileRecording()), QString("This server doesn't support recording."));
    f->client->disconnect();
  }
};

// A GUI thread slower than the server: the client never holds more for it than one status map and
// one blackboard, the newest, and hands transitions over in slices, all of them and in order.
class MonitorDeliveryTest : public QObject {
  Q_OBJECT

  std::unique_ptr<ClientFixture> f;

  // The records of a "t" reply: times 0 to count - 1, uids cycling through the demo tree's.
  static QByteArray transitionRecords(int count) {
    QByteArray records;
    records.reserve(count * 9);
    for (int i = 0; i < count; ++i) {
      const std::uint16_t uid = std::uint16_t(1 + i % 11);
      const char record[9] = {char(i), char(i >> 8), char(i >> 16),  char(i >> 24), 0,
                              0,       char(uid),    char(uid >> 8), char(2)};
      records.append(record, 9);
    }
    return records;
  }

  static void busyFor(std::int64_t nanoseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.nsecsElapsed() < nanoseconds) {
    }
  }

 private slots:
  void init() {
    f = std::make_unique<ClientFixture>();
    QVERIFY2(f->fake->start(), qPrintable(f->fake->error()));
  }
  void cleanup() { f.reset(); }

  void busyGuiTakesTheNewest() {
    f->fake->setBlackboard(Json{{"Main", {{"goal", 1}}}});
    QVERIFY(f->connectAndWait());
    f->client->setBlackboardNames({"Main"});
    QVERIFY(f->events->waitFor("blackboardReady"));
    f->fake->setBlackboard(Json{{"Main", {{"goal", 2}}}});
    const int asked = f->fake->requestCount();
    const int seen = int(f->events->events.size());
    // A second without events: the poll task goes on meanwhile.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const QByteArray types = f->requestTypes(asked);
    QVERIFY2(types.count('S') <= 2 && types.count('B') <= 2, types.constData());
    // One turn of the event loop brings one map and one blackboard, the one asked for last.
    QCoreApplication::processEvents();
    QList<QByteArray> delivered;
    for (const ClientEvents::Event& event : f->events->events.mid(seen)) {
      delivered << event.name;
      if (event.name == "blackboardReady") QVERIFY(event.blackboard == (Json{{"Main", {{"goal", 2}}}}));
    }
    QCOMPARE(delivered, (QList<QByteArray>{"statusReady", "blackboardReady"}));
    // The next ones come as usual once the GUI thread is free again.
    QVERIFY(f->events->waitFor("blackboardReady", f->events->count("blackboardReady") + 2));
  }

  // 200,000 transitions in one reply to a receiver that takes 10 us for each: the event loop keeps
  // turning, the client asks for no more while most of them still wait, and the end of the
  // connection comes after the last of them, whether the server went or the user disconnected.
  // A turn is judged by what it handed over, never by the clock: a slice of the client's 30 ms
  // holds at most some 3,000 of them at 10 us each, on any machine, where handing over all in one
  // turn holds them all.
  void transitionsInSlices_data() {
    QTest::addColumn<bool>("userCloses");
    QTest::newRow("server gone") << false;
    QTest::newRow("user disconnects") << true;
  }
  void transitionsInSlices() {
    QFETCH(bool, userCloses);
    constexpr int kCount = 200000;
    // The big reply may take a while on a busy machine; once it is in, a lost server is noticed
    // soon, while most transitions still wait.
    f->client->setReplyTimeout(5000);
    QVERIFY(f->connectAndWait());
    QVERIFY(f->client->startFileRecording().has_value());
    f->fake->script('t', Script::answer().withBody(transitionRecords(kCount)).times(1));

    QObject receiver;
    std::vector<std::int64_t> times;
    times.reserve(kCount);
    int askedBefore = -1;
    int askedAfter = -1;
    bool paused = false;
    bool closed = false;
    int inThisTurn = 0;
    int mostInATurn = 0;
    QObject::connect(f->client.get(), &ZMQCommunicationManager::transitionRecorded, &receiver,
                     [&](kestrix::LogTransition transition) {
                       times.push_back(transition.timestamp);
                       if (!closed) mostInATurn = std::max(mostInATurn, ++inThisTurn);
                       if (times.size() == 1) {
                         f->client->setReplyTimeout(100);
                         // The GUI thread stalls with all but one still to hand over: the client
                         // asks the server for no more meanwhile.
                         askedBefore = f->fake->count('t');
                         std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                         askedAfter = f->fake->count('t');
                         paused = true;
                       }
                       if (times.size() == 20000 && !userCloses) f->fake->stop();
                       busyFor(10000);
                     });
    // Between two ticks of a short timer lies one turn of the event loop; the hand-over that the
    // user's disconnect finishes at once is left out. The longest turn in time is reported only,
    // the stall above left out.
    QElapsedTimer sinceTick;
    qint64 longestTurn = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, &receiver, [&] {
      const qint64 turn = sinceTick.restart();
      inThisTurn = 0;
      if (!std::exchange(paused, false) && !closed) longestTurn = std::max(longestTurn, turn);
      if (userCloses && !closed && times.size() >= 20000) {
        closed = true;
        f->client->disconnect();
        // Whatever was left is handed over before disconnect() returns.
        QCOMPARE(times.size(), std::size_t(kCount));
        QCOMPARE(f->events->count("disconnected"), 1);
      }
    });
    sinceTick.start();
    ticker.start();
    QVERIFY(QTest::qWaitFor([&] { return times.size() == std::size_t(kCount); }, kxtest::kStateWaitMs));
    QVERIFY(f->events->waitFor("disconnected", 1));
    ticker.stop();

    for (int i = 0; i < kCount; ++i) QCOMPARE(times[i], std::int64_t(i));
    QCOMPARE(askedAfter, askedBefore);
    qInfo("at most %d transitions in a turn; the longest turn %lld ms", mostInATurn, longestTurn);
    QVERIFY2(mostInATurn <= 10000, qPrintable(QString::number(mostInATurn)));
    QCOMPARE(f->events->count("transitionRecorded"), kCount);
    int lastTransition = -1;
    for (int i = 0; i < f->events->events.size(); ++i)
      if (f->events->events[i].name == "transitionRecorded") lastTransition = i;
    const int end = f->events->indexOf(userCloses ? "disconnected" : "connectionFailed");
    QVERIFY2(end > lastTransition, qPrintable(QStringLiteral("%1 before %2").arg(end).arg(lastTransition)));
  }
};

// Destroying the client at any point of a connection's life never crashes and never leaves a
// task behind (the sanitizer builds check the second).
class MonitorLifetimeTest : public QObject {
  Q_OBJECT
 private slots:
  void destroy_data() {
    QTest::addColumn<QString>("when");
    for (const char* when : {"connecting", "connected", "reconnect wait", "right after disconnect", "never connected"})
      QTest::newRow(when) << QString(when);
  }
  void destroy() {
    QFETCH(QString, when);
    ClientFixture f;
    QVERIFY(f.fake->start());
    if (when == "connecting") {
      f.fake->script('T', Script::answer().after(1000));
      f.connect();
      QVERIFY(f.fake->waitForRequest('T', 2000) >= 0);
      QCOMPARE(f.client->state(), ConnectionState::Connecting);
    } else if (when == "connected") {
      QVERIFY(f.connectAndWait(2));
    } else if (when == "reconnect wait") {
      f.fake->stop();
      f.connect();
      QVERIFY(f.events->waitFor("disconnected", 1, 3000));  // the 50 ms wait has begun
    } else if (when == "right after disconnect") {
      QVERIFY(f.connectAndWait());
      f.client->disconnect();
    }
    f.client.reset();
    QTest::qWait(200);  // timers and queued calls of the gone client must not fire
    if (f.fake->isRunning()) QVERIFY(f.fake->requestCount() >= 0);
  }
};

KX_TEST(MonitorClientTest)
KX_TEST(MonitorRecordingTest)
KX_TEST(MonitorDeliveryTest)
KX_TEST(MonitorLifetimeTest)
#include "tst_monitor_client.moc"
