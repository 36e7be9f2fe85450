#pragma once
#include <QJsonObject>
#include <QString>

namespace pantomat {

// One event subscription of a client: an event type and an optional filter
// ({"target": selector or path prefix, "property": name}).
struct Subscription {
  QString eventType;
  QJsonObject filter;

  friend bool operator==(const Subscription&, const Subscription&) = default;
};

}  // namespace pantomat
