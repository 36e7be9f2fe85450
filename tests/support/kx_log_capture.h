#pragma once
// Records the log messages written while an object of this class is alive (one at a time).
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kxtest {

class LogCapture {
 public:
  struct Line {
    QtMsgType type;
    QString text;
  };

  LogCapture() {
    current() = this;
    previous = qInstallMessageHandler(&LogCapture::handle);
  }
  ~LogCapture() {
    qInstallMessageHandler(previous);
    current() = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  QList<Line> lines() const {
    QMutexLocker lock(&mutex);
    return recorded;
  }
  QStringList texts() const {
    QStringList out;
    for (const Line& line : lines()) out << line.text;
    return out;
  }
  // The texts of the lines of one type (the warnings, say).
  QStringList texts(QtMsgType type) const {
    QStringList out;
    for (const Line& line : lines())
      if (line.type == type) out << line.text;
    return out;
  }
  void clear() {
    QMutexLocker lock(&mutex);
    recorded.clear();
  }

 private:
  static LogCapture*& current() {
    static LogCapture* capture = nullptr;
    return capture;
  }
  static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (LogCapture* capture = current()) {
      QMutexLocker lock(&capture->mutex);
      capture->recorded.append({type, text});
    }
  }

  QtMessageHandler previous = nullptr;
  mutable QMutex mutex;
  QList<Line> recorded;
};

}  // namespace kxtest
