#include "graph/DelayedSignalProxy.h"

#include <QTimer>

namespace kestrix {

DelayedSignalProxy::DelayedSignalProxy(int delay, QObject* parent)
    : QObject(parent), timer(new QTimer(this)), delay(delay) {
  timer->setSingleShot(true);
  // A coarse timer may fire up to 5 % early; the reaction must never come before the delay.
  timer->setTimerType(Qt::PreciseTimer);
  connect(timer, &QTimer::timeout, this, &DelayedSignalProxy::delayedSignal);
}

DelayedSignalProxy::~DelayedSignalProxy() {
  // A pending emission must not outlive the proxy.
  timer->stop();
  delete timer;
}

void DelayedSignalProxy::triggerSignal() {
  if (!timer->isActive()) timer->start(delay);
}

bool DelayedSignalProxy::isPending() const {
  return timer->isActive();
}

void DelayedSignalProxy::flush() {
  if (!timer->isActive()) return;
  timer->stop();
  emit delayedSignal();
}

}  // namespace kestrix
