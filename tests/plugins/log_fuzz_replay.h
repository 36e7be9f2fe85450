#pragma once
// What the replays of the two log readers' fuzz targets share: a check run on bytes in memory, and
// the findings kept in a folder, none of which may break the check.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTest>
#include <cstddef>
#include <cstdint>

#include "fuzz/log_parse_check.h"

namespace kxtest {

using LogCheck = kxfuzz::LogOutcome (*)(const std::uint8_t* data, std::size_t size);

inline kxfuzz::LogOutcome checkBytes(LogCheck check, const QByteArray& input) {
  return check(reinterpret_cast<const std::uint8_t*>(input.constData()), static_cast<std::size_t>(input.size()));
}

// Every file of the folder (there must be some) is read or refused.
inline void verifyRegressions(const QString& folder, LogCheck check) {
  const QDir dir(folder);
  const QStringList files = dir.entryList(QDir::Files);
  QVERIFY(!files.isEmpty());
  for (const QString& name : files) {
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY2(checkBytes(check, file.readAll()) != kxfuzz::LogOutcome::Broken, qPrintable(name));
  }
}

}  // namespace kxtest
