/*
 * Supplies the addresses set by the build and the checks around using them. SecureAddress turns a
 * text into a URL or refuses it, and EndpointUrl extends such a base. For a reply, LimitReplySize
 * stops the transfer early and BoundedReplyBody reads the result.
 */
#include "app/network_endpoints.h"

#include <QDebug>
#include <QHostAddress>
#include <QNetworkReply>

#include "build_values.h"

NetworkEndpoints BuildNetworkEndpoints() {
  return {
      .updateUrl = QStringLiteral(KX_BUILD_UPDATE_URL),
      .telemetryUrl = QStringLiteral(KX_BUILD_TELEMETRY_URL),
      .geolocationUrl = QStringLiteral(KX_BUILD_GEOLOCATION_URL),
      .telemetryKey = QStringLiteral(KX_BUILD_TELEMETRY_KEY),
      .sourcePrefix = QStringLiteral(KX_BUILD_SOURCE_PREFIX),
      .trellicUrl = QStringLiteral(KX_BUILD_TRELLIC_URL),
      .issuesUrl = QStringLiteral(KX_BUILD_ISSUES_URL),
      .contactEmail = QStringLiteral(KX_BUILD_CONTACT_EMAIL),
  };
}

namespace {

bool isLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  // A host name gives a null address here, so no name lookup takes place.
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

}  // namespace

QUrl SecureAddress(const QString& address) {
  if (address.isEmpty()) return {};
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  const bool valid = url.isValid() && !url.host().isEmpty();
  if (valid && (scheme == u"https" || (scheme == u"http" && isLoopbackHost(url.host())))) return url;
  qWarning() << "Ignoring non-HTTPS address:" << address;
  return {};
}

QUrl EndpointUrl(const QUrl& base, QStringView path, const QString& query) {
  QUrl url = base;
  QString joined = url.path();
  while (joined.endsWith(QLatin1Char('/'))) joined.chop(1);
  // No slash is put in: path must bring its own, or "/api" and "line" become "/apiline".
  joined += path;
  url.setPath(joined);
  // A null string removes the query altogether; an empty one would leave a bare "?".
  url.setQuery(query.isEmpty() ? QString() : query);
  url.setFragment(QString());
  return url;
}

void LimitReplySize(QNetworkReply* reply, qint64 maxBytes) {
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
    // total is -1 while the size is unknown; then only the received count can stop the reply.
    if (received > maxBytes || total > maxBytes) reply->abort();
  });
}

QByteArray BoundedReplyBody(QNetworkReply* reply, qint64 maxBytes) {
  if (reply->error() != QNetworkReply::NoError) return {};
  // One byte beyond the limit tells a full body from one too long: with 65536, reading 65537 bytes
  // means refusal, never a shortened body.
  QByteArray body = reply->read(maxBytes + 1);
  if (body.size() > maxBytes) return {};
  return body;
}
