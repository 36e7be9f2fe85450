#include "pantomat/ConditionWaiter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRect>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "pantomat/ElementFinder.h"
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
  const int pollInterval = std::clamp(condition.pollIntervalMs, 0, kPollIntervalLimitMs);
  QRect lastGeometry;
  qint64 stableSince = -1;
  while (timer.elapsed() < condition.timeoutMs) {
    if (condition.type == ConditionType::Stable) {
      if (QWidget* widget = m_finder->find(condition.target).widget) {
        const QRect geometry = widget->geometry();
        if (geometry == lastGeometry) {
          const qint64 now = timer.elapsed();
          if (stableSince < 0)
            stableSince = now;
          else if (now - stableSince >= condition.stabilityMs)
            return succeeded(timer);
        } else {
          lastGeometry = geometry;
          stableSince = -1;
        }
      }
    } else if (evaluateCondition(condition)) {
      return succeeded(timer);
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(pollInterval);
  }
  return failed(timer, QStringLiteral("Timeout waiting for condition on '%1'").arg(condition.target));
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
  return failed(timer, QStringLiteral("Timeout waiting for idle state"));
}

WaitResult ConditionWaiter::waitForSignal(QObject* object, const char* signal, int timeoutMs) const {
  if (!object) return {false, 0, QStringLiteral("Object is null")};
  QEventLoop loop;
  const QMetaObject::Connection connection = QObject::connect(object, signal, &loop, SLOT(quit()));
  // Nothing was waited for: the time is 0 however long Qt took to warn about the signal.
  if (!connection) return {false, 0, QStringLiteral("Failed to connect to signal")};
  QElapsedTimer timer;
  timer.start();
  // Qt never fires a timer with a negative interval, so the loop below would never end.
  if (timeoutMs <= 0) {
    QObject::disconnect(connection);
    return failed(timer, QStringLiteral("Timeout waiting for signal"));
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
  if (timedOut) return failed(timer, QStringLiteral("Timeout waiting for signal"));
  return succeeded(timer);
}

}  // namespace pantomat
