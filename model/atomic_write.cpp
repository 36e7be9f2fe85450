#include "model/atomic_write.h"

#include <unistd.h>

#include <QSaveFile>
#include <cerrno>

namespace kestrix {

QString writeErrorText(const QIODevice& device) {
  const auto* file = qobject_cast<const QFileDevice*>(&device);
  return file && file->error() == QFileDevice::NoError ? QStringLiteral("The file could not be written completely.")
                                                       : device.errorString();
}

Result<void> flushToDisk(QFileDevice& file) {
  // A flush that wrote part of the buffer stops without the system's reason; the next one writes
  // the rest, or fails with it.
  for (qint64 pending = file.bytesToWrite(); !file.flush();) {
    const qint64 left = file.bytesToWrite();
    if (left == 0 || left >= pending) return Error(writeErrorText(file).toStdString());
    pending = left;
  }
  // A filesystem may accept bytes into its cache and fail only as it writes them out (a network
  // folder, a quota). QSaveFile::commit() syncs as well but ignores the result; this sync is
  // checked, which leaves commit's own sync nothing to do. EINVAL: a filesystem that cannot sync.
  if (::fdatasync(file.handle()) != 0 && errno != EINVAL) return Error(qt_error_string(errno).toStdString());
  return {};
}

bool writeAll(QIODevice& device, QByteArrayView bytes) {
  for (qsizetype done = 0; done < bytes.size();) {
    const qint64 wrote = device.write(bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) return false;
    done += qsizetype(wrote);
  }
  return true;
}

Result<void> writeFileAtomically(const QString& path, const std::function<bool(QIODevice&)>& write,
                                 const QString& openError) {
  QSaveFile file(path);
  // Unbuffered, every write reaches the system at once and its failure shows in its own result.
  // Buffered, a small text would wait for commit(), which in this Qt ignores a failed flush: it
  // renames the short temporary file over the old one and reports success.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
    return Error((openError.isEmpty() ? file.errorString() : openError).toStdString());
  const auto fail = [&file](const QString& why) {
    file.cancelWriting();
    return Error(why.toStdString());
  };
  if (!write(file)) return fail(writeErrorText(file));
  if (const Result<void> flushed = flushToDisk(file); !flushed) return fail(QString::fromStdString(flushed.error()));
  if (!file.commit()) return Error(file.errorString().toStdString());
  return {};
}

Result<void> writeFileAtomically(const QString& path, QByteArrayView bytes, const QString& openError) {
  return writeFileAtomically(
      path, [bytes](QIODevice& device) { return writeAll(device, bytes); }, openError);
}

}  // namespace kestrix
