#include "pantomat/PendingWait.h"

#include <QDebug>
#include <algorithm>
#include <climits>
#include <exception>

namespace pantomat {

namespace {

int elapsedOf(const QElapsedTimer& clock) {
  return int(std::min<qint64>(clock.elapsed(), INT_MAX));
}

// Reports run from timers and signals: nothing they throw may reach the event loop.
void guarded(const std::function<void()>& report) {
  try {
    report();
  } catch (const std::exception& e) {
    qWarning() << "Pantomat: a wait's report failed:" << e.what();
  } catch (...) {
    qWarning() << "Pantomat: a wait's report failed";
  }
}

}  // namespace

PendingWait::PendingWait(QObject* context) : QObject(context) {
  m_timer.setSingleShot(true);
  m_timer.setTimerType(Qt::PreciseTimer);  // a coarse timer may end a wait before its time
}

void PendingWait::poll(QObject* context, int intervalMs, int deadlineMs, Check check, Done done) {
  QElapsedTimer clock;
  clock.start();
  std::optional<WaitResult> outcome;
  guarded([&] { outcome = check(clock); });
  if (outcome) {
    guarded([&] { done(*outcome); });
    return;
  }
  auto* wait = new PendingWait(context);
  wait->m_clock = clock;
  wait->m_check = std::move(check);
  wait->m_done = std::move(done);
  wait->m_intervalMs = std::max(0, intervalMs);
  wait->m_deadlineMs = deadlineMs;
  connect(&wait->m_timer, &QTimer::timeout, wait, &PendingWait::onTimer);
  wait->arm();
}

bool PendingWait::listen(QObject* context, QObject* object, const char* signal, int timeoutMs, SignalDone done) {
  auto* wait = new PendingWait(context);
  wait->m_connection = QObject::connect(object, signal, wait, SLOT(onSignal()));
  if (!wait->m_connection) {
    delete wait;
    return false;
  }
  wait->m_signalDone = std::move(done);
  wait->m_deadlineMs = timeoutMs;
  wait->m_clock.start();
  const auto timedOut = [wait] {
    wait->finish([done = wait->m_signalDone, elapsed = elapsedOf(wait->m_clock)] { done(false, elapsed); });
  };
  // Qt never fires a timer with a negative interval.
  if (timeoutMs <= 0) {
    timedOut();
    return true;
  }
  connect(&wait->m_timer, &QTimer::timeout, wait, timedOut);
  wait->m_timer.start(timeoutMs);
  return true;
}

void PendingWait::onSignal() {
  // A signal that comes once the limit has passed, before the late deadline timer, is too late.
  const int elapsed = elapsedOf(m_clock);
  finish([done = m_signalDone, elapsed, inTime = elapsed < m_deadlineMs] { done(inTime, elapsed); });
}

void PendingWait::onTimer() {
  std::optional<WaitResult> outcome;
  guarded([&] { outcome = m_check(m_clock); });
  if (!outcome) {
    arm();
    return;
  }
  finish([done = m_done, result = *outcome] { done(result); });
}

void PendingWait::arm() {
  // Never past the deadline, so that a time-out is reported on time.
  const qint64 left = std::max<qint64>(0, m_deadlineMs - m_clock.elapsed());
  m_timer.start(int(std::min<qint64>(m_intervalMs, left)));
}

void PendingWait::finish(const std::function<void()>& report) {
  QObject::disconnect(m_connection);
  m_timer.stop();
  m_check = nullptr;
  deleteLater();
  // Last: the report may end the context, and this wait with it.
  guarded(report);
}

}  // namespace pantomat
