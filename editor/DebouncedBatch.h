#pragma once
#include <QObject>
#include <QTimer>
#include <functional>
#include <set>
#include <utility>

namespace kestrix {

// Collects keys that arrive in bursts and hands them over once the burst is over: every add
// restarts a single-shot timer, and when it fires the callback gets every key collected so far,
// each once, in ascending order. Keys added during the callback go to the next batch. Keys still
// pending when the batch is destroyed are dropped.
template <typename Key>
class DebouncedBatch : public QObject {
 public:
  using Flush = std::function<void(const std::set<Key>&)>;

  DebouncedBatch(int intervalMs, Flush flush, QObject* parent)
      : QObject(parent), flush(std::move(flush)), timer(new QTimer(this)) {
    // An empty callback would throw from inside the timer's signal; refuse it here instead.
    if (!this->flush) qFatal("DebouncedBatch: empty callback");
    timer->setSingleShot(true);
    timer->setInterval(intervalMs);
    QObject::connect(
        timer, &QTimer::timeout, timer, [this] { deliver(); }, Qt::DirectConnection);
  }

  void add(const Key& key) {
    pending.insert(key);
    timer->start();
  }

 private:
  void deliver() {
    std::set<Key> batch;
    batch.swap(pending);
    flush(batch);
  }

  Flush flush;
  QTimer* timer;
  std::set<Key> pending;
};

}  // namespace kestrix
