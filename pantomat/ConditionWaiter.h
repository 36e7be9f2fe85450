#pragma once
#include <QString>
#include <QVariant>
#include <functional>

#include "pantomat/WaitCondition.h"
#include "pantomat/WaitResult.h"

class QObject;

namespace pantomat {

class ElementFinder;

// Waits that keep the event loop running: condition polls on a widget named by a selector, a
// fixed idle pause and a signal wait. Selectors go through the owning executor's finder on every
// poll. GUI thread only.
//
// Each wait comes in two forms with the same outcome. The blocking one holds its caller and runs
// the event loop in place (timers, repaints, deferred clicks and queued requests run inside it),
// for callers that need the answer before they go on. The parked one (…Async) returns at once and
// reports from the event loop, so that nothing runs nested inside it; the server's commands wait
// this way.
class ConditionWaiter {
 public:
  using Done = std::function<void(const WaitResult&)>;

  explicit ConditionWaiter(ElementFinder* finder) : m_finder(finder) {}

  // "exists", "not_exists", "visible", "not_visible", "enabled", "disabled", "focused", "stable",
  // "idle" (whole, case-sensitive), or "property:NAME=VALUE" split at the first "="; anything else,
  // an empty NAME included, is Exists.
  static ConditionType parseCondition(const QString& text, QString& propertyName, QVariant& expectedValue);
  // One poll of the condition; Stable never holds here (waitFor measures it), Idle always does.
  bool evaluateCondition(const WaitCondition& condition) const;
  // Polls until the condition holds or timeoutMs has passed (0 or less fails at once). Between
  // polls up to 50 ms of events, then a sleep of the poll interval, held within [0, the limit].
  // Every wait fails when its limit passes before its condition is seen to hold, however slowly
  // the event loop turns.
  WaitResult waitFor(const WaitCondition& condition) const;
  // Pumps events for at least 100 ms and then reports idle; a limit below 100 ms always fails.
  WaitResult waitForIdle(int timeoutMs) const;
  // Waits in a nested event loop for one emission of `signal`, given as SIGNAL() writes it
  // ("2clicked()"). The connection is made first, so a bad signal fails even with no time left.
  WaitResult waitForSignal(QObject* object, const char* signal, int timeoutMs) const;

  // The parked forms: `done` gets the outcome once, before the call returns when it is known at
  // once, otherwise from the event loop. A wait belongs to `context`: when that goes first, the
  // wait ends without a report.
  void waitForAsync(const WaitCondition& condition, QObject* context, Done done) const;
  void waitForIdleAsync(int timeoutMs, QObject* context, Done done) const;
  void waitForSignalAsync(QObject* object, const char* signal, int timeoutMs, QObject* context, Done done) const;

 private:
  ElementFinder* m_finder;  // not owned
};

}  // namespace pantomat
