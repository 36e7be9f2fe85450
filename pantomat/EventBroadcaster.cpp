/*
 * Keeps the clients' event subscriptions and picks the recipients of each event. Two hashes hold
 * the same facts from both sides: a client id stands under a type in m_clientsByType exactly while
 * m_subscriptions holds at least one subscription of that type for it. Every change must update
 * both, since emitEvent() finds its candidates in the first and their filters in the second.
 */
#include "pantomat/EventBroadcaster.h"

#include "pantomat/limits.h"

namespace pantomat {

const QStringList& EventBroadcaster::supportedEventTypes() {
  // Neither subscribe() nor emitEvent() checks a type against this list.
  static const QStringList types{QStringLiteral("widget_created"), QStringLiteral("widget_destroyed"),
                                 QStringLiteral("property_changed"), QStringLiteral("focus_changed"),
                                 QStringLiteral("command_executed")};
  return types;
}

EventBroadcaster::EventBroadcaster(QObject* parent) : QObject(parent) {}

EventBroadcaster::~EventBroadcaster() = default;

bool EventBroadcaster::subscribe(const QString& clientId, const QString& eventType, const QJsonObject& filter) {
  // operator[] creates an empty list for a new client, which is why a refusal below removes it
  // again if nothing was in it.
  QList<Subscription>& list = m_subscriptions[clientId];
  const Subscription subscription{eventType, filter};
  // Tested before the limit, so a client that is already full can repeat a subscription and still
  // get true.
  if (list.contains(subscription)) return true;
  if (list.size() >= kSubscriptionLimit) {
    if (list.isEmpty()) m_subscriptions.remove(clientId);
    return false;
  }
  list.append(subscription);
  m_clientsByType[eventType].insert(clientId);
  return true;
}

void EventBroadcaster::unsubscribe(const QString& clientId, const QString& eventType) {
  const auto found = m_subscriptions.find(clientId);
  if (found != m_subscriptions.end()) {
    found->removeIf([&](const Subscription& s) { return s.eventType == eventType; });
    if (found->isEmpty()) m_subscriptions.erase(found);
  }
  const auto clients = m_clientsByType.find(eventType);
  if (clients != m_clientsByType.end()) {
    clients->remove(clientId);
    // An empty set must not stay behind: hasSubscribers() only asks whether the key exists.
    if (clients->isEmpty()) m_clientsByType.erase(clients);
  }
}

void EventBroadcaster::unsubscribeAll(const QString& clientId) {
  const QList<Subscription> list = m_subscriptions.take(clientId);
  for (const Subscription& subscription : list) {
    const auto clients = m_clientsByType.find(subscription.eventType);
    // With two subscriptions of one type, the first pass may already have removed the set.
    if (clients == m_clientsByType.end()) continue;
    clients->remove(clientId);
    if (clients->isEmpty()) m_clientsByType.erase(clients);
  }
}

QList<QJsonObject> EventBroadcaster::filtersFor(const QString& eventType) const {
  QList<QJsonObject> filters;
  for (const QString& clientId : m_clientsByType.value(eventType))
    for (const Subscription& subscription : m_subscriptions.value(clientId))
      if (subscription.eventType == eventType) filters.append(subscription.filter);
  return filters;
}

QStringList EventBroadcaster::subscribedEventTypes(const QString& clientId) const {
  QStringList types;
  for (const Subscription& subscription : m_subscriptions.value(clientId))
    if (!types.contains(subscription.eventType)) types.append(subscription.eventType);
  return types;
}

bool EventBroadcaster::matchesTarget(const QString& target, const QString& value) {
  // A member missing from the event data arrives here as an empty string and must not match.
  if (value.isEmpty()) return false;
  static const QString name = QStringLiteral("@name:");
  static const QString className = QStringLiteral("@class:");
  if (target.startsWith(name)) return value == QStringView(target).mid(name.size());
  if (target.startsWith(className)) return value == QStringView(target).mid(className.size());
  // The "/" test keeps to whole segments: for "win/a" the character at position 5 is "/" in
  // "win/a/b" but "b" in "win/ab". The size test has to come before at().
  return value == target || (value.size() > target.size() && value.startsWith(target) &&
                             value.at(target.size()) == QLatin1Char('/'));
}

bool EventBroadcaster::matchesFilter(const QString& eventType, const QJsonObject& data, const QJsonObject& filter) {
  if (filter.isEmpty()) return true;
  const QString property = filter.value(QLatin1String("property")).toString();
  // "property" restricts property_changed alone; events of other types ignore it and are judged by
  // "target".
  if (!property.isEmpty() && eventType == QLatin1String("property_changed") &&
      data.value(QLatin1String("property")).toString() != property)
    return false;
  const QString target = filter.value(QLatin1String("target")).toString();
  if (target.isEmpty()) return true;
  static const char* const members[] = {"path",         "oldPath",       "newPath",       "parentPath",
                                        "objectName",   "oldObjectName", "newObjectName", "class"};
  // One matching member is enough, so a rename passes a filter on either the old or the new name.
  for (const char* member : members)
    if (matchesTarget(target, data.value(QLatin1String(member)).toString())) return true;
  return false;
}

void EventBroadcaster::emitEvent(const QString& eventType, const QJsonObject& data) {
  if (!m_enabled) return;
  const auto clients = m_clientsByType.constFind(eventType);
  if (clients == m_clientsByType.constEnd()) return;
  // Recipients are collected before the signal goes out, so a slot that changes subscriptions does
  // not disturb these loops.
  QStringList recipients;
  for (const QString& clientId : *clients) {
    for (const Subscription& subscription : m_subscriptions.value(clientId)) {
      if (subscription.eventType == eventType && matchesFilter(eventType, data, subscription.filter)) {
        recipients.append(clientId);
        // One match suffices; going on could list the same client twice.
        break;
      }
    }
  }
  if (!recipients.isEmpty()) emit eventReady(eventType, data, recipients);
}

}  // namespace pantomat
