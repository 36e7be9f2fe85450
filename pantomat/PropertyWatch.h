#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

namespace pantomat {

// One polled property: the widget its target resolved to last and the value read last.
struct PropertyWatch {
  QString target;    // selector from a subscription's filter
  QString property;  // property name
  QPointer<QObject> object;
  QVariant lastValue;
  bool hasValue = false;  // false until a first value was read: that one is the baseline
};

}  // namespace pantomat
