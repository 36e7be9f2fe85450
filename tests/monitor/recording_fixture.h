#pragma once
// Monitor mode with the two recording test writers registered, and what their files and the fake's
// request log hold.
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/plugin_registries.h"
#include "kx_log_capture.h"
#include "monitor_mode_fixture.h"
#include "program_runs.h"

namespace kxtest {

// Registers "AlphaTestWriter" (suffix "atw") and "BetaTestWriter" ("btw") from copies in a folder of
// their own. Plug-ins stay loaded for the process, so a test class without writers runs apart.
inline void registerRecordingWriters() {
  static QTemporaryDir folder;
  for (const char* name : {"libalphatestwriter.so", "libbetatestwriter.so"})
    QFile::copy(binDir() + "/test_plugins/" + name, folder.filePath(name));
  RegisterPlugins(QDir(folder.path()));
}

inline QByteArrayList fileLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QByteArrayList lines = file.readAll().split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

// The bodies of the recording requests ("start", "stop") from the request log's index on.
inline QByteArrayList recordingRequests(const FakeMonitorServer& fake, int from = 0) {
  QByteArrayList bodies;
  const QList<FakeMonitorServer::Request> log = fake.requests();
  for (qsizetype i = from; i < log.size(); ++i)
    if (log[i].type == 'r') bodies << log[i].body;
  return bodies;
}

inline QStringList headlessBoxes(const LogCapture& log) {
  return log.texts().filter("[headless]");
}

}  // namespace kxtest
