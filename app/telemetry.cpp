/*
 * Prepares what the usage telemetry sends and checks what it receives: the request with its
 * headers, the JSON bodies, the daily user id and the country taken from a reply. Nothing is sent
 * from here. DailyUserId is the only function that keeps state, through the settings table; the
 * others work from their arguments and, for the bodies, the program's version and the system's
 * name.
 */
#include "app/telemetry.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QSysInfo>

#include "app/app_version.h"
#include "app/settings_table.h"

namespace settings = kestrix::settings;

namespace {

constexpr int kDaySeconds = 86400;
constexpr qsizetype kMaxCountryLength = 64;

}  // namespace

QNetworkRequest TelemetryRequest(const QUrl& url, const QString& key) {
  QNetworkRequest request(url);
  // The key goes to the configured service only, never along a redirect to another host.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
  // Without a key both headers are left out, rather than sent with an empty value.
  if (!key.isEmpty()) {
    request.setRawHeader("apikey", key.toUtf8());
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
  }
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  // Asks the server to leave the stored record out of its reply.
  request.setRawHeader("Prefer", "return=minimal");
  return request;
}

QByteArray UsageEventBody(const QString& country, const QUuid& userId) {
  const QJsonObject body{
      {QStringLiteral("country"), country},
      {QStringLiteral("platform"), QSysInfo::prettyProductName()},
      {QStringLiteral("user_daily_id"), userId.toString(QUuid::WithoutBraces)},
      {QStringLiteral("version"), QString::fromLatin1(kApplicationVersion)},
  };
  return QJsonDocument(body).toJson(QJsonDocument::Indented);
}

QByteArray CrashReportBody(const QString& backtrace) {
  const QJsonObject body{
      {QStringLiteral("backtrace"), backtrace},
      {QStringLiteral("version"), QString::fromLatin1(kApplicationVersion)},
  };
  return QJsonDocument(body).toJson(QJsonDocument::Indented);
}

QString CleanCrashLog(QString text, const QString& sourcePrefix, const QString& homePath) {
  // The source prefix goes first: if it lies inside the home folder, replacing home first would
  // stop it from matching. With prefix "/home/u/src/" and home "/home/u", "/home/u/src/app/a.cpp"
  // becomes "app/a.cpp" and "/home/u/x.log" becomes "~/x.log".
  if (!sourcePrefix.isEmpty()) text.remove(sourcePrefix, Qt::CaseSensitive);
  QString home = homePath;
  while (home.endsWith(QLatin1Char('/'))) home.chop(1);
  // Matching with the slash leaves "/home/u2/" alone when home is "/home/u". A home of "/" is
  // empty by now and skipped, or every slash would turn into "~/".
  if (!home.isEmpty()) text.replace(home + QLatin1Char('/'), QStringLiteral("~/"), Qt::CaseSensitive);
  return text;
}

QUuid DailyUserId(const QDateTime& now) {
  QUuid id = QUuid::fromString(settings::value(settings::kLatestUserId).toString());
  const QDateTime created = settings::value(settings::kDateUserId).toDateTime();
  // An id that is no UUID, or a date that is missing, broken or in the future, never lets an id
  // live longer than a day.
  const bool expired = id.isNull() || !created.isValid() || created > now || created.secsTo(now) >= kDaySeconds;
  if (expired) {
    id = QUuid::createUuid();
    // The date is written only with a new id, so the age counts from creation, not last use: an id
    // is kept at 86399 seconds and replaced at 86400.
    settings::setValue(settings::kDateUserId, now);
  }
  settings::setValue(settings::kLatestUserId, id.toString());
  return id;
}

std::optional<QString> CountryFromReply(const QByteArray& body) {
  QStringDecoder decode(QStringDecoder::Utf8);
  QString text = decode(body);
  if (decode.hasError()) return std::nullopt;
  // Trimming comes before the checks, so a reply ending in a line break passes, while a control
  // character inside the text rejects it.
  text = text.trimmed();
  if (text.isEmpty() || text.size() > kMaxCountryLength) return std::nullopt;
  for (const QChar c : text)
    if (c.category() == QChar::Other_Control) return std::nullopt;
  return text;
}
