#pragma once
#include <QObject>

#include "plugins/LogParser.h"

// Reads the runtime's second-generation file logs (suffix "btlog"): the tree's XML as the runtime
// wrote it, the uids of its nodes and the recorded transitions.
class TraceLogParser : public QObject, public LogParser {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID LogParser_iid)
  Q_INTERFACES(LogParser)

 public:
  QStringList extensions() const override;
  QString name() const override;
  kestrix::Result<void> parse(const QString& filePath) override;
};
