#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// Runs work on Qt's global thread pool, one run after another, and lets its owner wait for the
// end of a run. A QFuture would serve, but it hands the work over and reports its end inside Qt,
// where ThreadSanitizer sees no synchronisation; here both go through standard mutexes, so a
// sanitizer build checks the monitor client's own threads and reports nothing of Qt's.
class WaitableTask {
 public:
  WaitableTask() = default;
  ~WaitableTask();
  WaitableTask(const WaitableTask&) = delete;
  WaitableTask& operator=(const WaitableTask&) = delete;

  // Starts a run and returns its number. The caller waits for the previous run first.
  std::uint64_t start(std::function<void()> work);
  // Returns once the given run (by default the last one started) has ended.
  void wait(std::uint64_t run);
  void wait();
  std::uint64_t lastRun() const;

 private:
  class Runnable;

  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::uint64_t started_ = 0;
  std::uint64_t finished_ = 0;
};
