#include "pantomat/ConditionWaiter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRect>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <optional>

#include "pantomat/ElementFinder.h"
#include "pantomat/PendingWait.h"
#include "pantomat/limits.h"

namespace pantomat {

namespace {

int elapsedOf(const QElapsedTimer& timer) {
  return int(std::min<qint64>(timer.elapsed(), INT_MAX));
}

WaitResult succeeded(const QElapsedTimer& timer) {
  return {true, elapsedOf(timer), {}};
}
WaitResult failed(const QElapsedTimer& timer, const QString& error) {
  return {false, elapsedOf(timer), error};
}

QString idleTimeout() {
  return QStringLiteral("Timeout waiting for idle state");
}

// Idle means the events pumped for this long.
constexpr qint64 kIdleMs = 100;

// The idle wait's outcome at the time the clock shows. A limit below the idle time ends the wait
// first, however late the rounds end: a slow round must not turn it into a success.
std::optional<WaitResult> idleOutcome(const QElapsedTimer& clock, int timeoutMs) {
  const qint64 elapsed = clock.elapsed();
  if (elapsed >= kIdleMs && timeoutMs >= kIdleMs) return succeeded(clock);
  if (elapsed >= timeoutMs) return failed(clock, idleTimeout());
  return std::nullopt;
}
QString signalTimeout() {
  return QStringLiteral("Timeout waiting for signal");
}
QString objectIsNull() {
  return QStringLiteral("Object is null");
}
QString signalDoesNotConnect() {
  return QStringLiteral("Failed to connect to signal");
}

// One condition wait from poll to poll; for "stable", the geometry seen last and since when.
class ConditionPoll {
 public:
  ConditionPoll(const ConditionWaiter& waiter, ElementFinder& finder, const WaitCondition& condition)
      : m_waiter(waiter), m_finder(finder), m_condition(condition) {}

  // The outcome at the time the clock shows: the time-out first, then the condition. A condition
  // seen to hold only once the limit has passed (a slow poll) is a time-out too.
  std::optional<WaitResult> operator()(const QElapsedTimer& clock) {
    const qint64 now = clock.elapsed();
    if (now >= m_condition.timeoutMs) return timedOut(clock);
    if (m_condition.type != ConditionType::Stable) {
      if (!m_waiter.evaluateCondition(m_condition)) return std::nullopt;
      return clock.elapsed() < m_condition.timeoutMs ? succeeded(clock) : timedOut(clock);
    }
    QWidget* widget = m_finder.find(m_condition.target).widget;
    if (!widget) return std::nullopt;  // a missing widget changes nothing
    const QRect geometry = widget->geometry();
    if (geometry != m_lastGeometry) {
      m_lastGeometry = geometry;
      m_stableSince = -1;
      return std::nullopt;
    }
    // Stable from the first sight up to this poll's start, which lies before the limit.
    if (m_stableSince < 0)
      m_stableSince = now;
    else if (now - m_stableSince >= m_condition.stabilityMs)
      return succeeded(clock);
    return std::nullopt;
  }

  int pollInterval() const { return std::clamp(m_condition.pollIntervalMs, 0, kPollIntervalLimitMs); }

 private:
  WaitResult timedOut(const QElapsedTimer& clock) const {
    return failed(clock, QStringLiteral("Timeout waiting for condition on '%1'").arg(m_condition.target));
  }

  const ConditionWaiter& m_waiter;
  ElementFinder& m_finder;
  WaitCondition m_condition;
  QRect m_lastGeometry;
  qint64 m_stableSince = -1;
};

}  // namespace

ConditionType ConditionWaiter::parseCondition(const QString& text, QString& propertyName, QVariant& expectedValue) {
  static const QLatin1String words[] = {
      QLatin1String("exists"),  QLatin1String("not_exists"), QLatin1String("visible"), QLatin1String("not_visible"),
      QLatin1String("enabled"), QLatin1String("disabled"),   QLatin1String("focused"),
  };
  for (int i = 0; i < int(std::size(words)); ++i)
    if (text == words[i]) return ConditionType(i);
  const QLatin1String prefix("property:");
  if (text.startsWith(prefix)) {
    const QString rest = text.mid(prefix.size());
    const qsizetype equals = rest.indexOf(u'=');
    if (equals > 0) {
      propertyName = rest.left(equals);
      expectedValue = QVariant(rest.mid(equals + 1));
      return ConditionType::Property;
    }
    return ConditionType::Exists;
  }
  if (text == QLatin1String("stable")) return ConditionType::Stable;
  if (text == QLatin1String("idle")) return ConditionType::Idle;
  return ConditionType::Exists;
}

bool ConditionWaiter::evaluateCondition(const WaitCondition& condition) const {
  if (condition.type == ConditionType::Idle) return true;
  if (condition.type == ConditionType::Stable) return false;
  QWidget* widget = m_finder->find(condition.target).widget;
  switch (condition.type) {
    case ConditionType::Exists:
      return widget;
    case ConditionType::NotExists:
      return !widget;
    case ConditionType::Visible:
      return widget && widget->isVisible();
    case ConditionType::NotVisible:
      return !widget || !widget->isVisible();
    case ConditionType::Enabled:
      return widget && widget->isEnabled();
    case ConditionType::Disabled:
      return widget && !widget->isEnabled();
    case ConditionType::Focused:
      return widget && widget->hasFocus();
    case ConditionType::Property: {
      if (!widget || condition.propertyName.isEmpty()) return false;
      // The expected value is text, and only a text property can equal it: Qt's own variant
      // equality would turn a bool or a number into text first and let "checked=true" match.
      const QVariant value = widget->property(condition.propertyName.toUtf8().constData());
      return value.metaType() == condition.expectedValue.metaType() && value == condition.expectedValue;
    }
    case ConditionType::Stable:
    case ConditionType::Idle:
      break;
  }
  return false;
}

WaitResult ConditionWaiter::waitFor(const WaitCondition& condition) const {
  QElapsedTimer timer;
  timer.start();
  ConditionPoll poll(*this, *m_finder, condition);
  for (;;) {
    if (const std::optional<WaitResult> outcome = poll(timer)) return *outcome;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(poll.pollInterval());
  }
}

WaitResult ConditionWaiter::waitForIdle(int timeoutMs) const {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    if (const std::optional<WaitResult> outcome = idleOutcome(timer, timeoutMs)) return *outcome;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(50);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

WaitResult ConditionWaiter::waitForSignal(QObject* object, const char* signal, int timeoutMs) const {
  // The parked wait inside a loop of its own: whichever of the signal and the deadline comes
  // first ends it, even when both are handled in one turn of the loop.
  std::optional<WaitResult> outcome;
  QEventLoop loop;
  waitForSignalAsync(object, signal, timeoutMs, &loop, [&](const WaitResult& result) {
    outcome = result;
    loop.quit();
  });
  if (!outcome) loop.exec();
  return *outcome;
}

void ConditionWaiter::waitForAsync(const WaitCondition& condition, QObject* context, Done done) const {
  auto poll = std::make_shared<ConditionPoll>(*this, *m_finder, condition);
  PendingWait::poll(
      context, poll->pollInterval(), condition.timeoutMs, [poll](const QElapsedTimer& clock) { return (*poll)(clock); },
      std::move(done));
}

void ConditionWaiter::waitForIdleAsync(int timeoutMs, QObject* context, Done done) const {
  // The blocking form's rounds of about 50 ms, each ending with a look at the clock.
  PendingWait::poll(
      context, 50, timeoutMs, [timeoutMs](const QElapsedTimer& clock) { return idleOutcome(clock, timeoutMs); },
      std::move(done));
}

void ConditionWaiter::waitForSignalAsync(QObject* object, const char* signal, int timeoutMs, QObject* context,
                                         Done done) const {
  if (!object) return done({false, 0, objectIsNull()});
  const bool listening = PendingWait::listen(context, object, signal, timeoutMs, [done](bool received, int elapsed) {
    done(received ? WaitResult{true, elapsed, {}} : WaitResult{false, elapsed, signalTimeout()});
  });
  // Nothing was waited for: the time is 0 however long Qt took to warn about the signal.
  if (!listening) done({false, 0, signalDoesNotConnect()});
}

}  // namespace pantomat
