/*
 * Checks the transitions table model by itself and the function that fills it from a log. The
 * model tests add rows by hand and read them back through the usual item-model calls: display
 * text, tooltip, colour and a role for the raw value. The fill is compared, row by row, with a
 * plain reference that looks up each name and tracks the previous status in a map. A last test
 * times the fill at two project sizes to see that its cost grows in proportion.
 */
#include <QAbstractItemModelTester>
#include <QColor>
#include <QSignalSpy>
#include <ctime>
#include <unordered_map>

#include "editor/DataController.h"
#include "kx_growth.h"
#include "kx_replay_project.h"
#include "kx_replay_workload.h"
#include "kx_test.h"
#include "replay/TransitionsModel.h"
#include "replay/transitions_table.h"
#include "replay_fixtures.h"
#include "views/display_text.h"

using kestrix::LogTransition;
using S = BT::NodeStatus;

namespace {

// Role that returns the value behind a cell's text: the absolute time, the short node name or the
// status number.
constexpr int kRaw = TransitionsModel::RawValueRole;

// Builds the smallest project the name tests need: MainTree with one MoveBase action of uid 7,
// written for the given format. Uid 99, used in the same tests, is in no tree.
QByteArray moveBaseProject(BT::BTFormat format) {
  const QByteArray version = format == BT::BTFormat::V3 ? "3" : "4";
  return "<?xml version=\"1.0\"?>\n<root TRLIC_format=\"" + version +
         "\" main_tree_to_execute=\"MainTree\">"
         "<BehaviorTree ID=\"MainTree\"><Sequence name=\"Root\" _uid=\"1\"><MoveBase name=\"MoveBase\" _uid=\"7\"/>"
         "</Sequence></BehaviorTree>"
         "<TreeNodesModel><Action ID=\"MoveBase\"/></TreeNodesModel></root>";
}

// An invalid value comes back as an empty string here, so tests that must tell "no value" from
// "empty text" call data() themselves and ask isValid().
QString text(const TransitionsModel& model, int row, int column, int role = Qt::DisplayRole) {
  return model.data(model.index(row, column), role).toString();
}

}  // namespace

class TransitionsModelTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    // Tooltips show local time: make it the same everywhere.
    qputenv("TZ", "UTC");
    // qputenv changes the environment only; tzset makes the C library read TZ again before a time
    // is converted.
    tzset();
  }
  // Runs after each test case. The current format is set by a free function, not per controller,
  // so a case that used format 3 must not leave it behind for the next one.
  void cleanup() { kestrix::setCurrentFormat(BT::BTFormat::V4); }

  // Offsets from the first row and the text expected for them. Larger units appear once they are
  // reached: minutes from 60 s, hours from 3600 s and days from 24 h.
  void relativeTime_data() {
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("shown");
    constexpr qint64 s = 1'000'000;
    QTest::newRow("first row") << qint64(0) << "00.000";
    // Fractions of a millisecond are cut off, not rounded: 999 µs would otherwise show as 00.001.
    QTest::newRow("below a millisecond") << qint64(999) << "00.000";
    QTest::newRow("seconds") << 7 * s + 250'000 << "07.250";
    QTest::newRow("last millisecond of a minute") << 59'999'000LL << "59.999";
    QTest::newRow("one minute") << 60 * s << "01:00.000";
    QTest::newRow("minutes") << (12 * 60 + 7) * s + 250'000 << "12:07.250";
    QTest::newRow("one hour") << 3600 * s << "01:00:00.000";
    QTest::newRow("hours") << (3 * 3600 + 12 * 60 + 7) * s + 250'000 << "03:12:07.250";
    // 26 hours are one day of 24 and 2 left over; the hours start again from the day.
    QTest::newRow("a day and 2 hours") << 26 * 3600 * s << "1d, 02:00:00.000";
    QTest::newRow("a day and 3 hours") << 27 * 3600 * s << "1d, 03:00:00.000";
    QTest::newRow("before the first row") << qint64(-1) << "";
  }
  // Two rows are enough: the first sets the zero point and the second is the one checked. The raw
  // role still gives the absolute time, t0 + offset.
  void relativeTime() {
    QFETCH(qint64, offset);
    QFETCH(QString, shown);
    const Microseconds t0 = 5'000'000'000;
    TransitionsModel model(nullptr);
    model.addTransition(t0, 1, "A", 1, 0, false);
    model.addTransition(t0 + offset, 1, "A", 2, 1, false);
    QCOMPARE(text(model, 1, 0), shown);
    QCOMPARE(model.data(model.index(1, 0), kRaw).value<Microseconds>(), t0 + offset);
  }

  void toolTips_data() {
    QTest::addColumn<qint64>("t0");
    QTest::addColumn<QString>("tip");
    // 1,700,000,000 s after the epoch is 22:13:20 UTC on that day, and the row checked comes 1.5 s
    // later, hence 21.500.
    QTest::newRow("from the epoch: a date") << qint64(1'700'000'000'000'000) << "Tue Nov 14 22:13:21.500, 2023";
    QTest::newRow("from 0: seconds") << qint64(0) << "1.500000";
    // The limit itself still counts as relative time. The checked row lies 1.5 s above it and yet
    // shows seconds.
    QTest::newRow("at 10^15: still seconds") << qint64(1'000'000'000'000'000) << "1.500000";
  }
  void toolTips() {
    QFETCH(qint64, t0);
    QFETCH(QString, tip);
    TransitionsModel model(nullptr);
    model.addTransition(t0, 1, "A", 1, 0, false);
    model.addTransition(t0 + 1'500'000, 1, "A", 2, 1, false);
    QCOMPARE(text(model, 1, 0, Qt::ToolTipRole), tip);
    // Just the time column has a tooltip to offer here; the name cell next to it returns none.
    QVERIFY(!model.data(model.index(1, 1), Qt::ToolTipRole).isValid());
  }

  void statusColumns_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("colour");  // invalid: no foreground
    QTest::newRow("IDLE") << 0 << "IDLE" << QColor(222, 222, 222);
    QTest::newRow("RUNNING") << 1 << "RUNNING" << QColor(255, 140, 0);
    QTest::newRow("SUCCESS") << 2 << "SUCCESS" << QColor(46, 194, 126);
    QTest::newRow("FAILURE") << 3 << "FAILURE" << QColor(220, 50, 50);
    QTest::newRow("SKIPPED") << 4 << "SKIPPED" << QColor();
    // Has a name but no colour of its own, although its name begins like that of IDLE.
    QTest::newRow("IDLE_FROM_SUCCESS") << 12 << "IDLE_FROM_SUCCESS" << QColor();
    // An unknown number gives an empty name, while the raw role still returns the 7.
    QTest::newRow("no such status") << 7 << "" << QColor();
  }
  // Tests one status in both places where it can appear: as the current status in column 3 of row
  // 0, and as the previous one in column 2 of row 1.
  void statusColumns() {
    QFETCH(int, status);
    QFETCH(QString, name);
    QFETCH(QColor, colour);
    TransitionsModel model(nullptr);
    model.addTransition(10, 3, "A", status, 1, false);  // as status
    model.addTransition(20, 3, "A", 1, status, false);  // as previous status
    for (const auto& [row, column] : {std::pair{0, 3}, std::pair{1, 2}}) {
      const QModelIndex index = model.index(row, column);
      QCOMPARE(model.data(index).toString(), name);
      QCOMPARE(model.data(index, kRaw).toInt(), status);
      const QVariant foreground = model.data(index, Qt::ForegroundRole);
      // Compares validity both ways, so a colour given to a status that should have none fails
      // too.
      QCOMPARE(foreground.isValid(), colour.isValid());
      if (colour.isValid()) QCOMPARE(foreground.value<QColor>(), colour);
    }
  }

  void headersAndOutsideValues() {
    TransitionsModel model(nullptr);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 4);
    const QStringList titles{"Time", "Node Name", "Prev", "Status"};
    const QStringList tips{"Timestamp in seconds, relative to the first transition", "Node Name", "Previous Status",
                           "Current Status"};
    for (int column = 0; column < 4; ++column) {
      QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), titles[column]);
      QCOMPARE(model.headerData(column, Qt::Horizontal, Qt::ToolTipRole).toString(), tips[column]);
    }
    // Section 4 is the first past the last column, and the decoration role is one the headers do
    // not serve. Both must give an invalid value.
    QVERIFY(!model.headerData(4, Qt::Horizontal).isValid());
    QVERIFY(!model.headerData(0, Qt::Horizontal, Qt::DecorationRole).isValid());

    model.addTransition(10, 3, "A", 1, 0, false);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);  // a flat table
    QVERIFY(!model.data(model.index(0, 1), Qt::DecorationRole).isValid());
    // Row 1 and column 4 lie just outside a table of one row and four columns; asking there must
    // return no value.
    QVERIFY(!model.data(model.index(1, 0)).isValid());
    QVERIFY(!model.data(model.index(0, 4)).isValid());
    QVERIFY(!model.data(QModelIndex()).isValid());
  }

  // Names come from the fill function: short names from the controller's name lookup, full names
  // from the node's place in the project; a uid no tree holds shows the lookup's "-" in both.
  void names_data() {
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("fullName");
    QTest::newRow("format 4") << 4 << "MainTree/MoveBase";
    // Format 3 has no path in its full names: the uid is appended to the name instead.
    QTest::newRow("format 3") << 3 << "MoveBase::7";
  }
  void names() {
    QFETCH(int, format);
    QFETCH(QString, fullName);
    DataController data;
    data.setFormat(static_cast<BT::BTFormat>(format));
    QVERIFY(kxtest::replay::loadProject(data, "/logs/run.btlog", moveBaseProject(static_cast<BT::BTFormat>(format))));
    // Each entry is time, uid and status. Uid 7 occurs twice with the unknown uid 99 in between,
    // which shows that the previous status is kept per uid and not taken from the row above.
    const auto log = kxtest::replay::logOf({{10, 7, S::RUNNING}, {20, 99, S::RUNNING}, {30, 7, S::SUCCESS}}, {7}, 0);
    TransitionsModel model(&data);
    kestrix::fillTransitionsModel(model, *log, data);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(text(model, 0, 1), QString("MoveBase"));
    QCOMPARE(text(model, 1, 1), QString("-"));
    QCOMPARE(text(model, 2, 2), QString("RUNNING"));  // the previous recorded status
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setShowFullName(true);
    // One signal has to cover the name column from the first row to the last. A filter on top can
    // then run once for all rows.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].toModelIndex(), model.index(0, 1));
    QCOMPARE(changed[0][1].toModelIndex(), model.index(2, 1));
    QCOMPARE(changed[0][2].value<QList<int>>(), QList<int>{Qt::DisplayRole});
    QCOMPARE(text(model, 0, 1), fullName);
    QCOMPARE(model.transitionAt(2).name, fullName);
    QCOMPARE(text(model, 1, 1), QString("-"));
    QCOMPARE(text(model, 0, 1, kRaw), QString("MoveBase"));  // the short name, whatever is shown
    model.setShowFullName(true);
    QCOMPARE(changed.count(), 1);  // unchanged: nothing to re-filter
  }

  // A node name of megabytes would be laid out whole in every row that shows it, at every paint:
  // the cell shows it cut, the filter reads it whole.
  void longNameShownCut_data() {
    QTest::addColumn<bool>("fullName");
    QTest::newRow("short name") << false;
    QTest::newRow("full name") << true;
  }
  void longNameShownCut() {
    QFETCH(bool, fullName);
    // 1 << 20 makes 1,048,576 characters, far more than the display limit.
    const QString name(1 << 20, u'n');
    TransitionsModel model(nullptr);
    model.addTransition(10, 5, name, 1, 0, false);
    model.setShowFullName(fullName);
    const QString shown = text(model, 0, 1);
    // The limit includes the ellipsis that marks the cut. With no controller the full name equals
    // the short one, so both cases take the same long text.
    QVERIFY2(shown.size() <= kDisplayTextChars, qPrintable(QString::number(shown.size())));
    QVERIFY(shown.endsWith(QChar(0x2026)));
    QCOMPARE(text(model, 0, 1, kRaw), name);
  }

  // The first name given for a uid holds as long as the model exists, even across clear(). Code
  // that needs another name for the same uid needs a new model.
  void namesAreCachedForTheModelsLife() {
    TransitionsModel model(nullptr);
    model.addTransition(10, 5, "First", 1, 0, false);
    // Another name for uid 5 is passed here and ignored: row 1 shows "First".
    model.addTransition(20, 5, "Second", 2, 1, false);
    QCOMPARE(text(model, 1, 1), QString("First"));
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.clear();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 0);
    model.addTransition(30, 5, "Third", 3, 2, false);
    QCOMPARE(text(model, 0, 1), QString("First"));
    model.setShowFullName(true);
    QCOMPARE(text(model, 0, 1), QString("First"));  // no controller: the full name is the name
  }

  void insertNotifications() {
    TransitionsModel model(nullptr);
    QSignalSpy inserting(&model, &QAbstractItemModel::rowsAboutToBeInserted);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.addTransition(10, 1, "A", 1, 0, true);
    QCOMPARE(inserting.count(), 1);
    QCOMPARE(inserting[0][1].toInt(), 0);
    QCOMPARE(inserting[0][2].toInt(), 0);
    // Four silent rows follow the first, so the next notified row must be announced at index 5: 1
    // + 4.
    for (int i = 0; i < 4; ++i) model.addTransition(20 + i, 1, "A", 1, 0, false);
    QCOMPARE(inserted.count(), 1);  // silent rows
    model.addTransition(30, 1, "A", 2, 1, true);
    QCOMPARE(inserting.count(), 2);
    QCOMPARE(inserting[1][1].toInt(), 5);
    QCOMPARE(inserting[1][2].toInt(), 5);
    QCOMPARE(inserted.count(), 2);
    // An invalid parent means the row was inserted at the top level, as a flat table requires.
    QVERIFY(!inserting[1][0].toModelIndex().isValid());
  }

  // Cases as start, duration and the expected half-open row pair, begin to end. The start is
  // exact, while the end reaches up to 999 µs further.
  void timeRange_data() {
    QTest::addColumn<qint64>("start");  // relative to t0
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<int>("begin");
    QTest::addColumn<int>("end");
    // Rows at t0 + 0, 1000, 2000, 2500, 2999, 3000, 3500, 4000, 5000.
    QTest::newRow("whole table") << qint64(0) << qint64(5000) << 0 << 9;
    // The range ends at 3000. The row at 3500 is still in, the one at 4000 is a full millisecond
    // past the end and out, so the pair is 1 to 7.
    QTest::newRow("half a millisecond past the end is inside") << qint64(1000) << qint64(2000) << 1 << 7;
    // The end is 2000. The row at 2999 is 999 µs past it and counts, the one at 3000 does not, so
    // the rows are 2 to 4.
    QTest::newRow("1 µs before the start is outside") << qint64(1001) << qint64(999) << 2 << 5;
    QTest::newRow("before every row") << qint64(-5000) << qint64(1000) << 0 << 0;
    // An empty range past the table is 9 to 9, not 0 to 0: both ends stand where the rows would
    // be.
    QTest::newRow("after every row") << qint64(9000) << qint64(1000) << 9 << 9;
    QTest::newRow("one exact row") << qint64(4000) << qint64(0) << 7 << 8;
  }
  void timeRange() {
    QFETCH(qint64, start);
    QFETCH(qint64, duration);
    QFETCH(int, begin);
    QFETCH(int, end);
    // The odd 123 µs keep the rows off whole milliseconds, so rounding absolute times to
    // milliseconds would show up as wrong rows.
    const Microseconds t0 = 1'700'000'000'000'123;
    TransitionsModel model(nullptr);
    for (qint64 offset : {0, 1000, 2000, 2500, 2999, 3000, 3500, 4000, 5000})
      model.addTransition(t0 + offset, 1, "A", 1, 0, false);
    const bool changed = model.setTimeRange(t0 + start, duration);
    QCOMPARE(model.rangeIndices(), (std::pair<std::int32_t, std::int32_t>{begin, end}));
    // The result says whether the row pair moved from its start value 0, 0. A range before the
    // whole table leaves it there and so returns false.
    QCOMPARE(changed, begin != 0 || end != 0);
    QVERIFY(!model.setTimeRange(t0 + start, duration));  // same pair: not recomputed
  }

  void timeRangeOfEmptyModel() {
    TransitionsModel model(nullptr);
    QVERIFY(!model.setTimeRange(100, 1000));
    QCOMPARE(model.rangeIndices(), (std::pair<std::int32_t, std::int32_t>{0, 0}));
    // The row at 100 would fit the range asked for above, but the same start and duration are not
    // worked out again.
    model.addTransition(100, 1, "A", 1, 0, false);
    QVERIFY(!model.setTimeRange(100, 1000));  // rows added later are not ranged until a new pair
    QVERIFY(model.setTimeRange(100, 2000));
    QCOMPARE(model.rangeIndices(), (std::pair<std::int32_t, std::int32_t>{0, 1}));
    // The range from 50 to 1050 still holds the single row at 100. The pair stays 0 to 1 and the
    // call reports no change.
    QVERIFY(!model.setTimeRange(50, 1000));  // another pair, the same rows
  }

  void itemModelTester() {
    TransitionsModel model(nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The rows must be announced here: a silent row would change the count without the tester
    // being told. Uids repeat as 0, 1, 2, so cached names are used as well.
    for (int i = 0; i < 20; ++i) model.addTransition(1000 * i, std::uint16_t(i % 3), "N", i % 4, 0, true);
    model.setShowFullName(true);
    model.clear();
    model.addTransition(5, 1, "N", 1, 0, true);
    model.setShowFullName(false);
  }
};

// ---------------------------------------------------------------------------------------------

class FillTransitionsTest : public QObject {
  Q_OBJECT
 private slots:
  // The rows equal those of asking for every transition's name and keeping a map of statuses.
  void matchesPerTransitionFill() {
    // Two trees and some uids that belong to neither, so the comparison meets known and unknown
    // names alike.
    kxtest::replay::WorkloadShape shape;
    shape.mainTreeNodes = 40;
    shape.armTreeNodes = 30;
    shape.transitions = 5000;
    shape.strangerUids = 4;
    shape.strangerPercent = 5;
    DataController data;
    data.setFormat(BT::BTFormat::V4);
    QVERIFY(kxtest::replay::loadProject(data, "/logs/run.btlog", kxtest::replay::projectXml(shape)));
    const auto log = kxtest::replay::makeLog(shape);

    TransitionsModel filled(&data);
    kestrix::fillTransitionsModel(filled, *log, data);

    // The reference does the same job in the simplest way, one name lookup per transition, and
    // serves as the expected result.
    TransitionsModel reference(&data);
    std::unordered_map<std::uint16_t, int> last;
    for (const LogTransition& t : log->transitions) {
      const auto found = last.find(t.uid);
      // A uid seen for the first time has 0, IDLE, as its previous status. It is read out before
      // the map is changed, since inserting may invalidate the iterator.
      const int previous = found == last.end() ? 0 : found->second;
      last[t.uid] = int(t.status);
      reference.addTransition(t.timestamp, t.uid, data.nodeName(t.uid), int(t.status), previous, false);
    }

    QCOMPARE(filled.rowCount(), int(log->transitions.size()));
    // Both name modes are compared, as short and full names come from different lookups.
    for (bool full : {false, true}) {
      filled.setShowFullName(full);
      reference.setShowFullName(full);
      for (int row = 0; row < filled.rowCount(); ++row) {
        const auto a = filled.transitionAt(row);
        const auto b = reference.transitionAt(row);
        // The previous status is not compared through transitionAt's result, so it is read from
        // column 2 by its raw value.
        if (a.timestamp != b.timestamp || a.uid != b.uid || a.name != b.name || a.status != b.status ||
            filled.data(filled.index(row, 2), kRaw) != reference.data(reference.index(row, 2), kRaw))
          QFAIL(qPrintable(QString("row %1: %2 / %3").arg(row).arg(a.name, b.name)));
      }
    }
    // Spot checks of what both should say.
    filled.setShowFullName(true);
    // Looks for one row of an unknown uid and one of uid 45. MainTree has uids 1 to 40, which
    // makes 45 the fifth node of Arm.
    int stranger = -1;
    int armNode = -1;
    for (int row = 0; row < filled.rowCount() && (stranger < 0 || armNode < 0); ++row) {
      const auto info = filled.transitionAt(row);
      if (info.uid > kxtest::replay::treeNodeCount(shape)) stranger = row;
      if (info.uid == 45) armNode = row;
    }
    // Without such rows in the log the two checks below would have nothing to look at.
    QVERIFY(stranger >= 0 && armNode >= 0);
    QCOMPARE(filled.transitionAt(stranger).name, QString("-"));
    QVERIFY2(filled.transitionAt(armNode).name.startsWith("Arm/"), qPrintable(filled.transitionAt(armNode).name));
  }
};

// The fill of a log over every node of a project costs in proportion to the log and the project:
// each uid's place in the project is found once for all, not by a walk over the trees per uid.
class FillTransitionsGrowthTest : public QObject {
  Q_OBJECT
 private slots:
  void fillGrowsWithTheProject() {
    // Returns the time of one fill for a project of the given size, or -1 if it could not be
    // loaded: the lambda returns a number, so QVERIFY's plain return cannot be used in it.
    const auto measure = [](int nodes) {
      kxtest::replay::WorkloadShape shape;
      shape.mainTreeNodes = nodes;
      shape.armTreeNodes = 0;
      shape.strangerUids = 0;
      shape.transitions = std::size_t(4 * nodes);  // every node's uid, nearly
      DataController data;
      data.setFormat(BT::BTFormat::V4);
      if (!kxtest::replay::loadProject(data, "/logs/run.btlog", kxtest::replay::projectXml(shape))) return -1.0;
      const auto log = kxtest::replay::makeLog(shape);
      TransitionsModel model(&data);
      // Loading the project, making the log and creating the model happen before the clock starts;
      // just the fill is timed.
      return kxtest::milliseconds([&] { kestrix::fillTransitionsModel(model, *log, data); });
    };
    // The larger project has 4 times the nodes and 4 times the transitions, 48,000 against 12,000.
    // Walking the trees once per uid would cost about 4 * 4 = 16 times as much. Both sizes fit the
    // 16-bit uids.
    const kxtest::Growth growth = kxtest::measureTimedGrowth(3000, 12'000, measure);
    qInfo().noquote() << growth.text();
    // Catches the -1 of a failed load, which would otherwise enter the ratio as if it were a time.
    QVERIFY(growth.small >= 0);
    QVERIFY2(growth.ratio() <= kxtest::kGrowthBound, qPrintable(growth.text()));
  }
};

// As the test classes are declared in this .cpp, their generated meta-object code is included
// after them.
KX_TEST(TransitionsModelTest)
KX_TEST(FillTransitionsTest)
KX_TEST(FillTransitionsGrowthTest)
#include "tst_transitions_model.moc"
