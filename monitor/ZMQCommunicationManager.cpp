#include "monitor/ZMQCommunicationManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <vector>
#include <zmq.hpp>

#include "app/settings_table.h"

namespace proto = kestrix::MonitorProtocol;
using kestrix::Error;
using kestrix::Result;
using namespace std::chrono_literals;

namespace {

constexpr char kNotConnected[] = "The server is not connected.";
constexpr char kNoRecording[] = "This server doesn't support recording.";
constexpr int kMinReplyTimeout = 100;
constexpr int kMaxReplyTimeout = 5000;
constexpr int kSocketTimeout = 100;  // ms, send and each receive step of a request
constexpr auto kPollInterval = 100ms;
// The subscriber wakes for a notification or a state change; this only bounds a wait that
// somehow missed both.
constexpr auto kSubscriberWakeLimit = 1000ms;
constexpr int kReconnectDelay = 50;  // ms
// The poll task asks for more transitions only while fewer than this many wait for the GUI thread.
constexpr std::size_t kTransitionBacklog = 100000;
// The GUI thread hands transitions over for about this long per turn of its event loop, checking
// the time after every few hundred.
constexpr qint64 kDeliverySliceMs = 30;
constexpr std::size_t kTransitionsPerCheck = 256;
constexpr std::size_t kKeptTimings = 256;

int clampTimeout(int milliseconds) {
  return std::clamp(milliseconds, kMinReplyTimeout, kMaxReplyTimeout);
}

// One received message: its first frames (at most as many as the reader needs) and how many
// frames it had.
struct Message {
  std::vector<zmq::message_t> parts;
  std::size_t count = 0;
  // False when the rest of a multipart message never came (its connection died while it was being
  // read). The socket must not be read again: libzmq aborts the process on the next receive.
  bool complete = true;

  std::vector<std::string_view> frames() const {
    std::vector<std::string_view> views;
    for (const zmq::message_t& part : parts) views.emplace_back(part.data<char>(), part.size());
    return views;
  }
};

// Receives one message, keeping at most `keep` frames so that a peer sending endless frames costs
// no memory; nothing when no message arrives within the socket's receive time-out.
std::optional<Message> receive(zmq::socket_t& socket, std::size_t keep, zmq::recv_flags flags = zmq::recv_flags::none) {
  zmq::message_t part;
  if (!socket.recv(part, flags)) return std::nullopt;
  Message message;
  for (;;) {
    ++message.count;
    const bool more = part.more();
    if (message.parts.size() < keep) message.parts.push_back(std::move(part));
    if (!more) return message;
    part = zmq::message_t();
    // The parts of a message arrive together, so the rest is already there.
    if (!socket.recv(part)) {
      message.complete = false;
      return message;
    }
  }
}

QString text(const std::string& error) {
  return QString::fromStdString(error);
}

}  // namespace

struct ZMQCommunicationManager::Reply {
  std::uint32_t id = 0;
  Message message;
};

struct ZMQCommunicationManager::ConnectionEnd {
  std::optional<QString> error;  // none when the user closed the connection
  bool reconnect = false;
  QString host;
  int port = 0;
};

// What the poll task fetched and the GUI thread has not taken yet. One delivery call at a time is
// on its way to the GUI thread; it takes everything but the transitions beyond its slice.
struct ZMQCommunicationManager::Outbox {
  // ---- guarded by mutex ----
  std::mutex mutex;
  std::optional<BT::NodeStatusMap> status;
  std::optional<kestrix::Monitor::Blackboard> blackboard;
  bool handling = false;  // the GUI thread is still busy with the last map or blackboard it took
  std::deque<std::vector<kestrix::LogTransition>> replies;  // transitions, one entry per reply
  std::size_t waitingTransitions = 0;                       // in `replies` and the rest of `batch`
  std::optional<ConnectionEnd> end;
  bool posted = false;

  bool holdsAnything() const { return status || blackboard || waitingTransitions > 0 || end; }

  // ---- the GUI thread's own ----
  std::vector<kestrix::LogTransition> batch;  // the reply being handed over
  std::size_t next = 0;                       // its first transition not handed over
  bool delivering = false;
};

ZMQCommunicationManager::ZMQCommunicationManager(QObject* parent)
    : QObject(parent), context_(std::make_unique<zmq::context_t>()), outbox_(std::make_unique<Outbox>()) {
  static const bool registered = [] {
    qRegisterMetaType<BT::NodeStatusMap>("BT::NodeStatusMap");
    qRegisterMetaType<kestrix::Monitor::Blackboard>("kestrix::Monitor::Blackboard");
    qRegisterMetaType<kestrix::LogTransition>("kestrix::LogTransition");
    return true;
  }();
  Q_UNUSED(registered);
  const std::string wakeEndpoint =
      "inproc://kestrix-monitor-wake-" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
  wakeReceiver_ = std::make_unique<zmq::socket_t>(*context_, zmq::socket_type::pair);
  wakeReceiver_->set(zmq::sockopt::linger, 0);
  wakeReceiver_->bind(wakeEndpoint);
  wakeSender_ = std::make_unique<zmq::socket_t>(*context_, zmq::socket_type::pair);
  wakeSender_->set(zmq::sockopt::linger, 0);
  wakeSender_->connect(wakeEndpoint);
  // A connection keeps two pool threads busy for its whole life; with fewer threads the
  // subscriber, waiting for the tree, would keep the poll task from ever starting.
  if (QThreadPool::globalInstance()->maxThreadCount() < 4) QThreadPool::globalInstance()->setMaxThreadCount(4);
  replyTimeout_ = clampTimeout(kestrix::settings::value(kestrix::settings::kMonitorTimeout).toInt());
}

ZMQCommunicationManager::~ZMQCommunicationManager() {
  reconnect_ = false;
  if (state() != ConnectionState::Disconnected) setState(ConnectionState::Disconnected);
  waitForTasks();
  closeSubscriber();
  closeRequestSocket();
}

ConnectionState ZMQCommunicationManager::state() const {
  return static_cast<ConnectionState>(state_.load());
}

QString ZMQCommunicationManager::treeXML() const {
  std::lock_guard lock(dataMutex_);
  return treeXml_;
}

QString ZMQCommunicationManager::requestEndpoint() const {
  return QString::fromStdString(requestEndpoint_);
}

int ZMQCommunicationManager::serverVersion() const {
  return serverVersion_;
}

int ZMQCommunicationManager::replyTimeout() const {
  return replyTimeout_;
}

bool ZMQCommunicationManager::recordingActive() const {
  return recordingActive_;
}

std::vector<ZMQCommunicationManager::RequestTiming> ZMQCommunicationManager::recentRequests() const {
  std::lock_guard lock(timingsMutex_);
  return {timings_.begin(), timings_.end()};
}

void ZMQCommunicationManager::setBlackboardNames(const QStringList& names) {
  std::lock_guard lock(namesMutex_);
  blackboardNames_ = names;
}

void ZMQCommunicationManager::setReplyTimeout(int milliseconds) {
  replyTimeout_ = clampTimeout(milliseconds);
}

kestrix::MonitorProtocol::TreeId ZMQCommunicationManager::treeId() const {
  std::lock_guard lock(dataMutex_);
  return treeId_;
}

void ZMQCommunicationManager::setState(ConnectionState state) {
  {
    std::lock_guard lock(stateMutex_);
    state_ = static_cast<int>(state);
    try {
      // A full queue already holds a wake-up.
      (void)wakeSender_->send(zmq::const_buffer(), zmq::send_flags::dontwait);
    } catch (const zmq::error_t&) {
    }
  }
  stateChanged_.notify_all();
}

// ---- connection ----------------------------------------------------------------------------

void ZMQCommunicationManager::connect(const QString& host, int port) {
  if (state() != ConnectionState::Disconnected) return;
  if (port < 1 || port > 65534) {
    emit connectionFailed(QStringLiteral("Invalid port: ") + QString::number(port), false);
    return;
  }
  // Whatever the last connection left, its end included, reaches the receivers before this one
  // begins.
  deliver(true);
  reconnect_ = true;
  // The last connection's tasks may still be closing its sockets.
  waitForTasks();

  requestEndpoint_ = (QStringLiteral("tcp://") + host + ':' + QString::number(port)).toStdString();
  subscriberEndpoint_ = (QStringLiteral("tcp://") + host + ':' + QString::number(port + 1)).toStdString();
  try {
    {
      std::lock_guard lock(requestMutex_);
      requestSocket_.reset();
      auto socket = std::make_unique<zmq::socket_t>(*context_, zmq::socket_type::req);
      socket->set(zmq::sockopt::linger, 0);
      socket->set(zmq::sockopt::sndtimeo, kSocketTimeout);
      socket->set(zmq::sockopt::rcvtimeo, kSocketTimeout);
      socket->set(zmq::sockopt::maxmsgsize, std::int64_t(proto::kMaxRequestReplySize));
      socket->connect(requestEndpoint_);
      requestSocket_ = std::move(socket);
    }
    openSubscriber();
  } catch (const zmq::error_t& error) {
    closeSubscriber();
    closeRequestSocket();
    emit connectionFailed(QString::fromUtf8(error.what()), false);
    return;
  }
  setState(ConnectionState::Connecting);
  emit connectionStarted();

  subscriber_.start([this] { (void)subscriberTask(); });
  // The continuation runs in the poll task's thread right after it.
  poller_.start([this, host, port] {
    const Result<void> result = pollTask();
    finishConnection(result, host, port);
  });
}

void ZMQCommunicationManager::disconnect() {
  reconnect_ = false;
  const bool wasOpen = state() != ConnectionState::Disconnected;
  if (wasOpen) setState(ConnectionState::Disconnected);
  // This connection's tasks: a receiver may connect again while the events below are delivered.
  const std::uint64_t poll = poller_.lastRun();
  const std::uint64_t subscriber = subscriber_.lastRun();
  poller_.wait(poll);
  // Deliver what the connection left (its last replies, failure and end) before returning.
  if (wasOpen) QCoreApplication::processEvents();
  deliver(true);
  subscriber_.wait(subscriber);
  std::lock_guard lock(namesMutex_);
  blackboardNames_.clear();
}

void ZMQCommunicationManager::waitForTasks() {
  poller_.wait();
  subscriber_.wait();
}

void ZMQCommunicationManager::closeRequestSocket() {
  std::lock_guard lock(requestMutex_);
  if (!requestSocket_) return;
  try {
    requestSocket_->disconnect(requestEndpoint_);
  } catch (const zmq::error_t&) {
    // Already gone: closing is all that is left.
  }
  requestSocket_->close();
  requestSocket_.reset();
}

void ZMQCommunicationManager::openSubscriber() {
  std::lock_guard lock(subscriberMutex_);
  openSubscriberLocked();
}

void ZMQCommunicationManager::openSubscriberLocked() {
  closeSubscriberLocked();
  auto socket = std::make_unique<zmq::socket_t>(*context_, zmq::socket_type::sub);
  socket->set(zmq::sockopt::linger, 0);
  socket->set(zmq::sockopt::subscribe, "");
  socket->set(zmq::sockopt::rcvtimeo, 1);
  socket->set(zmq::sockopt::maxmsgsize, std::int64_t(proto::kMaxNotificationSize));
  const std::string eventsEndpoint = "inproc://kestrix-monitor-subscriber-" +
                                     std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "-" +
                                     std::to_string(++subscriberSockets_);
  if (zmq_socket_monitor(socket->handle(), eventsEndpoint.c_str(), ZMQ_EVENT_DISCONNECTED) != 0) throw zmq::error_t();
  auto events = std::make_unique<zmq::socket_t>(*context_, zmq::socket_type::pair);
  events->set(zmq::sockopt::linger, 0);
  events->connect(eventsEndpoint);
  socket->connect(subscriberEndpoint_);
  subscriberSocket_ = std::move(socket);
  subscriberEvents_ = std::move(events);
}

void ZMQCommunicationManager::closeSubscriber() {
  std::lock_guard lock(subscriberMutex_);
  closeSubscriberLocked();
}

void ZMQCommunicationManager::closeSubscriberLocked() {
  if (subscriberSocket_) {
    zmq_socket_monitor(subscriberSocket_->handle(), nullptr, 0);
    try {
      subscriberSocket_->disconnect(subscriberEndpoint_);
    } catch (const zmq::error_t&) {
    }
    subscriberSocket_->close();
    subscriberSocket_.reset();
  }
  if (subscriberEvents_) {
    subscriberEvents_->close();
    subscriberEvents_.reset();
  }
}

void ZMQCommunicationManager::finishConnection(const Result<void>& result, const QString& host, int port) {
  if (result) {
    // The user closed the connection: best effort, the results do not matter. Whoever recorded
    // through it is done with it as well: the server stops recording, and no later connection
    // starts it again for nobody.
    (void)removeAllHooks(true);
    fileRecordingClient_ = false;
    loggingClient_ = false;
    if (recordingActive_.exchange(false) && serverVersion_ >= 2) {
      static const std::string body = "stop";
      (void)sendRequest(proto::kRecording, &body);
    }
  }
  ConnectionEnd end{std::nullopt, reconnect_.load(), host, port};
  if (!result) {
    qDebug().noquote() << text(result.error());
    end.error = text(result.error());
  }
  closeRequestSocket();
  setState(ConnectionState::Disconnected);
  // The failure and the end follow the connection's last transition to the GUI thread.
  handOver([&end](Outbox& box) { box.end = std::move(end); });
}

// ---- delivery to the GUI thread ------------------------------------------------------------

template <typename Put>
void ZMQCommunicationManager::handOver(Put&& put) {
  bool post = false;
  {
    std::lock_guard lock(outbox_->mutex);
    put(*outbox_);
    post = !std::exchange(outbox_->posted, true);
  }
  if (post) postDelivery();
}

void ZMQCommunicationManager::postDelivery() {
  // With the manager as context the call is dropped once the manager is gone.
  QMetaObject::invokeMethod(
      this, [this] { deliver(false); }, Qt::QueuedConnection);
}

bool ZMQCommunicationManager::mayAsk(char type) const {
  std::lock_guard lock(outbox_->mutex);
  // A status map or blackboard is asked for again only once the GUI thread has taken the last:
  // a GUI slower than the poll then sees fewer of them, each the newest, instead of a growing
  // queue of old ones. Transitions must all arrive, so they are only asked for less often.
  switch (type) {
    case proto::kStatus:
      return !outbox_->status && !outbox_->handling;
    case proto::kBlackboard:
      return !outbox_->blackboard && !outbox_->handling;
    default:
      return outbox_->waitingTransitions < kTransitionBacklog;
  }
}

void ZMQCommunicationManager::deliver(bool everything) {
  Outbox& box = *outbox_;
  if (box.delivering) {
    // A receiver runs an event loop of its own: the call below on the stack goes on, and posts
    // again for what it leaves.
    std::lock_guard lock(box.mutex);
    box.posted = false;
    return;
  }
  {
    box.delivering = true;
    const auto delivered = qScopeGuard([&box] {
      box.delivering = false;
      // Only now may the next map and blackboard be asked for: while the receivers were busy with
      // these, the event loop had no turn of its own.
      std::lock_guard lock(box.mutex);
      box.handling = false;
    });
    std::optional<BT::NodeStatusMap> status;
    std::optional<kestrix::Monitor::Blackboard> blackboard;
    {
      std::lock_guard lock(box.mutex);
      box.posted = false;
      status = std::exchange(box.status, std::nullopt);
      blackboard = std::exchange(box.blackboard, std::nullopt);
      box.handling = status || blackboard;
    }
    if (status) emit statusReady(std::move(*status));
    status.reset();
    if (blackboard) emit blackboardReady(std::move(*blackboard));
    blackboard.reset();
    if (deliverTransitions(everything)) {
      std::optional<ConnectionEnd> end;
      {
        std::lock_guard lock(box.mutex);
        end = std::exchange(box.end, std::nullopt);
      }
      if (end) endConnection(*end);
    }
  }
  bool post = false;
  {
    std::lock_guard lock(box.mutex);
    post = box.holdsAnything() && !std::exchange(box.posted, true);
  }
  if (post) postDelivery();
}

bool ZMQCommunicationManager::deliverTransitions(bool everything) {
  Outbox& box = *outbox_;
  QElapsedTimer slice;
  slice.start();
  for (;;) {
    if (box.next == box.batch.size()) {
      std::lock_guard lock(box.mutex);
      if (box.replies.empty()) break;
      box.batch = std::move(box.replies.front());
      box.replies.pop_front();
      box.next = 0;
    }
    const std::size_t from = box.next;
    const std::size_t to = std::min(box.batch.size(), from + kTransitionsPerCheck);
    while (box.next < to) emit transitionRecorded(box.batch[box.next++]);
    {
      std::lock_guard lock(box.mutex);
      box.waitingTransitions -= box.next - from;
    }
    if (!everything && slice.elapsed() >= kDeliverySliceMs) return false;
  }
  std::vector<kestrix::LogTransition>().swap(box.batch);
  box.next = 0;
  return true;
}

void ZMQCommunicationManager::endConnection(const ConnectionEnd& end) {
  if (end.error) emit connectionFailed(*end.error, end.reconnect);
  emit disconnected();
  qDebug() << "socket disconnected";
  // With the manager as context the timer never fires after the manager is gone.
  QTimer::singleShot(kReconnectDelay, this, [this, host = end.host, port = end.port] {
    if (reconnect_) connect(host, port);
  });
}

// ---- tasks ---------------------------------------------------------------------------------

Result<void> ZMQCommunicationManager::pollTask() {
  try {
    const auto wakeAll = [this] {
      { std::lock_guard lock(stateMutex_); }
      stateChanged_.notify_all();
    };
    if (auto tree = fetchFullTree(); !tree) {
      wakeAll();
      return tree;
    }
    if (state() == ConnectionState::Disconnected) {
      wakeAll();
      return Error(kAborted);
    }
    {
      std::lock_guard lock(namesMutex_);
      blackboardNames_.clear();
    }
    // A restarted server is not recording: ask again before anyone can see the connection.
    if (recordingActive_) resumeRecording();
    {
      std::lock_guard lock(stateMutex_);
      int expected = static_cast<int>(ConnectionState::Connecting);
      // A disconnect may have come since the check above; it must win.
      const bool opened = state_.compare_exchange_strong(expected, static_cast<int>(ConnectionState::Connected));
      stateChanged_.notify_all();
      if (!opened) return Error(kAborted);
    }
    emit connected();

    while (state() == ConnectionState::Connected) {
      {
        std::unique_lock lock(stateMutex_);
        stateChanged_.wait_for(lock, kPollInterval, [this] { return state() != ConnectionState::Connected; });
      }
      if (state() != ConnectionState::Connected) break;
      if (mayAsk(proto::kStatus))
        if (auto done = fetchStatus(); !done) return done;
      if (mayAsk(proto::kBlackboard))
        if (auto done = fetchBlackboard(); !done) return done;
      if (recordingActive_ && mayAsk(proto::kTransitions))
        if (auto done = fetchTransitions(); !done) return done;
    }
    return {};
  } catch (const std::exception& error) {
    return Error(error.what());
  }
}

Result<void> ZMQCommunicationManager::subscriberTask() {
  {
    std::unique_lock lock(stateMutex_);
    stateChanged_.wait(lock, [this] { return state() != ConnectionState::Connecting; });
  }
  try {
    while (state() == ConnectionState::Connected) drainNotifications();
  } catch (const std::exception& error) {
    qDebug().noquote() << "ZMQ subscribe receive failed: " + QString::fromUtf8(error.what());
    closeSubscriber();
    return Error(error.what());
  }
  closeSubscriber();
  qDebug() << "subscribe finished";
  return {};
}

void ZMQCommunicationManager::drainNotifications() {
  std::lock_guard lock(subscriberMutex_);
  if (!subscriberSocket_) return;
  // Waits for a notification or a change of state, then takes every notification waiting.
  zmq::pollitem_t items[] = {{subscriberSocket_->handle(), 0, ZMQ_POLLIN, 0},
                             {wakeReceiver_->handle(), 0, ZMQ_POLLIN, 0},
                             {subscriberEvents_->handle(), 0, ZMQ_POLLIN, 0}};
  zmq::poll(items, 3, kSubscriberWakeLimit);
  zmq::message_t wakeUp;
  while (wakeReceiver_->recv(wakeUp, zmq::recv_flags::dontwait)) {
  }
  if ((items[2].revents & ZMQ_POLLIN) && connectionDropped()) {
    // libzmq opens a broken connection again by itself, but not one it dropped for an oversized
    // message; a new socket also drops whatever was half read.
    qDebug() << "notification connection lost, joining again";
    openSubscriberLocked();
    return;
  }
  while (state() == ConnectionState::Connected) {
    // Three frames are enough to tell a message of exactly two.
    const std::optional<Message> message = receive(*subscriberSocket_, 3, zmq::recv_flags::dontwait);
    if (!message) return;
    if (!message->complete) {
      qDebug() << "notification cut short, joining again";
      openSubscriberLocked();
      return;
    }
    const auto frames = message->frames();
    const auto notification = proto::readNotification(frames);
    switch (notification.kind) {
      case proto::Notification::Kind::Ignored:
        break;
      case proto::Notification::Kind::WrongFormat:
        qWarning() << "breakPoint wrong format";
        break;
      case proto::Notification::Kind::Breakpoint:
        emit breakpointReached(notification.uid);
        break;
    }
  }
}

bool ZMQCommunicationManager::connectionDropped() {
  bool dropped = false;
  while (auto event = receive(*subscriberEvents_, 1, zmq::recv_flags::dontwait)) {
    // Frame 1 of a socket event: the event number (16 bits) and its value (32 bits).
    const auto frames = event->frames();
    if (!frames.empty() && frames[0].size() >= 2) {
      std::uint16_t number = 0;
      std::memcpy(&number, frames[0].data(), sizeof number);
      dropped |= number == ZMQ_EVENT_DISCONNECTED;
    }
  }
  return dropped;
}

// ---- requests ------------------------------------------------------------------------------

Result<ZMQCommunicationManager::Reply> ZMQCommunicationManager::sendRequest(char type, const std::string* body) {
  std::lock_guard lock(requestMutex_);
  if (!requestSocket_) return Error(kNotConnected);
  Reply reply;
  // A fresh generator per request, seeded from the system's random source; the device is opened
  // once per thread.
  thread_local std::random_device randomSource;
  reply.id = std::mt19937(randomSource())();
  try {
    const std::string header = proto::requestHeader(type, reply.id);
    RequestTiming timing;
    timing.type = type;
    timing.sent = std::chrono::steady_clock::now();
    QElapsedTimer stopwatch;
    stopwatch.start();
    if (!requestSocket_->send(zmq::buffer(header), body ? zmq::send_flags::sndmore : zmq::send_flags::none))
      return Error("Request timeout");
    if (body && !requestSocket_->send(zmq::buffer(*body), zmq::send_flags::none)) return Error("Request timeout");
    // Taken after the wait's last look at the stopwatch, so that the record never shows less.
    const auto ended = qScopeGuard([this, &timing] {
      timing.ended = std::chrono::steady_clock::now();
      std::lock_guard lock(timingsMutex_);
      if (timings_.size() == kKeptTimings) timings_.pop_front();
      timings_.push_back(timing);
    });
    for (;;) {
      // Frames past the second are never read.
      if (auto message = receive(*requestSocket_, 2)) {
        if (!message->complete) {
          // The socket cannot be read again; the connection ends with this request.
          requestSocket_->close();
          requestSocket_.reset();
          return Error("Reply timeout");
        }
        timing.answered = true;
        reply.message = std::move(*message);
        return reply;
      }
      if (state() == ConnectionState::Disconnected) return Error(kAborted);
      if (stopwatch.elapsed() > replyTimeout_) return Error("Reply timeout");
    }
  } catch (const zmq::error_t& error) {
    return Error(error.what());
  }
}

Result<void> ZMQCommunicationManager::acknowledgedRequest(char type, const std::string* body) {
  auto reply = sendRequest(type, body);
  if (!reply) return Error(reply.error());
  return proto::readAcknowledgement(reply->message.frames(), type, reply->id, treeId());
}

Result<void> ZMQCommunicationManager::fetchFullTree() {
  auto reply = sendRequest(proto::kFullTree);
  if (!reply) return Error(reply.error());
  int version = serverVersion_;
  auto tree = proto::readFullTree(reply->message.frames(), reply->id, version);
  serverVersion_ = version;
  if (!tree) return Error(tree.error());
  std::lock_guard lock(dataMutex_);
  treeXml_ = std::move(tree->xml);
  treeId_ = tree->treeId;
  return {};
}

Result<void> ZMQCommunicationManager::fetchStatus() {
  auto reply = sendRequest(proto::kStatus);
  if (!reply) return Error(reply.error());
  auto statuses = proto::readStatus(reply->message.frames(), reply->id, treeId());
  if (!statuses) return Error(statuses.error());
  handOver([&statuses](Outbox& box) { box.status = std::move(*statuses); });
  return {};
}

Result<void> ZMQCommunicationManager::fetchBlackboard() {
  QStringList names;
  {
    std::lock_guard lock(namesMutex_);
    names = blackboardNames_;
  }
  if (names.isEmpty()) return {};
  const std::string body = proto::blackboardBody(names);
  auto reply = sendRequest(proto::kBlackboard, &body);
  if (!reply) return Error(reply.error());
  auto blackboard = proto::readBlackboard(reply->message.frames(), reply->id, treeId());
  if (!blackboard) return Error(blackboard.error());
  handOver([&blackboard](Outbox& box) { box.blackboard = std::move(*blackboard); });
  return {};
}

Result<void> ZMQCommunicationManager::fetchTransitions() {
  auto reply = sendRequest(proto::kTransitions);
  if (!reply) return Error(reply.error());
  auto transitions = proto::readTransitions(reply->message.frames(), reply->id, treeId());
  if (!transitions) return Error(transitions.error());
  if (transitions->empty()) return {};
  handOver([&transitions](Outbox& box) {
    box.waitingTransitions += transitions->size();
    box.replies.push_back(std::move(*transitions));
  });
  return {};
}

// ---- hooks ---------------------------------------------------------------------------------

Result<void> ZMQCommunicationManager::insertHook(const kestrix::Monitor::Hook::Ptr& hook) {
  if (state() != ConnectionState::Connected) return Error(kNotConnected);
  if (!hook) return Error("No hook given");
  auto body = proto::insertHookBody(*hook);
  if (!body) return Error(body.error());
  return acknowledgedRequest(proto::kInsertHook, &*body);
}

Result<void> ZMQCommunicationManager::removeHook(const kestrix::Monitor::Hook::Ptr& hook) {
  if (state() != ConnectionState::Connected) return Error(kNotConnected);
  if (!hook) return Error("No hook given");
  const std::string body = proto::removeHookBody(*hook);
  return acknowledgedRequest(proto::kRemoveHook, &body);
}

Result<void> ZMQCommunicationManager::removeAllHooks(bool force) {
  if (!force && state() != ConnectionState::Connected) return Error(kNotConnected);
  return acknowledgedRequest(proto::kRemoveAllHooks);
}

Result<void> ZMQCommunicationManager::unlockHook(const kestrix::Monitor::Hook::Ptr& hook, bool removeWhenDone) {
  if (state() != ConnectionState::Connected) return Error(kNotConnected);
  if (!hook) return Error("No hook given");
  auto body = proto::unlockHookBody(*hook, removeWhenDone);
  if (!body) return Error(body.error());
  return acknowledgedRequest(proto::kUnlockHook, &*body);
}

Result<void> ZMQCommunicationManager::disableAllHooks() {
  if (state() != ConnectionState::Connected) return Error(kNotConnected);
  return acknowledgedRequest(proto::kDisableAllHooks);
}

Result<std::map<std::uint16_t, kestrix::Monitor::Hook>> ZMQCommunicationManager::fetchHooks() {
  if (state() != ConnectionState::Connected) return Error(kNotConnected);
  auto reply = sendRequest(proto::kHooks);
  if (!reply) return Error(reply.error());
  return proto::readHooks(reply->message.frames(), reply->id, treeId());
}

// ---- recording -----------------------------------------------------------------------------

Result<RecordingStart> ZMQCommunicationManager::startFileRecording() {
  fileRecordingClient_ = true;
  auto started = startRecording();
  // A failed start must not keep the server recording for a user that never started.
  if (!started) fileRecordingClient_ = false;
  return started;
}

Result<void> ZMQCommunicationManager::stopFileRecording() {
  fileRecordingClient_ = false;
  return stopRecording();
}

Result<RecordingStart> ZMQCommunicationManager::startLogging() {
  loggingClient_ = true;
  auto started = startRecording();
  if (!started) loggingClient_ = false;
  return started;
}

Result<void> ZMQCommunicationManager::stopLogging() {
  loggingClient_ = false;
  return stopRecording();
}

Result<QString> ZMQCommunicationManager::requestRecordingStart() {
  static const std::string body = "start";
  auto reply = sendRequest(proto::kRecording, &body);
  if (!reply) return Error(reply.error());
  return proto::readRecordingStart(reply->message.frames());
}

Result<RecordingStart> ZMQCommunicationManager::startRecording() {
  if (recordingActive_) {
    std::lock_guard lock(dataMutex_);
    return RecordingStart{treeXml_, recordingStartText_};
  }
  if (state() != ConnectionState::Connected) return Error(kNotConnected);
  if (serverVersion_ < 2) return Error(kNoRecording);
  auto started = requestRecordingStart();
  if (!started) {
    recordingActive_ = false;
    return Error(started.error());
  }
  std::lock_guard lock(dataMutex_);
  recordingStartText_ = *started;
  recordingActive_ = true;
  return RecordingStart{treeXml_, recordingStartText_};
}

Result<void> ZMQCommunicationManager::stopRecording() {
  if (fileRecordingClient_ || loggingClient_) return {};
  if (state() != ConnectionState::Connected || serverVersion_ < 2) return {};
  recordingActive_ = false;
  static const std::string body = "stop";
  auto reply = sendRequest(proto::kRecording, &body);
  if (!reply) return Error(reply.error());
  return proto::readRecordingStop(reply->message.frames());
}

void ZMQCommunicationManager::resumeRecording() {
  std::string error = kNoRecording;
  if (serverVersion_ >= 2) {
    auto started = requestRecordingStart();
    if (started) {
      std::lock_guard lock(dataMutex_);
      recordingStartText_ = *started;
      return;
    }
    error = started.error();
  }
  recordingActive_ = false;
  qWarning().noquote() << QString::fromStdString("Recording not resumed: " + error);
}

#include "moc_ZMQCommunicationManager.cpp"
