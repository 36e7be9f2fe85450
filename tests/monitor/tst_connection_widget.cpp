// The connection panel driving the real monitor client against the fake monitor server.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

#include "FakeMonitorServer.h"
#include "demo_tree.h"
#include "kx_log_capture.h"
#include "kx_test.h"
#include "monitor/ZMQCommunicationManager.h"
#include "monitor/ZMQConnectionWidget.h"

using kxtest::FakeMonitorServer;
using Script = FakeMonitorServer::Script;

namespace {

// A panel on its own client. The status line is read at every step of the animation and at
// every report of the client, right after the panel has handled it.
struct Panel {
  std::unique_ptr<ZMQCommunicationManager> client = std::make_unique<ZMQCommunicationManager>();
  std::unique_ptr<ZMQConnectionWidget> widget = std::make_unique<ZMQConnectionWidget>();
  QStringList trail;  // the status line, in order
  QStringList failures;

  // The time-out bounds the tests without a server; the slow replies below stay well within it.
  explicit Panel(int replyTimeout = 1500) {
    client->setReplyTimeout(replyTimeout);
    widget->setCommunicationManager(client.get());
    const auto read = [this] { trail << status()->text(); };
    QObject::connect(widget->findChild<QTimer*>(), &QTimer::timeout, widget.get(), read);
    QObject::connect(client.get(), &ZMQCommunicationManager::connected, widget.get(), read);
    QObject::connect(client.get(), &ZMQCommunicationManager::disconnected, widget.get(), read);
    QObject::connect(client.get(), qOverload<QString, bool>(&ZMQCommunicationManager::connectionFailed), widget.get(),
                     [this](QString error, bool) { failures << error; });
  }
  ~Panel() {
    widget.reset();
    client.reset();
  }

  QPushButton* button() const { return widget->findChild<QPushButton*>("buttonConnect"); }
  QLineEdit* host() const { return widget->findChild<QLineEdit*>("lineEditHost"); }
  QLineEdit* port() const { return widget->findChild<QLineEdit*>("lineEditPort"); }
  QLabel* status() const { return widget->findChild<QLabel*>("labelConnectionStatus"); }

  void type(const QString& hostText, const QString& portText) {
    host()->setText(hostText);
    port()->setText(portText);
  }
  void click() { QTest::mouseClick(button(), Qt::LeftButton); }
  bool waitForStatus(const QString& text, int timeoutMs = 5000) {
    return QTest::qWaitFor([&] { return status()->text() == text; }, timeoutMs);
  }
  // The dot counts of the animation steps seen so far.
  QList<int> dots() const {
    static const QRegularExpression connecting("^Connecting(\\.{0,3})$");
    QList<int> out;
    for (const QString& text : trail)
      if (const auto match = connecting.match(text); match.hasMatch()) out << int(match.capturedLength(1));
    return out;
  }
};

QString settingsFileText() {
  QFile file(QSettings().fileName());
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Each count one more than the last, modulo 4.
bool consecutive(const QList<int>& dots) {
  for (qsizetype i = 1; i < dots.size(); ++i)
    if (dots[i] != (dots[i - 1] + 1) % 4) return false;
  return true;
}

void saveGrab(QWidget* widget, const QString& name) {
  const QImage image = widget->grab().toImage();
  QVERIFY(!image.isNull());
  if (const QString dir = qEnvironmentVariable("KX_GRAB_DIR"); !dir.isEmpty())
    QVERIFY(image.save(QDir(dir).filePath(name)));
}

}  // namespace

class ZMQConnectionWidgetTest : public QObject {
  Q_OBJECT

  std::unique_ptr<FakeMonitorServer> fake;

  // What the panel logs for a request cut short by the user's own disconnect.
  static inline const QString ownCloseLine =
      QStringLiteral(R"(Connection closed while a request was waiting: "Aborted")");

  // The message boxes shown, as the headless program logs them.
  static QStringList boxes(const kxtest::LogCapture& log) {
    QStringList shown;
    for (const QString& text : log.texts())
      if (text.startsWith("[headless]")) shown << text;
    return shown;
  }
  static QStringList debugLines(const kxtest::LogCapture& log) {
    QStringList lines;
    for (const auto& line : log.lines())
      if (line.type == QtDebugMsg) lines << line.text;
    return lines;
  }

 private slots:
  void init() {
    QSettings().clear();
    fake = std::make_unique<FakeMonitorServer>(kxtest::demoTree());
    QVERIFY2(fake->start(), qPrintable(fake->error()));
  }
  void cleanup() { fake.reset(); }

  void startsFromTheSettings() {
    {
      Panel panel;
      QCOMPARE(panel.host()->text(), "localhost");
      QCOMPARE(panel.port()->text(), "5555");
      QVERIFY(panel.button()->isEnabled());
      QCOMPARE(panel.button()->text(), "Connect");
      QVERIFY(!panel.button()->isChecked());
      QCOMPARE(panel.status()->text(), "Disconnected.");
      QCOMPARE(panel.widget->objectName(), "ZMQConnectionWidget");
    }
    QSettings().setValue("ZMQConnectionWidget::host", "robot.local");
    QSettings().setValue("ZMQConnectionWidget::port", "7000");
    Panel panel;
    QCOMPARE(panel.host()->text(), "robot.local");
    QCOMPARE(panel.port()->text(), "7000");
  }

  void enableRule_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("port 49") << "h"
                             << "49" << false;
    QTest::newRow("port 50") << "h"
                             << "50" << true;
    QTest::newRow("port 99999") << "h"
                                << "99999" << true;
    QTest::newRow("port 100000") << "h"
                                 << "100000" << false;
    QTest::newRow("port empty") << "h"
                                << "" << false;
    QTest::newRow("host empty") << ""
                                << "5555" << false;
    QTest::newRow("host of blanks") << "  "
                                    << "5555" << true;
  }
  void enableRule() {
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(bool, enabled);
    Panel panel;
    panel.type(host, port);
    QCOMPARE(panel.button()->isEnabled(), enabled);
    // Whichever field changes last, the rule sees both.
    panel.type("x", "5555");
    panel.port()->setText(port);
    panel.host()->setText(host);
    QCOMPARE(panel.button()->isEnabled(), enabled);
  }

  void connectsAndDisconnects() {
    Panel panel;
    // A slow first reply, so that the animation runs a few steps.
    fake->script('T', Script::answer().after(700).times(1));
    panel.type("127.0.0.1", QString::number(fake->port()));
    panel.click();
    QCOMPARE(panel.button()->text(), "Disconnect");
    QCOMPARE(panel.button()->toolTip(), "Disconnect");
    QVERIFY(panel.host()->isReadOnly());
    QVERIFY(panel.port()->isReadOnly());
    // Nothing reported yet, nothing shown yet.
    QCOMPARE(panel.status()->text(), "Disconnected.");
    QVERIFY(QTest::qWaitFor([&] { return panel.dots().size() >= 2; }, 3000));
    saveGrab(panel.widget.get(), "connection_connecting.png");

    QVERIFY(panel.waitForStatus("Connected."));
    saveGrab(panel.widget.get(), "connection_connected.png");
    QVERIFY(panel.failures.isEmpty());
    QVERIFY2(consecutive(panel.dots()), qPrintable(panel.trail.join(" | ")));
    QCOMPARE(panel.trail.last(), "Connected.");
    QVERIFY(panel.status()->toolTip().isEmpty());
    const QString stored = settingsFileText();
    QVERIFY2(stored.contains("ZMQConnectionWidget%3A%3Ahost=127.0.0.1"), qPrintable(stored));
    QVERIFY2(stored.contains(QStringLiteral("ZMQConnectionWidget%3A%3Aport=%1").arg(fake->port())), qPrintable(stored));

    // The animation stops with the connection: no step comes after it.
    const int steps = panel.dots().size();
    QTest::qWait(400);
    QCOMPARE(panel.dots().size(), steps);

    panel.click();
    QCOMPARE(panel.button()->text(), "Connect");
    QCOMPARE(panel.button()->toolTip(), "Connect");
    QVERIFY(!panel.host()->isReadOnly());
    QVERIFY(!panel.port()->isReadOnly());
    QVERIFY(panel.waitForStatus("Disconnected."));
    QCOMPARE(panel.client->state(), ConnectionState::Disconnected);
    saveGrab(panel.widget.get(), "connection_disconnected.png");
  }

  void noServer() {
    const int port = fake->port();
    fake->stop();
    QSettings().setValue("ZMQConnectionWidget::host", "last.good");
    QSettings().setValue("ZMQConnectionWidget::port", "6000");
    Panel panel(300);
    kxtest::LogCapture log;
    panel.type("127.0.0.1", QString::number(port));
    panel.click();
    // Two failed attempts, each followed by the client's next try.
    QVERIFY(QTest::qWaitFor([&] { return panel.failures.size() >= 2; }, 8000));
    panel.widget->reset();

    QVERIFY2(!panel.trail.contains("Connected."), qPrintable(panel.trail.join(" | ")));
    QVERIFY(panel.trail.contains("Disconnected."));
    QVERIFY(!panel.dots().isEmpty());
    QStringList warnings;
    for (const auto& line : log.lines()) {
      QVERIFY2(!line.text.startsWith("[headless]"), qPrintable(line.text));
      if (line.type == QtWarningMsg && line.text.startsWith("Disconnected with error:")) warnings << line.text;
    }
    QVERIFY(warnings.size() >= 2);
    QCOMPARE(warnings.first(),
             QStringLiteral("Disconnected with error:  \"%1\" ,\n Reconnecting...").arg(panel.failures.first()));
    QCOMPARE(QSettings().value("ZMQConnectionWidget::host").toString(), "last.good");
    QCOMPARE(QSettings().value("ZMQConnectionWidget::port").toString(), "6000");
  }

  void refusedPort() {
    Panel panel;
    kxtest::LogCapture log;
    panel.type("127.0.0.1", "99999");
    panel.click();
    QVERIFY2(log.texts().contains(R"([headless] "Disconnected" : "Invalid port: 99999")"),
             qPrintable(log.texts().join('\n')));
    QCOMPARE(panel.button()->text(), "Disconnect");
    QVERIFY(panel.button()->isChecked());
    QVERIFY(panel.port()->isReadOnly());
    QCOMPARE(panel.status()->text(), "Disconnected.");
    QVERIFY(!panel.widget->findChild<QTimer*>()->isActive());

    panel.click();
    QCOMPARE(panel.button()->text(), "Connect");
    QVERIFY(!panel.host()->isReadOnly());
    QVERIFY(!panel.port()->isReadOnly());
    QCOMPARE(panel.client->state(), ConnectionState::Disconnected);
  }

  // The user's own disconnect cuts a slow reply short: the client reports "Aborted", which the
  // panel notes in a debug line without a box, and the panel is back at "Connect".
  void ownDisconnectShowsNoBox_data() {
    QTest::addColumn<bool>("leaving");
    QTest::newRow("Disconnect clicked") << false;
    QTest::newRow("Monitor mode left") << true;
  }
  void ownDisconnectShowsNoBox() {
    QFETCH(bool, leaving);
    Panel panel;
    panel.type("127.0.0.1", QString::number(fake->port()));
    panel.click();
    QVERIFY(panel.waitForStatus("Connected."));
    kxtest::LogCapture log;
    fake->script('S', Script::answer().after(1000));
    QVERIFY(fake->waitForRequest('S', 2000, fake->requestCount()) >= 0);
    if (leaving)
      panel.widget->reset();
    else
      panel.click();
    QCOMPARE(panel.failures, QStringList{"Aborted"});
    QCOMPARE(panel.status()->text(), "Disconnected.");
    QCOMPARE(panel.button()->text(), "Connect");
    QVERIFY(!panel.host()->isReadOnly());
    QCOMPARE(boxes(log), QStringList());
    QVERIFY2(debugLines(log).contains(ownCloseLine), qPrintable(debugLines(log).join('\n')));
  }

  // The server is killed: the loss is reported as before. The user then disconnects while the
  // client's next attempt waits for its reply, which ends that attempt with "Aborted": no box.
  void killedServerThenOwnDisconnect() {
    Panel panel(300);
    kxtest::LogCapture log;
    panel.type("127.0.0.1", QString::number(fake->port()));
    panel.click();
    QVERIFY(panel.waitForStatus("Connected."));
    int started = 0;
    QObject::connect(panel.client.get(), &ZMQCommunicationManager::connectionStarted, panel.widget.get(),
                     [&] { ++started; });
    fake->stop();
    QVERIFY(QTest::qWaitFor([&] { return started >= 1; }, 5000));
    QTest::qWait(50);
    panel.click();
    QCOMPARE(panel.failures.first(), "Reply timeout");
    QCOMPARE(panel.failures.last(), "Aborted");
    QVERIFY(log.texts().contains(R"(Disconnected with error:  "Reply timeout" ,)"
                                 "\n Reconnecting..."));
    QCOMPARE(boxes(log), QStringList());
    QCOMPARE(panel.button()->text(), "Connect");
  }

  // What the panel makes of each failure the client reports: a box for a failure for good that
  // the user did not cause, a warning line while the client tries again, a debug line for a
  // request that the user's own disconnect cut short.
  void failureReports_data() {
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("reconnect");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("warned");
    QTest::newRow("failed for good") << "Reply timeout" << false
                                     << QStringList{R"([headless] "Disconnected" : "Reply timeout")"} << false;
    QTest::newRow("trying again") << "Reply timeout" << true << QStringList() << true;
    QTest::newRow("cut short by the user") << "Aborted" << false << QStringList() << false;
  }
  void failureReports() {
    QFETCH(QString, error);
    QFETCH(bool, reconnect);
    QFETCH(QStringList, boxes);
    QFETCH(bool, warned);
    Panel panel;
    kxtest::LogCapture log;
    emit panel.client->connectionFailed(error, reconnect);
    QCOMPARE(this->boxes(log), boxes);
    QCOMPARE(log.texts().contains(QStringLiteral("Disconnected with error:  \"%1\" ,\n Reconnecting...").arg(error)),
             warned);
    QCOMPARE(debugLines(log).contains(ownCloseLine), boxes.isEmpty() && !warned);
  }

  // The dots go on from where the last attempt left them, whichever panel shows them.
  void sharedAnimationCounter() {
    fake->script('T', Script::answer().after(500).times(2));
    QList<int> first;
    {
      Panel panel;
      panel.type("127.0.0.1", QString::number(fake->port()));
      panel.click();
      QVERIFY(panel.waitForStatus("Connected."));
      first = panel.dots();
      panel.widget->reset();
    }
    Panel other;
    other.type("127.0.0.1", QString::number(fake->port()));
    other.click();
    QVERIFY(other.waitForStatus("Connected."));
    QVERIFY(!first.isEmpty());
    QVERIFY(!other.dots().isEmpty());
    QVERIFY2(consecutive(first + other.dots()), qPrintable(other.trail.join(" | ")));
  }

  // Reset while the client sits between two attempts: its disconnect still comes and drops the
  // pending attempt.
  void resetWhileDisconnected() {
    const int port = fake->port();
    fake->stop();
    Panel panel(300);
    int started = 0;
    QObject::connect(panel.client.get(), &ZMQCommunicationManager::connectionStarted, panel.widget.get(),
                     [&] { ++started; });
    bool done = false;
    QObject::connect(panel.client.get(), &ZMQCommunicationManager::disconnected, panel.widget.get(), [&] {
      if (done) return;
      done = true;
      QCOMPARE(panel.client->state(), ConnectionState::Disconnected);
      panel.widget->reset();
    });
    panel.type("127.0.0.1", QString::number(port));
    panel.click();
    QVERIFY(QTest::qWaitFor([&] { return done; }, 5000));
    const int before = started;
    QTest::qWait(500);
    QCOMPARE(started, before);
    QCOMPARE(panel.button()->text(), "Connect");
    QCOMPARE(panel.button()->toolTip(), "Connect");
    QVERIFY(!panel.host()->isReadOnly());
  }
};

KX_TEST(ZMQConnectionWidgetTest)
#include "tst_connection_widget.moc"
