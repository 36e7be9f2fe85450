#include "app/message_handler.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTextStream>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "model/regular_file.h"

namespace {

// Recursive: a message raised while a message is being written (by the file system calls
// below) must not dead-lock its own thread.
std::recursive_mutex& logMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

void appendToLogFile(const QString& line) {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  // Opened anew for every message, so a folder removed while the program runs comes back.
  QDir().mkpath(folder);
  // Only a regular file: a named pipe or a device at the path would block every thread that logs.
  QFile file;
  if (kestrix::openRegularFileToAppend(file, QDir(folder).filePath(QStringLiteral("kestrix2.log")))) return;
  QTextStream out(&file);
  out << line << '\n';
}

// One write per line: a QTextStream on stderr would also stat and seek the stream every time,
// which a busy trace (the automation server logs each request) pays for on every line.
void writeToStandardError(const QString& line) {
  const QByteArray bytes = line.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr);
  std::fflush(stderr);
}

}  // namespace

QString FormatLogLine(QtMsgType type, const QString& message) {
  const char* pattern = nullptr;
  switch (type) {
    case QtInfoMsg:
      pattern = "Info: %1 - %2";
      break;
    case QtWarningMsg:
      pattern = "Warning: %1 - %2";
      break;
    case QtCriticalMsg:
      pattern = "Critical: %1 - %2";
      break;
    case QtFatalMsg:
      pattern = "Fatal: %1 - %2";
      break;
    default:
      return message;
  }
  return QString::fromLatin1(pattern).arg(QDateTime::currentDateTime().toString(Qt::TextDate), message);
}

void messageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  const QString line = FormatLogLine(type, message);
  {
    std::lock_guard lock(logMutex());
    if (type != QtDebugMsg) appendToLogFile(line);
    writeToStandardError(line);
  }
  if (type == QtFatalMsg) std::abort();
}
