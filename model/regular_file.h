#pragma once
// Opening a file the program reads, or its own logs that it appends to: only a regular file (after
// following links) opens. A folder cannot be read, and a named pipe or a device would block the
// caller (the GUI thread, a thread that logs, the crash handler) in its open or never end. The check
// is made on the descriptor opened without blocking, so the path cannot be swapped between the check
// and the use. Header-only: the log-parser plug-ins use it too and link nothing of the program.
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

// What openRegularDescriptor gives for a path that names no regular file.
inline constexpr int kNotRegularFile = -2;

// Opens path (native encoding) with the given open flags and, for a file it creates, mode: the
// descriptor, blocking as usual, when it is a regular file; -1 when the open failed (errno says why);
// kNotRegularFile for anything else, closed again. Only async-signal-safe calls, for the crash log.
inline int openRegularDescriptor(const char* path, int flags, mode_t mode = 0) {
  const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return kNotRegularFile;
  }
  if (const int status = ::fcntl(fd, F_GETFL); status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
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
  const int fd = openRegularDescriptor(native.constData(), O_RDONLY);
  if (fd == kNotRegularFile) return notRegularFileText();
  if (fd < 0) return qt_error_string(errno);
  file.setFileName(path);
  if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return file.errorString();
  }
  return std::nullopt;
}

// Opens path for appending, created when missing; nothing when it opened, else why not, as above.
inline std::optional<QString> openRegularFileToAppend(QFile& file, const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  if (native.isEmpty()) return QStringLiteral("No file name specified");
  const int fd = openRegularDescriptor(native.constData(), O_WRONLY | O_APPEND | O_CREAT, 0666);
  if (fd == kNotRegularFile) return notRegularFileText();
  if (fd < 0) return qt_error_string(errno);
  file.setFileName(path);
  if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return file.errorString();
  }
  return std::nullopt;
}

}  // namespace kestrix
