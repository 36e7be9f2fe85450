#include "monitor/HooksManager.h"

#include <QDebug>

#include "monitor/ZMQCommunicationManager.h"
#include "monitor/monitor_protocol.h"

using kestrix::UID;
using kestrix::Monitor::Hook;
using kestrix::Monitor::HookMode;

namespace {

// Hooks carry the protocol's 16-bit uid; the registry is keyed by the program's 32-bit one.
UID keyOf(const Hook& hook) {
  return static_cast<UID>(hook.uid);
}

}  // namespace

HooksManager::HooksManager(ZMQCommunicationManager* client, QObject* parent) : QObject(parent), client(client) {
  static const bool registered = [] {
    qRegisterMetaType<kestrix::UID>("kestrix::UID");
    return true;
  }();
  Q_UNUSED(registered);
  if (!client) return;
  connect(client, &ZMQCommunicationManager::disconnected, this, &HooksManager::releaseAllLocked);
  connect(client, &ZMQCommunicationManager::breakpointReached, this,
          [this](std::uint16_t uid) { onBreakpointReached(static_cast<UID>(uid)); });
}

HooksManager::~HooksManager() = default;

bool HooksManager::isConnected() const {
  return client && client->state() == ConnectionState::Connected;
}

HooksManager::Sent HooksManager::sendInsert(const Hook::Ptr& hook) {
  if (!isConnected()) return Sent::Done;
  const auto result = client->insertHook(hook);
  if (result) return Sent::Done;
  // A hook the client cannot even write (a status without a name) is as refused as an answered one.
  if (result.error() == kestrix::MonitorProtocol::kInvalidDesiredStatus ||
      kestrix::MonitorProtocol::isAnsweredFailure(result.error()))
    return Sent::Refused;
  return Sent::Unanswered;
}

HooksManager::Sent HooksManager::sendRemoveAll() {
  if (!isConnected()) return Sent::Done;
  const auto result = client->removeAllHooks();
  if (result) return Sent::Done;
  return kestrix::MonitorProtocol::isAnsweredFailure(result.error()) ? Sent::Refused : Sent::Unanswered;
}

// An unanswered request leaves the client's request socket waiting or the server gone, so the
// client reconnects and the next restoreHooks sends the hook again: dropping it would lose it.
void HooksManager::storeUnconfirmed(const Hook::Ptr& hook) {
  qWarning() << "Hook not confirmed by the server, kept for the next connection:" << keyOf(*hook);
  onHookAdded(hook);
}

HooksManager::Sent HooksManager::insertAsAnswered(const Hook::Ptr& hook) {
  const Sent sent = sendInsert(hook);
  switch (sent) {
    case Sent::Done:
      onHookAdded(hook);
      break;
    case Sent::Refused:
      // An older hook of the uid goes too: the server holds neither.
      onHookRemoved(keyOf(*hook));
      break;
    case Sent::Unanswered:
      storeUnconfirmed(hook);
      break;
  }
  return sent;
}

void HooksManager::insertHook(Hook::Ptr hook) {
  if (hook) insertAsAnswered(hook);
}

Hook::Ptr HooksManager::getHook(UID uid) const {
  if (const auto it = hookMap.find(uid); it != hookMap.end()) return std::make_shared<Hook>(*it->second);
  return std::make_shared<Hook>(static_cast<std::uint16_t>(uid & 0xFFFFu));
}

std::vector<Hook::Ptr> HooksManager::hooks() const {
  std::vector<Hook::Ptr> out;
  out.reserve(hookMap.size());
  for (const auto& [uid, hook] : hookMap) out.push_back(hook);
  return out;
}

void HooksManager::restoreHooks(const std::vector<Hook::Ptr>& hooks) {
  if (hooks.empty()) return;
  // After the first unanswered request the client is about to reconnect: every further request
  // would wait out its own time-out, and the next connection sends everything again anyway.
  bool sending = true;
  switch (sendRemoveAll()) {
    case Sent::Done:
      removeAllLocally();
      break;
    case Sent::Refused:
      break;
    case Sent::Unanswered:
      sending = false;
      removeAllLocally();
      break;
  }
  for (const Hook::Ptr& hook : hooks) {
    if (!hook) continue;
    if (!sending) {
      onHookAdded(hook);
      continue;
    }
    if (insertAsAnswered(hook) == Sent::Unanswered) sending = false;
  }
}

kestrix::Result<Hook::Ptr> HooksManager::lockedBreakpoint() const {
  for (const auto& [uid, hook] : hookMap)
    if (hook->locked) return hook;
  return kestrix::Error("No breakpoint is locked!");
}

void HooksManager::removeAllHooks() {
  if (sendRemoveAll() == Sent::Done) removeAllLocally();
}

void HooksManager::removeAllLocally() {
  // The receivers of the signals may change the registry: walk a list taken first.
  std::vector<UID> uids;
  uids.reserve(hookMap.size());
  for (const auto& [uid, hook] : hookMap) uids.push_back(uid);
  if (!uids.empty()) emit removingHooks(uids);
  for (const UID uid : uids) onHookRemoved(uid);
}

void HooksManager::removeHook(UID uid) {
  if (isConnected() && !client->removeHook(getHook(uid))) return;
  onHookRemoved(uid);
}

void HooksManager::unlockBreakpoint(UID uid, BT::NodeStatus status) {
  const Hook::Ptr copy = getHook(uid);
  if (!copy->locked) return;
  copy->desiredStatus = status;
  // Sent whatever the state: the client itself refuses it without a connection.
  if (!client || !client->unlockHook(copy, false)) return;
  const auto it = hookMap.find(uid);
  if (it == hookMap.end()) return;
  if (it->second->once) {
    onHookRemoved(uid);
    return;
  }
  it->second->locked = false;
  emit breakpointUnlocked(uid);
}

void HooksManager::onBreakpointReached(UID uid) {
  const auto it = hookMap.find(uid);
  if (it == hookMap.end()) return;
  if (it->second->mode == HookMode::Breakpoint) {
    it->second->locked = true;
    emit breakpointReached(uid);
  } else if (it->second->once) {
    // A one-shot replacement has acted.
    onHookRemoved(uid);
  }
}

void HooksManager::onHookAdded(Hook::Ptr hook) {
  if (!hook) return;
  const UID uid = keyOf(*hook);
  const auto it = hookMap.find(uid);
  const bool wasLocked = it != hookMap.end() && it->second->locked;
  hookMap[uid] = hook;
  hook->locked = wasLocked;
  emit hookAdded(uid);
  // A new breakpoint on a waiting node keeps it waiting; any other hook lets it go.
  if (!wasLocked || hook->mode == HookMode::Breakpoint) return;
  if (hook->once) {
    onHookRemoved(uid);
    return;
  }
  hook->locked = false;
  emit breakpointUnlocked(uid);
}

void HooksManager::onHookRemoved(UID uid) {
  if (const auto it = hookMap.find(uid); it != hookMap.end()) {
    const bool wasLocked = it->second->locked;
    hookMap.erase(it);
    if (wasLocked) emit breakpointUnlocked(uid);
  }
  emit hookRemoved(uid);
}

void HooksManager::onBreakpointUnlocked(UID uid, bool keep) {
  const auto it = hookMap.find(uid);
  if (it == hookMap.end()) return;
  if (it->second->once && !keep) {
    onHookRemoved(uid);
    return;
  }
  it->second->locked = false;
  emit breakpointUnlocked(uid);
}

void HooksManager::releaseAllLocked() {
  std::vector<UID> locked;
  for (const auto& [uid, hook] : hookMap)
    if (hook->locked) locked.push_back(uid);
  for (const UID uid : locked) {
    const auto it = hookMap.find(uid);
    if (it == hookMap.end() || !it->second->locked) continue;
    it->second->locked = false;
    emit breakpointUnlocked(uid);
  }
}

#include "moc_HooksManager.cpp"
