#include "pantomat/ConditionWaiter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRect>
#include <QThread>
#include <QTimer>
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

  // The outcome at the time the clock shows: the time-out first, then the condition.
  std::optional<WaitResult> operator()(const QElapsedTimer& clock) {
    if (clock.elapsed() >= m_condition.timeoutMs)
      return failed(clock, QStringLiteral("Timeout waiting for condition on '%1'").arg(m_condition.target));
    if (m_condition.type != ConditionType::Stable)
      return m_waiter.evaluateCondition(m_condition) ? std::optional(succeeded(clock)) : std::nullopt;
    QWidget* widget = m_finder.find(m_condition.target).widget;
    if (!widget) return std::nullopt;  // a missing widget changes nothing
    const QRect geometry = widget->geometry();
    if (geometry != m_lastGeometry) {
      m_lastGeometry = geometry;
      m_stableSince = -1;
      return std::nullopt;
    }
    const qint64 now = clock.elapsed();
    if (m_stableSince < 0)
      m_stableSince = now;
    else if (now - m_stableSince >= m_condition.stabilityMs)
      return succeeded(clock);
    return std::nullopt;
  }

  int pollInterval() const { return std::clamp(m_condition.pollIntervalMs, 0, kPollIntervalLimitMs); }

 private:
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
  while (timer.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(50);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (timer.elapsed() >= 100) return succeeded(timer);
  }
  return failed(timer, idleTimeout());
}

WaitResult ConditionWaiter::waitForSignal(QObject* object, const char* signal, int timeoutMs) const {
  if (!object) return {false, 0, objectIsNull()};
  QEventLoop loop;
  const QMetaObject::Connection connection = QObject::connect(object, signal, &loop, SLOT(quit()));
  // Nothing was waited for: the time is 0 however long Qt took to warn about the signal.
  if (!connection) return {false, 0, signalDoesNotConnect()};
  QElapsedTimer timer;
  timer.start();
  // Qt never fires a timer with a negative interval, so the loop below would never end.
  if (timeoutMs <= 0) {
    QObject::disconnect(connection);
    return failed(timer, signalTimeout());
  }
  bool timedOut = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer);  // a coarse timer may end the wait before its time
  QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
    timedOut = true;
    loop.quit();
  });
  deadline.start(timeoutMs);
  loop.exec();
  QObject::disconnect(connection);
  if (timedOut) return failed(timer, signalTimeout());
  return succeeded(timer);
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
      context, 50, timeoutMs,
      [timeoutMs](const QElapsedTimer& clock) -> std::optional<WaitResult> {
        const qint64 elapsed = clock.elapsed();
        if (elapsed >= 100) return succeeded(clock);
        if (elapsed >= timeoutMs) return failed(clock, idleTimeout());
        return std::nullopt;
      },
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
