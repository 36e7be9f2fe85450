/*
 * Plays the server side of a behavior tree monitoring protocol over ZeroMQ, so that tests can
 * drive a client without a real executor. A ROUTER socket answers requests and a PUB socket on the
 * next port sends notifications. One server thread owns both sockets while it runs: it receives a
 * request, logs it, applies any scripted misbehaviour, and sends the reply at once or through a
 * pending list. Public methods run on the caller's thread and touch only state guarded by the
 * mutex; what they want published goes to an outbox that the server thread empties. An optional
 * animation steps through the nodes of the main tree, obeys the hooks a client has installed, and
 * feeds the same statuses and transition records that requests read.
 */
#include "FakeMonitorServer.h"

#include <tinyxml2.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <zmq.hpp>
#include <zmq_addon.hpp>

namespace kxtest {

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// At 9 bytes a record, 1 << 20 = 1048576 records hold about 9.4 MB, which bounds what
// setStatusLocked() piles up when no client fetches the transitions.
constexpr std::size_t kMaxQueuedTransitions = 1 << 20;

// Goes through unsigned char because plain char may be signed, and a byte of 0x80 or more would
// then spread its sign bit over the higher bytes. The bytes 01 02 00 00 give 513.
std::uint32_t littleEndian32(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

// Writes the lowest bytes first and drops what does not fit: 0x0102 in 2 bytes becomes 02 01.
void appendLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Passes the length along, so zero bytes inside binary frames survive.
std::string toStd(const QByteArray& bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

const char* statusName(std::uint8_t status) {
  switch (status) {
    case 0:
      return "IDLE";
    case 1:
      return "RUNNING";
    case 2:
      return "SUCCESS";
    case 3:
      return "FAILURE";
    case 4:
      return "SKIPPED";
  }
  return "";
}

// Compares with the names of statuses 0 to 4; an empty or unknown name counts as Success.
std::uint8_t statusFromText(const std::string& name) {
  for (std::uint8_t s = 0; s <= 4; ++s)
    if (name == statusName(s)) return s;
  return FakeMonitorServer::Success;
}

// The end status of a node released or replaced with `status`: a run goes on only as SUCCESS or
// FAILURE.
std::uint8_t resultOf(std::uint8_t status) {
  return status == FakeMonitorServer::Failure ? FakeMonitorServer::Failure : FakeMonitorServer::Success;
}

// Every "_uid" in document order, and those of the main tree (the root's main_tree_to_execute,
// else the first BehaviorTree).
struct TreeUids {
  std::vector<std::uint16_t> all;
  std::vector<std::uint16_t> main;
};

// Walks in document order, siblings by the loop and children by recursion. An element without a
// readable _uid adds nothing, but its children are still visited.
void collectUids(const tinyxml2::XMLElement* element, std::vector<std::uint16_t>& out) {
  for (; element; element = element->NextSiblingElement()) {
    unsigned uid = 0;
    if (element->QueryUnsignedAttribute("_uid", &uid) == tinyxml2::XML_SUCCESS)
      out.push_back(static_cast<std::uint16_t>(uid));
    collectUids(element->FirstChildElement(), out);
  }
}

TreeUids readUids(const QByteArray& xml) {
  TreeUids uids;
  tinyxml2::XMLDocument document;
  // A document that does not parse leaves both lists empty, so setTreeXml() ends up with no
  // statuses and nothing to animate, while the text itself is still served.
  if (document.Parse(xml.constData(), static_cast<std::size_t>(xml.size())) != tinyxml2::XML_SUCCESS) return uids;
  const tinyxml2::XMLElement* root = document.RootElement();
  if (!root) return uids;
  collectUids(root, uids.all);
  const char* mainName = root->Attribute("main_tree_to_execute");
  const tinyxml2::XMLElement* mainTree = nullptr;
  for (auto* tree = root->FirstChildElement("BehaviorTree"); tree; tree = tree->NextSiblingElement("BehaviorTree")) {
    // The first tree is only the fallback; the loop goes on until an ID matches
    // main_tree_to_execute.
    if (!mainTree) mainTree = tree;
    if (mainName && tree->Attribute("ID", mainName)) {
      mainTree = tree;
      break;
    }
  }
  // Starts at the children, because collectUids() also follows siblings and from the BehaviorTree
  // element itself would run on into the trees after it.
  if (mainTree) collectUids(mainTree->FirstChildElement(), uids.main);
  return uids;
}

// A member of a JSON object, or the fallback when it is absent or of another kind; never throws.
template <typename T>
T field(const Json& object, const char* key, T fallback) {
  if (!object.is_object()) return fallback;
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  if constexpr (std::is_same_v<T, bool>) {
    return it->is_boolean() ? it->template get<bool>() : fallback;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return it->is_string() ? it->template get<std::string>() : fallback;
  } else {
    return it->is_number() ? it->template get<T>() : fallback;
  }
}

// Draws a fresh 16-byte id; restart() draws another, so a client can tell that it now faces a new
// run.
QByteArray randomTreeId() {
  std::random_device device;
  QByteArray id(16, '\0');
  for (char& byte : id) byte = static_cast<char>(device() & 0xff);
  return id;
}

}  // namespace

struct FakeMonitorServer::Impl {
  // ---- guarded by mutex ----
  mutable std::mutex mutex;
  // Signalled after a request is logged; waitForRequest() sleeps on it.
  std::condition_variable logged;
  QByteArray treeXml;
  QByteArray treeId = randomTreeId();
  int version = 2;
  // Kept in the order of the uids in the document, which is also the order of the 'S' reply.
  std::vector<std::pair<std::uint16_t, std::uint8_t>> statuses;
  std::vector<std::uint16_t> mainUids;
  Json blackboards = Json::object();
  // Keyed by uid, so a second hook for a node replaces the first and dumps come out in uid order.
  std::map<std::uint16_t, Json> hooks;
  bool recording = false;
  // When set, each new recording reports this text as its start instead of the system time.
  std::optional<QByteArray> nextStartText;
  QByteArray startText;
  Clock::time_point recordingStart;
  std::deque<std::string> transitions;  // 9-byte records
  // One queue for each request type; takeScript() uses up the front entry first.
  std::map<char, std::deque<Script>> scripts;
  QList<Request> log;
  std::function<void(const Request&)> observer;
  std::deque<std::vector<std::string>> outbox;  // messages to publish
  QString lastError;
  int port = 0;

  // Position of the simulated run: index points into mainUids and phase tells what the next step
  // does to that node. Waiting is left only through a matching 'U' request, setTreeXml() or
  // restart().
  struct Animation {
    int stepMs = 0;
    std::size_t index = 0;
    enum class Phase { Start, Finish, Waiting } phase = Phase::Start;
    std::uint8_t result = Success;
    Clock::time_point next;
  } animation;

  // ---- owned by the server thread while it runs ----
  zmq::context_t context;
  std::unique_ptr<zmq::socket_t> router;
  std::unique_ptr<zmq::socket_t> publisher;
  std::thread thread;
  // Atomic because stop() sets it from the caller's thread while run() reads it without the mutex.
  std::atomic<bool> stopping{false};
  // Zero point for both Request::ms and elapsedMs(), so the two can be compared directly; a
  // restart does not move it.
  const Clock::time_point born = Clock::now();

  struct Pending {
    Clock::time_point due;
    std::vector<std::string> frames;  // with the envelope
    char heldFor = 0;                 // not sent before the next request of this type has come
  };
  // Needs no lock: the server thread alone uses it while running, and start() and stop() clear it
  // when no such thread exists.
  std::vector<Pending> pending;

  // -------------------------------------------------------------------------------------------

  void setStatusLocked(std::uint16_t uid, std::uint8_t status) {
    bool changed = false;
    bool found = false;
    for (auto& entry : statuses) {
      if (entry.first != uid) continue;
      found = true;
      changed = entry.second != status;
      entry.second = status;
    }
    if (!found) {
      statuses.emplace_back(uid, status);
      changed = true;
    }
    if (changed && recording) {
      const auto time = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - recordingStart).count();
      std::string record;
      // The time is 48 bits of microseconds since the recording began, written as the low 4 bytes
      // and then the next 2. With the uid in 2 bytes and the status in 1 the record is 9 bytes; a
      // time of 0x100000002 is written as 02 00 00 00 01 00.
      appendLittleEndian(record, static_cast<std::uint64_t>(time) & 0xffffffffu, 4);
      appendLittleEndian(record, (static_cast<std::uint64_t>(time) >> 32) & 0xffffu, 2);
      appendLittleEndian(record, uid, 2);
      record.push_back(static_cast<char>(status));
      // Makes room by dropping the oldest record, so a client that never reads still finds the
      // latest ones.
      if (transitions.size() >= kMaxQueuedTransitions) transitions.pop_front();
      transitions.push_back(std::move(record));
    }
  }

  // Only queues the message: the sockets belong to the server thread, and run() sends the outbox
  // on its next pass.
  void publishLocked(std::vector<std::string> frames) { outbox.push_back(std::move(frames)); }

  // Two frames: the version byte followed by 'N', then the uid as decimal text.
  void publishBreakpointLocked(std::uint16_t uid) {
    publishLocked({std::string{char(version), 'N'}, std::to_string(uid)});
  }

  // Builds reply frame 1: version, type, 4-byte request id and 16-byte tree id, 22 bytes in all.
  // The script can falsify each part. Call it with the mutex held, since it reads version and
  // treeId.
  std::string header(const Request& request, const Script& script) const {
    std::string out;
    out.push_back(static_cast<char>(script.version.value_or(static_cast<std::uint8_t>(version))));
    out.push_back(script.type.value_or(request.type));
    appendLittleEndian(out, script.wrongId ? request.id + 1 : request.id, 4);
    std::string id = toStd(treeId);
    id.resize(16, '\0');
    // Inverting a byte always changes it, so the id is sure to differ from the real one.
    if (script.wrongTreeId) id[0] = static_cast<char>(~id[0]);
    out += id;
    // One byte less than the full 22.
    if (script.shortHeader) out.resize(21);
    return out;
  }

  // Returns a copy of the front script and counts it down, so a count of 2 serves two requests and
  // then gives way to the next script. A count of zero or less is never used up and stays until
  // clearScripts(). With nothing queued the normal answer applies. Needs the mutex held.
  Script takeScript(char type) {
    auto it = scripts.find(type);
    if (it == scripts.end() || it->second.empty()) return Script::answer();
    Script script = it->second.front();
    if (script.count > 0 && --it->second.front().count == 0) it->second.pop_front();
    return script;
  }

  // The normal frame 2 of a request, or nothing for requests whose reply is the header alone.
  // Changes the state the request asks to change. False: the request is not understood.
  bool serve(const Request& request, std::optional<std::string>& body) {
    switch (request.type) {
      case 'T':
        body = toStd(treeXml);
        return true;
      case 'S': {
        // Three bytes for each node: the uid, low byte first, then the status.
        std::string frame;
        frame.reserve(statuses.size() * 3);
        for (const auto& [uid, status] : statuses) {
          appendLittleEndian(frame, uid, 2);
          frame.push_back(static_cast<char>(status));
        }
        body = std::move(frame);
        return true;
      }
      case 'B': {
        // A blackboard value that is not an object is sent whole, whatever names were asked for.
        Json answer = blackboards;
        if (blackboards.is_object()) {
          answer = Json::object();
          const std::string names = toStd(request.body);
          std::size_t start = 0;
          // Splits the names at semicolons. For "ab;c" the pieces are [0, 2) and [3, 4); start
          // then becomes 5, past the length of 4, and the loop ends. Names that do not exist are
          // left out of the answer.
          while (start <= names.size()) {
            const std::size_t end = std::min(names.find(';', start), names.size());
            const std::string name = names.substr(start, end - start);
            if (blackboards.contains(name)) answer[name] = blackboards[name];
            start = end + 1;
          }
        }
        const std::vector<std::uint8_t> packed = Json::to_msgpack(answer);
        body = std::string(packed.begin(), packed.end());
        return true;
      }
      case 't': {
        std::string frame;
        for (const std::string& record : transitions) frame += record;
        // Each record is handed out once; the next 't' returns only what was queued since.
        transitions.clear();
        body = std::move(frame);
        return true;
      }
      case 'D': {
        Json list = Json::array();
        for (const auto& [uid, hook] : hooks) list.push_back(hook);
        body = list.dump();
        return true;
      }
      case 'I': {
        // With exceptions turned off, malformed JSON gives a discarded value, which fails the
        // is_object() test and so leads to an error reply.
        const Json hook = Json::parse(toStd(request.body), nullptr, false);
        if (!hook.is_object() || !hook.contains("uid") || !hook.at("uid").is_number()) return false;
        // The whole object is kept, including fields not used here, so 'D' returns it as the
        // client sent it.
        hooks[static_cast<std::uint16_t>(field(hook, "uid", 0))] = hook;
        return true;
      }
      case 'R': {
        const Json which = Json::parse(toStd(request.body), nullptr, false);
        if (!which.is_object() || !which.contains("uid") || !which.at("uid").is_number()) return false;
        hooks.erase(static_cast<std::uint16_t>(field(which, "uid", 0)));
        return true;
      }
      case 'A':
        hooks.clear();
        return true;
      case 'X':
        // Disabled hooks stay listed, but stepAnimation() passes over them.
        for (auto& [uid, hook] : hooks) hook["enabled"] = false;
        return true;
      case 'U': {
        const Json unlock = Json::parse(toStd(request.body), nullptr, false);
        if (!unlock.is_object() || !unlock.contains("uid") || !unlock.at("uid").is_number()) return false;
        const auto uid = static_cast<std::uint16_t>(field(unlock, "uid", 0));
        const std::string status = field(unlock, "desired_status", std::string("SUCCESS"));
        // Releases the run only if it is waiting at this very node. An unlock for another uid is
        // still acknowledged and may still remove that node's hook below.
        if (animation.phase == Animation::Phase::Waiting && animation.index < mainUids.size() &&
            mainUids[animation.index] == uid) {
          animation.result = resultOf(statusFromText(status));
          animation.phase = Animation::Phase::Finish;
        }
        auto hook = hooks.find(uid);
        if (hook != hooks.end() && (field(unlock, "remove_when_done", false) || field(hook->second, "once", false)))
          hooks.erase(hook);
        return true;
      }
      case 'r':
        if (request.body == "start") {
          // A second "start" during a recording keeps the queued records and repeats the same
          // start text, so the time base of the records stays valid.
          if (!recording) {
            recording = true;
            recordingStart = Clock::now();
            transitions.clear();
            startText = nextStartText.value_or(
                QByteArray::number(static_cast<qulonglong>(std::chrono::duration_cast<std::chrono::microseconds>(
                                                               std::chrono::system_clock::now().time_since_epoch())
                                                               .count())));
          }
          body = toStd(startText);
          return true;
        }
        if (request.body == "stop") {
          recording = false;
          // Records not fetched before "stop" are lost.
          transitions.clear();
          return true;
        }
        return false;
    }
    return false;
  }

  // Reads, logs and answers one request; the frames start with the ROUTER envelope.
  void handle(std::vector<zmq::message_t>& message) {
    std::vector<std::string> envelope;
    std::size_t at = 0;
    // The envelope runs up to the empty delimiter frame a REQ peer puts before its message.
    for (; at < message.size(); ++at) {
      envelope.emplace_back(message[at].data<char>(), message[at].size());
      if (message[at].size() == 0) {
        ++at;
        break;
      }
    }
    Request request;
    // For the frames identity, empty, header, body, at is 2 here, so frames is 2 and the body is
    // message[3].
    request.frames = static_cast<int>(message.size() - std::min(at, message.size()));
    request.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - born).count();
    // A request header is exactly 6 bytes: protocol, type and a 4-byte id. Anything else is logged
    // too but answered with "error".
    const bool validHeader = at < message.size() && message[at].size() == 6;
    if (validHeader) {
      const char* header = message[at].data<char>();
      request.protocol = static_cast<std::uint8_t>(header[0]);
      request.type = header[1];
      request.id = littleEndian32(header + 2);
    }
    if (at + 1 < message.size()) {
      request.hasBody = true;
      request.body = QByteArray(message[at + 1].data<char>(), static_cast<qsizetype>(message[at + 1].size()));
    }

    // A reply held for the client to ask again goes out now.
    for (Pending& held : pending)
      if (held.heldFor == request.type) held.heldFor = 0;

    std::function<void(const Request&)> notify;
    std::vector<std::string> reply = envelope;
    int delayMs = 0;
    bool held = false;
    bool answer = true;
    {
      std::lock_guard lock(mutex);
      log.append(request);
      notify = observer;
      // The script is taken before the request is checked, so one that turns out not to be
      // understood uses it up too.
      const Script script = takeScript(request.type);
      std::optional<std::string> body;
      // The order matters: a scripted Error stops before serve() and leaves the state alone, while
      // a Silent request is served first and changes the state although nobody gets a reply.
      if (!validHeader || script.kind == Script::Kind::Error || !serve(request, body)) {
        reply.push_back("error");
      } else if (script.kind == Script::Kind::Silent) {
        answer = false;
      } else {
        reply.push_back(header(request, script));
        // A scripted body replaces the normal one, and also gives a second frame to requests that
        // normally have none. noBody wins over both.
        if (script.body) body = toStd(*script.body);
        if (body && !script.noBody) reply.push_back(*body);
      }
      delayMs = script.delayMs;
      held = script.heldUntilAskedAgain;
    }
    logged.notify_all();
    // Called on the server thread with the mutex released, because the observer may call methods
    // that lock it and std::mutex is not recursive. The reply has not been sent yet at this point.
    if (notify) notify(request);
    if (!answer) return;
    if (delayMs > 0 || held)
      pending.push_back(
          {Clock::now() + std::chrono::milliseconds(delayMs), std::move(reply), held ? request.type : char(0)});
    else
      send(*router, reply);
  }

  // Marks every frame but the last with sndmore, which makes ZeroMQ deliver them as one message.
  static void send(zmq::socket_t& socket, const std::vector<std::string>& frames) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const auto flags = i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::dontwait;
      (void)socket.send(zmq::buffer(frames[i]), flags);
    }
  }

  // Makes one move of the simulated run. A node without an active hook takes two steps, Running
  // and then its result; after the last node, one more step resets the whole tree.
  void stepAnimation() {
    std::lock_guard lock(mutex);
    if (animation.stepMs <= 0 || mainUids.empty()) return;
    if (animation.index >= mainUids.size()) {
      for (const std::uint16_t uid : mainUids) {
        std::uint8_t status = Idle;
        for (const auto& entry : statuses)
          if (entry.first == uid) status = entry.second;
        // Ends the round by setting each node to idle. A status from Running to Failure is raised
        // by 10, so 2 becomes 12 and the record keeps what the node had been; others become plain
        // Idle.
        setStatusLocked(uid, status >= Running && status <= Failure ? static_cast<std::uint8_t>(status + 10)
                                                                    : static_cast<std::uint8_t>(Idle));
      }
      animation.index = 0;
      animation.phase = Animation::Phase::Start;
      return;
    }
    const std::uint16_t uid = mainUids[animation.index];
    switch (animation.phase) {
      case Animation::Phase::Start: {
        setStatusLocked(uid, Running);
        animation.result = Success;
        animation.phase = Animation::Phase::Finish;
        auto hook = hooks.find(uid);
        // A hook without an "enabled" field counts as enabled.
        if (hook == hooks.end() || !field(hook->second, "enabled", true)) break;
        // Mode 0 stops at the node until it is unlocked, and mode 1 replaces its result. The
        // default of 2, like other values, leaves the run unchanged.
        const int mode = field(hook->second, "mode", 2);
        if (mode == 0) {
          publishBreakpointLocked(uid);
          animation.phase = Animation::Phase::Waiting;
        } else if (mode == 1) {
          animation.result = resultOf(statusFromText(field(hook->second, "desired_status", std::string())));
          // A one-time replacement is finished here; a one-time breakpoint is removed by the 'U'
          // request that releases it.
          if (field(hook->second, "once", false)) hooks.erase(hook);
        }
        break;
      }
      case Animation::Phase::Finish:
        setStatusLocked(uid, animation.result);
        ++animation.index;
        animation.phase = Animation::Phase::Start;
        break;
      case Animation::Phase::Waiting:
        break;
    }
  }

  // Loop of the server thread. Each pass waits for a request or a deadline, handles the waiting
  // requests, sends the replies that are due, advances the animation and finally publishes the
  // outbox, so a breakpoint reached in this pass is announced in it too.
  void run() {
    while (!stopping) {
      const auto now = Clock::now();
      // Other threads cannot interrupt the poll, so it is capped at 10 ms; that bounds how late
      // stop(), animate() or a queued message is noticed.
      auto wake = now + 10ms;
      for (const Pending& reply : pending)
        if (!reply.heldFor) wake = std::min(wake, reply.due);
      int stepMs = 0;
      {
        std::lock_guard lock(mutex);
        stepMs = animation.stepMs;
        if (stepMs > 0) wake = std::min(wake, animation.next);
      }
      const auto timeout =
          std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count());
      zmq::pollitem_t items[] = {{router->handle(), 0, ZMQ_POLLIN, 0}};
      try {
        zmq::poll(items, 1, std::chrono::milliseconds(timeout));
        if (items[0].revents & ZMQ_POLLIN) {
          // Takes all waiting messages before going on; with dontwait the receive comes back empty
          // when none is left.
          for (;;) {
            std::vector<zmq::message_t> message;
            if (!zmq::recv_multipart(*router, std::back_inserter(message), zmq::recv_flags::dontwait)) break;
            handle(message);
          }
        }
        const auto after = Clock::now();
        for (auto it = pending.begin(); it != pending.end();) {
          if (it->due <= after && !it->heldFor) {
            send(*router, it->frames);
            it = pending.erase(it);
          } else {
            ++it;
          }
        }
        if (stepMs > 0) {
          bool due = false;
          {
            std::lock_guard lock(mutex);
            if (after >= animation.next) {
              due = true;
              // Counted from now and not from the missed deadline, so a delayed thread does not
              // rush through several steps to catch up.
              animation.next = after + std::chrono::milliseconds(animation.stepMs);
            }
          }
          // Runs after the block above has released the mutex, since stepAnimation() locks it
          // itself.
          if (due) stepAnimation();
        }
        std::deque<std::vector<std::string>> toPublish;
        {
          std::lock_guard lock(mutex);
          // The swap empties the outbox in one move, so sending happens without the mutex.
          toPublish.swap(outbox);
        }
        for (const auto& frames : toPublish) send(*publisher, frames);
      } catch (const zmq::error_t& error) {
        if (error.num() == ETERM) return;
      }
    }
  }

  // Binds the ROUTER to the wanted port, or to a free one for 0, and the PUB to the port after it.
  // Both must succeed before either is kept; a failed pair is closed and tried again, for about 3
  // seconds with a fixed port or about a hundred times with a free one.
  bool bindPair(int wanted) {
    // A port just released by stop() may take a moment to be free again.
    const auto deadline = Clock::now() + 3s;
    for (int attempt = 0;; ++attempt) {
      auto requests = std::make_unique<zmq::socket_t>(context, zmq::socket_type::router);
      auto notifications = std::make_unique<zmq::socket_t>(context, zmq::socket_type::pub);
      requests->set(zmq::sockopt::linger, 0);
      notifications->set(zmq::sockopt::linger, 0);
      try {
        requests->bind(wanted ? "tcp://127.0.0.1:" + std::to_string(wanted) : std::string("tcp://127.0.0.1:*"));
        const std::string endpoint = requests->get(zmq::sockopt::last_endpoint);
        const int bound = std::stoi(endpoint.substr(endpoint.rfind(':') + 1));
        // Port 65535 has no port after it for the publisher, so this attempt counts as failed.
        if (bound >= 65535) throw zmq::error_t();
        notifications->bind("tcp://127.0.0.1:" + std::to_string(bound + 1));
        router = std::move(requests);
        publisher = std::move(notifications);
        std::lock_guard lock(mutex);
        port = bound;
        return true;
      } catch (const zmq::error_t& error) {
        std::lock_guard lock(mutex);
        lastError = QString::fromUtf8(error.what());
      }
      if (wanted && Clock::now() > deadline) return false;
      if (!wanted && attempt > 100) return false;
      if (wanted) std::this_thread::sleep_for(20ms);
    }
  }
};

FakeMonitorServer::FakeMonitorServer(QByteArray treeXml) : d(std::make_unique<Impl>()) {
  setTreeXml(treeXml);
}

FakeMonitorServer::~FakeMonitorServer() {
  stop();
}

// Does nothing but return true if the server already runs, even when another port is asked for. On
// failure error() tells why.
bool FakeMonitorServer::start(int port) {
  if (isRunning()) return true;
  // The limit is 65534 because the publisher needs port + 1; 0 asks for any free pair.
  if (port < 0 || port > 65534) {
    std::lock_guard lock(d->mutex);
    d->lastError = QStringLiteral("Invalid port: %1").arg(port);
    return false;
  }
  if (!d->bindPair(port)) return false;
  // Must be cleared before the thread starts, or run() would return at once after an earlier
  // stop().
  d->stopping = false;
  d->pending.clear();
  d->thread = std::thread([this] { d->run(); });
  return true;
}

// Imitates a monitored program that was started anew on the same ports: new tree id, no hooks, no
// recording, run back at its first node. Tree, statuses, blackboard, scripts and request log are
// kept.
bool FakeMonitorServer::restart() {
  const int same = this->port();
  stop();
  {
    std::lock_guard lock(d->mutex);
    d->treeId = randomTreeId();
    d->hooks.clear();
    d->recording = false;
    d->transitions.clear();
    d->outbox.clear();
    d->animation.index = 0;
    d->animation.phase = Impl::Animation::Phase::Start;
  }
  return start(same);
}

// Joins the thread first, since ZeroMQ sockets must not be used from two threads, and closes the
// sockets before the context is replaced, which would otherwise wait for them. Not to be called
// from the request observer, which runs on the thread being joined.
void FakeMonitorServer::stop() {
  if (!d->thread.joinable()) return;
  d->stopping = true;
  d->thread.join();
  d->router.reset();
  d->publisher.reset();
  // A new context ends the old one, which closes the ports before stop() returns, however busy the
  // machine: a restart binds them again at once.
  d->context = zmq::context_t();
  d->pending.clear();
}

bool FakeMonitorServer::isRunning() const {
  return d->thread.joinable();
}

int FakeMonitorServer::port() const {
  std::lock_guard lock(d->mutex);
  return d->port;
}

QString FakeMonitorServer::endpoint() const {
  return QStringLiteral("tcp://127.0.0.1:%1").arg(port());
}

QString FakeMonitorServer::error() const {
  std::lock_guard lock(d->mutex);
  return d->lastError;
}

void FakeMonitorServer::setTreeXml(const QByteArray& xml) {
  // Parsed before locking, so a large document does not hold up the server thread.
  const TreeUids uids = readUids(xml);
  std::lock_guard lock(d->mutex);
  d->treeXml = xml;
  d->mainUids = uids.main;
  d->statuses.clear();
  // Written directly and not through setStatusLocked(), so loading a tree queues no transitions.
  for (const std::uint16_t uid : uids.all) d->statuses.emplace_back(uid, Idle);
  d->animation.index = 0;
  d->animation.phase = Impl::Animation::Phase::Start;
}

QByteArray FakeMonitorServer::treeXml() const {
  std::lock_guard lock(d->mutex);
  return d->treeXml;
}

void FakeMonitorServer::setTreeId(const QByteArray& sixteenBytes) {
  std::lock_guard lock(d->mutex);
  // Cuts or pads with zero bytes to exactly 16, the size the reply header needs.
  d->treeId = sixteenBytes.left(16).leftJustified(16, '\0');
}

QByteArray FakeMonitorServer::treeId() const {
  std::lock_guard lock(d->mutex);
  return d->treeId;
}

void FakeMonitorServer::setVersion(int version) {
  std::lock_guard lock(d->mutex);
  // The version takes one byte in the header, so 258 becomes 2.
  d->version = version & 0xff;
}

// Replaces the whole list without queueing transitions; setStatus() is the one that records a
// change.
void FakeMonitorServer::setStatuses(const std::vector<std::pair<std::uint16_t, std::uint8_t>>& statuses) {
  std::lock_guard lock(d->mutex);
  d->statuses = statuses;
}

void FakeMonitorServer::setStatus(std::uint16_t uid, std::uint8_t status) {
  std::lock_guard lock(d->mutex);
  d->setStatusLocked(uid, status);
}

std::vector<std::pair<std::uint16_t, std::uint8_t>> FakeMonitorServer::statuses() const {
  std::lock_guard lock(d->mutex);
  return d->statuses;
}

void FakeMonitorServer::setBlackboard(const nlohmann::json& blackboards) {
  std::lock_guard lock(d->mutex);
  d->blackboards = blackboards;
}

QByteArray FakeMonitorServer::hooksJson() const {
  std::lock_guard lock(d->mutex);
  Json list = Json::array();
  for (const auto& [uid, hook] : d->hooks) list.push_back(hook);
  return QByteArray::fromStdString(list.dump());
}

int FakeMonitorServer::hookCount() const {
  std::lock_guard lock(d->mutex);
  return static_cast<int>(d->hooks.size());
}

void FakeMonitorServer::setStartText(const QByteArray& text) {
  std::lock_guard lock(d->mutex);
  d->nextStartText = text;
}

QByteArray FakeMonitorServer::startText() const {
  std::lock_guard lock(d->mutex);
  return d->startText;
}

bool FakeMonitorServer::isRecording() const {
  std::lock_guard lock(d->mutex);
  return d->recording;
}

// Queues a record with a time of the test's choosing, whether or not a recording is on. A request
// that begins or stops a recording discards it if it has not been fetched by then.
void FakeMonitorServer::queueTransition(std::uint64_t time, std::uint16_t uid, std::uint8_t status) {
  std::string record;
  appendLittleEndian(record, time & 0xffffffffu, 4);
  appendLittleEndian(record, (time >> 32) & 0xffffu, 2);
  appendLittleEndian(record, uid, 2);
  record.push_back(static_cast<char>(status));
  std::lock_guard lock(d->mutex);
  d->transitions.push_back(std::move(record));
}

void FakeMonitorServer::publish(const QList<QByteArray>& frames) {
  std::vector<std::string> message;
  for (const QByteArray& frame : frames) message.push_back(toStd(frame));
  std::lock_guard lock(d->mutex);
  d->publishLocked(std::move(message));
}

void FakeMonitorServer::publishBreakpoint(std::uint16_t uid) {
  std::lock_guard lock(d->mutex);
  d->publishBreakpointLocked(uid);
}

void FakeMonitorServer::script(char type, Script script) {
  std::lock_guard lock(d->mutex);
  d->scripts[type].push_back(std::move(script));
}

void FakeMonitorServer::clearScripts() {
  std::lock_guard lock(d->mutex);
  d->scripts.clear();
}

QList<FakeMonitorServer::Request> FakeMonitorServer::requests() const {
  std::lock_guard lock(d->mutex);
  return d->log;
}

int FakeMonitorServer::requestCount() const {
  std::lock_guard lock(d->mutex);
  return static_cast<int>(d->log.size());
}

int FakeMonitorServer::count(char type) const {
  std::lock_guard lock(d->mutex);
  return static_cast<int>(
      std::count_if(d->log.begin(), d->log.end(), [type](const Request& r) { return r.type == type; }));
}

// Indexes start again at 0 afterwards, so a position kept from waitForRequest() no longer fits.
void FakeMonitorServer::clearRequests() {
  std::lock_guard lock(d->mutex);
  d->log.clear();
}

std::int64_t FakeMonitorServer::elapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - d->born).count();
}

// Returns the index in the log of the first request of this type at or after from, or -1 on
// timeout. Passing the last result plus 1 waits for the next one.
int FakeMonitorServer::waitForRequest(char type, int timeoutMs, int from) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  QCoreApplication* app = QCoreApplication::instance();
  // On the application thread a Qt client could not send anything while this method blocks, so its
  // events are processed between short waits.
  const bool pumpEvents = app && QThread::currentThread() == app->thread();
  const auto find = [&]() -> int {
    for (qsizetype i = std::max(0, from); i < d->log.size(); ++i)
      if (d->log[i].type == type) return static_cast<int>(i);
    return -1;
  };
  for (;;) {
    {
      std::unique_lock lock(d->mutex);
      // Looked up before the deadline is checked, so a request already logged is found even with a
      // timeout of 0.
      if (const int found = find(); found >= 0) return found;
      if (Clock::now() >= deadline) return -1;
      d->logged.wait_for(lock, pumpEvents ? 5ms : 50ms);
      if (const int found = find(); found >= 0) return found;
    }
    // Runs with the mutex released, since event handlers may call methods of this server.
    if (pumpEvents) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

void FakeMonitorServer::setRequestObserver(std::function<void(const Request&)> observer) {
  std::lock_guard lock(d->mutex);
  d->observer = std::move(observer);
}

// Starts the run or changes its pace, with the first step one interval from now. Zero or less
// pauses it at its present node, and a later call goes on from there.
void FakeMonitorServer::animate(int stepMs) {
  std::lock_guard lock(d->mutex);
  d->animation.stepMs = std::max(0, stepMs);
  d->animation.next = Clock::now() + std::chrono::milliseconds(d->animation.stepMs);
}

}  // namespace kxtest
