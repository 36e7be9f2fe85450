#pragma once
#include <QObject>

#include "plugins/LogParser.h"

// A parser that reads nothing: enough for the host to load, cast and register it.
class TestLogParser : public QObject, public LogParser {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID LogParser_iid)
  Q_INTERFACES(LogParser)

 public:
  QStringList extensions() const override;
  QString name() const override;
  kestrix::Result<void> parse(const QString& filePath) override;
};
