#pragma once
#include <QObject>

#include "plugins/LogWriter.h"

// A writer that writes nothing: enough for the host to load, cast and register it.
class TestLogWriter : public QObject, public LogWriter {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID LogWriter_iid)
  Q_INTERFACES(LogWriter)

 public:
  kestrix::Result<void> start(const QString& filePath, const QString& treeXml, const QString& recordingStart) override;
  kestrix::Result<void> finish() override;
  QString fileExtension() const override;
  QString name() const override;
  void addTransition(std::int64_t timestamp, std::int32_t status, std::uint16_t uid) override;
};
