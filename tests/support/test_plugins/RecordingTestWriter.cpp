#include "RecordingTestWriter.h"

kestrix::Result<void> RecordingTestWriter::start(const QString& filePath, const QString& treeXml,
                                                 const QString& recordingStart) {
  if (qEnvironmentVariableIsSet("KX_TEST_WRITER_FAIL_START")) return kestrix::Error("test writer refused");
  if (file.isOpen()) file.close();
  file.setFileName(filePath);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return kestrix::Error(file.errorString().toStdString());
  writeLine("start " + recordingStart.toUtf8() + ' ' + QByteArray::number(treeXml.toUtf8().size()));
  return {};
}

kestrix::Result<void> RecordingTestWriter::finish() {
  if (!file.isOpen()) return kestrix::Error("not recording");
  writeLine("finish");
  file.close();
  return {};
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
  file.write(line + '\n');
  file.flush();
}
