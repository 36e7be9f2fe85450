/*
 * Turns the calls of a recording into lines of text that all pass through writeLine. A failed
 * write does not stop the recording: start and addTransition say nothing of it, and finish returns
 * the error once the file is closed. The count starts anew with each successful open.
 */
#include "RecordingTestWriter.h"

kestrix::Result<void> RecordingTestWriter::start(const QString& filePath, const QString& treeXml,
                                                 const QString& recordingStart) {
  if (qEnvironmentVariableIsSet("KX_TEST_WRITER_FAIL_START")) return kestrix::Error("test writer refused");
  // A recording still open ends here without its "finish" line, since QFile takes a new name only
  // while closed.
  if (file.isOpen()) file.close();
  file.setFileName(filePath);
  // Unbuffered: each line reaches the file at once, and a failed write shows in its own result.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
    return kestrix::Error(file.errorString().toStdString());
  failedWrites = 0;
  firstFailure.clear();
  writeLine("start " + recordingStart.toUtf8() + ' ' + QByteArray::number(treeXml.toUtf8().size()));
  return {};
}

kestrix::Result<void> RecordingTestWriter::finish() {
  if (!file.isOpen()) return kestrix::Error("not recording");
  // Written before the count is checked, so a failure of this last line is reported too.
  writeLine("finish");
  file.close();
  if (failedWrites == 0) return {};
  return kestrix::Error(
      QString("recording incomplete: %1 writes failed (%2)").arg(failedWrites).arg(firstFailure).toStdString());
}

QString RecordingTestWriter::fileExtension() const {
  return QStringLiteral(KX_TEST_WRITER_SUFFIX);
}

QString RecordingTestWriter::name() const {
  return QStringLiteral(KX_TEST_WRITER_NAME);
}

void RecordingTestWriter::addTransition(std::int64_t timestamp, std::int32_t status, std::uint16_t uid) {
  if (!file.isOpen()) return;
  writeLine("t " + QByteArray::number(qlonglong(timestamp)) + ' ' + QByteArray::number(status) + ' ' +
            QByteArray::number(uid));
}

void RecordingTestWriter::writeLine(const QByteArray& line) {
  const QByteArray bytes = line + '\n';
  // A short write is followed by one for the rest, which fails with the system's reason.
  for (qsizetype done = 0; done < bytes.size();) {
    const qint64 wrote = file.write(bytes.constData() + done, bytes.size() - done);
    if (wrote <= 0) {
      // Counts lines, not attempts: if 4 of 10 bytes go out and the rest fails, that adds one and
      // leaves the 4 bytes in the file.
      if (failedWrites++ == 0) firstFailure = file.errorString();
      return;
    }
    done += qsizetype(wrote);
  }
}
