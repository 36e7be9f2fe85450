#pragma once
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include "pantomat/Subscription.h"

namespace pantomat {

// The clients' event subscriptions and the fan-out of events to them. Delivery has a master
// switch, off from the start: while it is off, subscriptions are kept but no event goes out.
// GUI thread only.
class EventBroadcaster : public QObject {
  Q_OBJECT

 public:
  // The event types a client may subscribe to, in their fixed order.
  static const QStringList& supportedEventTypes();

  explicit EventBroadcaster(QObject* parent);
  ~EventBroadcaster() override;

  void setEnabled(bool enabled) { m_enabled = enabled; }
  bool isEnabled() const { return m_enabled; }

  // Adds the pair unless the client holds an equal one. False, storing nothing, when it would be
  // the client's subscription number kSubscriptionLimit + 1; an equal one is never refused.
  bool subscribe(const QString& clientId, const QString& eventType, const QJsonObject& filter);
  // Drops every subscription of that type the client holds.
  void unsubscribe(const QString& clientId, const QString& eventType);
  void unsubscribeAll(const QString& clientId);

  bool hasSubscribers(const QString& eventType) const { return m_clientsByType.contains(eventType); }
  // The filters of every subscription of the type, client by client, each client's in order.
  QList<QJsonObject> filtersFor(const QString& eventType) const;
  // The distinct types of the client's subscriptions in the order first made.
  QStringList subscribedEventTypes(const QString& clientId) const;
  int subscriptionCount(const QString& clientId) const { return int(m_subscriptions.value(clientId).size()); }

  // Whether an event of that type with that data passes the filter: an empty filter passes all;
  // "property" must equal the event's property; "target" must match one of the event's paths,
  // names or class (see matchesTarget).
  static bool matchesFilter(const QString& eventType, const QJsonObject& data, const QJsonObject& filter);
  // "@name:N" and "@class:C" equal the rest; any other target equals the value or is a path
  // prefix of it ("win/a" matches "win/a/b", never "win/ab"). An empty value never matches.
  static bool matchesTarget(const QString& target, const QString& value);

 signals:
  void eventReady(const QString& eventType, const QJsonObject& data, const QStringList& recipientClientIds);

 public slots:
  // Emits eventReady once, for the clients with at least one matching subscription; nothing while
  // delivery is off or when no client matches.
  void emitEvent(const QString& eventType, const QJsonObject& data);

 private:
  bool m_enabled = false;
  QHash<QString, QList<Subscription>> m_subscriptions;  // client id to its subscriptions
  QHash<QString, QSet<QString>> m_clientsByType;        // event type to subscribed client ids
};

}  // namespace pantomat
