#pragma once
#include <QObject>
#include <map>
#include <vector>

#include "model/NodeInstance.h"
#include "model/bt_enums.h"
#include "model/result.h"
#include "monitor/Hook.h"

class ZMQCommunicationManager;

// The user's hooks in the live monitor, one per node uid. Every change goes to the server while
// the client is connected; without a connection the registry alone changes, and Monitor mode sends
// everything again with restoreHooks on the next connection. Tracks which breakpoints the server
// reported reached ("locked") until they are released.
//
// GUI thread only. Requests block until their reply or the client's reply time-out. The signals
// are emitted synchronously from the operation that causes them.
class HooksManager : public QObject {
  Q_OBJECT

 public:
  HooksManager(ZMQCommunicationManager* client, QObject* parent = nullptr);
  ~HooksManager() override;

  // Adds or replaces the hook of its uid. A hook the server refuses is dropped (with any older hook
  // of that uid); one the server never answered stays, to be sent again on the next connection.
  void insertHook(kestrix::Monitor::Hook::Ptr hook);
  // A copy of the stored hook, or a default hook for the uid; never null.
  kestrix::Monitor::Hook::Ptr getHook(kestrix::UID uid) const;
  // The stored hooks themselves, in ascending uid order.
  std::vector<kestrix::Monitor::Hook::Ptr> hooks() const;
  // Makes the given hooks the registry, on the server too. An empty list changes nothing. The
  // first request left unanswered stops the sending; the registry is still brought to the list.
  void restoreHooks(const std::vector<kestrix::Monitor::Hook::Ptr>& hooks);
  // The locked hook of the lowest uid; "No breakpoint is locked!" when none is.
  kestrix::Result<kestrix::Monitor::Hook::Ptr> lockedBreakpoint() const;
  void removeAllHooks();
  void removeHook(kestrix::UID uid);
  // Releases the reached breakpoint of the uid, the node going on with the status.
  void unlockBreakpoint(kestrix::UID uid, BT::NodeStatus status);

 public slots:
  void onBreakpointReached(kestrix::UID uid);
  // Local changes only: nothing is sent.
  void onHookAdded(kestrix::Monitor::Hook::Ptr hook);
  void onHookRemoved(kestrix::UID uid);
  void onBreakpointUnlocked(kestrix::UID uid, bool keep = false);

 signals:
  void hookRemoved(kestrix::UID uid);
  // Before hookRemoved goes out for each of these uids, one after another (all hooks removed at
  // once): a receiver may drop all of them in one step.
  void removingHooks(const std::vector<kestrix::UID>& uids);
  void hookAdded(kestrix::UID uid);
  void breakpointUnlocked(kestrix::UID uid);
  void breakpointReached(kestrix::UID uid);

 private:
  enum class Sent {
    Done,        // answered with success, or nothing to send without a connection
    Refused,     // the server answered with a failure, or the client could not send it at all
    Unanswered,  // no answer: time-out, connection gone, socket failure
  };

  bool isConnected() const;
  Sent sendInsert(const kestrix::Monitor::Hook::Ptr& hook);
  // Sends the hook and keeps it, or drops it, as the server's answer says; returns that answer.
  Sent insertAsAnswered(const kestrix::Monitor::Hook::Ptr& hook);
  Sent sendRemoveAll();
  void storeUnconfirmed(const kestrix::Monitor::Hook::Ptr& hook);
  void removeAllLocally();
  void releaseAllLocked();

  ZMQCommunicationManager* client;
  std::map<kestrix::UID, kestrix::Monitor::Hook::Ptr> hookMap;
};
