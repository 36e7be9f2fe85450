/*
 * Tests the update check from parsing a version to showing the notice. Version texts, update
 * documents and the notice text are tested by calling the functions directly; the other tests
 * build real main windows whose update address points at a fake HTTP server and wait until the
 * answer was handled. The server's answer and the scripted questions must be in place before the
 * window is built, since nothing but building it starts the check. QSettings carries a silenced
 * version from one window to the next, so it is cleared before each window test.
 */
#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QSettings>
#include <QTextDocument>
#include <memory>

#include "app/MainWindow.h"
#include "app/message_boxes.h"
#include "app/update_check.h"
#include "kx_fake_http_server.h"
#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "shell_fixture.h"

using namespace shelltest;

namespace {

// The settings entry holds the version text that was silenced, such as "1.9.1", not a yes or no.
// The tests read it to tell whether the notice's box was ticked.
constexpr char kSilenced[] = "Kestrix2::dont_show_version";

// The version goes in as it is, without escaping. A row that wants markup inside the element has
// to pass it escaped, as "&lt;img", or the document would gain a real child element.
QByteArray updateDocument(const QByteArray& version) {
  return "<?xml version=\"1.0\"?>\n<Kestrix2Updates>\n  <Version>" + version + "</Version>\n</Kestrix2Updates>\n";
}

// Builds a window whose update check asks the server, and waits until the answer was handled.
struct CheckedWindow {
  std::unique_ptr<MainWindow> window;
  // Stays false when no reply finished within 10 seconds, so the tests check it before they judge
  // what the window did.
  bool answered = false;

  explicit CheckedWindow(kxtest::FakeHttpServer& server) {
    NetworkEndpoints endpoints;
    endpoints.updateUrl = server.url("/kestrix2/");
    // The server's address reaches the window through its constructor. The request therefore
    // belongs to this window, and a second CheckedWindow on the same server makes a second
    // request.
    window = std::make_unique<MainWindow>(nullptr, endpoints);
    // The watch must exist before the wait below lets the event loop run, so that the end of the
    // reply is counted.
    const ReplyWatch watch(*window);
    answered = QTest::qWaitFor([&] { return watch.finished() == 1; }, 10000);
    // The answer is handled from the window's queue, once the network stack is done with it.
    QCoreApplication::sendPostedEvents(window.get(), QEvent::MetaCall);
  }
};

}  // namespace

class VersionNumberTest : public QObject {
  Q_OBJECT
 private slots:
  void table_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("number");
    const QList<std::pair<const char*, qint64>> rows{
        {"1.9.0", 10900},
        {"1.9.1", 10901},
        {"1.10.0", 11000},
        {"1.9.1.7", 10901},
        {"1.100.0", 20000},
        {"2.0.0", 20000},
        {"1.9", 10900},
        {"", 0},
        {"1..2", 10002},
        {"1.x.0", 10000},
        {"\n 1.9.1 \n", 10901},
        {"1. 9.1", 10001},
        {"-1.9.1", 901},
        {"+1.9.1", 901},
        {"1.9.1a", 10900},
        {"\xd9\xa1.9.1", 901},  // an Arabic-Indic one is no ASCII digit
        {"99999999999.0.0", 0},
        {"2147483648.0.0", 0},
        {"2147483647.2147483647.2147483647", 21691732318347},
    };
    // The version text doubles as the row's name. It is decoded as UTF-8 so that the two bytes of
    // the Arabic-Indic digit arrive as one character.
    for (const auto& [text, number] : rows) QTest::newRow(text) << QString::fromUtf8(text) << number;
  }
  void table() {
    QFETCH(QString, text);
    QFETCH(qint64, number);
    QCOMPARE(versionToNumber(text), number);
  }

  void latestVersionOf_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("latest");  // "<none>": the check ends
    QTest::newRow("plain") << updateDocument("1.9.1") << "1.9.1";
    QTest::newRow("blanks around") << updateDocument("\n 1.9.1 \n") << "1.9.1";
    QTest::newRow("empty element") << QByteArray("<Kestrix2Updates><Version/></Kestrix2Updates>") << "";
    QTest::newRow("first of two") << QByteArray(
                                         "<Kestrix2Updates><Other/><Version>2.0.0</Version>"
                                         "<Version>3.0.0</Version></Kestrix2Updates>")
                                  << "2.0.0";
    QTest::newRow("escaped markup") << updateDocument("2.0.0&lt;img src=x&gt;") << "2.0.0<img src=x>";
    // The pair of rows marks the length limit: 32 characters are taken, and one more ends the
    // check.
    QTest::newRow("32 characters") << updateDocument(QByteArray(32, '9')) << QString(32, '9');
    QTest::newRow("33 characters") << updateDocument(QByteArray(33, '9')) << "<none>";
    QTest::newRow("no Version") << QByteArray("<Kestrix2Updates><Latest>1.9.1</Latest></Kestrix2Updates>") << "<none>";
    QTest::newRow("other root") << QByteArray("<Updates><Version>1.9.1</Version></Updates>") << "<none>";
    QTest::newRow("not XML") << QByteArray("{\"Version\": \"1.9.1\"}") << "<none>";
    // The first 30 bytes are the XML declaration with its line break (22) and "<Kestrix", so the
    // text breaks off inside the root's start tag.
    QTest::newRow("truncated") << updateDocument("1.9.1").left(30) << "<none>";
    QTest::newRow("empty") << QByteArray() << "<none>";
    // Declared entities are never expanded.
    QTest::newRow("entity") << QByteArray(
                                   "<!DOCTYPE d [<!ENTITY v \"9.9.9\">]><Kestrix2Updates><Version>&v;"
                                   "</Version></Kestrix2Updates>")
                            << "&v;";
  }
  void latestVersionOf() {
    QFETCH(QByteArray, document);
    QFETCH(QString, latest);
    const std::optional<QString> found = LatestVersionOf(document);
    QCOMPARE(found.value_or("<none>"), latest);
  }

  // The network's text goes into the rich text escaped.
  void noticeText() {
    // Checked twice: the raw rich text must hold no "<img" tag, and once rendered the same
    // characters must be readable as text. Dropping the markup would pass the first check but not
    // the second.
    const QString text = UpdateNoticeText("1.9.0", "2.0.0<img src=x>");
    QVERIFY(!text.contains("<img"));
    QTextDocument document;
    document.setHtml(text);
    QVERIFY(document.toPlainText().contains("Latest : 2.0.0<img src=x>"));
    QVERIFY(document.toPlainText().contains("Current : 1.9.0"));
  }
};

// Offscreen: every answer ends without a notice, and nothing breaks on a hostile one.
class UpdateCheckTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { useNoProxy(); }
  // A version silenced by an earlier test would otherwise keep the notice away in the next one.
  void init() { QSettings().clear(); }

  void request() {
    kxtest::FakeHttpServer server;
    server.script("/kestrix2/Update.xml", {200, updateDocument("1.9.1")});
    CheckedWindow checked(server);
    QVERIFY(checked.answered);
    // The configured address is the folder "/kestrix2/"; the check itself appends "Update.xml".
    // One window makes exactly one GET request.
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests()[0].method, QByteArray("GET"));
    QCOMPARE(server.requests()[0].path, QString("/kestrix2/Update.xml"));
  }

  void silentAnswers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("headless, newer version") << 200 << updateDocument("1.9.1");
    // The document is well formed, but its version is 2 MiB of digits. The next row puts the bulk
    // behind a valid document instead, so the size is tested apart from the version's own length.
    QTest::newRow("2 MiB body") << 200 << updateDocument(QByteArray(2 * 1024 * 1024, '9'));
    QTest::newRow("2 MiB of padding") << 200 << updateDocument("1.9.1") + QByteArray(2 * 1024 * 1024, ' ');
    // The length is given because the first byte is zero: without it the array would end there and
    // be empty. The count is 1 + 1 + 8 = 10 bytes.
    QTest::newRow("not XML") << 200 << QByteArray("\x00\xff garbage", 10);
    QTest::newRow("no Version") << 200 << QByteArray("<Kestrix2Updates/>");
    QTest::newRow("server error") << 500 << updateDocument("1.9.1");
    QTest::newRow("empty") << 200 << QByteArray();
  }
  void silentAnswers() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QVERIFY(IsHeadless());
    kxtest::FakeHttpServer server;
    server.script("/kestrix2/Update.xml", {status, body});
    // Installed before the window, so that a box opened during the check is counted instead of
    // waiting for a user.
    kxtest::ScriptedQuestionsScope questions;
    CheckedWindow checked(server);
    QVERIFY(checked.answered);
    QCOMPARE(questions->boxCount, 0);
    QVERIFY(!QSettings().contains(kSilenced));
  }

  // Only https leaves the machine; a plain address elsewhere is refused with one warning.
  void plainAddressRefused() {
    // The capture has to start before the window is built, because the warning is expected by the
    // time the constructor returns.
    kxtest::LogCapture log;
    NetworkEndpoints endpoints;
    endpoints.updateUrl = "http://updates.example/kestrix2/";
    MainWindow window(nullptr, endpoints);
    // No reply object exists below the window, so the address was refused before a request was
    // made, not after one failed.
    QCOMPARE(window.findChildren<QNetworkReply*>().size(), 0);
    QCOMPARE(log.texts().filter("Ignoring non-HTTPS address:"),
             QStringList{"Ignoring non-HTTPS address: \"http://updates.example/kestrix2/\""});
  }

  void nothingConfigured() {
    kxtest::LogCapture log;
    MainWindow window(nullptr, noEndpoints());
    QCOMPARE(window.findChildren<QNetworkAccessManager*>().size(), 1);  // the telemetry's, idle
    QCOMPARE(window.findChildren<QNetworkReply*>().size(), 0);
    // Having no address at all is a normal setup and must not be reported like a refused one.
    QVERIFY(log.texts().filter("Ignoring").isEmpty());
  }
};

// With a display the notice appears; its answers go through the questions seam.
class UpdateNoticeTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // A skip in initTestCase() skips every test of the class, so the functions below can rely on a
    // display.
    if (IsHeadless()) QSKIP("needs a display; run as app.UpdateNoticeTest.xvfb");
    useNoProxy();
  }
  void init() { QSettings().clear(); }

  void table_data() {
    QTest::addColumn<QByteArray>("latest");
    QTest::addColumn<QString>("shown");  // the latest version as the notice shows it; empty: no notice
    QTest::newRow("equal") << QByteArray("1.9.0") << "";
    QTest::newRow("older") << QByteArray("1.8.9") << "";
    QTest::newRow("not a number") << QByteArray("1.x.0") << "";
    QTest::newRow("newer") << QByteArray("1.9.1") << "1.9.1";
    QTest::newRow("fourth part") << QByteArray("1.9.1.7") << "1.9.1.7";
    QTest::newRow("blanks around") << QByteArray("\n 1.9.1 \n") << "1.9.1";
    QTest::newRow("markup") << QByteArray("2.0.0&lt;img src=x&gt;") << "2.0.0<img src=x>";
  }
  void table() {
    QFETCH(QByteArray, latest);
    QFETCH(QString, shown);
    kxtest::FakeHttpServer server;
    server.script("/kestrix2/Update.xml", {200, updateDocument(latest)});
    kxtest::ScriptedQuestionsScope questions;
    QString plain;
    // The start values differ from the ones expected below, so a callback that never ran cannot
    // pass for a correct box.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::PlainText;
    QString check;
    QWidget* parent = nullptr;
    // Runs in the place of the user's answer: the button it returns is the one taken as clicked.
    // What the test needs is copied out here, while the box is known to exist.
    questions->onBox = [&](QMessageBox& box) {
      QTextDocument document;
      document.setHtml(box.text());
      plain = document.toPlainText();
      icon = box.icon();
      format = box.textFormat();
      check = box.checkBox() ? box.checkBox()->text() : QString();
      parent = box.parentWidget();
      // Shown for real: its event loop runs while the check is still answering.
      box.show();
      // The cast gives both return statements the same type; a bare nullptr would not match the
      // button pointer and the lambda would not compile.
      if (!QTest::qWaitForWindowExposed(&box)) return static_cast<QAbstractButton*>(nullptr);
      return box.button(QMessageBox::Ok);
    };
    CheckedWindow checked(server);
    QVERIFY(checked.answered);
    if (shown.isEmpty()) {
      QCOMPARE(questions->boxCount, 0);
      return;
    }
    QCOMPARE(questions->boxCount, 1);
    QVERIFY2(plain.contains("Current : 1.9.0\nLatest : " + shown + "\n"), qPrintable(plain));
    QVERIFY(plain.startsWith("A new version of Kestrix2 is available for download."));
    QCOMPARE(icon, QMessageBox::Question);
    QCOMPARE(format, Qt::RichText);
    QCOMPARE(check, QString("Do not show again for this version."));
    QCOMPARE(parent, checked.window.get());
    QVERIFY(!QSettings().contains(kSilenced));  // the box was left unticked
  }

  // Ticking the box silences that version only.
  void silencedVersion() {
    kxtest::FakeHttpServer server;
    server.script("/kestrix2/Update.xml", {200, updateDocument("1.9.1")});
    kxtest::ScriptedQuestionsScope questions;
    // Ticks the box before answering Ok, as a user would who wants no further notice of this
    // version.
    questions->onBox = [&](QMessageBox& box) {
      box.checkBox()->setChecked(true);
      return box.button(QMessageBox::Ok);
    };
    {
      CheckedWindow checked(server);
      QVERIFY(checked.answered);
      QCOMPARE(questions->boxCount, 1);
      QCOMPARE(QSettings().value(kSilenced).toString(), QString("1.9.1"));
    }
    {
      CheckedWindow checked(server);
      QVERIFY(checked.answered);
      // The count is still 1: the second window asked the server and got 1.9.1 again, but opened
      // no box because that version is stored as silenced.
      QCOMPARE(questions->boxCount, 1);
    }
    server.script("/kestrix2/Update.xml", {200, updateDocument("1.10.0")});
    // This time the box is left unticked, so the stored version must stay 1.9.1 although a notice
    // for 1.10.0 (11000 against 10900) was shown and answered.
    questions->onBox = [&](QMessageBox& box) { return box.button(QMessageBox::Ok); };
    {
      CheckedWindow checked(server);
      QVERIFY(checked.answered);
      QCOMPARE(questions->boxCount, 2);
      QCOMPARE(QSettings().value(kSilenced).toString(), QString("1.9.1"));
    }
    QCOMPARE(server.requests().size(), 3);  // one check per window
  }

  // A picture of the notice as the real box draws it.
  void picture() {
    const QString dir = qEnvironmentVariable("KX_GRAB_DIR");
    if (dir.isEmpty()) QSKIP("KX_GRAB_DIR names no folder");
    kxtest::FakeHttpServer server;
    server.script("/kestrix2/Update.xml", {200, updateDocument("1.9.1")});
    kxtest::ScriptedQuestionsScope questions;
    questions->onBox = [&](QMessageBox& box) {
      box.show();
      // The box is grabbed only once it is on screen. If it never gets there the picture is left
      // out, but Ok is still returned so that the check can end.
      if (QTest::qWaitForWindowExposed(&box)) box.grab().save(QDir(dir).filePath("update_notice.png"));
      return box.button(QMessageBox::Ok);
    };
    CheckedWindow checked(server);
    QVERIFY(checked.answered);
    QCOMPARE(questions->boxCount, 1);
  }
};

// These classes use Q_OBJECT inside a .cpp file, so their meta-object code has to be included
// here, after the class definitions.
KX_TEST(VersionNumberTest)
KX_TEST(UpdateCheckTest)
KX_TEST(UpdateNoticeTest)

#include "tst_update_check.moc"
