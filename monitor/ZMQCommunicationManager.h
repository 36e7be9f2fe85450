#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/bt_enums.h"
#include "model/log_types.h"
#include "model/result.h"
#include "monitor/Hook.h"
#include "monitor/WaitableTask.h"
#include "monitor/monitor_protocol.h"
#include "monitor/monitor_types.h"

namespace zmq {
class context_t;
class socket_t;
}  // namespace zmq

// The client of a running tree's monitor server. One connection is a request socket on the
// server's port P and a subscriber on P + 1, served by two tasks on Qt's global thread pool: a
// subscriber that passes on breakpoint notifications as they arrive and a poll task that fetches
// the tree once and then, every 100 ms, statuses, blackboards and (while recording) transitions. When
// the poll task ends, a continuation cleans up and, unless the user disconnected, connects again
// 50 ms later.
//
// connected and breakpointReached reach the receivers queued from the tasks. What the poll task
// fetches waits in an outbox for the GUI thread, which emits it (statusReady, blackboardReady,
// transitionRecorded) in a call of its own, so the GUI never falls behind the server by much: the
// next status map or blackboard is asked for only once the GUI is done with the last, and more
// transitions only while few are left to hand over. Transitions are handed over all and in order,
// in slices of a few milliseconds of the receivers' time; the end of a connection
// (connectionFailed, disconnected) follows its last transition.
//
// Requests called on the GUI thread (hooks, recording) block until their reply or the reply
// time-out (100 to 5000 ms, "Settings::monitor_timeout"). Nothing is thrown out of this class.
class ZMQCommunicationManager : public QObject {
  Q_OBJECT

 public:
  // The error of a request cut short by disconnect() or the destructor: the user's own doing,
  // never a fault of the server.
  static constexpr char kAborted[] = "Aborted";

  explicit ZMQCommunicationManager(QObject* parent = nullptr);
  ~ZMQCommunicationManager() override;

  // Opens a connection unless one is open or being opened. A port outside 1 to 65534 (the server
  // needs P and P + 1) opens nothing and fails with "Invalid port: <port>".
  void connect(const QString& host, int port);
  // Closes the connection, cancels a pending reconnection and waits for the connection's tasks.
  void disconnect();

  ConnectionState state() const;
  QString treeXML() const;
  QString requestEndpoint() const;
  int serverVersion() const;  // protocol byte of the last full-tree reply; -1 before the first
  int replyTimeout() const;
  // The server has been asked to record: transitions are fetched while this holds.
  bool recordingActive() const;

  // One request as the client itself saw it, on the steady clock: when it was sent (its reply
  // time-out runs from there) and when its wait ended, by a reply, the time-out or an abort.
  struct RequestTiming {
    char type = 0;
    std::chrono::steady_clock::time_point sent;
    std::chrono::steady_clock::time_point ended;
    bool answered = false;
  };
  // The latest requests sent, oldest first; a test judges the client's timers by their own clock
  // with them, not by when a peer happened to receive a request.
  std::vector<RequestTiming> recentRequests() const;

  void setBlackboardNames(const QStringList& names);
  // Clamped to 100 to 5000 ms.
  void setReplyTimeout(int milliseconds);

  // Hook requests; each fails with "The server is not connected." unless connected (a forced
  // removeAllHooks is sent anyway).
  kestrix::Result<void> insertHook(const kestrix::Monitor::Hook::Ptr& hook);
  kestrix::Result<void> removeHook(const kestrix::Monitor::Hook::Ptr& hook);
  kestrix::Result<void> removeAllHooks(bool force = false);
  kestrix::Result<void> unlockHook(const kestrix::Monitor::Hook::Ptr& hook, bool removeWhenDone = false);
  kestrix::Result<void> disableAllHooks();
  kestrix::Result<std::map<std::uint16_t, kestrix::Monitor::Hook>> fetchHooks();

  // The two users of the server's recording: the file recording and the log popup. The server is
  // asked to stop only when neither wants it any more; a failed start withdraws its own user.
  kestrix::Result<RecordingStart> startFileRecording();
  kestrix::Result<void> stopFileRecording();
  kestrix::Result<RecordingStart> startLogging();
  kestrix::Result<void> stopLogging();

 signals:
  void connectionStarted();
  void connected();
  void disconnected();
  void connectionFailed(QString error, bool reconnect = false);
  void statusReady(BT::NodeStatusMap statusMap);
  void blackboardReady(kestrix::Monitor::Blackboard blackboard);
  void transitionRecorded(kestrix::LogTransition transition);
  void breakpointReached(std::uint16_t uid);

 private:
  struct Reply;
  struct Outbox;
  struct ConnectionEnd;

  kestrix::Result<Reply> sendRequest(char type, const std::string* body = nullptr);
  kestrix::Result<void> acknowledgedRequest(char type, const std::string* body = nullptr);
  kestrix::Result<void> fetchFullTree();
  kestrix::Result<void> fetchStatus();
  kestrix::Result<void> fetchBlackboard();
  kestrix::Result<void> fetchTransitions();
  kestrix::Result<RecordingStart> startRecording();
  kestrix::Result<void> stopRecording();
  kestrix::Result<QString> requestRecordingStart();
  void resumeRecording();

  // Leaves something for the GUI thread in the outbox and makes sure a delivery call is on its way.
  template <typename Put>
  void handOver(Put&& put);
  void postDelivery();
  // Whether the poll task may ask for a reply of the type now.
  bool mayAsk(char type) const;
  // On the GUI thread: emits what the outbox holds. With `everything` false it stops after a
  // slice of transitions and comes back in a call of its own.
  void deliver(bool everything);
  bool deliverTransitions(bool everything);  // false: stopped after a slice
  void endConnection(const ConnectionEnd& end);

  kestrix::Result<void> pollTask();
  kestrix::Result<void> subscriberTask();
  void drainNotifications();
  bool connectionDropped();
  void openSubscriber();
  void openSubscriberLocked();
  void closeSubscriberLocked();
  void finishConnection(const kestrix::Result<void>& result, const QString& host, int port);
  void setState(ConnectionState state);
  void waitForTasks();
  void closeRequestSocket();
  void closeSubscriber();
  kestrix::MonitorProtocol::TreeId treeId() const;

  std::unique_ptr<zmq::context_t> context_;
  std::string requestEndpoint_;
  std::string subscriberEndpoint_;
  std::atomic<int> serverVersion_{-1};
  std::unique_ptr<zmq::socket_t> requestSocket_;     // guarded by requestMutex_
  std::unique_ptr<zmq::socket_t> subscriberSocket_;  // guarded by subscriberMutex_
  // Events of the subscriber's connection: libzmq drops a connection that sent a message above
  // the size bound and never opens it again by itself.
  std::unique_ptr<zmq::socket_t> subscriberEvents_;  // guarded by subscriberMutex_
  std::atomic<std::uint64_t> subscriberSockets_{0};  // names their event endpoints
  // Wakes the subscriber when the state changes: it waits on its socket and this one.
  std::unique_ptr<zmq::socket_t> wakeSender_;    // guarded by stateMutex_
  std::unique_ptr<zmq::socket_t> wakeReceiver_;  // the subscriber task's
  std::atomic<int> state_{static_cast<int>(ConnectionState::Disconnected)};
  std::atomic<bool> reconnect_{false};
  std::atomic<int> replyTimeout_{500};

  std::mutex requestMutex_;
  std::mutex subscriberMutex_;
  std::mutex stateMutex_;
  std::condition_variable stateChanged_;

  // The poll task ends with the connection's continuation, in the same pool thread.
  WaitableTask poller_;
  WaitableTask subscriber_;  // why it ended is only logged

  mutable std::mutex dataMutex_;  // the tree, its id and the start text
  QString treeXml_;
  kestrix::MonitorProtocol::TreeId treeId_{};
  QString recordingStartText_;

  mutable std::mutex timingsMutex_;
  std::deque<RequestTiming> timings_;

  mutable std::mutex namesMutex_;
  QStringList blackboardNames_;

  std::unique_ptr<Outbox> outbox_;

  std::atomic<bool> recordingActive_{false};
  std::atomic<bool> fileRecordingClient_{false};
  std::atomic<bool> loggingClient_{false};
};
