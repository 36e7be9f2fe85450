#pragma once
#include <QFile>
#include <QObject>

#include "plugins/LogWriter.h"

// A writer that records in plain text, for the recording tests: a "start <recording start> <tree
// XML bytes>" line, one "t <timestamp> <status> <uid>" line per transition and "finish" at the end,
// each written at once so a test reads the file while the recording runs. Built twice, named by the
// compile definitions KX_TEST_WRITER_NAME and KX_TEST_WRITER_SUFFIX. With the environment variable
// KX_TEST_WRITER_FAIL_START set, start refuses. Writes that fail (a full disk) are counted, and
// finish reports them: "recording incomplete: <count> writes failed (<the first one's reason>)".
class RecordingTestWriter : public QObject, public LogWriter {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID LogWriter_iid)
  Q_INTERFACES(LogWriter)

 public:
  kestrix::Result<void> start(const QString& filePath, const QString& treeXml, const QString& recordingStart) override;
  kestrix::Result<void> finish() override;
  QString fileExtension() const override;
  QString name() const override;
  void addTransition(std::int64_t timestamp, std::int32_t status, std::uint16_t uid) override;

 private:
  void writeLine(const QByteArray& line);

  QFile file;
  int failedWrites = 0;
  QString firstFailure;
};
