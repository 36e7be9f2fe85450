#pragma once
#include <QObject>

#include "plugins/LogParser.h"
#include "plugins/LogWriter.h"

// One object that is both a parser and a writer, under two names.
class TestDualLogPlugin : public QObject, public LogParser, public LogWriter {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID LogParser_iid)
  Q_INTERFACES(LogParser LogWriter)

 public:
  QStringList extensions() const override;
  QString name() const override;  // both interfaces ask the same question
  kestrix::Result<void> parse(const QString& filePath) override;
  kestrix::Result<void> start(const QString& filePath, const QString& treeXml, const QString& recordingStart) override;
  kestrix::Result<void> finish() override;
  QString fileExtension() const override;
  void addTransition(std::int64_t timestamp, std::int32_t status, std::uint16_t uid) override;
};
