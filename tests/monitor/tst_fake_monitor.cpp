// The fake monitor server itself, driven by bare ZeroMQ peers and, as a program, by a process.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <nlohmann/json.hpp>
#include <zmq.hpp>

#include "FakeMonitorServer.h"
#include "demo_tree.h"
#include "kx_test.h"
#include "program_runs.h"
#include "raw_monitor_client.h"

using kxtest::FakeMonitorServer;
using kxtest::RawMonitorClient;
using Script = FakeMonitorServer::Script;
using Json = nlohmann::json;

Q_DECLARE_METATYPE(FakeMonitorServer::Script)

namespace {

// Reads four bytes, lowest first: ef be ad de gives 0xdeadbeef. The bytes go through unsigned char
// so that values above 0x7f are not sign-extended, and are widened before the shift so that the
// top byte cannot overflow an int. The caller must see to it that at + 4 bytes exist.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

// uid → status pairs of a status frame, in frame order.
QList<QPair<int, int>> statusPairs(const std::string& frame) {
  QList<QPair<int, int>> pairs;
  // A record is three bytes, the uid with its low byte first and then the status, so 2c 01 01
  // reads as uid 300, status 1. Bytes left over at the end are ignored here; tests that care
  // compare the frame size or the whole list.
  for (std::size_t at = 0; at + 3 <= frame.size(); at += 3) {
    const auto* b = reinterpret_cast<const unsigned char*>(frame.data() + at);
    pairs.append({b[0] | b[1] << 8, b[2]});
  }
  return pairs;
}

// The first record of the uid wins. A missing uid gives -1, which no status byte can be, so it
// stays distinct from status 0.
int statusOf(const std::string& frame, int uid) {
  for (const auto& pair : statusPairs(frame))
    if (pair.first == uid) return pair.second;
  return -1;
}

// Longer than any test runs.
constexpr int kBeyondTheTestMs = 24 * 3600 * 1000;

// uid → status pairs of a transitions frame (records of time, uid and status), in frame order.
QList<QPair<int, int>> transitionPairs(const std::string& frame) {
  QList<QPair<int, int>> pairs;
  // A record is nine bytes: six of time, which are skipped because they differ from run to run,
  // two of uid and one of status.
  for (std::size_t at = 0; at + 9 <= frame.size(); at += 9) {
    const auto* b = reinterpret_cast<const unsigned char*>(frame.data() + at);
    pairs.append({b[6] | b[7] << 8, b[8]});
  }
  if (frame.size() % 9 != 0) pairs.append({-1, -1});  // a record cut short
  return pairs;
}

// The JSON library keeps object keys sorted, so equal arguments give identical text; hooks()
// relies on this when it compares a logged body with a second call. Mode 0 makes a breakpoint,
// mode 1 forces the given status on the node.
std::string hookJson(int uid, int mode, const char* status = "SKIPPED", bool once = false) {
  return Json{
      {"desired_status", status}, {"enabled", true}, {"mode", mode}, {"once", once}, {"position", 0}, {"uid", uid}}
      .dump();
}

}  // namespace

// Every test function, and every data row of one, gets a newly started server, so hooks, scripts,
// statuses and the request log never carry over. Tests take the port from the server rather than
// fixing one.
class FakeMonitorServerTest : public QObject {
  Q_OBJECT

  std::unique_ptr<FakeMonitorServer> fake;

 private slots:
  void init() {
    fake = std::make_unique<FakeMonitorServer>(kxtest::demoTree());
    // A failure here makes Qt Test skip the test function, so the tests may use the server without
    // checking that it runs.
    QVERIFY2(fake->start(), qPrintable(fake->error()));
  }
  void cleanup() { fake.reset(); }

  void fullTreeAndUnknownRequest() {
    fake->setTreeId(QByteArray("0123456789abcdef"));
    RawMonitorClient client(fake->port());
    // The id has its top bit set and four different bytes, so a reply that swapped or
    // sign-extended them would not match.
    const auto tree = client.ask('T', 0xdeadbeef);
    QCOMPARE(tree.size(), std::size_t(2));
    // The header is 1 byte of version, 1 of type, 4 of request id and 16 of tree id, which makes
    // 22; the tree id therefore starts at offset 6.
    QCOMPARE(tree[0].size(), std::size_t(22));
    QCOMPARE(int(tree[0][0]), 2);
    QCOMPARE(tree[0][1], 'T');
    QCOMPARE(le32(tree[0], 2), 0xdeadbeefu);
    QCOMPARE(QByteArray::fromStdString(tree[0].substr(6)), QByteArray("0123456789abcdef"));
    QCOMPARE(QByteArray::fromStdString(tree[1]), kxtest::demoTree());

    QCOMPARE(client.ask('Z', 5), std::vector<std::string>{"error"});
    QCOMPARE(client.ask(std::string("\x02S", 2)), std::vector<std::string>{"error"});  // no whole header

    const auto log = fake->requests();
    QCOMPARE(log.size(), 3);
    QCOMPARE(log[0].type, 'T');
    QCOMPARE(log[0].id, 0xdeadbeefu);
    QCOMPARE(int(log[0].protocol), 2);
    QVERIFY(!log[0].hasBody);
    QCOMPARE(log[1].type, 'Z');
    // The two-byte request ends before its id, so it is logged with type 0 although its second
    // byte was an S. Refused requests count in the log as well, hence three entries.
    QCOMPARE(log[2].type, char(0));
    QVERIFY(log[0].ms <= log[2].ms);
  }

  void statusesOfEveryUid() {
    RawMonitorClient client(fake->port());
    auto reply = client.ask('S', 1);
    QCOMPARE(reply.size(), std::size_t(2));
    QList<QPair<int, int>> expected;
    // The demo tree has uids 1 to 11, all at status 0 before anything runs.
    for (int uid = 1; uid <= 11; ++uid) expected.append({uid, 0});
    QCOMPARE(statusPairs(reply[1]), expected);

    fake->setStatus(5, FakeMonitorServer::Failure);
    fake->setStatus(300, FakeMonitorServer::Running);  // unknown uids are added
    reply = client.ask('S', 2);
    // Failure travels as 3 and Running as 1. Uid 300 does not fit in one byte, so the next check
    // also covers the high byte of the uid.
    QCOMPARE(statusOf(reply[1], 5), 3);
    QCOMPARE(statusOf(reply[1], 300), 1);
  }

  // frameSizes holds one entry per expected frame, where 33 is 11 status records of 3 bytes. The
  // check column is a tag that selects one assertion in scripts(); an empty tag means that the
  // type and id of the header must still be right. A new tag needs its own line there, or the row
  // tests sizes only.
  void scripts_data() {
    QTest::addColumn<char>("type");
    QTest::addColumn<Script>("script");
    QTest::addColumn<QList<int>>("frameSizes");  // -1: any size
    QTest::addColumn<QByteArray>("check");
    QTest::newRow("error") << 'S' << Script::error() << QList<int>{5} << QByteArray("error");
    QTest::newRow("wrong type") << 'S' << Script::answer().withType('Q') << QList<int>{22, 33} << QByteArray("type Q");
    QTest::newRow("wrong id") << 'S' << Script::answer().withWrongId() << QList<int>{22, 33} << QByteArray("id+1");
    QTest::newRow("wrong tree id") << 'S' << Script::answer().withWrongTreeId() << QList<int>{22, 33}
                                   << QByteArray("tree id");
    QTest::newRow("21-byte frame 1") << 'S' << Script::answer().withShortHeader() << QList<int>{21, 33} << QByteArray();
    QTest::newRow("no frame 2") << 'S' << Script::answer().withoutBody() << QList<int>{22} << QByteArray();
    // MessagePack assigns no meaning to the byte c1, so this gives a client a blackboard body that
    // cannot be decoded.
    QTest::newRow("given frame 2") << 'B' << Script::answer().withBody("\xc1") << QList<int>{22, 1} << QByteArray("c1");
    QTest::newRow("another version") << 'T' << Script::answer().withVersion(7) << QList<int>{22, -1}
                                     << QByteArray("version 7");
    QTest::newRow("body to an acknowledgement")
        << 'A' << Script::answer().withBody("x") << QList<int>{22, 1} << QByteArray();
  }
  void scripts() {
    QFETCH(char, type);
    QFETCH(Script, script);
    QFETCH(QList<int>, frameSizes);
    QFETCH(QByteArray, check);
    // Taken before the script is set, so that both the altered reply and the normal one after it
    // are compared with the server's real id.
    const QByteArray treeId = fake->treeId();
    fake->script(type, script.times(1));
    RawMonitorClient client(fake->port());
    // Only the blackboard request carries a body, the name of the tree it asks about; the others
    // are sent as a header alone.
    const auto reply = client.ask(type, 1000, type == 'B' ? std::optional<std::string>("Main") : std::nullopt);
    QCOMPARE(int(reply.size()), frameSizes.size());
    for (qsizetype i = 0; i < frameSizes.size(); ++i)
      if (frameSizes[i] >= 0) QCOMPARE(int(reply[i].size()), frameSizes[i]);
    if (check == "error") QCOMPARE(reply[0], std::string("error"));
    if (check == "type Q") QCOMPARE(reply[0][1], 'Q');
    if (check == "id+1") QCOMPARE(le32(reply[0], 2), 1001u);
    if (check == "tree id") QVERIFY(QByteArray::fromStdString(reply[0].substr(6)) != treeId);
    if (check == "c1") QCOMPARE(reply[1], std::string("\xc1"));
    if (check == "version 7") QCOMPARE(int(reply[0][0]), 7);
    // Type and id end at offset 6, so even the 21-byte header still holds them whole and lacks
    // only the last byte of the tree id.
    if (check.isEmpty() && reply[0].size() >= 6) {
      QCOMPARE(reply[0][1], type);
      QCOMPARE(le32(reply[0], 2), 1000u);
    }

    // The script covered one request; the next is answered normally.
    const auto next = client.ask(type, 2000, type == 'B' ? std::optional<std::string>("Main") : std::nullopt);
    QCOMPARE(next[0].size(), std::size_t(22));
    QCOMPARE(next[0][1], type);
    QCOMPARE(int(next[0][0]), 2);
    QCOMPARE(QByteArray::fromStdString(next[0].substr(6)), treeId);
  }

  void scriptsApplyInOrder() {
    fake->script('S', Script::error().times(2));
    fake->script('S', Script::answer().withWrongId().times(1));
    RawMonitorClient client(fake->port());
    QCOMPARE(client.ask('S', 1)[0], std::string("error"));
    QCOMPARE(client.ask('S', 2)[0], std::string("error"));
    // Both of these replies carry id 4 for different reasons: request 3 is answered with its id
    // plus one, while request 4 finds the scripts used up and gets its own id back.
    QCOMPARE(le32(client.ask('S', 3)[0], 2), 4u);
    QCOMPARE(le32(client.ask('S', 4)[0], 2), 4u);
    fake->script('S', Script::error());  // until cleared
    QCOMPARE(client.ask('S', 5)[0], std::string("error"));
    QCOMPARE(client.ask('S', 6)[0], std::string("error"));
    fake->clearScripts();
    QCOMPARE(client.ask('S', 7)[0].size(), std::size_t(22));
  }

  // Replies that must not come yet are judged by the reply that comes first on the same
  // connection, never by a time waited.
  void silentAndDelayed() {
    // This client can send again before a reply has come, which the test needs: a client that
    // waits for each answer would hang on the silent one.
    kxtest::RawPipelinedClient peer(fake->port());
    fake->script('S', Script::silent().times(1));
    peer.send('S', 1);
    // Request 1 is never answered, so the first reply to arrive has to be the one for request 2.
    peer.send('S', 2);
    auto reply = peer.receive();
    QCOMPARE(reply.size(), std::size_t(2));
    QCOMPARE(kxtest::rawId(reply[0]), 2u);

    // A reply delayed beyond the end of the test holds up neither another peer's request nor a
    // later one of its own peer.
    fake->script('S', Script::answer().after(kBeyondTheTestMs).times(1));
    // Counted before the send, so that the wait below is for request 3 and not for the S requests
    // already logged. Without that wait, the other peer could be served before the delayed request
    // had even arrived, and the test would prove nothing.
    const int sent = fake->requestCount();
    peer.send('S', 3);
    QVERIFY(fake->waitForRequest('S', kxtest::kStateWaitMs, sent) >= 0);
    RawMonitorClient other(fake->port());
    QCOMPARE(other.ask('T', 4).size(), std::size_t(2));
    peer.send('T', 5);
    reply = peer.receive();
    QCOMPARE(reply.size(), std::size_t(2));
    QCOMPARE(reply[0][1], 'T');
    QCOMPARE(kxtest::rawId(reply[0]), 5u);

    // A delayed reply comes, and not before its time.
    fake->script('S', Script::answer().after(600).times(1));
    QElapsedTimer clock;
    // Started before the send, so the measured time covers the whole delay. The check allows 10 ms
    // of timer inaccuracy below the 600 ms asked for.
    clock.start();
    peer.send('S', 6);
    reply = peer.receive();
    const qint64 waited = clock.elapsed();
    QCOMPARE(reply.size(), std::size_t(2));
    QCOMPARE(kxtest::rawId(reply[0]), 6u);
    QVERIFY2(waited >= 590, qPrintable(QString::number(waited)));
  }

  void hooks() {
    RawMonitorClient client(fake->port());
    QCOMPARE(client.ask('I', 1, hookJson(4, 0)).size(), std::size_t(1));
    QCOMPARE(client.ask('I', 2, hookJson(9, 1, "FAILURE")).size(), std::size_t(1));
    QCOMPARE(client.ask('I', 3, hookJson(4, 1, "SUCCESS")).size(), std::size_t(1));  // replaces uid 4
    QCOMPARE(fake->hookCount(), 2);
    auto listed = Json::parse(client.ask('D', 4).at(1));
    QCOMPARE(int(listed.size()), 2);
    QCOMPARE(listed[0]["uid"].get<int>(), 4);
    QCOMPARE(listed[0]["desired_status"].get<std::string>(), std::string("SUCCESS"));

    client.ask('X', 5);
    listed = Json::parse(client.ask('D', 6).at(1));
    QVERIFY(!listed[0]["enabled"].get<bool>() && !listed[1]["enabled"].get<bool>());

    client.ask('R', 7, R"({"position":0,"uid":9})");
    QCOMPARE(fake->hookCount(), 1);
    client.ask('U', 8, R"({"desired_status":"SUCCESS","position":0,"remove_when_done":true,"uid":4})");
    QCOMPARE(fake->hookCount(), 0);
    client.ask('I', 9, hookJson(4, 0));
    client.ask('A', 10);
    QCOMPARE(QByteArray(fake->hooksJson()), QByteArray("[]"));

    QCOMPARE(client.ask('I', 11, "not json"), std::vector<std::string>{"error"});
    // A uid given as text is refused, not converted to a number.
    QCOMPARE(client.ask('U', 12, R"({"uid":"4"})"), std::vector<std::string>{"error"});
    // The log keeps the body exactly as sent, whatever later requests did to the hook.
    QCOMPARE(fake->requests().at(0).body, QByteArray::fromStdString(hookJson(4, 0)));
  }

  void recording() {
    fake->setStartText("1000");
    RawMonitorClient client(fake->port());
    // If this were queued, the first t reply below would hold three records, 27 bytes, instead of
    // 18.
    fake->queueTransition(1, 2, 3);  // dropped: not recording yet
    QCOMPARE(client.ask('r', 1, "start").at(1), std::string("1000"));
    QVERIFY(fake->isRecording());
    fake->setStartText("2000");
    QCOMPARE(client.ask('r', 2, "start").at(1), std::string("1000"));  // still the running one

    // The time is 2^33 + 1, too large for 32 bits. In six bytes, lowest first, it becomes 01 00 00
    // 00 02 00, followed by 05 00 for the uid and 02 for the status.
    fake->queueTransition(8589934593ull, 5, 2);
    fake->setStatus(7, FakeMonitorServer::Running);  // a change while recording is queued too
    auto transitions = client.ask('t', 3).at(1);
    QCOMPARE(transitions.size(), std::size_t(18));
    QCOMPARE(transitions.substr(0, 9), std::string("\x01\x00\x00\x00\x02\x00\x05\x00\x02", 9));
    // The second record starts at byte 9, so its uid is at 15 and 16 and its status at 17.
    QCOMPARE(int(transitions[15]), 7);
    QCOMPARE(int(transitions[17]), 1);
    QCOMPARE(client.ask('t', 4).at(1), std::string());  // each "t" empties the queue

    QCOMPARE(client.ask('r', 5, "stop").size(), std::size_t(1));
    QVERIFY(!fake->isRecording());
    // The new start text appears only now, because it is taken when a recording begins and the
    // earlier one had to be stopped first.
    QCOMPARE(client.ask('r', 6, "start").at(1), std::string("2000"));
    QCOMPARE(client.ask('r', 7, "pause"), std::vector<std::string>{"error"});
  }

  void blackboard() {
    fake->setBlackboard(Json{{"Main", {{"goal", 3}}}, {"OpenDoor", {{"button", "door"}}}});
    RawMonitorClient client(fake->port());
    // Names are separated by semicolons. Missing is unknown and is left out without an error;
    // OpenDoor is known but was not asked for, so it must not appear either.
    const auto reply = client.ask('B', 1, "Main;Missing");
    const Json decoded = Json::from_msgpack(reply.at(1));
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    QVERIFY(decoded == (Json{{"Main", {{"goal", 3}}}}));
  }

  void publishesNotifications() {
    kxtest::RawSubscriber subscriber(fake->port());
    const std::vector<std::string> message = joinedSubscriber(subscriber);
    QCOMPARE(message.size(), std::size_t(2));
    QCOMPARE(message[0].substr(1, 1), std::string("N"));
    QCOMPARE(message[1], std::string("70"));
    // Sent once only, which is enough because the subscriber is already known to be connected.
    fake->publish({"\x02X", "7", "extra"});
    // Past the notifications still under way from joining.
    QCOMPARE(receive(subscriber, [](const auto& m) { return !isJoining(m); }),
             (std::vector<std::string>{"\x02X", "7", "extra"}));
  }

  void restartsOnTheSamePorts() {
    const int port = fake->port();
    RawMonitorClient client(port);
    client.ask('I', 1, hookJson(4, 0));
    client.ask('r', 2, "start");
    const QByteArray treeId = fake->treeId();
    // A restart behaves like a new run of the monitored program: the port stays, while the tree id
    // changes and hooks and recording are gone.
    QVERIFY(fake->restart());
    QCOMPARE(fake->port(), port);
    QVERIFY(fake->treeId() != treeId);
    QCOMPARE(fake->hookCount(), 0);
    QVERIFY(!fake->isRecording());
    RawMonitorClient again(port);
    QCOMPARE(again.ask('T', 3).size(), std::size_t(2));
    fake->stop();
    QVERIFY(!fake->isRunning());
    // Both ports are free once stop() has returned.
    for (const int taken : {port, port + 1}) {
      // Declared inside the loop, so the socket is closed and the context ended before the next
      // step. Ending the context waits until the port is really released, which start(port) below
      // depends on.
      zmq::context_t context;
      zmq::socket_t taker(context, zmq::socket_type::pub);
      taker.set(zmq::sockopt::linger, 0);
      try {
        taker.bind("tcp://127.0.0.1:" + std::to_string(taken));
      } catch (const zmq::error_t& error) {
        QFAIL(qPrintable(QString("port %1: %2").arg(taken).arg(error.what())));
      }
    }
    QVERIFY(fake->start(port));
    QCOMPARE(RawMonitorClient(port).ask('S', 4).size(), std::size_t(2));
  }

  void portTaken() {
    FakeMonitorServer other;
    // The fixture's server holds the port, so a second one has to fail, leaving an error text and
    // not counting as running.
    QVERIFY(!other.start(fake->port()));
    QVERIFY(!other.error().isEmpty());
    QVERIFY(!other.isRunning());
  }

  // The run's way is read from its recorded transitions, which miss no step however slowly the
  // statuses are polled.
  void animationStopsAtBreakpoints() {
    kxtest::RawSubscriber subscriber(fake->port());
    RawMonitorClient client(fake->port());
    client.ask('I', 1, hookJson(4, 0));             // breakpoint on IsDoorOpen
    client.ask('I', 2, hookJson(6, 1, "FAILURE"));  // DropParcel forced to fail
    client.ask('r', 3, "start");
    // Has to come before animate(): a breakpoint notification published while the subscriber was
    // still connecting would be lost.
    QVERIFY(!joinedSubscriber(subscriber).empty());
    fake->animate(10);

    // The second frame is the uid as text. Joining notifications carry 70, so stragglers do not
    // match.
    const auto breakpoint = [](const auto& m) { return m.size() == 2 && m[1] == "4"; };
    QVERIFY(!receive(subscriber, breakpoint).empty());
    // The run holds at the breakpoint: node 4 RUNNING after the nodes before it, and nothing after
    // its start until it is released.
    auto statuses = client.ask('S', 4).at(1);
    QCOMPARE(statusOf(statuses, 3), 2);  // earlier nodes done
    QCOMPARE(statusOf(statuses, 4), 1);  // waiting while RUNNING
    QCOMPARE(statusOf(statuses, 5), 0);
    // Status 1 is running and 2 is success: nodes 1 to 3 each start and finish, and node 4 only
    // starts.
    const QList<QPair<int, int>> toBreakpoint{{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {4, 1}};
    QCOMPARE(transitionPairs(client.ask('t', 5).at(1)), toBreakpoint);

    // Released, node 4 ends as the release says, which only a node still held takes (a run that
    // had gone on would have ended it as SUCCESS); node 6 fails as its hook says; the subtree's own
    // nodes (8 to 11) are not run; the run wraps (every node turns IDLE_FROM_<status>) and holds
    // at the breakpoint again. SKIPPED goes on as SUCCESS.
    const auto releasedAs = [&](int status) {
      return QList<QPair<int, int>>{{4, status}, {5, 1},  {5, 2},  {6, 1},           {6, 3},  {7, 1},  {7, 2},
                                    {1, 12},     {2, 12}, {3, 12}, {4, status + 10}, {5, 12}, {6, 13}, {7, 12}} +
             toBreakpoint;
    };
    std::uint32_t id = 6;
    for (const auto& [desired, status] : {std::pair{"FAILURE", 3}, std::pair{"SKIPPED", 2}}) {
      // The hook is kept by remove_when_done being false; otherwise the next round would run past
      // node 4 and no second notification would come.
      client.ask('U', id++,
                 Json{{"desired_status", desired}, {"position", 0}, {"remove_when_done", false}, {"uid", 4}}.dump());
      QVERIFY(!receive(subscriber, breakpoint).empty());
      // Each t empties the queue, so the list covers exactly one release. It is asked for only
      // after the notification, when the run is holding again and nothing more is being added.
      QCOMPARE(transitionPairs(client.ask('t', id++).at(1)), releasedAs(status));
    }
    statuses = client.ask('S', id).at(1);
    QCOMPARE(statusOf(statuses, 4), 1);
    // Node 6 comes after the breakpoint and has not started again in this round, so it still shows
    // its reset status, 3 + 10.
    QCOMPARE(statusOf(statuses, 6), 13);
    QCOMPARE(statusOf(statuses, 10), 0);
  }

 private:
  // The uid of the breakpoint notifications that join a subscriber.
  static constexpr std::uint16_t kJoinUid = 70;

  // The first message that the subscriber receives and `wanted` takes, with `beforeEach` called
  // ahead of every try; none when nothing came within the wait for a state.
  template <typename Wanted>
  static std::vector<std::string> receive(kxtest::RawSubscriber& subscriber, Wanted wanted,
                                          const std::function<void()>& beforeEach = {}) {
    std::vector<std::string> message;
    // The wait calls this lambda repeatedly until it succeeds or time runs out. The filter sees
    // only messages with at least one frame, and a rejected message is dropped for good.
    const bool received = QTest::qWaitFor(
        [&] {
          if (beforeEach) beforeEach();
          message = subscriber.receive();
          return !message.empty() && wanted(message);
        },
        kxtest::kStateWaitMs);
    // After a timeout, message may still hold the last one rejected, so it must not be returned.
    return received ? message : std::vector<std::string>{};
  }

  static bool isJoining(const std::vector<std::string>& message) {
    return message.size() == 2 && message[1] == std::to_string(kJoinUid);
  }

  // A subscriber misses what is published before its connection is up: notifications go out
  // until one arrives. That first one; none when none came.
  std::vector<std::string> joinedSubscriber(kxtest::RawSubscriber& subscriber) {
    // Publishing before every try means that several copies may be under way when the first
    // arrives. Whoever reads the subscriber next has to filter them out.
    return receive(subscriber, isJoining, [&] { fake->publishBreakpoint(kJoinUid); });
  }
};

// Runs the server as a separate process. Port 0 lets it find a free port, which the tests learn
// from the line it prints, so that line must be read before any client can connect.
class FakeMonitorCliTest : public QObject {
  Q_OBJECT

  // The first line of the program's standard output.
  static QByteArray firstLine(QProcess& process) {
    // Waits in short slices because output may arrive in pieces, with the clock limiting the
    // total. If no line came, the result does not parse as a port and the caller's check fails.
    QElapsedTimer clock;
    clock.start();
    while (!process.canReadLine() && clock.elapsed() < kxtest::kStateWaitMs) process.waitForReadyRead(100);
    return process.readLine().trimmed();
  }

  // The time of a request in the program's log of requests on its standard output (milliseconds
  // since it started); -1 when its line did not come. Earlier lines are passed over.
  static qint64 loggedMs(QProcess& process, char type, std::uint32_t id) {
    // Lines are consumed as they are read, so requests must be looked up in the order in which
    // they were sent.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kxtest::kStateWaitMs) {
      while (process.canReadLine()) {
        const Json line = Json::parse(process.readLine().toStdString(), nullptr, false);
        if (line.value("type", std::string()) == std::string(1, type) && line.value("id", 0u) == id)
          return line.value("ms", qint64(-1));
      }
      process.waitForReadyRead(100);
    }
    return -1;
  }

  static int portOf(const QByteArray& line) {
    const auto match =
        QRegularExpression(R"(^fake_monitor_server listening on tcp://127\.0\.0\.1:(\d+) \(notifications on (\d+)\)$)")
            .match(QString::fromUtf8(line));
    // The whole line has to match, and the notification port has to be the next one up: 5000 with
    // 5001 gives 5000, 5000 with 5002 gives -1.
    if (!match.hasMatch() || match.captured(2).toInt() != match.captured(1).toInt() + 1) return -1;
    return match.captured(1).toInt();
  }

 private slots:
  void servesAndLogsEveryRequest() {
    kxtest::Home home;
    auto process = kxtest::start(home, kxtest::fakeMonitorServer(),
                                 {"--port", "0", "--tree", kxtest::demoTreePath(), "--version", "1", "--tree-id",
                                  "00112233445566778899AABBCCDDEEFF"});
    const QByteArray line = firstLine(*process);
    const int port = portOf(line);
    QVERIFY2(port > 0, line.constData());

    RawMonitorClient client(port);
    const auto tree = client.ask('T', 77);
    QCOMPARE(int(tree.at(0)[0]), 1);
    // The tree id was given in upper case; toHex() writes lower case, hence the different
    // spelling.
    QCOMPARE(QByteArray::fromStdString(tree.at(0).substr(6)).toHex(), QByteArray("00112233445566778899aabbccddeeff"));
    QCOMPARE(QByteArray::fromStdString(tree.at(1)), kxtest::demoTree());
    const auto statuses = client.ask('S', 78);
    std::string allIdle;
    // The braces build a string of exactly three characters, zeros included; a C string literal
    // would end at the first zero.
    for (int uid = 1; uid <= 11; ++uid) allIdle += std::string{char(uid), '\0', '\0'};
    QCOMPARE(statuses.at(1), allIdle);
    // The byte ff is not valid UTF-8, so the log cannot hold the body as JSON text and gives it as
    // hex: 4d 61 69 6e ff.
    client.ask('B', 79, std::string("Main\xff", 5));

    process->terminate();
    const kxtest::Run run = kxtest::finish(*process);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    const auto lines = kxtest::lines(run.out);
    // One line for each of the three requests; the listening line was already taken by
    // firstLine().
    QCOMPARE(lines.size(), 3);
    // Matched as raw text, not parsed, to pin down the order of the keys and the absence of spaces
    // as well.
    QVERIFY2(QRegularExpression(R"(^\{"ms":\d+,"type":"T","id":77,"body":""\}$)").match(lines[0]).hasMatch(),
             lines[0].constData());
    const Json first = Json::parse(lines[0].toStdString());
    const Json third = Json::parse(lines[2].toStdString());
    QCOMPARE(third["type"].get<std::string>(), std::string("B"));
    QCOMPARE(third["body_hex"].get<std::string>(), std::string("4d61696eff"));
    QVERIFY(!third.contains("body"));
    QVERIFY(third["ms"].get<qint64>() >= first["ms"].get<qint64>());
  }

  void logFileAndAnimation() {
    kxtest::Home home;
    const QString log = home.path() + "/requests.jsonl";
    auto process = kxtest::start(home, kxtest::fakeMonitorServer(),
                                 {"--port", "0", "--tree", kxtest::demoTreePath(), "--animate", "20", "--log", log});
    const int port = portOf(firstLine(*process));
    QVERIFY(port > 0);
    RawMonitorClient client(port);
    const std::string before = client.ask('S', 1).at(1);
    // Polls until the animation has changed some status, so the number of S requests in the log is
    // not known in advance.
    QVERIFY(QTest::qWaitFor([&] { return client.ask('S', 2).at(1) != before; }, kxtest::kStateWaitMs));
    client.ask('r', 3, "start");
    process->terminate();
    const kxtest::Run run = kxtest::finish(*process);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.isEmpty());  // nothing after the listening line
    const auto logged = kxtest::lines(kxtest::Home::read(log));
    // The first S, at least one poll and the final r make three. Only the last line has a known
    // place, so it is the one examined.
    QVERIFY(logged.size() >= 3);
    QCOMPARE(Json::parse(logged.last().toStdString())["body"].get<std::string>(), std::string("start"));
  }

  // A slow peer for trying the program by hand: every reply comes late.
  void lateReplies() {
    kxtest::Home home;
    auto process = kxtest::start(home, kxtest::fakeMonitorServer(),
                                 {"--port", "0", "--tree", kxtest::demoTreePath(), "--reply-delay", "300"});
    const int port = portOf(firstLine(*process));
    QVERIFY(port > 0);
    RawMonitorClient client(port);
    for (const char type : {'T', 'S'}) {
      // Restarted for each type, so the second reply must be late by itself and cannot profit from
      // the first one's delay.
      QElapsedTimer clock;
      clock.start();
      QCOMPARE(client.ask(type, 5).size(), std::size_t(2));
      QVERIFY2(clock.elapsed() >= 290, qPrintable(QString::number(clock.elapsed())));
    }
    process->terminate();
    QCOMPARE(kxtest::finish(*process).exitCode, 0);
  }

  // A peer slower than the client: the first tree request is answered only once a second one has
  // come, however long its asker waits; every later one at once. Its asker's other requests are
  // answered, and before it, also once its delay has passed on the program's clock.
  void lateFirstTree() {
    kxtest::Home home;
    auto process = kxtest::start(home, kxtest::fakeMonitorServer(),
                                 {"--port", "0", "--tree", kxtest::demoTreePath(), "--first-tree-delay", "100"});
    const int port = portOf(firstLine(*process));
    QVERIFY(port > 0);
    kxtest::RawPipelinedClient first(port);
    first.send('T', 1);
    // Taken from the program's own log, so that comparing it with later entries uses one clock and
    // start-up time plays no part.
    const qint64 askedAt = loggedMs(*process, 'T', 1);
    QVERIFY(askedAt >= 0);
    std::uint32_t id = 1;
    std::vector<std::string> reply;
    QVERIFY(QTest::qWaitFor(
        [&] {
          // Each round sends one status request and reads one reply. If the tree reply came too
          // early, its id 1 would differ from the current id, ending the loop and failing the
          // check after it. Otherwise the loop ends once a request is logged more than 100 ms
          // after the tree request.
          first.send('S', ++id);
          reply = first.receive();
          return reply.empty() || kxtest::rawId(reply[0]) != id || loggedMs(*process, 'S', id) > askedAt + 100;
        },
        kxtest::kStateWaitMs));
    QCOMPARE(kxtest::rawId(reply.at(0)), id);
    // One more round after the delay has surely passed: a tree reply released by time alone would
    // arrive ahead of this one.
    first.send('S', ++id);
    QCOMPARE(kxtest::rawId(first.receive().at(0)), id);

    RawMonitorClient second(port);
    // This second tree request is answered at once and also releases the first, which then reaches
    // its own asker with id 1.
    const auto tree = second.ask('T', 100);
    QCOMPARE(tree.size(), std::size_t(2));
    QCOMPARE(kxtest::rawId(tree.at(0)), 100u);
    const auto late = first.receive();
    QCOMPARE(late.size(), std::size_t(2));
    QCOMPARE(kxtest::rawId(late.at(0)), 1u);
    QCOMPARE(QByteArray::fromStdString(late.at(1)), kxtest::demoTree());
    QCOMPARE(second.ask('T', 101).size(), std::size_t(2));
    process->terminate();
    QCOMPARE(kxtest::finish(*process).exitCode, 0);
  }

  void refusesBadArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    const QString tree = kxtest::demoTreePath();
    QTest::newRow("no tree") << QStringList{"--port", "0"} << QByteArray("--port and --tree are required");
    // 65535 is a valid port by itself, but notifications need the port above it, and 65536 does
    // not exist.
    QTest::newRow("port out of range") << QStringList{"--port", "65535", "--tree", tree} << QByteArray("invalid port");
    QTest::newRow("missing file") << QStringList{"--port", "0", "--tree", "/nonexistent.xml"}
                                  << QByteArray("cannot read");
    QTest::newRow("short tree id") << QStringList{"--port", "0", "--tree", tree, "--tree-id", "0011"}
                                   << QByteArray("32 hex digits");
    // The length is right here and only the digits are wrong, so this row and the one before it
    // cover separate conditions.
    QTest::newRow("tree id not hex") << QStringList{"--port", "0", "--tree", tree, "--tree-id", QString(32, 'g')}
                                     << QByteArray("32 hex digits");
    // The version travels in a single byte, so 255 is the highest that fits.
    QTest::newRow("version") << QStringList{"--port", "0", "--tree", tree, "--version", "256"}
                             << QByteArray("invalid version");
    QTest::newRow("animate") << QStringList{"--port", "0", "--tree", tree, "--animate", "0"}
                             << QByteArray("invalid --animate");
    QTest::newRow("reply delay") << QStringList{"--port", "0", "--tree", tree, "--reply-delay", "soon"}
                                 << QByteArray("invalid --reply-delay");
    QTest::newRow("first tree delay") << QStringList{"--port", "0", "--tree", tree, "--first-tree-delay", "-1"}
                                      << QByteArray("invalid --first-tree-delay");
  }
  void refusesBadArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    kxtest::Home home;
    // With arguments it accepted, the program would go on serving; the time limit turns that into
    // a failed check instead of a hang.
    const kxtest::Run run = kxtest::run(home, kxtest::fakeMonitorServer(), arguments, kxtest::kStateWaitMs);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(message), run.err.constData());
    // Errors go to standard error only, so a caller waiting for the listening line cannot mistake
    // a message for it.
    QVERIFY(run.out.isEmpty());
  }

  void portTaken() {
    FakeMonitorServer holder;
    // Held by a server in the test process, so the port is certainly in use when the program tries
    // to take it.
    QVERIFY(holder.start());
    kxtest::Home home;
    const kxtest::Run run =
        kxtest::run(home, kxtest::fakeMonitorServer(),
                    {"--port", QString::number(holder.port()), "--tree", kxtest::demoTreePath()}, kxtest::kStateWaitMs);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("cannot listen"), run.err.constData());
  }
};

KX_TEST(FakeMonitorServerTest)
KX_TEST(FakeMonitorCliTest)
#include "tst_fake_monitor.moc"
