/*
 * Turns a fetched update document into at most one notice. AnswerUpdateInfo gets the version text
 * from LatestVersionOf, compares it with the running version through versionToNumber, and returns
 * at the first reason to stay quiet. The silenced version in the settings is the state kept
 * between checks: read before the notice, written after it.
 */
#include "app/update_check.h"

#include <tinyxml2.h>

#include <QCheckBox>
#include <QDebug>
#include <QMessageBox>
#include <limits>

#include "app/Questions.h"
#include "app/app_version.h"
#include "app/message_boxes.h"
#include "app/settings_table.h"

namespace settings = kestrix::settings;

namespace {

qint64 versionPart(QStringView part) {
  if (part.isEmpty()) return 0;
  qint64 value = 0;
  for (const QChar c : part) {
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + (c.unicode() - u'0');
    // Tested after each digit, so value cannot overflow 64 bits however long the run is;
    // 2147483648 already counts 0.
    if (value > std::numeric_limits<qint32>::max()) return 0;
  }
  return value;
}

}  // namespace

qint64 versionToNumber(QStringView version) {
  const QList<QStringView> parts = version.trimmed().split(u'.');
  // value() gives an empty view for a missing part, so "2.1" becomes 20000 + 100 + 0 = 20100.
  return versionPart(parts.value(0)) * 10000 + versionPart(parts.value(1)) * 100 + versionPart(parts.value(2));
}

std::optional<QString> LatestVersionOf(const QByteArray& document) {
  // tinyxml2 knows no DTD: entities declared in the document are never expanded.
  tinyxml2::XMLDocument xml(true, tinyxml2::PRESERVE_WHITESPACE);
  if (xml.Parse(document.constData(), std::size_t(document.size())) != tinyxml2::XML_SUCCESS) return std::nullopt;
  const tinyxml2::XMLElement* root = xml.FirstChildElement("Kestrix2Updates");
  if (!root) return std::nullopt;
  const tinyxml2::XMLElement* version = root->FirstChildElement("Version");
  if (!version) return std::nullopt;
  const char* text = version->GetText();
  // An empty "Version" yields an empty text, not nullopt; it counts 0, so it is never newer than
  // the running version.
  QString latest = QString::fromUtf8(text ? text : "").trimmed();
  if (latest.size() > kMaxVersionTextLength) return std::nullopt;
  return latest;
}

QString UpdateNoticeText(const QString& current, const QString& latest) {
  return QStringLiteral(
             "<p>A new version of Kestrix2 is available for download.</p>"
             "<p><b>Current</b> : %1<br><b>Latest</b> : %2</p>"
             "<p>Use the Maintanance Tool in the <b>bin</b> directory to update, or visit our website to download "
             "the latest version.</p>")
      .arg(current.toHtmlEscaped(), latest.toHtmlEscaped());
}

void AnswerUpdateInfo(QWidget* parent, const QByteArray& document) {
  const std::optional<QString> latest = LatestVersionOf(document);
  if (!latest) return;
  const QString current = QString::fromLatin1(kApplicationVersion);
  qDebug() << "current version:" << current;
  qDebug() << "latest online version:" << *latest;
  if (versionToNumber(current) >= versionToNumber(*latest)) return;
  // Compared as text, not as a number: silencing "2.1" does not silence "2.1.0".
  if (settings::value(settings::kDontShowVersion).toString() == *latest) return;
  if (IsHeadless()) return;

  QMessageBox box(parent);
  box.setTextFormat(Qt::RichText);
  box.setIcon(QMessageBox::Question);
  box.setStandardButtons(QMessageBox::Ok);
  box.setWindowTitle(QString());
  box.setText(UpdateNoticeText(current, *latest));
  box.setCheckBox(new QCheckBox(QStringLiteral("Do not show again for this version."), &box));
  Questions::current().execBox(box);
  // The tick counts however the box was closed, since execBox's result is not consulted.
  if (box.checkBox()->isChecked()) settings::setValue(settings::kDontShowVersion, *latest, settings::Change::User);
}
