#pragma once
#include <QDir>
#include <QMap>
#include <QString>
#include <memory>

#include "plugins/LogParser.h"
#include "plugins/LogWriter.h"

// The log plug-ins found at start-up, keyed by the name each one reports. The pointers do not
// own: plug-in objects belong to the plug-in loader and stay loaded until the process ends.
// Entries are only ever added; the first object to claim a name keeps it.
using LogParserMap = QMap<QString, std::shared_ptr<LogParser>>;
using LogWriterMap = QMap<QString, std::shared_ptr<LogWriter>>;

LogParserMap& LogParserRegistry();
LogWriterMap& LogWriterRegistry();

// True when inserted, false when the name was taken (the entry already there stays).
bool registerLogParser(const QString& name, std::shared_ptr<LogParser> parser);
bool registerLogWriter(const QString& name, std::shared_ptr<LogWriter> writer);

// Offers every file of the folder to the plug-in loader and registers the parsers and writers
// among them. The first writer found becomes the stored recording writer when none is stored.
void RegisterPlugins(QDir folder);
