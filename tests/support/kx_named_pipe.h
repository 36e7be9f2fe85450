#pragma once
// A named pipe for tests of code that must never open one. Should the code open it after all, a
// writer that keeps connecting and leaving at once ends its wait with an empty read, so the test
// fails instead of hanging.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <atomic>
#include <chrono>
#include <thread>

namespace kxtest {

class NamedPipe {
 public:
  explicit NamedPipe(const QString& path) : path_(QFile::encodeName(path)) {
    QFile::remove(path);
    created_ = ::mkfifo(path_.constData(), 0600) == 0;
    if (created_) writer_ = std::thread([this] { keepUnblocking(); });
  }
  ~NamedPipe() {
    stop_ = true;
    if (writer_.joinable()) writer_.join();
    if (created_) ::unlink(path_.constData());
  }
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  bool created() const { return created_; }

 private:
  void keepUnblocking() {
    while (!stop_) {
      // Succeeds only while a reader waits in its open; closing at once gives that reader an end.
      if (const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0) ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  QByteArray path_;
  bool created_ = false;
  std::atomic<bool> stop_ = false;
  std::thread writer_;
};

}  // namespace kxtest
