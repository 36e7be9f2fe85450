#pragma once
// Small helpers of the end-to-end scenarios.
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QTest>
#include <functional>

#include "pantomat/ClientResult.h"

namespace kxtest {

// Asks again every 100 ms until the check holds or the time is up. Around modal dialogs the
// checks are short requests that pump no events in the program.
inline bool pollUntil(const std::function<bool()>& check, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    if (check()) return true;
    QTest::qWait(100);
  }
  return check();
}

// The picture of a "screenshot" reply; null when there is none.
inline QImage screenshotImage(const pantomat::ClientResult<QJsonObject>& result) {
  if (!result) return {};
  return QImage::fromData(QByteArray::fromBase64(result.value().value("screenshot").toString().toLatin1()));
}

// Keeps a picture for a person to look at when KX_E2E_SHOTS names a folder.
inline void keepForLooking(const QImage& image, const QString& name) {
  const QString folder = qEnvironmentVariable("KX_E2E_SHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  image.save(QDir(folder).filePath(name + ".png"));
}

}  // namespace kxtest
