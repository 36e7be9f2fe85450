#include "plugins/FlatLogParser/FlatLogParser.h"

#include <QFile>

#include "plugins/FlatLogParser/flat_log_reader.h"
#include "plugins/log_parser_support.h"

QStringList FlatLogParser::extensions() const {
  return {QStringLiteral("fbl")};
}

QString FlatLogParser::name() const {
  return QStringLiteral("FlatLogParser");
}

bool FlatLogParser::isLegacyFormat() const {
  return true;
}

kestrix::Result<void> FlatLogParser::parse(const QString& filePath) {
  return logparser::readWithoutThrowing([&]() -> kestrix::Result<void> {
    QFile file;
    if (!logparser::openLogFile(file, filePath)) return kestrix::Error("Can't open file");
    // From here on a failure leaves an empty log (with an empty uid list) and no tree text.
    reset();
    logInfo->uids = std::make_shared<std::vector<std::uint16_t>>();
    return flatlog::readFlatLog(file, treeXml, logInfo);
  });
}
