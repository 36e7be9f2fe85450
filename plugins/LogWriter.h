#pragma once
// Interface of the recording-writer plug-ins: they write the transitions of a monitored run
// into a log file that the log replay can open later.
#include <QString>
#include <QtPlugin>
#include <cstdint>

#include "model/result.h"

class LogWriter {
 public:
  // Opens a recording: the chosen file, the monitored tree's XML and the recording's start
  // time as the monitored runtime sent it (decimal text).
  virtual kestrix::Result<void> start(const QString& filePath, const QString& treeXml,
                                      const QString& recordingStart) = 0;
  // Ends the recording and closes the file.
  virtual kestrix::Result<void> finish() = 0;
  // Suffix of the files written, without the dot.
  virtual QString fileExtension() const = 0;
  // The writer's name: its key in the program's registry and the stored choice of writer.
  virtual QString name() const = 0;
  // True when the writer writes the older generation of logs.
  virtual bool isLegacyFormat() const { return false; }
  // One status change: time in microseconds as received, a node status value, the node's uid.
  virtual void addTransition(std::int64_t timestamp, std::int32_t status, std::uint16_t uid) = 0;

 protected:
  // Plug-in objects belong to the plug-in loader: nobody deletes them through this interface.
  ~LogWriter() = default;
};

#define LogWriter_iid "com.velmorarobotics.kestrix2.LogWriter"
Q_DECLARE_INTERFACE(LogWriter, LogWriter_iid)
