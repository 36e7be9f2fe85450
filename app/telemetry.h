#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <optional>

// The pieces of the usage event and the crash-report upload; the main window sends them, and
// only with the user's consent and a configured service.

// A POST to the service: JSON, minimal answer, and the key (when there is one) in the "apikey"
// and "Authorization" headers only; redirects are followed within the service's origin only.
QNetworkRequest TelemetryRequest(const QUrl& url, const QString& key);

// The usage event in Qt's indented JSON: country, platform, the user id without braces, version.
QByteArray UsageEventBody(const QString& country, const QUuid& userId);

// The crash report in Qt's indented JSON: the cleaned crash log and the version.
QByteArray CrashReportBody(const QString& backtrace);

// The crash log as it may leave the machine: the build's source prefix removed, so source paths
// read relative to the source tree, then the home folder shown as "~/", so no user name goes out.
QString CleanCrashLog(QString text, const QString& sourcePrefix, const QString& homePath);

// The anonymous user id to send now: the stored one while it is a UUID dated no more than a
// day (less than 86400 s) before now; otherwise a new one, dated now. Stores the id and its date.
QUuid DailyUserId(const QDateTime& now);

// The country named by a lookup's body: the UTF-8 text trimmed, of 1 to 64 characters and
// without control characters; no value for anything else.
std::optional<QString> CountryFromReply(const QByteArray& body);
