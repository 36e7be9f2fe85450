#pragma once
#include <QObject>

class QTimer;

namespace kestrix {

// Coalesces a burst of triggers into one delayedSignal, a fixed delay after the first trigger of
// the burst (a throttle, not a debounce: a long burst still gets its reaction on time).
class DelayedSignalProxy : public QObject {
  Q_OBJECT
 public:
  explicit DelayedSignalProxy(int delay = 20, QObject* parent = nullptr);
  ~DelayedSignalProxy() override;

  // A burst is waiting for its delayedSignal.
  bool isPending() const;
  // Emits the waiting delayedSignal now instead of after the delay; nothing when none waits.
  void flush();

 signals:
  void delayedSignal();

 public slots:
  void triggerSignal();

 private:
  QTimer* timer;
  int delay;
};

}  // namespace kestrix
