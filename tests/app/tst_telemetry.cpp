/*
 * Runs the main window's telemetry against fake HTTP servers and checks what reaches the wire,
 * what is logged and what is left in the settings and the crash log. The window tests share one
 * order: fill QSettings and the crash log, build the window, then send or let its timer send, and
 * wait for the replies to finish. Consent has to be stored before the window is built, because it
 * is read only then. QSettings and the default crash log path are shared by the whole process, so
 * the fixtures reset them before a test. Address checks, URL joining and crash log cleaning are
 * tested as plain functions, and the last class traces the real program's connections.
 */
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>
#include <memory>

#include "app/MainWindow.h"
#include "app/crash_log.h"
#include "app/message_handler.h"
#include "app/network_endpoints.h"
#include "app/telemetry.h"
#include "kx_fake_http_server.h"
#include "kx_log_capture.h"
#include "kx_test.h"
#include "program_runs.h"
#include "shell_fixture.h"

using namespace shelltest;

namespace {

// Key names in QSettings. An INI file holds a colon as %3A, which is why the program test at the
// end writes this one as Settings%3A%3Aallow_telemetry.
constexpr char kConsent[] = "Settings::allow_telemetry";
constexpr char kCountry[] = "Telemetry::country";
constexpr char kUserId[] = "latest_userID";
constexpr char kUserDate[] = "date_userID";
constexpr char kSourcePrefix[] = "/build/src/kestrix2/";

// Telemetry and country lookup share one server and are told apart by path. Without lookup the
// geolocation address keeps its default, so a test that expects exactly one request counts only
// the one it triggered.
NetworkEndpoints serverEndpoints(const kxtest::FakeHttpServer& server, bool lookup = false) {
  NetworkEndpoints endpoints;
  endpoints.telemetryUrl = server.url("/");
  if (lookup) endpoints.geolocationUrl = server.url("/");
  endpoints.telemetryKey = "k";
  endpoints.sourcePrefix = kSourcePrefix;
  return endpoints;
}

// A window built with consent, which sends by itself 5 s later.
std::unique_ptr<MainWindow> sendingWindow(const NetworkEndpoints& endpoints) {
  // Must come before the construction below: consent stored later has no effect on a window that
  // already exists, as consentReadOnce shows.
  QSettings().setValue(kConsent, true);
  return std::make_unique<MainWindow>(nullptr, endpoints);
}

// The same with its own sending held back, for tests that send themselves and count what goes:
// on a busy machine a test may well take longer than those 5 s.
std::unique_ptr<MainWindow> consentingWindow(const NetworkEndpoints& endpoints) {
  auto window = sendingWindow(endpoints);
  // Found by object name, so the name here and in the window must stay the same. The search comes
  // straight after construction, before this code returns to an event loop in which the timer
  // could fire.
  auto* delay = window->findChild<QTimer*>(QStringLiteral("telemetryDelay"));
  // A missing timer is accepted only if the telemetry address is not the loopback server, as in
  // plainTelemetryAddress, where nothing is to be sent. With a fake server it would mean an extra
  // send at 5 s that upsets the request counts, so the whole test program is aborted.
  if (delay)
    delay->stop();
  else if (endpoints.telemetryUrl.startsWith(QStringLiteral("http://127.0.0.1:")))
    qFatal("The window's telemetry delay was not found: its own sending cannot be held back");
  return window;
}

// Takes the path from the application's own function, so the tests write and check the same file
// that the window uploads.
QString crashLogFile() {
  return QString::fromStdString(defaultCrashLogPath());
}

// The folder is created first because opening a file for writing does not create missing folders.
// An empty result from writeFile is taken as failure.
bool writeCrashLog(const QByteArray& text) {
  QDir().mkpath(QFileInfo(crashLogFile()).path());
  return !writeFile(crashLogFile(), text).isEmpty();
}

// A body that is not a JSON object gives an empty object, so later member lookups yield empty
// strings and the comparisons fail without a crash.
QJsonObject json(const QByteArray& body) {
  return QJsonDocument::fromJson(body).object();
}

// The log lines as the log file would hold them.
QStringList logLines(const kxtest::LogCapture& log) {
  // Debug lines are left out so that counts cover only what is reported at higher levels.
  // Formatting adds the level in front, which crashUpload matches as "Info: ".
  QStringList lines;
  for (const auto& line : log.lines())
    if (line.type != QtDebugMsg) lines << FormatLogLine(line.type, line.text);
  return lines;
}

// Runs the event loop until the count is reached, or returns false after 10 s. The count is a
// running total since the watch was created, so a second wait on the same watch has to ask for 2.
bool waitForReplies(MainWindow& window, const ReplyWatch& watch, int count) {
  return QTest::qWaitFor([&] { return watch.finished() >= count; }, 10000);
}

}  // namespace

// Needs neither window nor server, since the functions under test get their input as arguments.
class SecureAddressTest : public QObject {
  Q_OBJECT
 private slots:
  void table_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("usable");
    QTest::newRow("https") << "https://telemetry.example/api" << true;
    QTest::newRow("HTTPS upper case") << "HTTPS://telemetry.example/" << true;
    QTest::newRow("loopback http") << "http://127.0.0.1:8080/" << true;
    QTest::newRow("loopback 127/8") << "http://127.1.2.3/" << true;
    QTest::newRow("localhost") << "http://localhost:9/" << true;
    QTest::newRow("ipv6 loopback") << "http://[::1]:9/" << true;
    QTest::newRow("plain http") << "http://telemetry.example/" << false;
    QTest::newRow("private network") << "http://10.0.0.1/" << false;
    // Catches a check that only looks at how the host name begins.
    QTest::newRow("localhost lookalike") << "http://localhost.example.com/" << false;
    // What stands before the @ is a user name; the host actually contacted would be
    // telemetry.example.
    QTest::newRow("loopback in user info") << "http://127.0.0.1@telemetry.example/" << false;
    QTest::newRow("other scheme") << "ftp://127.0.0.1/" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    // The scheme is right, but three slashes leave the host empty, so there is nothing to connect
    // to.
    QTest::newRow("no host") << "https:///x" << false;
    QTest::newRow("not an address") << "telemetry" << false;
  }
  void table() {
    QFETCH(QString, address);
    QFETCH(bool, usable);
    kxtest::LogCapture log;
    // A refused address comes back as an empty URL, which callers can treat like one that was
    // never configured. The difference is the single warning, which quotes the address.
    const QUrl url = SecureAddress(address);
    QCOMPARE(!url.isEmpty(), usable);
    const QStringList warnings = log.texts();
    if (usable)
      QVERIFY(warnings.isEmpty());
    else
      QCOMPARE(warnings, QStringList{"Ignoring non-HTTPS address: \"" + address + "\""});
  }

  // No address is a normal configuration, not a mistake, so it gives an empty URL without a
  // warning.
  void empty() {
    kxtest::LogCapture log;
    QVERIFY(SecureAddress(QString()).isEmpty());
    QVERIFY(log.texts().isEmpty());
  }

  // The base may end in any of these ways and the result still has single slashes: /geo// joined
  // with /line/ gives /geo/line/. A query in the base is replaced by the given one, not merged
  // with it.
  void endpointUrl_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("url");
    QTest::newRow("bare host") << "https://t.example"
                               << "https://t.example/line/?fields=country";
    QTest::newRow("slash") << "https://t.example/"
                           << "https://t.example/line/?fields=country";
    QTest::newRow("folder") << "https://t.example/geo//"
                            << "https://t.example/geo/line/?fields=country";
    QTest::newRow("query dropped") << "https://t.example/geo?x=1"
                                   << "https://t.example/geo/line/?fields=country";
  }
  void endpointUrl() {
    QFETCH(QString, base);
    QFETCH(QString, url);
    QCOMPARE(EndpointUrl(QUrl(base), u"/line/", "fields=country").toString(), url);
  }

  void cleanCrashLog_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("cleaned");
    const QString home = "/home/ada";
    QTest::newRow("source and home") << "#1 /src/k/app/x.cpp:3\n#2 /home/ada/w/y.cpp:9\n"
                                     << "#1 app/x.cpp:3\n#2 ~/w/y.cpp:9\n";
    // Fixes the order of the two replacements. If the home folder went first, the path would turn
    // into ~/src/k/app/x.cpp and the source prefix would no longer match. The path appears twice
    // to show that replacement does not stop at the first hit.
    QTest::newRow("source under home") << "/home/ada/src/k/app/x.cpp /home/ada/src/k/app/x.cpp"
                                       << "app/x.cpp app/x.cpp";
    // The home folder is shortened only where a slash follows it. The same rule keeps /home/adam
    // from becoming ~m in the next row.
    QTest::newRow("home folder alone kept") << "/home/ada is not a path under it"
                                            << "/home/ada is not a path under it";
    QTest::newRow("other user") << "/home/adam/x.cpp"
                                << "/home/adam/x.cpp";
    QTest::newRow("case counts") << "/SRC/K/app/x.cpp"
                                 << "/SRC/K/app/x.cpp";
  }
  void cleanCrashLog() {
    QFETCH(QString, text);
    QFETCH(QString, cleaned);
    // The row's tag picks the prefix, so this text and the tag in the data function must change
    // together. Wrapping one side in QByteArray compares the characters; two plain char pointers
    // would compare addresses.
    const QString prefix = QTest::currentDataTag() == QByteArray("source under home") ? "/home/ada/src/k/" : "/src/k/";
    QCOMPARE(CleanCrashLog(text, prefix, "/home/ada"), cleaned);
  }
};

// Tests declare the server before the window and the watch after it. Locals are destroyed in
// reverse order, so the window goes while its server still exists, and the watch goes before the
// window it observes.
class TelemetryTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { useNoProxy(); }
  // Qt Test calls this before each data row too, so a row starts without consent, id, date,
  // country or crash log left by the one before.
  void init() {
    QSettings().clear();
    QFile::remove(crashLogFile());
  }

  void usageEvent_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("with key") << "k";
    QTest::newRow("without key") << "";
  }
  void usageEvent() {
    QFETCH(QString, key);
    kxtest::FakeHttpServer server;
    server.script("/rest/v1/kestrix2_events", {201, {}});
    NetworkEndpoints endpoints = serverEndpoints(server);
    endpoints.telemetryKey = key;
    auto window = consentingWindow(endpoints);
    const ReplyWatch watch(*window);
    // Starts after the window is built, so lines logged during construction are not captured.
    kxtest::LogCapture log;
    window->sendTelemetry();
    QVERIFY(waitForReplies(*window, watch, 1));

    QCOMPARE(server.requests().size(), 1);
    const auto& request = server.requests()[0];
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QString("/rest/v1/kestrix2_events"));
    QCOMPARE(request.header("apikey"), key.toUtf8());
    // The value alone cannot tell a missing header from an empty one. Without a key both headers
    // must be absent, not sent with nothing in them.
    QCOMPARE(request.headers.contains("apikey"), !key.isEmpty());
    QCOMPARE(request.headers.contains("authorization"), !key.isEmpty());
    if (!key.isEmpty()) QCOMPARE(request.header("Authorization"), QByteArray("Bearer k"));
    QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(request.header("Prefer"), QByteArray("return=minimal"));

    // Qt's indented form, members in key order.
    QVERIFY(request.body.startsWith("{\n    \"country\": "));
    const QJsonObject body = json(request.body);
    // QJsonObject returns its keys sorted, so this list is in alphabetical order and also proves
    // that no further member is sent.
    QCOMPARE(body.keys(), (QStringList{"country", "platform", "user_daily_id", "version"}));
    // Empty because init cleared the stored country and this server setup has no lookup to fill
    // it.
    QCOMPARE(body["country"].toString(), QString());
    QCOMPARE(body["platform"].toString(), QSysInfo::prettyProductName());
    QCOMPARE(body["version"].toString(), QString("1.9.0"));
    const QString id = body["user_daily_id"].toString();
    QVERIFY2(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$").match(id).hasMatch(),
             qPrintable(id));
    // Compared as UUIDs, not as text: the sent id has no braces, while the stored form may have
    // them, and QUuid::fromString reads both.
    QCOMPARE(QUuid::fromString(QSettings().value(kUserId).toString()), QUuid::fromString(id));
    // The key is in no log line and nowhere in the settings.
    for (const QString& line : log.texts()) QVERIFY(!line.contains("Bearer"));
    // QSettings may hold changes in memory for a while; sync writes them out so that the file read
    // next is up to date.
    QSettings().sync();
    if (!key.isEmpty()) QVERIFY(!kxtest::Home::read(QSettings().fileName()).contains("Bearer"));
  }

  // The id lives for less than a day from its date; a broken id or date is a new one, dated now.
  void userId_data() {
    QTest::addColumn<QVariant>("storedId");
    QTest::addColumn<QVariant>("storedDate");  // hours before now, or a text
    QTest::addColumn<bool>("kept");
    const QString id = QUuid::createUuid().toString();
    QTest::newRow("23 h ago") << QVariant(id) << QVariant(23.0) << true;
    // 23.99 h is about 86364 s, some 36 s short of a day, so the send has to happen within that
    // margin for the id to be kept.
    QTest::newRow("just under a day") << QVariant(id) << QVariant(23.99) << true;
    QTest::newRow("24 h ago") << QVariant(id) << QVariant(24.0) << false;
    QTest::newRow("a year ago") << QVariant(id) << QVariant(24.0 * 365) << false;
    // Negative hours lie ahead of now: -2.0 gives a date two hours in the future. Such a date is
    // treated as broken; otherwise the id could outlive its day.
    QTest::newRow("in the future") << QVariant(id) << QVariant(-2.0) << false;
    QTest::newRow("no date") << QVariant(id) << QVariant("yesterday") << false;
    QTest::newRow("date absent") << QVariant(id) << QVariant() << false;
    QTest::newRow("id no UUID") << QVariant("not-a-uuid") << QVariant(1.0) << false;
    QTest::newRow("first start") << QVariant() << QVariant() << false;
  }
  void userId() {
    QFETCH(QVariant, storedId);
    QFETCH(QVariant, storedDate);
    QFETCH(bool, kept);
    const QDateTime now = QDateTime::currentDateTime();
    QSettings settings;
    if (storedId.isValid()) settings.setValue(kUserId, storedId);
    QDateTime date;
    // The variant's type decides: a double is an age in hours, other valid values are stored as
    // they are, and an invalid one leaves the key absent.
    if (storedDate.typeId() == QMetaType::Double) {
      date = now.addSecs(qint64(-storedDate.toDouble() * 3600));
      settings.setValue(kUserDate, date);
    } else if (storedDate.isValid()) {
      settings.setValue(kUserDate, storedDate);
    }

    kxtest::FakeHttpServer server;
    server.script("/rest/v1/kestrix2_events", {201, {}});
    auto window = consentingWindow(serverEndpoints(server));
    const ReplyWatch watch(*window);
    window->sendTelemetry();
    QVERIFY(waitForReplies(*window, watch, 1));
    // value(0) gives a default request if none arrived, so the next check fails on a null UUID
    // instead of reading past the end of the list.
    const QString sent = json(server.requests().value(0).body)["user_daily_id"].toString();
    QVERIFY(!QUuid::fromString(sent).isNull());
    QCOMPARE(QUuid::fromString(QSettings().value(kUserId).toString()), QUuid::fromString(sent));
    const QDateTime storedNow = QSettings().value(kUserDate).toDateTime();
    if (kept) {
      QCOMPARE(QUuid::fromString(sent), QUuid::fromString(storedId.toString()));
      // Using an id must not renew its date. If it did, daily use would keep the same id alive for
      // good.
      QCOMPARE(storedNow, date);
    } else {
      QVERIFY(QUuid::fromString(sent) != QUuid::fromString(storedId.toString()));
      // The new date is set a little after now was taken, so a minute of slack is allowed.
      QVERIFY(qAbs(storedNow.secsTo(now)) < 60);
    }
  }

  void crashUpload_data() {
    QTest::addColumn<int>("status");
    QTest::newRow("accepted") << 200;
    QTest::newRow("server error") << 500;
  }
  void crashUpload() {
    QFETCH(int, status);
    // One path lies under the source prefix and one under the home folder, so the upload has to
    // show both replacements: app/x.cpp and ~/w/y.cpp.
    const QByteArray log = "version: 1.9.0\n#0 " + QByteArray(kSourcePrefix) + "app/x.cpp:12\n#1 " +
                           QDir::homePath().toUtf8() + "/w/y.cpp:7\n-----------------------------\n";
    QVERIFY(writeCrashLog(log));
    kxtest::FakeHttpServer server;
    server.script("/rest/v1/backtrace", {status, {}});
    auto window = consentingWindow(serverEndpoints(server));
    const ReplyWatch watch(*window);
    kxtest::LogCapture capture;
    window->sendCrashReport();
    QVERIFY(waitForReplies(*window, watch, 1));

    QCOMPARE(server.requests().size(), 1);
    const auto& request = server.requests()[0];
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QString("/rest/v1/backtrace"));
    QCOMPARE(request.header("Authorization"), QByteArray("Bearer k"));
    const QJsonObject body = json(request.body);
    QCOMPARE(body.keys(), (QStringList{"backtrace", "version"}));
    QCOMPARE(body["backtrace"].toString(),
             QString("version: 1.9.0\n#0 app/x.cpp:12\n#1 ~/w/y.cpp:7\n-----------------------------\n"));
    QCOMPARE(body["version"].toString(), QString("1.9.0"));

    const QStringList lines = logLines(capture);
    if (status == 200) {
      QCOMPARE(lines.size(), 1);
      QVERIFY2(lines[0].endsWith(" - Crash report sent to Server"), qPrintable(lines[0]));
      // The log is deleted only once the server has accepted it, so the same crash is not sent
      // again.
      QVERIFY(!QFile::exists(crashLogFile()));
    } else {
      QCOMPARE(lines.size(), 1);
      QVERIFY2(QRegularExpression("^Info: .+ - Can't connect to crash Server:  QNetworkReply::InternalServerError$")
                   .match(lines[0])
                   .hasMatch(),
               qPrintable(lines[0]));
      // After a failure the file must still hold the original bytes. Cleaning applies to the
      // uploaded copy, not to the file.
      QCOMPARE(kxtest::Home::read(crashLogFile()), log);
    }
  }

  void noCrashLogNoUpload() {
    kxtest::FakeHttpServer server;
    auto window = consentingWindow(serverEndpoints(server));
    window->sendCrashReport();
    // Replies are found among the window's descendants as soon as a request is issued, so an
    // immediate check is enough and no wait is needed.
    QCOMPARE(window->findChildren<QNetworkReply*>().size(), 0);
  }

  // A redirect to another host is not followed: the key stays with the configured service.
  void redirectElsewhere() {
    kxtest::FakeHttpServer server, elsewhere;
    // 307 asks the client to repeat the same method and body at the new address, so following it
    // would send the POST on to the other server.
    server.script("/rest/v1/kestrix2_events",
                  {307, {}, "text/plain", {{"Location", elsewhere.url("/rest/v1/kestrix2_events").toUtf8()}}});
    // Answers with success, so a followed redirect would show up as a request here and as a
    // missing failure line below.
    elsewhere.script("/rest/v1/kestrix2_events", {201, {}});
    auto window = consentingWindow(serverEndpoints(server));
    const ReplyWatch watch(*window);
    kxtest::LogCapture capture;
    window->sendTelemetry();
    QVERIFY(waitForReplies(*window, watch, 1));
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(elsewhere.requests().isEmpty());
    QCOMPARE(capture.texts().filter("Can't connect to telemetry Server: ").size(), 1);
  }

  // A failed usage event is logged and changes nothing else.
  void usageEventFailure() {
    kxtest::FakeHttpServer server;
    server.script("/rest/v1/kestrix2_events", {503, "busy"});
    auto window = consentingWindow(serverEndpoints(server));
    const ReplyWatch watch(*window);
    kxtest::LogCapture capture;
    window->sendTelemetry();
    QVERIFY(waitForReplies(*window, watch, 1));
    // Compares the whole capture, so any additional log line would fail the test as well.
    QCOMPARE(capture.texts(),
             QStringList{"Can't connect to telemetry Server:  QNetworkReply::ServiceUnavailableError"});
  }

  // Rows expecting France are refused answers: France is stored beforehand and must survive them.
  // The other rows replace it.
  void country_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("stored");
    QTest::newRow("line end trimmed") << 200 << QByteArray("Germany\n") << "Germany";
    // The bytes C3 B4 are the UTF-8 form of ô, so the answer has to be decoded as UTF-8 and not as
    // Latin-1.
    QTest::newRow("non-ASCII") << 200 << QByteArray("C\xc3\xb4te d'Ivoire")
                               << QString::fromUtf8("C\xc3\xb4te d'Ivoire");
    QTest::newRow("64 characters") << 200 << QByteArray(64, 'a') << QString(64, 'a');
    QTest::newRow("server error") << 500 << QByteArray("Germany") << "France";
    // Together with the 64 character row this shows that there is a length limit; the rows do not
    // pin down where between 64 and 100 it lies.
    QTest::newRow("100 characters") << 200 << QByteArray(100, 'a') << "France";
    QTest::newRow("control character") << 200 << QByteArray("Ger\x01many") << "France";
    QTest::newRow("inner line end") << 200 << QByteArray("Ger\nmany") << "France";
    // The bytes FF and FE cannot occur in UTF-8. The answer is refused as a whole, not stored with
    // replacement characters.
    QTest::newRow("invalid UTF-8") << 200 << QByteArray("Germ\xff\xfe") << "France";
    // Trimming leaves nothing, and an empty result must not overwrite a known country.
    QTest::newRow("blank") << 200 << QByteArray(" \n") << "France";
    QTest::newRow("2 MiB") << 200 << QByteArray(2 * 1024 * 1024, 'a') << "France";
  }
  void country() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, stored);
    QSettings().setValue(kCountry, "France");
    kxtest::FakeHttpServer server;
    server.script("/line/", {status, body});
    // The window sends the lookup by itself, with no call from the test. The watch is created
    // before the event loop runs again, so it cannot miss the reply.
    auto window = consentingWindow(serverEndpoints(server, true));
    const ReplyWatch watch(*window);
    QVERIFY(waitForReplies(*window, watch, 1));
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].method, QByteArray("GET"));
    QCOMPARE(server.requests()[0].path, QString("/line/?fields=country"));
    // The key belongs to the telemetry service and must not go to the lookup service.
    QVERIFY(!server.requests()[0].headers.contains("apikey"));
    QCOMPARE(QSettings().value(kCountry).toString(), stored);

    // The usage event carries the country in force.
    server.script("/rest/v1/kestrix2_events", {201, {}});
    window->sendTelemetry();
    // The total is 2 because the watch has already counted the lookup.
    QVERIFY(waitForReplies(*window, watch, 2));
    QCOMPARE(json(server.requestsTo("/rest/v1/kestrix2_events").value(0).body)["country"].toString(), stored);
  }

  // A plain address counts as none: one warning, no request, no key of the telemetry written.
  void plainTelemetryAddress() {
    kxtest::FakeHttpServer server;
    QVERIFY(writeCrashLog("version: 1.9.0\n"));
    // The lookup address is usable here, yet no lookup may go out either: without a telemetry
    // address nothing would use the country.
    NetworkEndpoints endpoints = serverEndpoints(server, true);
    endpoints.telemetryUrl = "http://telemetry.example/";
    // Created before the window, so a warning given during construction is counted too. The two
    // sends that follow must not repeat it.
    kxtest::LogCapture log;
    auto window = consentingWindow(endpoints);
    window->sendTelemetry();
    window->sendCrashReport();
    QCOMPARE(log.texts().filter("Ignoring"), QStringList{"Ignoring non-HTTPS address: \"http://telemetry.example/\""});
    QCOMPARE(window->findChildren<QNetworkReply*>().size(), 0);
    // Lets the event loop run briefly, so that a connection already started would have time to
    // reach the server.
    QTest::qWait(100);
    QVERIFY(server.requests().isEmpty());
    for (const char* key : {kUserId, kUserDate, kCountry}) QVERIFY(!QSettings().contains(key));
    QVERIFY(QFile::exists(crashLogFile()));
  }

  // Without consent nothing goes, whoever asks, and none of the telemetry's keys are written.
  void noConsent() {
    kxtest::FakeHttpServer server;
    QVERIFY(writeCrashLog("version: 1.9.0\n"));
    // Built directly because the helpers store consent. After init the key is absent, and that has
    // to count as no consent.
    MainWindow window(nullptr, serverEndpoints(server, true));
    window.sendTelemetry();
    window.sendCrashReport();
    QCOMPARE(window.findChildren<QNetworkReply*>().size(), 0);
    QTest::qWait(100);
    QVERIFY(server.requests().isEmpty());
    for (const char* key : {kUserId, kUserDate, kCountry}) QVERIFY(!QSettings().contains(key));
    QVERIFY(QFile::exists(crashLogFile()));
  }

  // Consent counts as it was when the window was built.
  void consentReadOnce() {
    kxtest::FakeHttpServer server;
    MainWindow window(nullptr, serverEndpoints(server));
    QSettings().setValue(kConsent, true);
    window.sendTelemetry();
    QCOMPARE(window.findChildren<QNetworkReply*>().size(), 0);
  }
};

// The start's schedule, with the real 5 s delay.
class TelemetryTimingTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { useNoProxy(); }
  // Puts a crash log in place before each test, so that the window has both a usage event and a
  // crash report to send when its delay ends.
  void init() {
    QSettings().clear();
    QVERIFY(writeCrashLog("version: 1.9.0\n#0 crash\n"));
  }

  void postsAfterFiveSeconds() {
    kxtest::FakeHttpServer server;
    server.script("/line/", {200, "Germany"});
    server.script("/rest/v1/kestrix2_events", {201, {}});
    server.script("/rest/v1/backtrace", {201, {}});
    auto window = sendingWindow(serverEndpoints(server, true));
    // The country lookup goes out first; the posts come no sooner than 5 s after the server (and so
    // the window) started, read from the arrival times: a busy machine stretches any wait of the test.
    QTRY_COMPARE_WITH_TIMEOUT(server.requests().size(), 3, 15000);
    QCOMPARE(server.requests()[0].path, QString("/line/?fields=country"));
    QCOMPARE(server.requestsTo("/rest/v1/kestrix2_events").size(), 1);
    QCOMPARE(server.requestsTo("/rest/v1/backtrace").size(), 1);
    // Skips the lookup, which is allowed to arrive early. The other two requests must not come
    // before the 5000 ms mark.
    for (const auto& request : server.requests().mid(1)) QVERIFY(request.atMs >= 5000);
    // No country was stored at the start, so this value shows that the lookup's answer was saved
    // before the usage event was put together.
    QCOMPARE(json(server.requestsTo("/rest/v1/kestrix2_events")[0].body)["country"].toString(), QString("Germany"));
  }

  void windowGoneFirst() {
    kxtest::FakeHttpServer server;
    server.script("/line/", {200, "Germany"});
    auto window = sendingWindow(serverEndpoints(server, true));
    // One second lets the lookup go out while staying well short of the 5 s at which the posts
    // would follow.
    QTest::qWait(1000);
    window.reset();
    // Together with the first second this makes 6.5 s, past the time of the posts. Destroying the
    // window must have cancelled them, and the crash log has to stay since it was not uploaded.
    QTest::qWait(5500);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].path, QString("/line/?fields=country"));
    QVERIFY(QFile::exists(crashLogFile()));
  }
};

// The real program of a default build sends nothing, even with consent given.
class QuietProgramTest : public QObject {
  Q_OBJECT
 private slots:
  void noConnectionWithConsent() {
    // The test only makes sense for a build without server addresses; with any configured,
    // connections would be expected and it is skipped.
    const NetworkEndpoints built = BuildNetworkEndpoints();
    if (!built.updateUrl.isEmpty() || !built.telemetryUrl.isEmpty() || !built.geolocationUrl.isEmpty())
      QSKIP("this build names servers");
    const QString strace = QStandardPaths::findExecutable("strace");
    QVERIFY2(!strace.isEmpty(), "strace is missing (tools/common.sh installs it)");
    // Traces a trivial command first. A machine that forbids ptrace leads to a skip, while a
    // missing strace is a failure. The separate home keeps the probe away from the files of the
    // real run.
    kxtest::Home probeHome;
    const kxtest::Run probe = kxtest::run(probeHome, strace, {"-f", "-o", "/dev/null", "true"});
    if (!probe.finished || probe.exitCode != 0) QSKIP("strace cannot trace here (ptrace not permitted)");

    kxtest::Home home;
    QDir().mkpath(QFileInfo(home.iniPath()).path());
    QVERIFY(!writeFile(home.iniPath(), "[General]\nSettings%3A%3Aallow_telemetry=true\n").isEmpty());
    QDir().mkpath(QFileInfo(home.crashLogPath()).path());
    QVERIFY(!writeFile(home.crashLogPath(), "version: 1.9.0\n#0 crash\n").isEmpty());
    const QString trace = home.path() + "/connect.trace";
    const QString shot = home.path() + "/shot.png";
    // -f includes threads and child processes, so connections made outside the main thread are
    // recorded too. The 7000 ms delay is longer than the 5 s after which telemetry would be sent,
    // so the run covers that moment.
    const kxtest::Run run = kxtest::run(home, strace,
                                        {"-f", "-e", "trace=connect", "-o", trace, kxtest::kestrix2(), "--nosplash",
                                         "--delay", "7000", "--screenshot", shot},
                                        90000);
    QVERIFY2(run.finished && run.exitCode == 0, run.err.right(2000).constData());
    QVERIFY(QFile::exists(shot));
    const QByteArray calls = kxtest::Home::read(trace);
    // An empty trace would pass the next check without proving anything. Connections to local
    // sockets may appear in it; only internet address families are ruled out.
    QVERIFY(!calls.isEmpty());
    QVERIFY2(!calls.contains("AF_INET"), calls.constData());  // AF_INET6 too
    const QByteArray ini = home.ini();
    // Consent is still in the file after the run, so the silence does not come from the setting
    // having been lost.
    QVERIFY(ini.contains("allow_telemetry=true"));
    for (const char* key : {"latest_userID", "date_userID", "Telemetry%3A%3Acountry"})
      QVERIFY2(!ini.contains(key), ini.constData());
    QVERIFY(QFile::exists(home.crashLogPath()));
  }
};

KX_TEST(SecureAddressTest)
KX_TEST(TelemetryTest)
KX_TEST(TelemetryTimingTest)
KX_TEST(QuietProgramTest)

#include "tst_telemetry.moc"
