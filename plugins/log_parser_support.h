#pragma once
// Helpers every log-parser plug-in shares: opening the log and turning an exception into the error
// text of a parse. Header-only, like the interface, so a plug-in links nothing of the program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <exception>
#include <new>
#include <string>

namespace logparser {

// Opens a log for reading, unbuffered: parsers read in large blocks of their own. Only a regular
// file opens. A folder cannot be read, and a FIFO or a device would block the caller (the GUI
// thread) or never end; the check is made on the opened descriptor, which does not block, so the
// path cannot change between the check and the reading.
inline bool openLogFile(QFile& file, const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (native.isEmpty()) return false;
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  if (!file.open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  return true;
}

// The error text for the exception being handled; call it inside a catch block. Nothing may leave
// a parse: the host calls it from the event loop.
inline std::string currentExceptionText() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "Not enough memory to read the log";
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "Unknown error while reading the log";
  }
}

}  // namespace logparser
