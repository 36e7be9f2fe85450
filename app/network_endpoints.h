#pragma once
#include <QString>
#include <QStringView>
#include <QUrl>

// Where the program may reach out to, and the web addresses it shows. Every value comes from
// the build and is empty by default: an empty address keeps its feature quiet (no update check,
// no country lookup, no telemetry, no crash upload) and an empty web address disables its link.
struct NetworkEndpoints {
  QString updateUrl;       // folder that holds "Update.xml"
  QString telemetryUrl;    // base of the telemetry service's REST paths
  QString geolocationUrl;  // base of the country lookup
  QString telemetryKey;    // API key of the telemetry service; never logged or stored
  QString sourcePrefix;    // the build's source folder, removed from uploaded crash logs
  QString trellicUrl;      // web site of the runtime library
  QString issuesUrl;       // the project's issue page
  QString contactEmail;    // shown in About
};

// The values this program was built with.
NetworkEndpoints BuildNetworkEndpoints();

// The address as one the program may send to: https anywhere, or http and https to a loopback
// host (127.0.0.0/8, ::1, "localhost"). An empty text gives an empty URL silently; any other
// address is refused with the warning "Ignoring non-HTTPS address:" and gives an empty URL, so
// nothing, the key least of all, travels in clear.
QUrl SecureAddress(const QString& address);

// base with path appended to its own path: "https://host/api" and "/line/" give
// "https://host/api/line/".
QUrl EndpointUrl(const QUrl& base, QStringView path, const QString& query = {});

class QNetworkReply;

// Replies the program reads (the update document, the country) are small: the reply is aborted,
// and so counts as failed, once it grows beyond this.
inline constexpr qint64 kMaxReadReplyBytes = 64 * 1024;

// Aborts the reply as soon as it has received more than maxBytes (by announcement or by count).
void LimitReplySize(QNetworkReply* reply, qint64 maxBytes = kMaxReadReplyBytes);

// The body of a finished reply that ended without error and within maxBytes; empty otherwise.
QByteArray BoundedReplyBody(QNetworkReply* reply, qint64 maxBytes = kMaxReadReplyBytes);
