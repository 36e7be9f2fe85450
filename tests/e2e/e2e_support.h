#pragma once
// Small helpers of the end-to-end scenarios.
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QTest>
#include <functional>

#include "kx_automation_client.h"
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

// Opens the path the way a user does: clicks the load button, types the path into the file dialog
// it opens and accepts it. The click is delivered after its answer; the dialog's own event loop
// then runs the requests. Returns once the dialog has closed: the wait runs inside that loop.
inline void openThroughFileDialog(AutomationClient& client, const QString& loadButton, const QString& path) {
  const auto clicked = client.click(loadButton);
  QVERIFY2(clicked, qPrintable(clicked ? QString() : clicked.error().message));
  QVERIFY2(pollUntil([&] { return client.exists("@name:fileNameEdit").valueOr(false); }, 10000),
           "the file dialog did not open");
  const auto typed = client.setValue("@name:fileNameEdit", path);
  QVERIFY2(typed, qPrintable(typed ? QString() : typed.error().message));
  const auto accepted = client.click("@accept");
  QVERIFY2(accepted, qPrintable(accepted ? QString() : accepted.error().message));
  const auto closed = client.wait("@name:fileNameEdit", "not_visible", 10000);
  QVERIFY2(closed, qPrintable(closed ? QString() : closed.error().message));
}

}  // namespace kxtest
