#pragma once
// Every file the program writes goes through here: the bytes go to a temporary file beside the
// target, which replaces the target only when every step worked (each write, the sync to the disk
// and the rename). A failed write leaves the old file as it was and gives the system's error text.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>

#include "model/result.h"

class QFileDevice;
class QIODevice;

namespace kestrix {

// Writes all of bytes to device, going on after a short write: a device that stopped part-way
// then fails outright and carries the system's error text. False when not everything was written.
bool writeAll(QIODevice& device, QByteArrayView bytes);

// Pushes what was written to file out of its buffers and onto the disk, checking each step, which
// QFileDevice::close and QSaveFile::commit do not. The error is the system's text.
Result<void> flushToDisk(QFileDevice& file);

// The system's reason why a write to device failed, or ours where a write stopped short without one.
QString writeErrorText(const QIODevice& device);

// Writes the file at path whole or not at all. write fills the temporary file, which is
// unbuffered (write it in large pieces, with writeAll), and returns false when a write failed.
// The error is openError when the file cannot be created (the file's own text when openError is
// empty), else the text of the step that failed.
Result<void> writeFileAtomically(const QString& path, const std::function<bool(QIODevice&)>& write,
                                 const QString& openError = QString());
Result<void> writeFileAtomically(const QString& path, QByteArrayView bytes, const QString& openError = QString());

}  // namespace kestrix
