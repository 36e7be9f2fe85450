#include "monitor/WaitableTask.h"

#include <QRunnable>
#include <QThreadPool>

namespace {
// Held while a run is built and taken first thing in the pool thread, so that everything written
// before the hand-over is seen there.
std::mutex g_handOver;
}  // namespace

class WaitableTask::Runnable final : public QRunnable {
 public:
  Runnable(WaitableTask* task, std::function<void()> work) : task_(task), work_(std::move(work)) {}

  void run() override {
    { std::lock_guard handOver(g_handOver); }
    work_();
    work_ = nullptr;  // its captures go now, while the owner still waits
    std::lock_guard lock(task_->mutex_);
    ++task_->finished_;
    task_->ended_.notify_all();
    // The owner may be gone once the lock is released: nothing of it is touched after this.
  }

 private:
  WaitableTask* task_;
  std::function<void()> work_;
};

WaitableTask::~WaitableTask() {
  wait();
}

std::uint64_t WaitableTask::start(std::function<void()> work) {
  Runnable* runnable = nullptr;
  std::uint64_t run = 0;
  {
    std::lock_guard handOver(g_handOver);
    {
      std::lock_guard lock(mutex_);
      run = ++started_;
    }
    runnable = new Runnable(this, std::move(work));
    runnable->setAutoDelete(true);
  }
  QThreadPool::globalInstance()->start(runnable);
  return run;
}

void WaitableTask::wait(std::uint64_t run) {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [&] { return finished_ >= run; });
}

void WaitableTask::wait() {
  wait(lastRun());
}

std::uint64_t WaitableTask::lastRun() const {
  std::lock_guard lock(mutex_);
  return started_;
}
