#pragma once
// Opening a file the program reads: only a regular file (after following links) opens. A folder
// cannot be read, and a named pipe or a device would block the caller (the GUI thread) in its
// open or never end. The check is made on the descriptor opened without blocking, so the path
// cannot be swapped between the check and the reading. Header-only: the log-parser plug-ins use
// it too and link nothing of the program.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QIODevice>
#include <QString>
#include <cerrno>
#include <optional>

namespace kestrix {

// The reason given for a path that names no regular file.
inline QString notRegularFileText() {
  return QStringLiteral("not a regular file");
}

// Opens path for reading with the given mode (ReadOnly is added); nothing when it opened, else why
// not: notRegularFileText() or the system's text ("No such file or directory" and the like). A
// compiled-in resource (":/...") opens as Qt opens it.
inline std::optional<QString> openRegularFile(QFile& file, const QString& path,
                                              QIODevice::OpenMode mode = QIODevice::ReadOnly) {
  mode |= QIODevice::ReadOnly;
  if (path.startsWith(u':')) {
    file.setFileName(path);
    if (!file.open(mode)) return file.errorString();
    return std::nullopt;
  }
  const QByteArray native = QFile::encodeName(path);
  if (native.isEmpty()) return QStringLiteral("No file name specified");
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return qt_error_string(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return notRegularFileText();
  }
  if (const int flags = ::fcntl(fd, F_GETFL); flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file.setFileName(path);
  if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return file.errorString();
  }
  return std::nullopt;
}

}  // namespace kestrix
