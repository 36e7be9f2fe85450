#include <sys/resource.h>

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGraphicsView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QTreeView>
#include <atomic>
#include <functional>
#include <limits>

#include "app/settings_table.h"
#include "kx_log_capture.h"
#include "kx_memory_at_hand.h"
#include "kx_replay_controls_peer.h"
#include "kx_replay_workload.h"
#include "kx_sanitizer.h"
#include "kx_scripted_questions.h"
#include "model/log_snapshots.h"
#include "panels/TreeModel.h"
#include "panels/TreesWidget.h"
#include "replay_fixtures.h"
#include "replay_mode_fixtures.h"
#include "views/editor_style.h"

using namespace kxtest::replay;
using BT::NodeStatus;

namespace {

constexpr Microseconds kBound = Microseconds(1) << 62;

QString headless(const QString& title, const QString& text) {
  return "[headless] \"" + title + "\" : \"" + text + "\"";
}

int treeRows(ReplayWindow& w) {
  QStandardItemModel* model = w.mode().treesPanel()->treeModel();
  int rows = 0;
  std::function<void(const QModelIndex&)> count = [&](const QModelIndex& parent) {
    for (int r = 0; r < model->rowCount(parent); ++r) {
      ++rows;
      count(model->index(r, 0, parent));
    }
  };
  count({});
  return rows;
}

// A query of the model "MoveBase" through the query panel, as the user makes it.
void addTypeQuery(ReplayWindow& w, const QString& filter) {
  w.queries().findChild<QRadioButton*>("rbType")->setChecked(true);
  w.queries().findChild<QLineEdit*>("lineEditFilter")->setText(filter);
  w.queries().findChild<QAbstractButton*>("buttonAddFilter")->click();
}

void addNameQuery(ReplayWindow& w, const QString& filter) {
  w.queries().findChild<QRadioButton*>("rbName")->setChecked(true);
  w.queries().findChild<QLineEdit*>("lineEditFilter")->setText(filter);
  w.queries().findChild<QAbstractButton*>("buttonAddFilter")->click();
}

// Everything that makes up a loaded log, to see that a failed open keeps it.
struct Shown {
  QString count, first, duration;
  int rows = 0;
  int queries = 0;
  int lanes = 0;
  Microseconds position = 0;
  int trees = 0;
  qsizetype projectTrees = 0;
  const kestrix::LogInfo* log = nullptr;
  bool closeEnabled = false;

  static Shown of(ReplayWindow& w) {
    return {w.label("labelCount"),
            w.label("labelFirstTime"),
            w.label("labelDuration"),
            w.shownRows(),
            w.queryRows(),
            int(w.timeline().visibleQueries().size()),
            w.player().position(),
            treeRows(w),
            qsizetype(w.data().trees().size()),
            w.mode().log().get(),
            w.sideButton("buttonClose")->isEnabled()};
  }
  friend bool operator==(const Shown&, const Shown&) = default;
};

enum class After { Kept, Cleared, Loaded };

struct OpenCase {
  const char* name;
  std::function<QString()> file;  // files what is opened and returns its path
  bool throughWindow;             // opened as the program's "file" option does
  After after;
  QString message{};  // a log line that must appear; empty: no "[headless]" line
  QString count{};    // the labels once loaded
  QString first{};
  QString duration{};
  std::function<void(ReplayWindow&)> check{};
};

QString localFirstTime(Microseconds first) {
  return QDateTime::fromMSecsSinceEpoch(first / 1000).toString("[yyyy/MM/dd] HH:mm:ss");
}

const std::vector<OpenCase>& openCases() {
  static const std::vector<OpenCase> cases{
      {"unknown suffix", [] { return kxtest::tempDir() + "/x.db3"; }, false, After::Kept,
       headless("Error loading File", "The file extension [db3] is not recognized as a valid one")},
      {"upper-case suffix", [] { return fileLog("run.TLOG", smallTreeXml(), smallLog()); }, false, After::Kept,
       headless("Error loading File", "The file extension [TLOG] is not recognized as a valid one")},
      // The window's routing ignores case; the mode compares exactly.
      {"upper-case log suffix through the window", [] { return kxtest::tempDir() + "/run.FBL"; }, true, After::Kept,
       headless("Error loading File", "The file extension [FBL] is not recognized as a valid one")},
      {"no suffix", [] { return kxtest::tempDir() + "/tlog"; }, false, After::Kept,
       headless("Error loading File", "The file extension [] is not recognized as a valid one")},
      {"parse error", [] { return fileError("broken.tlog", "Corrupted file"); }, false, After::Kept,
       headless("Error loading File", "Corrupted file")},
      {"empty log", [] { return fileLog("empty.tlog", smallTreeXml(), logWith({})); }, false, After::Cleared,
       headless("Empty log", "The file was parsed correctly, but it doesn't contain any transitions.")},
      {"no log handed out", [] { return fileLog("none.tlog", smallTreeXml(), nullptr); }, false, After::Cleared,
       headless("Empty log", "The file was parsed correctly, but it doesn't contain any transitions.")},
      {"last time out of range",
       [] {
         return fileLog("late.tlog", smallTreeXml(),
                        logWith({at(0, 1, NodeStatus::RUNNING), at(kBound, 1, NodeStatus::SUCCESS)}));
       },
       false, After::Cleared, headless("Error loading File", "The log's time stamps are out of range.")},
      {"first time out of range",
       [] {
         return fileLog("early.tlog", smallTreeXml(),
                        logWith({at(-kBound, 1, NodeStatus::RUNNING), at(0, 1, NodeStatus::SUCCESS)}));
       },
       false, After::Cleared, headless("Error loading File", "The log's time stamps are out of range.")},
      {"times just inside the range",
       [] {
         return fileLog("wide.tlog", smallTreeXml(),
                        logWith({at(-kBound + 1, 1, NodeStatus::RUNNING), at(kBound - 1, 1, NodeStatus::SUCCESS)}));
       },
       false, After::Loaded, "", "2", "-", "106751991d, 04:00:54.775",
       [](ReplayWindow& w) {
         QCOMPARE(w.player().rangeStart(), -kBound + 1);
         QCOMPARE(w.player().rangeDuration(), std::numeric_limits<Microseconds>::max() - 1);
       }},
      {"unsorted log",
       [] {
         return fileLog("unsorted.tlog", smallTreeXml(),
                        logWith({at(3000, 3, NodeStatus::SUCCESS), at(1000, 3, NodeStatus::RUNNING),
                                 at(2000, 5, NodeStatus::RUNNING), at(1000, 1, NodeStatus::RUNNING),
                                 at(4000, 5, NodeStatus::FAILURE)}));
       },
       false, After::Loaded, "", "5", "-", "00:00:00.003",
       [](ReplayWindow& w) {
         // Time order, equal times in file order.
         std::vector<std::pair<Microseconds, int>> order;
         for (const auto& t : w.player().transitions()) order.emplace_back(t.timestamp, t.uid);
         QCOMPARE(order,
                  (std::vector<std::pair<Microseconds, int>>{{1000, 3}, {1000, 1}, {2000, 5}, {3000, 3}, {4000, 5}}));
         // Replayed in that order: at 3000 uid 3 has succeeded after running.
         w.player().seek(3000);
         QCOMPARE(w.projectStatuses()[3], int(NodeStatus::SUCCESS));
         QCOMPARE(w.projectStatuses()[5], int(NodeStatus::RUNNING));
         auto* model = w.table()->model();
         QCOMPARE(model->index(0, 1).data().toString(), QString("move"));
         QCOMPARE(model->index(4, 3).data().toString(), QString("FAILURE"));
       }},
      {"log starting at 0",
       [] {
         return fileLog("zero.tlog", smallTreeXml(),
                        logWith({at(0, 1, NodeStatus::RUNNING), at(0, 2, NodeStatus::RUNNING),
                                 at(0, 3, NodeStatus::RUNNING), at(5000, 3, NodeStatus::SUCCESS)}));
       },
       false, After::Loaded, "", "4", "-", "00:00:00.005",
       [](ReplayWindow& w) {
         QCOMPARE(w.player().position(), Microseconds(0));
         for (std::uint16_t uid : {1, 2, 3}) {
           QCOMPARE(w.projectStatuses()[uid], int(NodeStatus::RUNNING));
           QCOMPARE(w.viewStatuses()[uid], int(NodeStatus::RUNNING));
         }
         QCOMPARE(w.viewStatuses()[5], int(NodeStatus::IDLE));
         QCOMPARE(w.selectedTransition(), 2);  // the last transition of the first time
       }},
      {"90 minutes",
       [] {
         return fileLog("long.tlog", smallTreeXml(),
                        logWith({at(0, 1, NodeStatus::RUNNING), at(5'400'000'000, 1, NodeStatus::SUCCESS)}));
       },
       false, After::Loaded, "", "2", "-", "01:30:00.000"},
      {"26 hours",
       [] {
         return fileLog("day.tlog", smallTreeXml(),
                        logWith({at(7, 1, NodeStatus::RUNNING), at(93'600'000'007, 1, NodeStatus::SUCCESS)}));
       },
       false, After::Loaded, "", "2", "-", "1d, 02:00:00.000"},
      {"first time 10^12",
       [] {
         return fileLog(
             "epoch0.tlog", smallTreeXml(),
             logWith({at(1'000'000'000'000, 1, NodeStatus::RUNNING), at(1'000'000'001'500, 1, NodeStatus::SUCCESS)}));
       },
       false, After::Loaded, "", "2", "-", "00:00:00.001"},
      {"first time 10^12 + 1",
       [] {
         return fileLog(
             "epoch1.tlog", smallTreeXml(),
             logWith({at(1'000'000'000'001, 1, NodeStatus::RUNNING), at(1'000'000'001'501, 1, NodeStatus::SUCCESS)}));
       },
       false, After::Loaded, "", "2", localFirstTime(1'000'000'000'001), "00:00:00.001"},
      {"failed tree load",
       [] { return fileLog("badtree.tlog", "<root TRLIC_format=\"4\"><BehaviorTree ID=", smallLog()); }, false,
       After::Cleared, "[headless] \"Error parsing file\""},
  };
  return cases;
}

}  // namespace

// Opening logs one after another: what is kept, what is cleared, what is shown.
class LogReplayOpenTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  void opening_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < openCases().size(); ++i) QTest::newRow(openCases()[i].name) << int(i);
  }
  void opening() {
    QFETCH(int, index);
    const OpenCase& c = openCases()[std::size_t(index)];
    ReplayWindow w;
    // A log with a query and a position of its own, shown before.
    QVERIFY(w.mode().openFile(fileLog("previous.tlog", smallTreeXml(), smallLog())));
    addTypeQuery(w, "MoveBase");
    QCOMPARE(w.queryRows(), 1);
    w.player().seek(4000);
    const Shown before = Shown::of(w);
    QCOMPARE(before.count, QString("18"));
    QCOMPARE(before.duration, QString("00:00:00.017"));
    QCOMPARE(before.rows, 18);
    QCOMPARE(before.lanes, 1);
    QCOMPARE(before.projectTrees, qsizetype(2));

    const QString path = c.file();
    kxtest::LogCapture log;
    bool opened = false;
    if (c.throughWindow)
      w.window.openFile(path);
    else
      opened = w.mode().openFile(path);
    if (!c.throughWindow) QCOMPARE(opened, c.after == After::Loaded);

    const QStringList lines = log.texts();
    if (c.message.isEmpty())
      QVERIFY2(lines.filter("[headless]").isEmpty(), qPrintable(lines.join('\n')));
    else
      QVERIFY2(lines.filter(c.message).size() == 1, qPrintable(lines.join('\n')));
    QVERIFY(lines.filter("Log replay not available").isEmpty());

    const Shown after = Shown::of(w);
    switch (c.after) {
      case After::Kept:
        QVERIFY(after == before);
        QCOMPARE(w.player().position(), Microseconds(4000));
        QVERIFY(!w.welcomeShown());
        break;
      case After::Cleared:
        QCOMPARE(after.count, QString("-"));
        QCOMPARE(after.first, QString("-"));
        QCOMPARE(after.duration, QString("-"));
        QCOMPARE(after.rows, 0);
        QCOMPARE(after.queries, 0);
        QCOMPARE(after.lanes, 0);
        QCOMPARE(after.trees, 0);
        QCOMPARE(after.projectTrees, qsizetype(0));
        QVERIFY(!after.log);
        QVERIFY(!after.closeEnabled);
        QVERIFY(w.player().statuses().empty());
        QVERIFY(w.welcomeShown());
        QVERIFY(!w.shownTree());
        if (c.name == std::string("failed tree load")) QVERIFY(lines.contains("treeNotReady"));
        break;
      case After::Loaded:
        QCOMPARE(after.count, c.count);
        QCOMPARE(after.first, c.first);
        QCOMPARE(after.duration, c.duration);
        QCOMPARE(after.rows, c.count.toInt());
        QCOMPARE(after.queries, 0);
        QCOMPARE(after.lanes, 0);
        QVERIFY(after.closeEnabled);
        QVERIFY(!w.welcomeShown());
        QVERIFY(w.shownTree());
        QCOMPARE(w.shownTree()->treeId().file, path + "/MainTree");
        QCOMPARE(w.shownTree()->treeId().name, QString("MainTree"));
        for (const char* step :
             {"Opening log... ", "Generate table: ", "Generate snapshots: ", "Display tree: ", "Total loading time: "})
          QVERIFY2(!lines.filter(step).isEmpty(), step);
        QVERIFY(lines.filter("Total loading time: ").first() == lines.last() ||
                lines.indexOf(lines.filter("Total loading time: ").first()) >
                    lines.indexOf(lines.filter("Display tree: ").first()));
        break;
    }
    if (c.check) c.check(w);
    // The parser keeps nothing of what it handed out.
    QVERIFY(w.parsers.current->treeXml.isEmpty());
    QVERIFY(!w.parsers.current->logInfo || w.parsers.current->logInfo->transitions.empty());
  }

  // The trees of a log are keyed by the log's path and listed under it, the main tree shown.
  void treesOfTheLog() {
    ReplayWindow w;
    const QString path = fileLog("trees.tlog", smallTreeXml(), smallLog());
    QVERIFY(w.mode().openFile(path));
    QList<TreeID> keys;
    for (const auto& [id, tree] : w.data().trees()) keys << id;
    QCOMPARE(keys, (QList<TreeID>{TreeID(path + "/MainTree", "MainTree"), TreeID(path + "/arm", "arm")}));
    QStandardItemModel* model = w.mode().treesPanel()->treeModel();
    QCOMPARE(model->rowCount(), 1);
    const QModelIndex file = model->index(0, 0);
    QCOMPARE(file.data().toString(), QString("trees.tlog"));
    QCOMPARE(file.data(Qt::ToolTipRole).toString(), path);
    QCOMPARE(model->rowCount(file), 1);
    const QModelIndex main = model->index(0, 0, file);
    QCOMPARE(main.data().toString(), QString("MainTree"));
    QCOMPARE(model->index(0, 0, main).data().toString(), QString("arm"));
    // No check column in this mode.
    QVERIFY(w.mode().treesPanel()->findChild<QTreeView*>()->isColumnHidden(1) || model->columnCount() == 1);

    // A double click on the subtree's row shows it.
    QSignalSpy shown(&w.views(), &ViewController::treeIsShown);
    w.mode().treesPanel()->on_treeView_doubleClicked(model->index(0, 0, main));
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().first().value<TreeID>().file, path + "/arm");
    QCOMPARE(shown.first().first().value<TreeID>().name, QString("arm"));
    // Every node is locked: the views are read-only here.
    QCOMPARE(w.views().modeFlags(), 0xf);
  }

  // The panel's check boxes hold for the next log: its rows arrive filtered and named as they ask
  // (the table task prepares the filter with them). The filter line is emptied with the old log.
  void panelOptionsHoldForTheNextLog() {
    ReplayWindow w;
    QVERIFY(w.mode().openFile(fileLog("first.tlog", smallTreeXml(), smallLog())));
    w.panel().findChild<QCheckBox*>("checkBoxIdle")->setChecked(true);
    w.panel().findChild<QCheckBox*>("checkBoxFullname")->setChecked(true);
    w.panel().findChild<QLineEdit*>("lineEditFilter")->setText("grasp");
    emit w.panel().findChild<QLineEdit*>("lineEditFilter")->editingFinished();
    QCOMPARE(w.shownRows(), 2);  // "grasp" ran and failed; its IDLE row is hidden
    QVERIFY(w.mode().openFile(fileLog("options.tlog", smallTreeXml(), smallLog())));
    QVERIFY(w.panel().findChild<QLineEdit*>("lineEditFilter")->text().isEmpty());
    QCOMPARE(w.shownRows(), 12);  // every row but the six IDLE ones
    QCOMPARE(w.table()->model()->index(0, 1).data().toString(), QString("MainTree/seq"));
    QCOMPARE(w.sourceRow(w.table()->model()->index(11, 0)), 16);
    QCOMPARE(w.table()->model()->index(11, 1).data().toString(), QString("arm/grasp"));
    w.panel().findChild<QCheckBox*>("checkBoxIdle")->setChecked(false);
    QCOMPARE(w.shownRows(), 18);
  }

  // The monitor's tasks may fill Qt's shared pool: a log still loads, its tasks run on threads of
  // their own. Every pool thread waits until the open has returned (or, were the load queued behind
  // them, gives up after a minute and says so, so the test ends either way).
  void loadsWhileTheSharedPoolIsBusy() {
    ReplayWindow w;
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    QSemaphore released, started;
    std::atomic<int> gaveUp{0};
    for (int i = 0; i < threads; ++i)
      pool->start([&] {
        started.release();
        if (!released.tryAcquire(1, 60'000)) ++gaveUp;
      });
    QVERIFY(started.tryAcquire(threads, 60'000));
    const bool opened = w.mode().openFile(fileLog("pool.tlog", smallTreeXml(), smallLog()));
    released.release(threads);
    pool->waitForDone();
    QVERIFY(opened);
    QCOMPARE(gaveUp.load(), 0);
    QCOMPARE(w.shownRows(), 18);
  }

  // The second log starts earlier than the first: the slider starts at the new log's start.
  void sliderFollowsTheNewLog() {
    ReplayWindow w;
    QVERIFY(w.mode().openFile(fileLog("late.tlog", smallTreeXml(), smallLog(1'700'000'000'000'000))));
    w.player().seek(1'700'000'000'010'000);
    QCOMPARE(kxtest::ReplayControlsPeer::sliderTime(w.controls()), 10);
    QVERIFY(w.mode().openFile(fileLog("early.tlog", smallTreeXml(), smallLog(0))));
    QCOMPARE(w.player().position(), Microseconds(0));
    QCOMPARE(kxtest::ReplayControlsPeer::sliderTime(w.controls()), 0);
  }
};

// A log long enough that the two tasks run while the main tree is being shown (the load that the
// ThreadSanitizer build watches): everything arrives whole.
class LogReplayLoadTest : public QObject {
  Q_OBJECT
 private slots:
  void longLogLoadsWhole() {
    QSettings().clear();
    kxtest::replay::WorkloadShape shape;
    shape.mainTreeNodes = 400;
    shape.armTreeNodes = 100;
    shape.transitions = 1'000'000;
    QByteArray xml = kxtest::replay::projectXml(shape);
    xml.replace("<BehaviorTree ID=\"Arm\">", "<BehaviorTree ID=\"Arm\" _fullpath=\"arm\">");
    xml.replace("<SubTree ID=\"Arm\"", "<SubTree ID=\"Arm\" _fullpath=\"arm\"");
    const auto log = kxtest::replay::makeLog(shape);
    ReplayWindow w;
    w.window.resize(1600, 800);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QVERIFY(w.mode().openFile(fileLog("long.tlog", xml, log)));
    QCOMPARE(w.label("labelCount"), QString("1000000"));
    QCOMPARE(w.shownRows(), 1'000'000);
    QCOMPARE(w.mode().log()->snapshots.size(), kestrix::BuildLogSnapshots(log->uids, log->transitions, 200).size());
    QCOMPARE(w.mode().log()->snapshots.back().lastIndex,
             kestrix::BuildLogSnapshots(log->uids, log->transitions, 200).back().lastIndex);
    // Names as the tree holds them, strangers as "-".
    auto* table = w.table()->model();
    for (int row : {0, 1, 500'000, 999'999}) {
      const std::uint16_t uid = log->transitions[std::size_t(row)].uid;
      const QString expected = uid <= 500 ? w.data().nodeName(uid) : QString("-");
      QCOMPARE(table->index(row, 1).data().toString(), expected);
    }
    QCOMPARE(w.shownTree()->treeId().name, QString("MainTree"));
    // The first statuses, in the project data and the view.
    for (const auto& [uid, status] : w.player().statuses())
      if (uid <= 400) QCOMPARE(w.projectStatuses()[uid], int(status));
    // The engine's whole map, uids outside the uid list included (their histories come from the
    // snapshot task).
    QCOMPARE(kxtest::replay::toStatuses(w.player().statuses()),
             kxtest::replay::plainReplay(*log, kxtest::replay::countUpTo(*log, log->transitions.front().timestamp)));
    // Playing on from the middle replays what a plain replay gives.
    w.player().seek(log->transitions[600'000].timestamp);
    const auto plain =
        kxtest::replay::plainReplay(*log, kxtest::replay::countUpTo(*log, log->transitions[600'000].timestamp));
    for (const auto& [uid, status] : plain)
      if (uid <= 400) QCOMPARE(w.viewStatuses()[uid], status);
    QCOMPARE(kxtest::replay::toStatuses(w.player().statuses()), plain);
  }
};

// A log too big for the memory left: what its table and snapshots will take is judged before the
// worker tasks start, and openFile clears the mode and says why, naming the log.
class LogReplayMemoryTest : public QObject {
  Q_OBJECT
 private slots:
  void logTooBigClearsTheMode() {
    KX_SKIP_IF_SANITIZED(kxtest::kSanitizerTakesTheAddressSpace);
    ReplayWindow w;
    QVERIFY(w.mode().openFile(fileLog("previous.tlog", smallTreeXml(), smallLog())));
    // 100,000 transitions over a uid list of 2,000,000 entries: 501 snapshots of 8 MB each.
    std::vector<LogTransition> transitions;
    for (int i = 0; i < 100'000; ++i)
      transitions.push_back(at(i * 10, std::uint16_t(1 + i % 6), NodeStatus(1 + i % 3)));
    auto hostile = logWith(std::move(transitions), std::vector<std::uint16_t>(2'000'000, 1));
    const QString path = fileLog("huge.tlog", smallTreeXml(), hostile);

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_AS, &saved), 0);
    QVERIFY(kxtest::leaveMemoryAtHand(std::uint64_t(512) << 20));
    kxtest::LogCapture log;
    const bool opened = w.mode().openFile(path);
    QCOMPARE(setrlimit(RLIMIT_AS, &saved), 0);

    QVERIFY(!opened);
    const QString refusal =
        QString("[headless] \"Error loading File\" : \"The log [huge.tlog] cannot be replayed: its %L1 transitions "
                "need some")
            .arg(100'000);
    QVERIFY2(log.texts().filter(refusal).size() == 1, qPrintable(log.texts().join('\n')));
    QCOMPARE(w.label("labelCount"), QString("-"));
    QVERIFY(!w.mode().log());
    QCOMPARE(w.shownRows(), 0);
    QVERIFY(w.data().trees().empty());
    QVERIFY(w.welcomeShown());
    // The mode is whole again: the next log opens.
    QVERIFY(w.mode().openFile(fileLog("after.tlog", smallTreeXml(), smallLog())));
    QCOMPARE(w.label("labelCount"), QString("18"));
  }
};

// The range every caller asks for is made to lie inside the log and last at least a millisecond.
class LogReplayRangeTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  void setTimeRange_data() {
    QTest::addColumn<Microseconds>("last");  // the log runs from 0 to last
    QTest::addColumn<Microseconds>("start");
    QTest::addColumn<Microseconds>("duration");
    QTest::addColumn<bool>("fromTimeline");
    QTest::addColumn<Microseconds>("rangeStart");
    QTest::addColumn<Microseconds>("rangeDuration");
    constexpr Microseconds L = 10'000'000;
    constexpr Microseconds kMax = std::numeric_limits<Microseconds>::max();
    constexpr Microseconds kMin = std::numeric_limits<Microseconds>::min();
    QTest::newRow("whole log") << L << Microseconds(0) << L << false << Microseconds(0) << L;
    QTest::newRow("inside") << L << Microseconds(2'000'000) << Microseconds(3'000'000) << false
                            << Microseconds(2'000'000) << Microseconds(3'000'000);
    QTest::newRow("from the timeline") << L << Microseconds(2'000'000) << Microseconds(3'000'000) << true
                                       << Microseconds(2'000'000) << Microseconds(3'000'000);
    QTest::newRow("duration 0") << L << Microseconds(2'000'000) << Microseconds(0) << false << Microseconds(2'000'000)
                                << Microseconds(1000);
    QTest::newRow("negative duration") << L << Microseconds(2'000'000) << Microseconds(-5) << false
                                       << Microseconds(2'000'000) << Microseconds(1000);
    QTest::newRow("start after last - 1000")
        << L << Microseconds(L - 500) << Microseconds(100) << false << Microseconds(L - 1000) << Microseconds(1000);
    QTest::newRow("end beyond the log") << L << Microseconds(5'000'000) << Microseconds(8'000'000) << false
                                        << Microseconds(5'000'000) << Microseconds(5'000'000);
    QTest::newRow("start before the log")
        << L << Microseconds(-5000) << Microseconds(8000) << false << Microseconds(0) << Microseconds(3000);
    QTest::newRow("start before, end before the first millisecond")
        << L << Microseconds(-5000) << Microseconds(3000) << false << Microseconds(0) << Microseconds(1000);
    QTest::newRow("around the whole log")
        << L << Microseconds(-20'000'000) << Microseconds(50'000'000) << false << Microseconds(0) << L;
    QTest::newRow("start at the largest time")
        << L << kMax << Microseconds(5) << false << Microseconds(L - 1000) << Microseconds(1000);
    QTest::newRow("longest duration") << L << Microseconds(0) << kMax << false << Microseconds(0) << L;
    QTest::newRow("start at the smallest time")
        << L << kMin << Microseconds(1000) << false << Microseconds(0) << Microseconds(1000);
    QTest::newRow("log shorter than a millisecond") << Microseconds(400) << Microseconds(0) << Microseconds(400)
                                                    << false << Microseconds(-600) << Microseconds(1000);
  }
  void setTimeRange() {
    QFETCH(Microseconds, last);
    QFETCH(Microseconds, start);
    QFETCH(Microseconds, duration);
    QFETCH(bool, fromTimeline);
    QFETCH(Microseconds, rangeStart);
    QFETCH(Microseconds, rangeDuration);
    ReplayWindow w;
    QVERIFY(w.mode().openFile(fileLog("range.tlog", smallTreeXml(),
                                      logWith({at(0, 1, NodeStatus::RUNNING), at(last / 2, 3, NodeStatus::RUNNING),
                                               at(last, 1, NodeStatus::SUCCESS)}))));
    if (fromTimeline)
      emit w.timeline().timeRangeChangeRequested(start, duration);
    else
      emit w.panel().timeRangeChangeRequested(start, duration);
    QCOMPARE(w.player().rangeStart(), rangeStart);
    QCOMPARE(w.player().rangeDuration(), rangeDuration);
    QCOMPARE(w.timeline().rangeStart(), rangeStart);
    QCOMPARE(w.timeline().rangeDuration(), rangeDuration);
    // The panel shows the rows of the range, whole milliseconds from the log's start.
    const int rows = w.shownRows();
    int inRange = 0;
    for (Microseconds t : {Microseconds(0), last / 2, last})
      if (t / 1000 >= rangeStart / 1000 && t / 1000 <= (rangeStart + rangeDuration) / 1000) ++inRange;
    if (rangeStart != 0 || rangeDuration != last) QCOMPARE(rows, inRange);
  }

  void withoutALogNothingHappens() {
    ReplayWindow w;
    emit w.panel().timeRangeChangeRequested(2000, 5000);
    QCOMPARE(w.player().rangeDuration(), Microseconds(0));
    QCOMPARE(w.timeline().rangeDuration(), Microseconds(0));
  }
};

// The recent-logs menu of the side panel.
class LogReplayRecentTest : public QObject {
  Q_OBJECT
 private:
  static QStringList entries(ReplayWindow& w) {
    QStringList out;
    for (QAction* action : w.mode().recentMenu()->actions()) {
      if (action->isSeparator()) break;
      out << action->text();
    }
    return out;
  }
  static QStringList stored() { return QSettings().value("Replay.recentlyLoadedDatafile").toStringList(); }

 private slots:
  void init() { QSettings().clear(); }

  void mostRecentFirst() {
    ReplayWindow w;
    QCOMPARE(w.mode().recentMenu()->objectName(), QString("menuRecentFiles"));
    QCOMPARE(w.mode().recentMenu()->title(), QString("Recent Files ..."));
    QVERIFY(!w.sideButton("buttonRecent")->isEnabled());
    const QString a = fileLog("a.tlog", smallTreeXml(), smallLog());
    const QString b = fileLog("b.tlog", smallTreeXml(), smallLog());
    for (const QString& path : {a, b, a}) QVERIFY(w.mode().openFile(path));
    QCOMPARE(entries(w), (QStringList{a, b}));
    QCOMPARE(stored(), (QStringList{a, b}));
    QVERIFY(w.sideButton("buttonRecent")->isEnabled());
    QCOMPARE(w.sideButton("buttonRecent")->menu(), w.mode().recentMenu());
    const QList<QAction*> actions = w.mode().recentMenu()->actions();
    QCOMPARE(actions[0]->shortcut(), QKeySequence("Ctrl+Shift+R"));
    QVERIFY(actions[1]->shortcut().isEmpty());
    // What fails to open is not listed.
    QVERIFY(!w.mode().openFile(fileError("bad.tlog", "Corrupted file")));
    QVERIFY(!w.mode().openFile(fileLog("empty.tlog", smallTreeXml(), logWith({}))));
    QCOMPARE(stored(), (QStringList{a, b}));
    // The menu's action is the mode's one action in the window.
    QCOMPARE(w.mode().actions(), QList<QAction*>{w.mode().recentMenu()->menuAction()});
    QVERIFY(w.window.actions().contains(w.mode().recentMenu()->menuAction()));
  }

  void tenAtMost() {
    ReplayWindow w;
    QStringList opened;
    for (int i = 0; i < 11; ++i) {
      opened.prepend(fileLog(QString("log%1.tlog").arg(i), smallTreeXml(), smallLog()));
      QVERIFY(w.mode().openFile(opened.first()));
    }
    QCOMPARE(entries(w), opened.mid(0, 10));
    QCOMPARE(stored(), opened.mid(0, 10));
    QVERIFY(!entries(w).contains(kxtest::tempDir() + "/log0.tlog"));
  }

  void entriesOpenTheirLog() {
    QSettings().setValue(
        "Replay.recentlyLoadedDatafile",
        QStringList{fileLog("x.tlog", smallTreeXml(), smallLog()), fileLog("y.tlog", smallTreeXml(), smallLog(5000))});
    ReplayWindow w;
    // The stored list, as stored, before anything is opened.
    QCOMPARE(entries(w), stored());
    QVERIFY(w.sideButton("buttonRecent")->isEnabled());
    w.mode().recentMenu()->actions()[1]->trigger();
    QVERIFY(w.mode().log());
    QCOMPARE(w.mode().log()->transitions.front().timestamp, Microseconds(5000));
    QCOMPARE(entries(w), (QStringList{kxtest::tempDir() + "/y.tlog", kxtest::tempDir() + "/x.tlog"}));

    // The shortcut of the first entry, pressed in the window.
    w.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&w.window));
    w.mode().openFile(kxtest::tempDir() + "/x.tlog");
    QCOMPARE(w.mode().log()->transitions.front().timestamp, Microseconds(0));
    const QString y = kxtest::tempDir() + "/y.tlog";
    QVERIFY(w.mode().openFile(y));
    QVERIFY(w.mode().openFile(kxtest::tempDir() + "/x.tlog"));
    const int parses = w.parsers.current->parses;
    QTest::keyClick(&w.window, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    // x is the most recent: the shortcut opens it again (the same log, newly parsed).
    QCOMPARE(w.parsers.current->parses, parses + 1);
    QCOMPARE(entries(w).first(), kxtest::tempDir() + "/x.tlog");
  }

  void clearEmptiesTheList() {
    ReplayWindow w;
    QVERIFY(w.mode().openFile(fileLog("a.tlog", smallTreeXml(), smallLog())));
    QAction* clear = w.mode().findChild<QAction*>("actionClearRecentFiles");
    QVERIFY(clear);
    QCOMPARE(clear->text(), QString("Clear"));
    QCOMPARE(w.mode().recentMenu()->actions().last(), clear);
    clear->trigger();
    QVERIFY(entries(w).isEmpty());
    QVERIFY(stored().isEmpty());
    QVERIFY(!w.sideButton("buttonRecent")->isEnabled());
    // The log stays open.
    QCOMPARE(w.label("labelCount"), QString("18"));
    ReplayWindow again;
    QVERIFY(entries(again).isEmpty());
  }
};

// The open dialog: its filters, its folder and the suffix it remembers.
class LogReplayDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  void filtersFollowTheLastLog() {
    kxtest::ScriptedQuestionsScope questions;
    ReplayWindow w;
    const QString current = "BehaviorTree 4.x Logs (*.tlog );;BehaviorTree 3.x Logs (*.tlog3 )";
    const QString legacyFirst = "BehaviorTree 3.x Logs (*.tlog3 );;BehaviorTree 4.x Logs (*.tlog )";
    QPushButton* load = w.sideButton("buttonLoad");

    load->click();  // cancelled
    QCOMPARE(questions->filtersSeen, QStringList{current});
    QCOMPARE(QSettings().value("LogReplayMode::lastExtension").toString(), QString());

    const QString old = fileLog("old.tlog3", smallTreeXml(), smallLog());
    questions->fileAnswers = {old};
    load->click();
    QCOMPARE(w.label("labelCount"), QString("18"));
    QCOMPARE(QSettings().value("LogReplayMode::lastExtension").toString(), QString("tlog3"));
    QCOMPARE(QSettings().value("Replay::LoadFile").toString(), kxtest::tempDir());

    // A log that fails changes nothing of the remembered suffix.
    questions->fileAnswers = {fileError("broken.tlog", "Corrupted file")};
    load->click();
    QCOMPARE(QSettings().value("LogReplayMode::lastExtension").toString(), QString("tlog3"));

    questions->fileAnswers = {fileLog("new.tlog", smallTreeXml(), smallLog())};
    load->click();
    QCOMPARE(QSettings().value("LogReplayMode::lastExtension").toString(), QString("tlog"));
    load->click();
    QCOMPARE(questions->filtersSeen, (QStringList{current, current, legacyFirst, legacyFirst, current}));
    // The dialog starts in the folder of the last choice.
    QCOMPARE(questions->foldersSeen.last(), kxtest::tempDir());
  }
};

// The mode as the hub of the replay: the player bar, the transitions panel, the timeline.
class LogReplayHubTest : public QObject {
  Q_OBJECT
 private:
  // Every node of the small tree runs for 3 ms and ends, 1 ms apart: 60 transitions over 59 ms.
  static QString busyLog() {
    std::vector<LogTransition> transitions;
    Microseconds t = 0;
    for (int round = 0; round < 10; ++round)
      for (std::uint16_t uid : {1, 2, 3}) {
        transitions.push_back(at(t, uid, NodeStatus::RUNNING));
        t += 1000;
        transitions.push_back(at(t, uid, (uid + round) % 2 ? NodeStatus::SUCCESS : NodeStatus::FAILURE));
        t += 1000;
      }
    return fileLog("busy.tlog", smallTreeXml(), logWith(std::move(transitions)));
  }
  static void showWindow(ReplayWindow& w) {
    w.window.resize(1600, 800);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
  }
  // As the window system delivers it: a click, then the press that becomes the double click.
  static void doubleClick(ReplayWindow& w, const QModelIndex& index) {
    w.table()->scrollTo(index);
    QCoreApplication::processEvents();
    const QPoint centre = w.table()->visualRect(index).center();
    QTest::mouseClick(w.table()->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(w.table()->viewport(), Qt::LeftButton, {}, centre);
  }
  static std::map<std::uint16_t, int> playerStatuses(ReplayWindow& w, bool treeOnly = true) {
    std::map<std::uint16_t, int> out;
    for (const auto& [uid, status] : w.player().statuses())
      if (!treeOnly || (uid >= 1 && uid <= 6)) out[uid] = int(status);
    return out;
  }

 private slots:
  void init() { QSettings().clear(); }

  void tickMovesEverything() {
    ReplayWindow w;
    showWindow(w);
    QVERIFY(w.mode().openFile(busyLog()));
    w.controls().findChild<QAbstractButton*>("buttonPlay")->click();
    QVERIFY(kxtest::ReplayControlsPeer::playing(w.controls()));
    kxtest::ReplayControlsPeer::tick(w.controls());
    QCOMPARE(w.player().position(), Microseconds(12'000));
    QCOMPARE(kxtest::ReplayControlsPeer::sliderTime(w.controls()), 12);
    QCOMPARE(w.controls().findChild<QLabel*>("labelTime")->text(), QString("00.012"));
    QCOMPARE(w.selectedTransition(), w.player().currentIndex());
    QCOMPARE(w.player().currentIndex(), 12);
    const auto expected = playerStatuses(w);
    std::map<std::uint16_t, int> project = w.projectStatuses(), shown = w.viewStatuses();
    for (const auto& [uid, status] : expected) {
      QCOMPARE(project[uid], status);
      if (shown.count(uid)) QCOMPARE(shown[uid], status);
    }
    QCOMPARE(shown[1], int(NodeStatus::RUNNING));  // uid 1 runs again from 12 ms
    kxtest::ReplayControlsPeer::tick(w.controls());
    QCOMPARE(w.player().position(), Microseconds(24'000));
    QCOMPARE(w.selectedTransition(), 24);
  }

  void doubleClickSeeksAndFocuses() {
    ReplayWindow w;
    const QString path = fileLog("focus.tlog", smallTreeXml(), smallLog());
    showWindow(w);
    QVERIFY(w.mode().openFile(path));
    QCoreApplication::processEvents();  // the right panel was shown by the load: its layout
    w.panel().findChild<QCheckBox*>("checkBoxFocusNode")->setChecked(true);
    // Row 16: "grasp" (uid 6, in the subtree) fails at 16 ms.
    const QModelIndex row = w.table()->model()->index(16, 1);
    QCOMPARE(row.data().toString(), QString("grasp"));
    doubleClick(w, row);
    QCOMPARE(w.player().position(), Microseconds(16'000));
    QCOMPARE(w.projectStatuses()[6], int(NodeStatus::FAILURE));
    // The subtree that holds the node is shown, centred on the node.
    GraphicsWidget* view = w.shownTree();
    QVERIFY(view);
    QCOMPARE(view->treeId().file, path + "/arm");
    const auto id = view->model()->nodeIdByUid(6);
    QVERIFY(id);
    const GraphNode* node = view->model()->findNode(*id);
    auto* graphics = view->findChild<QGraphicsView*>();
    const QRectF visible = graphics->mapToScene(graphics->viewport()->rect()).boundingRect();
    QVERIFY(visible.contains(QRectF(node->position, QSizeF(node->size)).center()));

    // Without the focus box the seek alone happens.
    w.panel().findChild<QCheckBox*>("checkBoxFocusNode")->setChecked(false);
    const QModelIndex move = w.table()->model()->index(7, 1);
    QCOMPARE(move.data().toString(), QString("move"));
    doubleClick(w, move);
    QCOMPARE(w.player().position(), Microseconds(7'000));
    QCOMPARE(w.shownTree(), view);
  }

  void timelineClickSeeks() {
    ReplayWindow w;
    showWindow(w);
    QVERIFY(w.mode().openFile(busyLog()));
    addTypeQuery(w, "MoveBase");
    QCOMPARE(w.timeline().visibleQueries().size(), std::size_t(1));
    QCoreApplication::processEvents();  // the lane gives the timeline its height
    const QRect area = w.timeline().laneArea();
    QVERIFY2(area.height() > 0 && area.width() > 0, "the timeline has no lane area");
    const QPoint click(area.left() + area.width() / 4, area.center().y());
    QTest::mouseClick(&w.timeline(), Qt::LeftButton, {}, click);
    const Microseconds expected = std::llround(59'000.0 * (click.x() - area.left()) / area.width());
    QCOMPARE(w.player().position(), expected);
    QCOMPARE(kxtest::ReplayControlsPeer::sliderTime(w.controls()), expected / 1000);
  }

  void stepButtons_data() {
    QTest::addColumn<bool>("hideIdle");
    QTest::addColumn<QList<int>>("forward");   // the current transition after each click
    QTest::addColumn<QList<int>>("backward");  // then after each click back
    // smallLog: per uid RUNNING, SUCCESS/FAILURE, IDLE; transitions 2, 5, 8 ... are IDLE.
    QTest::newRow("stops on IDLE") << false << QList<int>{1, 2, 3, 4, 5} << QList<int>{4, 3, 2};
    QTest::newRow("passes over IDLE") << true << QList<int>{1, 3, 4, 6, 7} << QList<int>{6, 4, 3, 1};
  }
  void stepButtons() {
    QFETCH(bool, hideIdle);
    QFETCH(QList<int>, forward);
    QFETCH(QList<int>, backward);
    ReplayWindow w;
    QVERIFY(w.mode().openFile(fileLog("steps.tlog", smallTreeXml(), smallLog())));
    w.panel().findChild<QCheckBox*>("checkBoxIdle")->setChecked(hideIdle);
    QCOMPARE(w.player().currentIndex(), 0);
    auto* next = w.controls().findChild<QAbstractButton*>("buttonForward");
    auto* previous = w.controls().findChild<QAbstractButton*>("buttonBackward");
    QList<int> seen;
    for (qsizetype i = 0; i < forward.size(); ++i) {
      next->click();
      seen << w.player().currentIndex();
    }
    QCOMPARE(seen, forward);
    seen.clear();
    for (qsizetype i = 0; i < backward.size(); ++i) {
      previous->click();
      seen << w.player().currentIndex();
    }
    QCOMPARE(seen, backward);
    QCOMPARE(w.projectStatuses()[w.player().transitions()[std::size_t(backward.last())].uid],
             int(w.player().statuses().at(w.player().transitions()[std::size_t(backward.last())].uid)));
  }

  void playbackStopsAtTheRangeEnd() {
    ReplayWindow w;
    QVERIFY(w.mode().openFile(busyLog()));
    emit w.panel().timeRangeChangeRequested(10'000, 20'000);
    QCOMPARE(w.player().rangeStart(), Microseconds(10'000));
    w.controls().findChild<QAbstractButton*>("buttonPlay")->click();
    QSignalSpy stopped(&w.player(), &LogPlayer::stopped);
    int ticks = 0;
    while (stopped.isEmpty() && ticks < 10) {
      kxtest::ReplayControlsPeer::tick(w.controls());
      ++ticks;
    }
    QCOMPARE(ticks, 2);  // 12 ms, then 24 ms: past the range's 20 ms
    QVERIFY(!kxtest::ReplayControlsPeer::playing(w.controls()));
    QVERIFY(!kxtest::ReplayControlsPeer::timerActive(w.controls()));
    QCOMPARE(kxtest::ReplayControlsPeer::sliderTime(w.controls()), 0);
    QCOMPARE(w.controls().findChild<QSlider*>("sliderTime")->value(), 0);
    QCOMPARE(w.player().position(), Microseconds(10'000));
  }
};

// Queries: which nodes, which statistics, which messages; the configuration request; colours.
class LogReplayQueryTest : public QObject {
  Q_OBJECT
 private:
  // uid 5 ("detect") only ever goes IDLE; the others run and end.
  static QString queryLog() {
    return fileLog(
        "queries.tlog", smallTreeXml(),
        logWith({at(0, 1, NodeStatus::RUNNING), at(1000, 3, NodeStatus::RUNNING), at(3000, 3, NodeStatus::SUCCESS),
                 at(4000, 5, NodeStatus::IDLE), at(5000, 3, NodeStatus::IDLE), at(6000, 3, NodeStatus::RUNNING),
                 at(9000, 3, NodeStatus::FAILURE), at(9000, 2, NodeStatus::RUNNING), at(10'000, 2, NodeStatus::FAILURE),
                 at(10'000, 3, NodeStatus::IDLE), at(11'000, 2, NodeStatus::IDLE),
                 at(12'000, 1, NodeStatus::SUCCESS)}));
  }
  static QString filterText(ReplayWindow& w) { return w.queries().findChild<QLineEdit*>("lineEditFilter")->text(); }

 private slots:
  void init() { QSettings().clear(); }

  void messagesAndAcceptedQueries_data() {
    QTest::addColumn<bool>("byName");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("message");  // empty: the query is listed
    QTest::addColumn<QList<int>>("uids");  // the nodes whose statistics it holds
    const QString nothing = headless("Nothing Found", "Could not find any node matching the specified filter.");
    const QString empty = headless("Empty Query", "Selected nodes were not executed, and the query would be empty.");
    QTest::newRow("model no node uses") << false << "Dock" << nothing << QList<int>{};
    QTest::newRow("model of nodes that never ran") << false << "Detect" << empty << QList<int>{};
    QTest::newRow("model") << false << "MoveBase" << QString() << QList<int>{3};
    QTest::newRow("built-in model of two trees' nodes") << false << "Sequence" << QString() << QList<int>{1};
    QTest::newRow("instance path") << true << "MainTree/move" << QString() << QList<int>{3};
    QTest::newRow("instance pattern over the trees") << true << "*/*a*" << QString() << QList<int>{2};
    QTest::newRow("instance path of no node") << true << "Arm/move" << nothing << QList<int>{};
  }
  void messagesAndAcceptedQueries() {
    QFETCH(bool, byName);
    QFETCH(QString, filter);
    QFETCH(QString, message);
    QFETCH(QList<int>, uids);
    ReplayWindow w;
    QVERIFY(w.mode().openFile(queryLog()));
    kxtest::LogCapture log;
    if (byName)
      addNameQuery(w, filter);
    else
      addTypeQuery(w, filter);
    if (!message.isEmpty()) {
      QCOMPARE(log.texts().filter(message).size(), 1);
      QCOMPARE(w.queryRows(), 0);
      QVERIFY(w.timeline().visibleQueries().empty());
      QCOMPARE(filterText(w), filter);  // kept for another try
      return;
    }
    QVERIFY2(log.texts().filter("[headless]").isEmpty(), qPrintable(log.texts().join('\n')));
    QCOMPARE(w.queryRows(), 1);
    QCOMPARE(w.timeline().visibleQueries().size(), std::size_t(1));
    const kestrix::LogQuery::Ptr query = w.queries().queries().front();
    QCOMPARE(w.timeline().visibleQueries().front(), query);
    QCOMPARE(QString::fromStdString(query->filter), filter);
    QVERIFY(filterText(w).isEmpty());
    QueryStatistics expected;
    for (int uid : uids) expected.merge(w.player().nodeStatistics(std::uint16_t(uid)));
    QCOMPARE(query->results.events.size(), expected.events.size());
    QCOMPARE(query->results.runningTime, expected.runningTime);
    QCOMPARE(query->results.successCount, expected.successCount);
    QCOMPARE(query->results.failureCount, expected.failureCount);
  }

  void statisticsCoverTheWholeLog() {
    ReplayWindow w;
    QVERIFY(w.mode().openFile(queryLog()));
    emit w.panel().timeRangeChangeRequested(7000, 1000);
    QCOMPARE(w.player().rangeStart(), Microseconds(7000));
    addTypeQuery(w, "MoveBase");
    const kestrix::LogQuery::Ptr query = w.queries().queries().front();
    // uid 3: running 1-3 ms (success), 6-9 ms (failure): 5 ms, one of each.
    QCOMPARE(query->results.runningTime, Microseconds(5000));
    QCOMPARE(query->results.successCount, 1);
    QCOMPARE(query->results.failureCount, 1);
    emit w.panel().timeRangeChangeRequested(0, 12'000);
    addTypeQuery(w, "MoveBase");
    QCOMPARE(w.queries().queries().back()->results.runningTime, Microseconds(5000));
  }

  void configurationRequestFillsTheFilter_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("byName");
    QTest::addColumn<QString>("text");
    QTest::newRow("v4 instance") << 4 << true << "MainTree/Fallback";
    QTest::newRow("v4 model") << 4 << false << "Fallback";
    QTest::newRow("v3 instance") << 3 << true << "Fallback::42";
    QTest::newRow("v3 model") << 3 << false << "Fallback";
  }
  void configurationRequestFillsTheFilter() {
    QFETCH(int, format);
    QFETCH(bool, byName);
    QFETCH(QString, text);
    ReplayWindow w;
    QByteArray xml = smallTreeXml(format);
    xml.replace("_uid=\"2\"", "_uid=\"42\"");
    QVERIFY(w.mode().openFile(fileLog("config.tlog", xml, smallLog())));
    QCOMPARE(int(DataController::format()), format);
    w.queries().findChild<QRadioButton*>(byName ? "rbName" : "rbType")->setChecked(true);
    GraphicsWidget* view = w.shownTree();
    QVERIFY(view);
    kestrix::NodeInstance::Ptr node;
    NodeId nodeId = -1;
    for (NodeId id : view->model()->allNodeIds())
      if (view->model()->findNode(id)->instance->uid == 42) {
        node = view->model()->findNode(id)->instance;
        nodeId = id;
      }
    QVERIFY(node);
    emit w.views().nodeConfigRequested(view->treeId(), nodeId, node, BtGraphics::ClickedArea{}, 0);
    QCOMPARE(filterText(w), text);
  }

  void idleAfterAResultIsColoured() {
    ReplayWindow w;
    QVERIFY(w.mode().openFile(queryLog()));
    const QString success = behaviorTreeNodeStyle().value("SuccessColor");
    const QString failure = behaviorTreeNodeStyle().value("FailureColor");
    QVERIFY(!success.isEmpty() && !failure.isEmpty() && success != failure);
    const QColor untouched(1, 2, 3);
    const auto colourOf = [&](std::uint16_t uid) {
      QColor colour = untouched;
      w.mode().getStatusColor(0, uid, colour);
      return colour;
    };
    // At 5 ms: 1 RUNNING, 3 IDLE after SUCCESS (12), 5 IDLE (0).
    w.player().seek(5000);
    QCOMPARE(int(w.player().statuses().at(3)), 12);
    QCOMPARE(colourOf(3), colorFromName(success));
    QCOMPARE(colourOf(1), untouched);
    QCOMPARE(colourOf(5), untouched);
    QCOMPARE(colourOf(6), untouched);     // listed, never logged: IDLE
    QCOMPARE(colourOf(4000), untouched);  // not in the log at all
    // At 11 ms: 2 IDLE after FAILURE (13), 3 IDLE after FAILURE (13).
    w.player().seek(11'000);
    QCOMPARE(colourOf(2), colorFromName(failure));
    QCOMPARE(colourOf(3), colorFromName(failure));
    // At 12 ms: 1 SUCCESS, not IDLE: the view keeps its own colour.
    w.player().seek(12'000);
    QCOMPARE(colourOf(1), untouched);
    // The upper bits of a uid do not count.
    w.player().seek(5000);
    QCOMPARE(colourOf(kestrix::UID(3 + 0x10000)), colorFromName(success));

    // The shown tree asks the mode: the dashed boundary of node 3 in the view.
    GraphicsWidget* view = w.shownTree();
    for (NodeId id : view->model()->allNodeIds())
      if (view->model()->findNode(id)->instance->uid == 3) {
        QColor colour = untouched;
        w.views().getStatusColor(view->treeId(), id, &colour);
        QCOMPARE(colour, colorFromName(success));
      }
  }

  void statisticsExport() {
    ReplayWindow w;
    QVERIFY(w.mode().openFile(queryLog()));
    addTypeQuery(w, "MoveBase");
    QTemporaryDir folder;
    const QString good = folder.path() + "/stats.btstats";
    QVERIFY(w.queries().exportStatistics(good));
    QVERIFY(QFile::exists(good + ".svg"));
    QVERIFY(QFile(good + ".svg").size() > 0);

    // The picture cannot be written where a folder of its name stands.
    const QString blocked = folder.path() + "/blocked.btstats";
    QVERIFY(QDir().mkpath(blocked + ".svg"));
    kxtest::LogCapture log;
    w.queries().exportStatistics(blocked);
    const QStringList lines = log.texts().filter("[headless] \"Error writing file\"");
    QCOMPARE(lines.size(), 1);
    QVERIFY(QFile::exists(blocked));  // the statistics themselves were written
  }
};

// Entering and leaving the mode, and the colour provider of the shown trees.
class LogReplayLifecycleTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  void hostedAsTheThirdMode() {
    ReplayWindow w;
    QCOMPARE(w.window.currentModeName(), QString("Log Replay"));
    QCOMPARE(w.mode().name(), QString("Log Replay"));
    QCOMPARE(w.mode().iconPath(), QString(":/resources/icons_svg/log-green.svg"));
    QVERIFY(w.mode().isMonitoringMode());
    QVERIFY(w.mode().canLeave(true));
    QVERIFY(w.mode().toolButtons().isEmpty());
    QCOMPARE(w.views().modeFlags(), 0xf);
    QCOMPARE(w.mode().flags, 0xf);
    QCOMPARE(w.mode().sideWidget()->objectName(), QString("ReplayPanelWidget"));
    QCOMPARE(w.mode().welcomeWidget()->objectName(), QString("LogReplayWelcome"));
    QCOMPARE(w.mode().rightWidget(), w.mode().transitionsPanel());
    QCOMPARE(w.mode().footerWidget(), w.mode().controls());
    QVERIFY(w.mode().sideWidget()->findChild<QFrame*>("fQueries")->isAncestorOf(&w.queries()));
    QVERIFY(w.mode().sideWidget()->findChild<QFrame*>("fTrees")->isAncestorOf(w.mode().treesPanel()));
    QCOMPARE(w.mode().sideWidget()->findChild<QSplitter*>("splitter")->sizes().size(), 2);
    QVERIFY(w.welcomeShown());
    QCOMPARE(w.window.findChild<QStackedWidget*>("welcomeStack")->currentWidget(), w.mode().welcomeWidget());
    QVERIFY(!w.window.findChild<QWidget*>("rightPanel")->isVisibleTo(&w.window));
    for (const char* label : {"labelCount", "labelFirstTime", "labelDuration"}) QCOMPARE(w.label(label), QString("-"));
    QVERIFY(!w.sideButton("buttonClose")->isEnabled());
    // A stored mode name makes it current at start.
    QSettings().setValue("APP::Mode", "Log Replay");
    ReplayWindow stored;
    QCOMPARE(stored.window.currentModeName(), QString("Log Replay"));
  }

  void closeButtonClears() {
    ReplayWindow w;
    w.window.show();
    QVERIFY(w.mode().openFile(fileLog("a.tlog", smallTreeXml(), smallLog())));
    QVERIFY(w.window.findChild<QWidget*>("rightPanel")->isVisible());
    addTypeQuery(w, "MoveBase");
    w.sideButton("buttonClose")->click();
    QCOMPARE(w.label("labelCount"), QString("-"));
    QCOMPARE(w.shownRows(), 0);
    QCOMPARE(w.queryRows(), 0);
    QVERIFY(w.timeline().visibleQueries().empty());
    QVERIFY(w.data().trees().empty());
    QVERIFY(w.welcomeShown());
    QVERIFY(!w.window.findChild<QWidget*>("rightPanel")->isVisible());
    QVERIFY(!w.controls().findChild<QAbstractButton*>("buttonPlay")->isEnabled());
    QVERIFY(!w.sideButton("buttonClose")->isEnabled());
  }

  void leavingAndComingBack() {
    kxtest::ScriptedQuestionsScope questions;  // the editor answers configuration requests with a dialog
    ReplayWindow w;
    QVERIFY(w.mode().openFile(fileLog("a.tlog", smallTreeXml(), smallLog())));
    addTypeQuery(w, "MoveBase");
    const QList<QAction*> recent = w.mode().recentMenu()->actions();
    w.mode().sideWidget()->findChild<QSplitter*>("splitter")->setSizes({111, 333});
    const QList<int> sizes = w.mode().sideWidget()->findChild<QSplitter*>("splitter")->sizes();

    w.window.setMode("Editor");
    QVERIFY(!w.mode().log());
    QCOMPARE(w.shownRows(), 0);
    QCOMPARE(w.queryRows(), 0);
    QVERIFY(w.player().statuses().empty());
    QCOMPARE(QSettings().value("LogReplayMode::splitterSize::0").toInt(), sizes[0]);
    QCOMPARE(QSettings().value("LogReplayMode::splitterSize::1").toInt(), sizes[1]);
    // No longer listening to the views.
    emit w.views().nodeConfigRequested(TreeID(), 1, std::make_shared<kestrix::NodeInstance>(nullptr), {}, 0);
    QVERIFY(w.queries().findChild<QLineEdit*>("lineEditFilter")->text().isEmpty());

    w.window.setMode("Log Replay");
    QVERIFY(w.welcomeShown());
    QVERIFY(w.data().trees().empty());
    QCOMPARE(w.label("labelCount"), QString("-"));
    QCOMPARE(w.mode().recentMenu()->actions(), recent);
    // The sizes are read when the mode is built: shown, the trees take the larger share as stored
    // (by default the queries do).
    QSettings().setValue("LogReplayMode::splitterSize::0", 900);
    QSettings().setValue("LogReplayMode::splitterSize::1", 100);
    ReplayWindow next;
    next.window.resize(1600, 800);
    next.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next.window));
    const QList<int> shown = next.mode().sideWidget()->findChild<QSplitter*>("splitter")->sizes();
    QVERIFY2(shown[0] > shown[1], qPrintable(QString("%1 %2").arg(shown[0]).arg(shown[1])));
  }

  // Until a split is stored, the trees take the height they ask for and the queries the rest, on
  // any window size; on a small one the trees give way down to the queries' least height. Once the
  // user moves the handle, the split is theirs.
  void firstSplit_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("1600 x 800") << QSize(1600, 800);
    QTest::newRow("1280 x 760") << QSize(1280, 760);
    QTest::newRow("960 x 470") << QSize(960, 470);
  }
  void firstSplit() {
    QFETCH(QSize, size);
    ReplayWindow w;
    w.window.setMode("Log Replay");
    w.window.resize(size);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    auto* splitter = w.mode().sideWidget()->findChild<QSplitter*>("splitter");
    const QWidget* trees = splitter->widget(0);
    const QWidget* queries = splitter->widget(1);
    const int room = splitter->height() - splitter->handleWidth();
    const int wanted = trees->sizeHint().height();
    const int expected = std::min(wanted, room - queries->minimumSizeHint().height());
    QTRY_COMPARE_WITH_TIMEOUT(splitter->sizes().value(0), expected, kxtest::kStateWaitMs);
    QCOMPARE(splitter->sizes().value(1), room - expected);
    QVERIFY(expected >= trees->minimumSizeHint().height());

    // The user drags the handle up: the trees keep what they were given when the window grows.
    QSplitterHandle* handle = splitter->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QTest::mouseMove(handle, grip - QPoint(0, expected));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, expected));
    const int dragged = splitter->sizes().value(0);
    QVERIFY2(dragged < expected, qPrintable(QString::number(dragged)));
    w.window.resize(size + QSize(0, 40));
    QTRY_COMPARE_WITH_TIMEOUT(splitter->height() - splitter->handleWidth(), room + 40, kxtest::kStateWaitMs);
    QVERIFY2(splitter->sizes().value(0) < expected, qPrintable(QString::number(splitter->sizes().value(0))));
  }

  void shownTreesAskTheMode() {
    ReplayWindow w;
    const QString path = fileLog("colours.tlog", smallTreeXml(), smallLog());
    QVERIFY(w.mode().openFile(path));
    w.player().seek(5000);  // uid 2 failed and went IDLE at 5 ms: 13
    QCOMPARE(int(w.player().statuses().at(2)), 13);
    const TreeID main(path + "/MainTree", "MainTree");
    const auto nodeOf = [&](std::uint16_t uid) {
      for (NodeId id : w.shownTree()->model()->allNodeIds())
        if (w.shownTree()->model()->findNode(id)->instance->uid == uid) return id;
      return NodeId(-1);
    };
    const QColor failure = colorFromName(behaviorTreeNodeStyle().value("FailureColor"));
    QColor colour;
    w.views().getStatusColor(main, nodeOf(2), &colour);
    QCOMPARE(colour, failure);

    // Closing the tree's tab removes the provider; showing it again brings it back.
    const NodeId id = nodeOf(2);
    emit w.views().treeClosed(main);
    colour = QColor();
    w.views().getStatusColor(main, id, &colour);
    QVERIFY(!colour.isValid());
    emit w.views().treeIsShown(main);
    w.views().getStatusColor(main, id, &colour);
    QCOMPARE(colour, failure);

    // Outside the mode, a shown tree gets no provider.
    w.window.setMode("Editor");
    emit w.views().treeIsShown(main);
    colour = QColor();
    w.views().getStatusColor(main, id, &colour);
    QVERIFY(!colour.isValid());
  }

  // Showing the log's tree turns the event loop, where an automation command or the window's close
  // may come: leaving the mode or opening another log waits until this one is open (leaving it
  // cleared what the load's threads still read, and the load then read a log that was gone).
  void askedToGoWhileALogOpens_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("mode left") << "leave";
    QTest::newRow("window closed") << "close";
    QTest::newRow("another log opened") << "open";
  }
  void askedToGoWhileALogOpens() {
    QFETCH(QString, how);
    kxtest::ScriptedQuestionsScope questions;
    ReplayWindow w;
    const QString other = fileLog("other.tlog", smallTreeXml(), smallLog(1000));
    int asked = 0;
    connect(&w.mode(), &LogReplayMode::treeShowRequested, &w.mode(), [&] {
      ++asked;
      if (how == "leave") {
        w.window.setMode("Editor");
      } else if (how == "close") {
        QVERIFY(!w.window.close());
      } else {
        QVERIFY(!w.mode().openFile(other));
      }
    });
    QVERIFY(w.mode().openFile(fileLog("a.tlog", smallTreeXml(), smallLog())));
    QCOMPARE(asked, 1);
    QCOMPARE(w.window.currentModeName(), QString("Log Replay"));
    QCOMPARE(w.label("labelCount"), QString("18"));
    QCOMPARE(w.shownRows(), 18);
    // Once it is open, the mode is left as before.
    w.window.setMode("Editor");
    QCOMPARE(w.window.currentModeName(), QString("Editor"));
    QVERIFY(!w.mode().log());
  }

  // A log file given to the window while another mode is current switches to this mode first.
  void windowOpensLogsInTheMode() {
    FakeParsersFirst parsers;
    QSettings().clear();
    MainWindow window;
    QCOMPARE(window.currentModeName(), QString("Editor"));
    // The window routes only the program's log suffixes to the mode.
    kxtest::LogCapture log;
    window.openFile(kxtest::tempDir() + "/run.btlog");
    QCOMPARE(window.currentModeName(), QString("Log Replay"));
    QCOMPARE(log.texts()
                 .filter(headless("Error loading File", "The file extension [btlog] is not recognized as a valid one"))
                 .size(),
             1);
  }
};

// Closing a log gives its memory back: each load thread collects what it made, then the memory
// goes back to the system from the GUI thread alone. In a build without the custom allocator the
// process's first give-back sets the C library's heap up, which crashed when several jobs made it
// at once; a class of its own, so that its first row is that first give-back.
class LogReplayCloseTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QSettings().clear(); }

  void givesMemoryBack_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Close button") << "close";
    QTest::newRow("mode left") << "leave";
    QTest::newRow("next log opened") << "next";
  }
  void givesMemoryBack() {
    QFETCH(QString, how);
    kxtest::ScriptedQuestionsScope questions;
    ReplayWindow w;
    w.window.show();
    for (int round = 0; round < 3; ++round) {
      QVERIFY(w.mode().openFile(fileLog("a.tlog", smallTreeXml(), smallLog())));
      if (how == "close") {
        w.sideButton("buttonClose")->click();
      } else if (how == "leave") {
        w.window.setMode("Editor");
        QVERIFY(!w.mode().log());
        w.window.setMode("Log Replay");
      } else {
        QVERIFY(w.mode().openFile(fileLog("b.tlog", smallTreeXml(), smallLog())));
        QCOMPARE(w.label("labelCount"), QString("18"));
        w.sideButton("buttonClose")->click();
      }
      QVERIFY(!w.mode().log());
      QCOMPARE(w.label("labelCount"), QString("-"));
      QVERIFY(w.data().trees().empty());
    }
  }
};

// The mode in the middle of a replay, as a user sees it; $KX_GRAB_DIR keeps the picture.
class LogReplayPictureTest : public QObject {
  Q_OBJECT
 private slots:
  void midReplay() {
    QSettings().clear();
    kxtest::replay::WorkloadShape shape;
    shape.mainTreeNodes = 24;
    shape.armTreeNodes = 8;
    shape.transitions = 4000;
    shape.strangerUids = 0;
    shape.maxStep = 2000;
    QByteArray xml = kxtest::replay::projectXml(shape);
    // As a log writes a subtree: keyed by its path, named on the node that stands for it.
    xml.replace("<BehaviorTree ID=\"Arm\">", "<BehaviorTree ID=\"Arm\" _fullpath=\"arm\">");
    xml.replace("<SubTree ID=\"Arm\"", "<SubTree ID=\"Arm\" _fullpath=\"arm\"");
    ReplayWindow w;
    w.window.resize(1600, 800);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QVERIFY(w.mode().openFile(fileLog("picture.tlog", xml, kxtest::replay::makeLog(shape))));
    QCOMPARE(w.mode().mainTreeName(), QString("MainTree"));
    addTypeQuery(w, "MoveBase");
    addTypeQuery(w, "Grasp");
    QCOMPARE(w.queryRows(), 2);
    const auto& transitions = w.player().transitions();
    w.player().seek(transitions[transitions.size() / 2].timestamp);
    // Layouts, the zoom fit and the widget pass of the tree view; on a busy machine the timeline's
    // lanes get their height only some event-loop turns later.
    const auto laneRect = [&] {
      return QRect(w.timeline().mapTo(&w.window, w.timeline().laneArea().topLeft()), w.timeline().laneArea().size());
    };
    QTest::qWait(100);
    QTRY_VERIFY_WITH_TIMEOUT(laneRect().height() >= 16, 10000);
    const QRect lanes = laneRect();
    const QImage picture = w.window.grab().toImage();
    if (const QString dir = qEnvironmentVariable("KX_GRAB_DIR"); !dir.isEmpty())
      picture.save(dir + "/log_replay_mid.png");
    // The timeline draws both lanes in their colours.
    QSet<QRgb> colours;
    const QImage strip = picture.copy(lanes);
    for (int y = 0; y < strip.height(); ++y)
      for (int x = 0; x < strip.width(); ++x) colours.insert(strip.pixel(x, y));
    for (const auto& query : w.queries().queries())
      QVERIFY2(colours.contains(QColor(QString::fromStdString(query->color)).rgb()), query->color.c_str());
  }
};

KX_TEST(LogReplayOpenTest)
KX_TEST(LogReplayPictureTest)
KX_TEST(LogReplayMemoryTest)
KX_TEST(LogReplayLoadTest)
KX_TEST(LogReplayRangeTest)
KX_TEST(LogReplayRecentTest)
KX_TEST(LogReplayDialogTest)
KX_TEST(LogReplayHubTest)
KX_TEST(LogReplayQueryTest)
KX_TEST(LogReplayLifecycleTest)
KX_TEST(LogReplayCloseTest)

#include "tst_log_replay_mode.moc"
