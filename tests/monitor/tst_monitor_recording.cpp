// Recording a monitored run through a writer plug-in and listing it in the "Monitor Log" window:
// Monitor mode against the fake monitor server, with the two recording test writers (or none),
// the save dialog answered through the questions seam.
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <cerrno>

#include "kx_test.h"
#include "monitor/LogPopup.h"
#include "recording_fixture.h"
#include "replay/TransitionsModel.h"
#include "replay/TransitionsWidget.h"

using kxtest::FakeMonitorServer;
using kxtest::MonitorHost;
using Script = FakeMonitorServer::Script;

namespace {

// How long a request waits for the fake's answer: the longest the client allows, as the fake
// answers every request and one that is late on a crowded machine must not read as lost; and how
// long it waits for a server that keeps silent.
constexpr int kAnswerMs = 5000;
constexpr int kSilenceMs = 300;

const QString kNoWriter = R"([headless] "Error" : "No plugins available to write logs")";

QString box(const QString& text) {
  return QString(R"([headless] "Error" : "%1")").arg(text);
}

// A connected mode with the save dialog scripted; the recording file is <dir>/run.<suffix>.
struct Recorder {
  MonitorHost host;
  kxtest::ScriptedQuestionsScope questions;
  kxtest::LogCapture log;
  QTemporaryDir dir;

  explicit Recorder(const QByteArray& startText = "1000", int version = 2) {
    host.fake->setStartText(startText);
    host.fake->setVersion(version);
    host.client().setReplyTimeout(kAnswerMs);
  }
  MonitorMode& mode() const { return *host.mode; }
  QPushButton* record() const { return host.mode->recordButton(); }
  QPushButton* show() const { return host.mode->logButton(); }
  QString file(const QString& suffix = "atw") const { return dir.filePath("run." + suffix); }
  // Presses Record and answers the save dialog with <dir>/run.
  void startRecording() {
    questions->fileAnswers.push_back(dir.filePath("run"));
    record()->click();
  }
  bool waitForLines(int count, const QString& path) const {
    return QTest::qWaitFor([&] { return kxtest::fileLines(path).size() >= count; }, kxtest::kStateWaitMs);
  }
  MonitorMode::LogPopup* window() const { return host.mode->logWindow(); }
  int rows() const { return window() ? window()->model->transitionCount() : -1; }
  bool waitForRows(int count) const {
    return QTest::qWaitFor([&] { return rows() >= count; }, kxtest::kStateWaitMs);
  }
};

}  // namespace

// No writer plug-in is registered in this process.
class MonitorNoWriterTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  void recordWithoutWriter() {
    Recorder r;
    QVERIFY(r.host.connect());
    for (int press = 1; press <= 2; ++press) {
      r.record()->click();
      QVERIFY(!r.record()->isChecked());
      QCOMPARE(kxtest::headlessBoxes(r.log).size(), press);
      QCOMPARE(kxtest::headlessBoxes(r.log).last(), kNoWriter);
    }
    QVERIFY(r.questions->saveAsks.isEmpty());
    QVERIFY(kxtest::recordingRequests(*r.host.fake).isEmpty());
    // The log window needs no writer.
    r.show()->click();
    QVERIFY(r.window());
    QCOMPARE(kxtest::recordingRequests(*r.host.fake), QByteArrayList{"start"});
  }
};

class MonitorRecordingModeTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { kxtest::registerRecordingWriters(); }
  void init() {
    QSettings().clear();
    qunsetenv("KX_TEST_WRITER_FAIL_START");
  }
  void cleanup() { qunsetenv("KX_TEST_WRITER_FAIL_START"); }

  // The stored writer name picks the writer; empty picks the first by name.
  void writerChoice_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("empty") << ""
                           << "AlphaTestWriter Log file (*.atw)"
                           << "atw";
    QTest::newRow("beta") << "BetaTestWriter"
                          << "BetaTestWriter Log file (*.btw)"
                          << "btw";
  }
  void writerChoice() {
    QFETCH(QString, setting);
    QFETCH(QString, filter);
    QFETCH(QString, suffix);
    Recorder r;
    QSettings().setValue("Settings::monitor_current_logger", setting);
    QVERIFY(r.host.connect());
    r.startRecording();
    QVERIFY(r.record()->isChecked());
    QCOMPARE(r.questions->saveAsks.size(), 1);
    QCOMPARE(r.questions->saveAsks[0].section('|', 0, 0), QString("Save Log file as..."));
    QCOMPARE(r.questions->saveAsks[0].section('|', 2), filter);
    // "run" became "run.<suffix>", and its folder is where the next dialog starts.
    QCOMPARE(kxtest::fileLines(r.file(suffix)).value(0).split(' ').value(0), QByteArray("start"));
    QCOMPARE(QSettings().value("MonitorMode::prevLogFile").toString(), r.dir.path());
    QVERIFY(kxtest::headlessBoxes(r.log).isEmpty());
  }

  // Every failed start: its message (none for a cancel), the button off, no writer held, no feed left.
  void startFailures_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("writerRefuses");
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("message");  // empty: none
    QTest::addColumn<QByteArrayList>("requests");
    QTest::addColumn<int>("asked");
    QTest::newRow("dialog cancelled") << "" << false << false << 2 << "" << QByteArrayList{} << 1;
    QTest::newRow("unknown writer") << "Nope" << true << false << 2
                                    << "Failed to start recording: No compatible plugin available for logging"
                                    << QByteArrayList{} << 0;
    QTest::newRow("writer refuses") << "" << true << true << 2 << "Failed to start recording: test writer refused"
                                    << QByteArrayList{"start", "stop"} << 1;
    QTest::newRow("version 1") << "" << true << false << 1
                               << "Failed to start recording: This server doesn't support recording."
                               << QByteArrayList{} << 1;
  }
  void startFailures() {
    QFETCH(QString, setting);
    QFETCH(bool, answer);
    QFETCH(bool, writerRefuses);
    QFETCH(int, version);
    QFETCH(QString, message);
    QFETCH(QByteArrayList, requests);
    QFETCH(int, asked);
    if (writerRefuses) qputenv("KX_TEST_WRITER_FAIL_START", "1");
    Recorder r("1000", version);
    QSettings().setValue("Settings::monitor_current_logger", setting);
    QVERIFY(r.host.connect());
    if (answer) r.questions->fileAnswers.push_back(r.dir.filePath("run"));
    r.record()->click();

    QVERIFY(!r.record()->isChecked());
    QVERIFY(!r.mode().recordingWriter());
    QCOMPARE(r.questions->saveAsks.size(), asked);
    QCOMPARE(kxtest::headlessBoxes(r.log), message.isEmpty() ? QStringList() : QStringList{box(message)});
    QCOMPARE(kxtest::recordingRequests(*r.host.fake), requests);
    QVERIFY(!QFile::exists(r.file()));
    if (version < 2) return;

    // A later run of transitions (here for the log window) reaches no writer.
    r.show()->click();
    r.host.fake->queueTransition(10, 5, 1);
    QVERIFY(r.waitForRows(1));
    QTest::qWait(250);
    QCOMPARE(r.rows(), 1);
    QVERIFY(!QFile::exists(r.file()));
  }

  void writesTransitions() {
    Recorder r("1700000000000000");
    QVERIFY(r.host.connect());
    r.startRecording();
    QVERIFY(r.mode().recordingWriter());
    r.host.fake->queueTransition(10, 5, 1);
    r.host.fake->queueTransition(20, 5, 2);
    r.host.fake->queueTransition(20, 6, 3);
    QVERIFY(r.waitForLines(4, r.file()));
    QTest::qWait(250);  // nothing more, nothing twice
    const QByteArray start = "start 1700000000000000 " + QByteArray::number(r.host.fake->treeXml().size());
    QCOMPARE(kxtest::fileLines(r.file()), (QByteArrayList{start, "t 10 1 5", "t 20 2 5", "t 20 3 6"}));

    // Record off with the log window off: the server stops, the file is closed.
    r.record()->click();
    QCOMPARE(kxtest::recordingRequests(*r.host.fake), (QByteArrayList{"start", "stop"}));
    QCOMPARE(kxtest::fileLines(r.file()).last(), QByteArray("finish"));
    QCOMPARE(kxtest::fileLines(r.file()).size(), 5);
    QVERIFY(!r.mode().recordingWriter());
    QVERIFY(kxtest::headlessBoxes(r.log).isEmpty());
  }

  void stopWhileServerSilent() {
    Recorder r;
    QVERIFY(r.host.connect());
    r.startRecording();
    r.host.client().setReplyTimeout(kSilenceMs);
    r.host.fake->script('r', Script::silent());
    r.record()->click();
    QCOMPARE(kxtest::headlessBoxes(r.log), QStringList{box("Failed to stop recording: Reply timeout")});
    QCOMPARE(kxtest::fileLines(r.file()).last(), QByteArray("finish"));
    QVERIFY(!r.mode().recordingWriter());
  }

  // Leaving the mode ends a recording without a message; so does destroying the mode.
  void endsWithTheMode_data() {
    QTest::addColumn<bool>("destroy");
    QTest::newRow("deactivated") << false;
    QTest::newRow("destroyed") << true;
  }
  void endsWithTheMode() {
    QFETCH(bool, destroy);
    Recorder r;
    QVERIFY(r.host.connect());
    r.startRecording();
    r.show()->click();
    QVERIFY(r.window());
    QPointer<QDialog> window = r.window();
    if (destroy)
      r.host.mode.reset();
    else
      r.host.mode->deactivate();
    QVERIFY(!window);
    QCOMPARE(kxtest::fileLines(r.file()).last(), QByteArray("finish"));
    QVERIFY(kxtest::headlessBoxes(r.log).isEmpty());
    if (!destroy) {
      QVERIFY(!r.record()->isChecked());
      QVERIFY(!r.show()->isChecked());
      QVERIFY(!r.mode().recordingWriter());
    }
  }

  // A writer whose writes failed (here its file is the always-full device) reports it when it
  // finishes: shown when the user stops the recording, logged when the mode ends it.
  void failedWritesAreTold_data() {
    QTest::addColumn<QString>("end");
    QTest::newRow("stopped by the user") << "stop";
    QTest::newRow("mode left") << "deactivate";
    QTest::newRow("mode destroyed") << "destroy";
  }
  void failedWritesAreTold() {
    QFETCH(QString, end);
    if (!QFileInfo(QStringLiteral("/dev/full")).exists()) QSKIP("no /dev/full on this system");
    Recorder r;
    QVERIFY(r.host.connect());
    QVERIFY(QFile::link("/dev/full", r.file()));
    r.startRecording();
    QVERIFY(r.record()->isChecked());
    QVERIFY(kxtest::headlessBoxes(r.log).isEmpty());  // nothing is told while the run goes on
    if (end == "stop")
      r.record()->click();
    else if (end == "deactivate")
      r.host.mode->deactivate();
    else
      r.host.mode.reset();

    // The start line and the finish line could not be written.
    const QString error = "recording incomplete: 2 writes failed (" + qt_error_string(ENOSPC) + ")";
    QStringList warnings;
    for (const kxtest::LogCapture::Line& line : r.log.lines())
      if (line.type == QtWarningMsg && line.text.startsWith("Failed to stop recording")) warnings << line.text;
    if (end == "stop") {
      QCOMPARE(kxtest::headlessBoxes(r.log), QStringList{box("Failed to stop recording: " + error)});
      QVERIFY(warnings.isEmpty());
      QVERIFY(!r.record()->isChecked());
    } else {
      QVERIFY(kxtest::headlessBoxes(r.log).isEmpty());
      QCOMPARE(warnings, QStringList{"Failed to stop recording: \"" + error + "\""});
    }
    if (r.host.mode) QVERIFY(!r.mode().recordingWriter());
  }
};

class MonitorLogWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { kxtest::registerRecordingWriters(); }
  void init() { QSettings().clear(); }

  void listsTransitions() {
    Recorder r("1000");
    QVERIFY(r.host.connect());
    r.show()->click();
    QVERIFY(r.window());
    QCOMPARE(r.window()->windowTitle(), QString("Monitor Log"));
    QVERIFY(r.window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(r.window()->isVisible());
    r.host.fake->queueTransition(5, 7, FakeMonitorServer::Running);
    r.host.fake->queueTransition(9, 7, FakeMonitorServer::Success);
    r.host.fake->queueTransition(9, 40, FakeMonitorServer::Failure);  // a uid no tree holds
    QVERIFY(r.waitForRows(3));
    QTest::qWait(250);
    TransitionsModel& model = *r.window()->model;
    QCOMPARE(model.transitionCount(), 3);
    QStringList rows;
    for (int row = 0; row < 3; ++row) {
      const TransitionsModel::Row& t = model.rowAt(row);
      rows << QString("%1 %2 %3 %4 %5")
                  .arg(t.timestamp)
                  .arg(model.index(row, 1).data().toString())
                  .arg(t.uid)
                  .arg(t.previousStatus)
                  .arg(t.status);
    }
    QCOMPARE(rows, (QStringList{"1005 callB 7 0 1", "1009 callB 7 1 2", "1009 - 40 0 3"}));
    // The panel owns the rows; the window's range controls are hidden.
    QCOMPARE(model.parent(), r.window()->transitionsWidget);
    QVERIFY(r.window()->transitionsWidget->findChild<QWidget*>("toolButtonRange")->isHidden());
    QVERIFY(kxtest::headlessBoxes(r.log).isEmpty());
  }

  // A burst of transitions: the newest row is in view once the burst is listed.
  void newestRowInView() {
    Recorder r;
    QVERIFY(r.host.connect());
    r.show()->click();
    r.window()->resize(500, 300);
    QVERIFY(QTest::qWaitForWindowExposed(r.window()));
    for (int i = 0; i < 300; ++i)
      r.host.fake->queueTransition(std::uint64_t(i), 5, FakeMonitorServer::Status(1 + i % 2));
    QVERIFY(r.waitForRows(300));
    auto* table = r.window()->transitionsWidget->findChild<QTableView*>("tableView");
    QScrollBar* bar = table->verticalScrollBar();
    QVERIFY(
        QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }, kxtest::kStateWaitMs));
  }

  // Show and Record share the server's recording: one start, one stop when both are off.
  void sharedWithRecording() {
    Recorder r("1000");
    QVERIFY(r.host.connect());
    r.startRecording();
    r.host.fake->setStartText("5000");  // what a second start would get
    r.show()->click();
    QCOMPARE(kxtest::recordingRequests(*r.host.fake), QByteArrayList{"start"});
    QCOMPARE(r.window()->startTime, std::uint64_t(1000));

    r.show()->click();  // off: the recording goes on
    QCOMPARE(kxtest::recordingRequests(*r.host.fake), QByteArrayList{"start"});
    QVERIFY(r.window());  // kept open with its rows
    r.host.fake->queueTransition(4, 5, FakeMonitorServer::Running);
    QVERIFY(r.waitForLines(2, r.file()));
    QCOMPARE(r.rows(), 0);
    r.record()->click();
    QCOMPARE(kxtest::recordingRequests(*r.host.fake), (QByteArrayList{"start", "stop"}));
    QVERIFY(kxtest::headlessBoxes(r.log).isEmpty());
  }

  void closingTheWindowStopsLogging() {
    Recorder r;
    QVERIFY(r.host.connect());
    r.show()->click();
    r.window()->close();
    QVERIFY(QTest::qWaitFor([&] { return !r.window(); }, kxtest::kStateWaitMs));
    QVERIFY(!r.show()->isChecked());
    QCOMPARE(kxtest::recordingRequests(*r.host.fake), (QByteArrayList{"start", "stop"}));
    r.show()->click();  // a new window
    QVERIFY(r.window());
    QVERIFY(r.window()->isVisible());
    QCOMPARE(kxtest::recordingRequests(*r.host.fake), (QByteArrayList{"start", "stop", "start"}));
  }

  // Logging again in a window still open: its rows go, the statuses last listed stay.
  void restartInOpenWindow() {
    Recorder r("1000");
    QVERIFY(r.host.connect());
    r.show()->click();
    r.host.fake->queueTransition(5, 7, FakeMonitorServer::Running);
    QVERIFY(r.waitForRows(1));
    r.show()->click();
    MonitorMode::LogPopup* window = r.window();
    QVERIFY(window);
    QCOMPARE(r.rows(), 1);

    r.host.fake->setStartText("2000");
    r.show()->click();
    QVERIFY(r.window() == window);
    QCOMPARE(r.rows(), 0);
    QCOMPARE(window->startTime, std::uint64_t(2000));
    r.host.fake->queueTransition(3, 7, FakeMonitorServer::Success);
    QVERIFY(r.waitForRows(1));
    const TransitionsModel::Row& row = window->model->rowAt(0);
    QCOMPARE(row.timestamp, Microseconds(2003));
    QCOMPARE(row.previousStatus, 1);
    QCOMPARE(row.status, 2);
  }

  void startTimeText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qulonglong>("start");
    QTest::newRow("number") << "1700000000000000" << 1700000000000000ull;
    QTest::newRow("zero") << "0" << 0ull;
    QTest::newRow("empty") << "" << 0ull;
    QTest::newRow("signed") << "-5" << 0ull;
    QTest::newRow("plus") << "+5" << 0ull;
    QTest::newRow("blank around") << " 5" << 0ull;
    QTest::newRow("fraction") << "1.5" << 0ull;
    QTest::newRow("letters") << "12ab" << 0ull;
    QTest::newRow("non-latin digits") << QString::fromUtf8("١٢") << 0ull;
    QTest::newRow("signed 64-bit maximum") << "9223372036854775807" << 9223372036854775807ull;
    QTest::newRow("above the signed range") << "9223372036854775808" << 0ull;
    QTest::newRow("above 64 bits") << "18446744073709551616" << 0ull;
  }
  void startTimeText() {
    QFETCH(QString, text);
    QFETCH(qulonglong, start);
    QCOMPARE(qulonglong(MonitorMode::LogPopup::readStartTime(text)), start);
  }
};

// While Record and Show run the connection drops and comes back to the same server, which is still
// recording.
class MonitorDroppedConnectionTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { kxtest::registerRecordingWriters(); }
  void init() { QSettings().clear(); }

  void droppedAndBack() {
    Recorder r("1000");
    QVERIFY(r.host.connect());
    r.startRecording();
    r.show()->click();
    r.host.fake->queueTransition(1, 5, FakeMonitorServer::Running);
    QVERIFY(r.waitForRows(1));
    QVERIFY(r.waitForLines(2, r.file()));
    const QPointer<QDialog> window = r.window();

    // What the user sees at the moment the connection is lost, before any reconnection.
    struct {
      bool seen = false;
      bool recordOn = true, showOn = true, recordEnabled = true, showEnabled = true, windowKept = false;
      int rows = -1;
      QByteArrayList file;
    } lost;
    QObject::connect(&r.host.client(), &ZMQCommunicationManager::disconnected, r.host.mode.get(), [&] {
      if (lost.seen) return;
      lost = {true,
              r.record()->isChecked(),
              r.show()->isChecked(),
              r.record()->isEnabled(),
              r.show()->isEnabled(),
              r.window() == window,
              r.rows(),
              kxtest::fileLines(r.file())};
    });
    const int before = r.host.fake->requestCount();
    r.host.fake->script('r', Script::answer().withBody("2000").times(1));  // the reply to the re-sent start
    r.host.client().setReplyTimeout(kSilenceMs);
    r.host.fake->script('S', Script::silent().times(1));
    QVERIFY(QTest::qWaitFor([&] { return lost.seen; }, kxtest::kStateWaitMs));
    r.host.client().setReplyTimeout(kAnswerMs);
    QVERIFY(!lost.recordOn && !lost.showOn && !lost.recordEnabled && !lost.showEnabled);
    QCOMPARE(lost.file.last(), QByteArray("finish"));
    QVERIFY(!r.mode().recordingWriter());
    QVERIFY(lost.windowKept);  // the window stays with its row
    QCOMPARE(lost.rows, 1);

    QVERIFY(QTest::qWaitFor([&] { return r.record()->isEnabled() && r.show()->isEnabled(); }, kxtest::kStateWaitMs));
    QVERIFY(kxtest::headlessBoxes(r.log).isEmpty());
    // The reconnection re-sent the start once, before its first status poll.
    QByteArray types;
    QVERIFY(QTest::qWaitFor(
        [&] {
          types = r.host.requestTypes(before);
          types = types.mid(types.lastIndexOf('T'));
          return types.contains('S');
        },
        kxtest::kStateWaitMs));
    QVERIFY2(types.startsWith("TrS"), types.constData());
    QCOMPARE(kxtest::recordingRequests(*r.host.fake, before), QByteArrayList{"start"});

    const QString second = r.dir.filePath("second");
    r.questions->fileAnswers.push_back(second);
    r.record()->click();
    r.show()->click();
    QCOMPARE(kxtest::recordingRequests(*r.host.fake, before), QByteArrayList{"start"});
    // The new connection began with a clear, which closed the earlier window.
    QVERIFY(!window);
    QCOMPARE(r.rows(), 0);
    QCOMPARE(r.window()->startTime, std::uint64_t(2000));

    r.host.fake->queueTransition(7, 6, FakeMonitorServer::Failure);
    r.host.fake->queueTransition(8, 5, FakeMonitorServer::Success);
    QVERIFY(r.waitForRows(2));
    QVERIFY(r.waitForLines(3, second + ".atw"));
    QTest::qWait(300);
    const QByteArray start = "start 2000 " + QByteArray::number(r.host.fake->treeXml().size());
    QCOMPARE(kxtest::fileLines(second + ".atw"), (QByteArrayList{start, "t 7 3 6", "t 8 2 5"}));
    QCOMPARE(r.rows(), 2);
    QCOMPARE(r.window()->model->rowAt(0).timestamp, Microseconds(2007));
    QCOMPARE(r.window()->model->rowAt(1).previousStatus, 0);  // the clear forgot what was listed
    QVERIFY(kxtest::headlessBoxes(r.log).isEmpty());
  }
};

KX_TEST(MonitorNoWriterTest)
KX_TEST(MonitorRecordingModeTest)
KX_TEST(MonitorLogWindowTest)
KX_TEST(MonitorDroppedConnectionTest)
#include "tst_monitor_recording.moc"
