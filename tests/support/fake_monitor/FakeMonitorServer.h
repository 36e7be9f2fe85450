#pragma once
// A stand-in for a running tree's monitor server, for tests and for trying the program by hand
// (the command line `fake_monitor_server`). It speaks the monitor protocol byte for byte: a
// ROUTER socket on tcp://127.0.0.1:P answers requests, a PUB socket on P + 1 sends breakpoint
// notifications. It keeps a tree, statuses, a blackboard, hooks and a recording, can misbehave on
// demand and logs every request it receives.
//
// Typical use in a test:
//
//   kxtest::FakeMonitorServer fake(treeXml);
//   QVERIFY(fake.start());                                  // ephemeral port pair
//   client.connect("127.0.0.1", fake.port());
//   fake.script('S', FakeMonitorServer::Script::silent());   // stop answering statuses
//   QVERIFY(fake.waitForRequest('T', kxtest::kStateWaitMs, fake.requestCount()) >= 0);
//
// Every member may be called from any thread; the server itself runs on a thread of its own.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <utility>
#include <vector>

namespace kxtest {

class FakeMonitorServer {
 public:
  // What the server does with the requests of one type. Start from answer(), error() or silent()
  // and chain the modifiers:  Script::answer().after(1000).withWrongId().times(1)
  struct Script {
    enum class Kind {
      Answer,  // the normal reply, changed by the modifiers below
      Error,   // the one frame "error"
      Silent,  // no reply at all
    };
    Kind kind = Kind::Answer;
    int delayMs = 0;                      // reply this much later; other requests are served meanwhile
    bool heldUntilAskedAgain = false;     // and not before the next request of the type has come
    std::optional<char> type;             // this type byte in the reply header
    bool wrongId = false;                 // the request id plus one
    bool wrongTreeId = false;             // the tree id with its first byte inverted
    bool shortHeader = false;             // a 21-byte frame 1
    bool noBody = false;                  // no frame 2
    std::optional<QByteArray> body;       // these bytes as frame 2
    std::optional<std::uint8_t> version;  // this protocol byte
    int count = 0;                        // requests covered; 0: all, until clearScripts()

    static Script answer() { return {}; }
    static Script error() { return withKind(Kind::Error); }
    static Script silent() { return withKind(Kind::Silent); }
    Script& after(int ms) {
      delayMs = ms;
      return *this;
    }
    // A peer that answers only after the client has given up waiting: the reply goes out once the
    // next request of its type has come (and its delay has passed), to a client that has
    // moved on to a new connection by then.
    Script& untilAskedAgain() {
      heldUntilAskedAgain = true;
      return *this;
    }
    Script& withType(char t) {
      type = t;
      return *this;
    }
    Script& withWrongId() {
      wrongId = true;
      return *this;
    }
    Script& withWrongTreeId() {
      wrongTreeId = true;
      return *this;
    }
    Script& withShortHeader() {
      shortHeader = true;
      return *this;
    }
    Script& withoutBody() {
      noBody = true;
      return *this;
    }
    Script& withBody(QByteArray bytes) {
      body = std::move(bytes);
      return *this;
    }
    Script& withVersion(std::uint8_t v) {
      version = v;
      return *this;
    }
    Script& times(int n) {
      count = n;
      return *this;
    }

   private:
    static Script withKind(Kind k) {
      Script script;
      script.kind = k;
      return script;
    }
  };

  // One request as received.
  struct Request {
    char type = 0;  // the header's type character (0 when frame 1 is not a header)
    std::uint32_t id = 0;
    std::uint8_t protocol = 0;
    QByteArray body;  // frame 2, empty when absent
    bool hasBody = false;
    int frames = 0;       // frames after the envelope
    std::int64_t ms = 0;  // milliseconds since the server object was made
  };

  // Status values as sent on the wire.
  enum Status : std::uint8_t { Idle = 0, Running = 1, Success = 2, Failure = 3, Skipped = 4 };

  explicit FakeMonitorServer(QByteArray treeXml = {});
  ~FakeMonitorServer();
  FakeMonitorServer(const FakeMonitorServer&) = delete;
  FakeMonitorServer& operator=(const FakeMonitorServer&) = delete;

  // Binds 127.0.0.1: requests on P, notifications on P + 1. With port 0 a free pair is picked
  // (retried while P + 1 is taken). False, with error(), when the ports cannot be bound.
  bool start(int port = 0);
  // Stops and starts again on the same ports, as a restarted runtime would: the tree, statuses,
  // version and scripts stay; the tree id is new and hooks and recording are dropped.
  bool restart();
  void stop();
  bool isRunning() const;
  int port() const;          // P, also after stop()
  QString endpoint() const;  // "tcp://127.0.0.1:P"
  QString error() const;

  // ---- state ----
  // The tree. Statuses start as every element carrying "_uid", all IDLE, in document order.
  void setTreeXml(const QByteArray& xml);
  QByteArray treeXml() const;
  void setTreeId(const QByteArray& sixteenBytes);  // default: random
  QByteArray treeId() const;
  void setVersion(int version);  // default 2
  void setStatuses(const std::vector<std::pair<std::uint16_t, std::uint8_t>>& statuses);
  void setStatus(std::uint16_t uid, std::uint8_t status);
  std::vector<std::pair<std::uint16_t, std::uint8_t>> statuses() const;
  // The blackboards by name; "B" answers with the object of the names asked for, as MessagePack.
  void setBlackboard(const nlohmann::json& blackboards);
  // The hooks as the client sent them, in uid order, each a JSON object.
  QByteArray hooksJson() const;
  int hookCount() const;
  // Recording: the start text of the next "r start" (default: the time in microseconds).
  void setStartText(const QByteArray& text);
  QByteArray startText() const;
  bool isRecording() const;
  // Queued for the next "t" while recording; time in microseconds since the start.
  void queueTransition(std::uint64_t time, std::uint16_t uid, std::uint8_t status);

  // ---- notifications ----
  void publish(const QList<QByteArray>& frames);
  void publishBreakpoint(std::uint16_t uid);  // "N" with the uid as decimal text

  // ---- misbehaviour ----
  // Appends a script for requests of the type ('r' covers start and stop). Scripts of a type are
  // used in the order given; one with count n is dropped after n requests.
  void script(char type, Script script);
  void clearScripts();

  // ---- request log ----
  QList<Request> requests() const;
  int requestCount() const;
  int count(char type) const;
  void clearRequests();
  // Milliseconds since the server object was made: the clock of Request::ms.
  std::int64_t elapsedMs() const;
  // Index of the first request of the type at or after `from`, waiting up to timeoutMs (the
  // calling thread's Qt events are processed meanwhile); -1 when none came.
  int waitForRequest(char type, int timeoutMs, int from = 0);
  // Called on the server's thread for every request, before it is answered.
  void setRequestObserver(std::function<void(const Request&)> observer);

  // ---- animation ----
  // Runs the main tree's "_uid" nodes in document order, one step every stepMs: RUNNING, then
  // SUCCESS or the status of the node's Replace hook. A node with a Breakpoint hook publishes its
  // uid and waits for the "U" that releases it (its status, SKIPPED going on as SUCCESS). After
  // the last node every node turns IDLE_FROM_<status> and the run restarts. While recording,
  // every change is queued as a transition. 0 stops.
  void animate(int stepMs);

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace kxtest
