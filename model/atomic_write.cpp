#include "model/atomic_write.h"

#include <unistd.h>

#include <QSaveFile>
#include <cerrno>

namespace kestrix {

namespace {

// Qt's text, or ours where a write stopped short without one.
QString writeErrorText(const QFileDevice& file) {
  return file.error() == QFileDevice::NoError ? QStringLiteral("The file could not be written completely.")
                                              : file.errorString();
}

}  // namespace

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
  if (!write(file) || !file.flush()) return fail(writeErrorText(file));
  // A filesystem may accept bytes into its cache and fail only as it writes them out (a network
  // folder, a quota). commit() syncs as well but ignores the result; this sync is checked, which
  // leaves commit's own sync nothing to do. EINVAL: a filesystem that cannot sync at all.
  if (::fdatasync(file.handle()) != 0 && errno != EINVAL) return fail(qt_error_string(errno));
  if (!file.commit()) return Error(file.errorString().toStdString());
  return {};
}

Result<void> writeFileAtomically(const QString& path, QByteArrayView bytes, const QString& openError) {
  return writeFileAtomically(
      path, [bytes](QIODevice& device) { return writeAll(device, bytes); }, openError);
}

}  // namespace kestrix
