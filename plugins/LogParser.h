#pragma once
// Interface of the log-reader plug-ins. The program and every plug-in compile the same
// identifier, so the loader's cast finds the interface across the library boundary.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtPlugin>
#include <memory>

#include "model/log_types.h"
#include "model/result.h"

class LogParser {
 public:
  // File suffixes without the dot, compared as exact strings.
  virtual QStringList extensions() const = 0;
  // The parser's name: its key in the program's registry.
  virtual QString name() const = 0;
  // True when the parser reads the older generation of logs.
  virtual bool isLegacyFormat() const { return false; }
  // Forgets the last parse: a new empty log and no tree text.
  virtual void reset() {
    logInfo = std::make_shared<kestrix::LogInfo>();
    treeXml = QByteArray();
  }
  // Reads the whole file. On success the tree text and a log created by this call are left
  // in the two members below, the log's transitions in time order; on failure the error text says
  // why. Nothing is thrown: the program calls it from the event loop.
  virtual kestrix::Result<void> parse(const QString& filePath) = 0;

  // Read by the program after a successful parse. Each parse creates a new log, so a log
  // handed out earlier is never changed again.
  QByteArray treeXml;
  std::shared_ptr<kestrix::LogInfo> logInfo;

 protected:
  // Plug-in objects belong to the plug-in loader: nobody deletes them through this interface.
  ~LogParser() = default;
};

#define LogParser_iid "com.velmorarobotics.kestrix2.LogParser"
Q_DECLARE_INTERFACE(LogParser, LogParser_iid)
