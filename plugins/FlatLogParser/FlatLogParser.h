#pragma once
#include <QObject>

#include "plugins/LogParser.h"

// Reads the older runtime generation's logs (suffix "fbl"): the tree, rebuilt from the log's node
// table and written as tree XML, the uids of its nodes and the recorded transitions.
class FlatLogParser : public QObject, public LogParser {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID LogParser_iid)
  Q_INTERFACES(LogParser)

 public:
  QStringList extensions() const override;
  QString name() const override;
  bool isLegacyFormat() const override;
  kestrix::Result<void> parse(const QString& filePath) override;
};
