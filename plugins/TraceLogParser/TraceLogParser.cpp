/*
 * Opens the chosen file and passes it to the trace log reader, which fills the tree text and log
 * inherited from the interface.
 */
#include "plugins/TraceLogParser/TraceLogParser.h"

#include <QFile>

#include "plugins/TraceLogParser/trace_log_reader.h"
#include "plugins/log_parser_support.h"

QStringList TraceLogParser::extensions() const {
  return {QStringLiteral("btlog")};
}

QString TraceLogParser::name() const {
  return QStringLiteral("TraceLogParser");
}

kestrix::Result<void> TraceLogParser::parse(const QString& filePath) {
  return logparser::readWithoutThrowing([&]() -> kestrix::Result<void> {
    QFile file;
    // Returning here leaves the previous parse's tree text and log as they were.
    if (!logparser::openLogFile(file, filePath)) return kestrix::Error("Can't open file");
    return tracelog::readTraceLog(file, treeXml, logInfo);
  });
}
