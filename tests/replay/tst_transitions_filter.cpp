/*
 * Tests how a filter proxy picks rows of a transitions table by words, IDLE status and time range,
 * and how a small form edits the words of that filter. Filter tests build a source model, put the
 * proxy on top and compare the source rows that remain visible. Signal spies on the proxy count
 * its filter passes, so a needless second pass fails as surely as a wrong row. The form tests go
 * the other way round: a filter text is split into two fields and joined again. The models are
 * built before their proxies, which are given a pointer to them.
 */
#include <QAbstractItemModelTester>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "editor/DataController.h"
#include "kx_log_capture.h"
#include "kx_replay_project.h"
#include "kx_replay_workload.h"
#include "kx_test.h"
#include "replay/FilterOptionsWidget.h"
#include "replay/TransitionsFilterModel.h"
#include "replay/TransitionsModel.h"
#include "replay/transitions_table.h"

namespace {

// Start time of the hand-made rows, in microseconds. Tests give ranges as offsets from it: kT0 +
// 2000 is the time of row 2 of a filled model.
constexpr Microseconds kT0 = 1'700'000'000'000'000;

// One row per name, 1 ms apart, each with its own uid.
void fill(TransitionsModel& model, const QList<std::pair<QString, int>>& rows) {
  // Starting at 1 makes row n carry uid n + 1 and time kT0 + 1000 * n, so row 2 has uid 3 and time
  // kT0 + 2000. The rows are added without notification, hence before a proxy is attached.
  std::uint16_t uid = 1;
  for (const auto& [name, status] : rows) {
    model.addTransition(kT0 + 1000 * Microseconds(uid - 1), uid, name, status, 0, false);
    ++uid;
  }
}

// Lists the visible rows by their source numbers, in proxy order, so that a comparison checks both
// which rows pass and that their order is kept.
QList<int> visibleSourceRows(const TransitionsFilterModel& proxy) {
  QList<int> rows;
  for (int row = 0; row < proxy.rowCount(); ++row) rows << proxy.mapToSource(proxy.index(row, 0)).row();
  return rows;
}

// A project of "MainTree" and "Arm" and a log that interleaves their nodes' rows.
struct TwoTrees {
  // The same shape makes the project and the log, which is what lets the uids in the log match the
  // nodes in the trees.
  kxtest::replay::WorkloadShape shape;
  DataController data;
  std::shared_ptr<kestrix::LogInfo> log;
  TwoTrees() {
    shape.mainTreeNodes = 12;
    shape.armTreeNodes = 12;
    shape.transitions = 3000;
    shape.strangerUids = 3;
    shape.strangerPercent = 5;
    // The format decides how full names look; with V4 they begin with the tree's name, as in
    // "MainTree/", and the tests filter for that prefix.
    data.setFormat(BT::BTFormat::V4);
    // A constructor cannot end the calling test through QVERIFY, which would return from the
    // constructor alone, so a failed load stops the whole program.
    if (!kxtest::replay::loadProject(data, "/logs/run.btlog", kxtest::replay::projectXml(shape)))
      qFatal("project not loaded");
    log = kxtest::replay::makeLog(shape);
  }
  // MainTree's nodes take the first uids, 1 to 12 here. A larger uid belongs to Arm or to no tree
  // at all.
  bool inMainTree(std::uint16_t uid) const { return uid >= 1 && uid <= shape.mainTreeNodes; }
};

}  // namespace

// Each slot builds its own model and proxy, so the tests do not depend on their order. A slot
// ending in _data supplies the table of cases for the slot of the same name.
class TransitionsFilterTest : public QObject {
  Q_OBJECT
 private slots:
  void rows_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hideIdle");
    QTest::addColumn<bool>("range");  // rows 2 to 4
    QTest::addColumn<QList<int>>("visible");
    QTest::newRow("no filter") << "" << false << false << QList<int>{0, 1, 2, 3, 4, 5, 6};
    // Each word may stand anywhere in the name: "MoveBase", "base_move" and "MOVEBASE_2" contain
    // both, while "MoveArm" in row 2 lacks "base".
    QTest::newRow("both words in any case and order") << "move base" << false << false << QList<int>{0, 1, 4};
    QTest::newRow("an unwanted word") << "move -base" << false << false << QList<int>{2};
    QTest::newRow("extra spaces change nothing") << "  move   -base " << false << false << QList<int>{2};
    // Only spaces separate words. The text stays one word with the tab inside, and that is found
    // in "Tab\tName", row 5.
    QTest::newRow("a tab belongs to its word") << "b\tN" << false << false << QList<int>{5};
    QTest::newRow("a lone minus hides every row") << "-" << false << false << QList<int>{};
    QTest::newRow("hide IDLE") << "" << true << false << QList<int>{0, 1, 3, 4, 5};
    QTest::newRow("hide IDLE and a word") << "move" << true << false << QList<int>{0, 1, 4};
    QTest::newRow("range") << "" << false << true << QList<int>{2, 3, 4};
    // The tests add up. The range leaves rows 2 to 4, IDLE takes row 2 away, and both "Grasp" and
    // "MOVEBASE_2" contain an "a".
    QTest::newRow("range, IDLE and a word") << "a" << true << true << QList<int>{3, 4};
  }
  void rows() {
    QFETCH(QString, text);
    QFETCH(bool, hideIdle);
    QFETCH(bool, range);
    QFETCH(QList<int>, visible);
    TransitionsModel model(nullptr);
    fill(model, {{"MoveBase", 1},
                 {"base_move", 2},
                 {"MoveArm", 0},
                 {"Grasp", 3},
                 {"MOVEBASE_2", 4},
                 {"Tab\tName", 1},
                 {"Dock", 0}});
    TransitionsFilterModel proxy(&model);
    // Column 1 holds the node name, the text that the words are matched against.
    QCOMPARE(proxy.filterKeyColumn(), 1);
    proxy.setFilterText(text);
    proxy.setHideIdle(hideIdle);
    // The numbers are passed even when the flag is false. With the flag on, rows from 2000 to 4000
    // µs after kT0 pass, both ends included: rows 2, 3 and 4.
    proxy.setTimeRange(range, kT0 + 2000, 2000);
    QCOMPARE(visibleSourceRows(proxy), visible);
    // Switches the three tests off one after the other on the same proxy, to show that none leaves
    // rows hidden behind it.
    proxy.setTimeRange(false, kT0 + 2000, 2000);
    proxy.setHideIdle(false);
    proxy.setFilterText("");
    QCOMPARE(proxy.rowCount(), 7);  // every test off again
  }

  void parseWords() {
    // The list starts with an entry to show that parsing appends to what the caller passes in and
    // does not clear it. A caller that wants just the new words must hand over empty lists.
    QStringList included{"kept"};
    QStringList excluded;
    TransitionsFilterModel::parseFilterWords(" a -b  a\tc -", included, excluded);
    QCOMPARE(included, (QStringList{"kept", "a", "a\tc"}));
    QCOMPARE(excluded, (QStringList{"b", ""}));
  }

  // Each change that can alter the visible rows filters once; a repeated one not at all.
  void filtersOnce() {
    TransitionsModel model(nullptr);
    fill(model, {{"MoveBase", 1}, {"Grasp", 0}, {"MoveArm", 2}, {"Dock", 3}});
    TransitionsFilterModel proxy(&model);
    // One layoutChanged stands for one filter pass, which is how the passes are counted from
    // outside the proxy.
    QSignalSpy layouts(&proxy, &QAbstractItemModel::layoutChanged);
    kxtest::LogCapture log;
    // Runs one change and returns the number of passes it caused. The spy is cleared first so that
    // earlier changes do not count, and the cast gives QCOMPARE two values of the same type.
    const auto after = [&](const std::function<void()>& change) {
      layouts.clear();
      change();
      return int(layouts.count());
    };
    QCOMPARE(after([&] { proxy.setFilterText("move"); }), 1);
    QCOMPARE(after([&] { proxy.setFilterText("move"); }), 0);
    QCOMPARE(after([&] { proxy.setFilterText("move "); }), 1);  // another text, the same words
    QCOMPARE(after([&] { proxy.setHideIdle(true); }), 1);
    QCOMPARE(after([&] { proxy.setHideIdle(true); }), 0);
    // Rows lie at 0, 1000, 2000 and 3000 µs after kT0; this range covers rows 0 and 1.
    QCOMPARE(after([&] { proxy.setTimeRange(true, kT0, 1000); }), 1);
    QCOMPARE(after([&] { proxy.setTimeRange(true, kT0, 1000); }), 0);
    QCOMPARE(after([&] { proxy.setTimeRange(false, kT0, 1000); }), 1);
    QCOMPARE(after([&] { proxy.setTimeRange(true, kT0, 1000); }), 1);  // the same range again
    // Moving the start by 1 µs drops row 0 and lets row 2 in, as a row up to 999 µs past the end
    // still counts: 2000 - 1001 = 999. Lengthening it to 1200 below gives rows 1 and 2 again.
    QCOMPARE(after([&] { proxy.setTimeRange(true, kT0 + 1, 1000); }), 1);
    QCOMPARE(after([&] { proxy.setTimeRange(true, kT0 + 1, 1200); }), 0);  // another pair, the same rows
    QCOMPARE(after([&] { proxy.setTimeRange(false, kT0, 3000); }), 1);
    QCOMPARE(after([&] { proxy.setTimeRange(false, kT0, 4000); }), 0);  // off: the model keeps the range
    // The pair is half-open: 0 to 4 means rows 0 to 3, although the proxy is not using the range
    // at this point.
    QCOMPARE(model.rangeIndices(), (std::pair<std::int32_t, std::int32_t>{0, 4}));
    // The word "move" and the hiding of IDLE are still on, so "Grasp" and "Dock" stay hidden.
    QCOMPARE(visibleSourceRows(proxy), (QList<int>{0, 2}));
    QVERIFY(log.texts().filter("Transition filter took").isEmpty());  // quick filters are not logged
  }

  // Full names re-filter without a new text, in one pass, and keep exactly MainTree's rows.
  void fullNameSwitch() {
    TwoTrees project;
    TransitionsModel model(&project.data);
    kestrix::fillTransitionsModel(model, *project.log, project.data);
    TransitionsFilterModel proxy(&model);
    proxy.setFilterText("MainTree/");
    // Short names are shown at first, and none of them contains the tree prefix.
    QCOMPARE(proxy.rowCount(), 0);
    QList<int> mainTreeRows;
    for (int row = 0; row < model.rowCount(); ++row)
      if (project.inMainTree(model.transitionAt(row).uid)) mainTreeRows << row;
    // Makes sure that there are plenty of rows on both sides; otherwise a filter that passes
    // everything or nothing could satisfy the comparison below.
    QVERIFY(mainTreeRows.size() > 100 && mainTreeRows.size() < model.rowCount() - 100);

    // The spies are created after the first filtering, so their counts start with the name switch.
    QSignalSpy layouts(&proxy, &QAbstractItemModel::layoutChanged);
    QSignalSpy inserted(&proxy, &QAbstractItemModel::rowsInserted);
    model.setShowFullName(true);
    QCOMPARE(visibleSourceRows(proxy), mainTreeRows);
    QCOMPARE(layouts.count(), 1);
    QCOMPARE(inserted.count(), 0);  // not row by row
    model.setShowFullName(false);
    QCOMPARE(proxy.rowCount(), 0);
    QCOMPARE(layouts.count(), 2);
  }

  // The word results kept per uid follow a name switch made while the model had no rows.
  void nameSwitchOnEmptyModel() {
    TwoTrees project;
    TransitionsModel model(&project.data);
    kestrix::fillTransitionsModel(model, *project.log, project.data);
    TransitionsFilterModel proxy(&model);
    proxy.setFilterText("MainTree/");
    // Filtering here leaves a "no match" for the uids of the log, judged by their short names.
    // Uids 3 and 20 are used again below and must be judged anew.
    QCOMPARE(proxy.rowCount(), 0);
    model.clear();
    model.setShowFullName(true);
    model.addTransition(kT0, 3, project.data.nodeName(3), 1, 0, true);
    model.addTransition(kT0 + 1, 20, project.data.nodeName(20), 1, 0, true);
    // Uid 3 is one of MainTree's 12 nodes, so its full name matches. Uid 20 lies beyond them, in
    // Arm, and stays hidden.
    QCOMPARE(visibleSourceRows(proxy), QList<int>{0});
  }

  // The monitor popup appends rows with notification: they pass through the same tests.
  void appendedRows() {
    TransitionsModel model(nullptr);
    TransitionsFilterModel proxy(&model);
    proxy.setHideIdle(true);
    proxy.setFilterText("move");
    QSignalSpy inserted(&proxy, &QAbstractItemModel::rowsInserted);
    model.addTransition(kT0, 1, "MoveBase", 1, 0, true);
    // The same uid as the row before but IDLE: the word result may be shared per uid, the status
    // has to be tested per row.
    model.addTransition(kT0 + 1, 1, "MoveBase", 0, 1, true);
    model.addTransition(kT0 + 2, 2, "Grasp", 1, 0, true);
    model.addTransition(kT0 + 3, 3, "MoveArm", 2, 0, true);
    QCOMPARE(visibleSourceRows(proxy), (QList<int>{0, 3}));
    QCOMPARE(inserted.count(), 2);
    model.clear();
    QCOMPARE(proxy.rowCount(), 0);
  }

  void itemModelTester() {
    TwoTrees project;
    // Shortened because the tester examines the proxy again after each change it is told of, and
    // the rows below are added one at a time.
    project.log->transitions.resize(300);
    TransitionsModel model(&project.data);
    TransitionsFilterModel proxy(&model);
    // Attached while the model is still empty, so it sees the whole life of the proxy. There are
    // few visible checks in this test: the tester itself reports an inconsistent signal or index
    // as a test failure.
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (const auto& t : project.log->transitions)
      model.addTransition(t.timestamp, t.uid, project.data.nodeName(t.uid), int(t.status), 0, true);
    proxy.setFilterText("Move -Arm");
    proxy.setHideIdle(true);
    proxy.setTimeRange(true, project.log->transitions[50].timestamp, 20'000);
    model.setShowFullName(true);
    proxy.setFilterText("MainTree/");
    model.setShowFullName(false);
    proxy.setTimeRange(false, 0, 0);
    model.clear();
    model.addTransition(kT0, 1, "MoveBase", 1, 0, true);
  }
};

// ---------------------------------------------------------------------------------------------

class FilterOptionsWidgetTest : public QObject {
  Q_OBJECT
 private slots:
  void roundTrip_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hasWords");
    QTest::addColumn<QString>("doesntHave");
    QTest::addColumn<QString>("back");
    QTest::newRow("mixed, extra space") << "a -b  c"
                                        << "a c"
                                        << "b"
                                        << "a c -b";
    QTest::newRow("interleaved words come back grouped") << "-a b -c d"
                                                         << "b d"
                                                         << "a c"
                                                         << "b d -a -c";
    // The words are joined by putting " -" in front of each unwanted one, so with no wanted words
    // the result begins with a space.
    QTest::newRow("only unwanted words") << "-x -y"
                                         << ""
                                         << "x y"
                                         << " -x -y";
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << "";
    QTest::newRow("spaces only") << "   "
                                 << ""
                                 << ""
                                 << "";
    // A minus with no word after it does not survive the trip: "move -" comes back as "move".
    QTest::newRow("a lone minus") << "move -"
                                  << "move"
                                  << ""
                                  << "move";
  }
  void roundTrip() {
    QFETCH(QString, text);
    QFETCH(QString, hasWords);
    QFETCH(QString, doesntHave);
    QFETCH(QString, back);
    FilterOptionsWidget widget;
    widget.setFilterText(text);
    // The fields are found by object name, so renaming them in the form breaks these tests.
    QCOMPARE(widget.findChild<QLineEdit*>("lineEditHasWords")->text(), hasWords);
    QCOMPARE(widget.findChild<QLineEdit*>("lineEditDoesntHave")->text(), doesntHave);
    QCOMPARE(widget.filterText(), back);
  }

  // Fills the fields as a user would. Surplus spaces vanish, and each word of the second field
  // gets its own minus.
  void typedFields() {
    FilterOptionsWidget widget;
    widget.findChild<QLineEdit*>("lineEditHasWords")->setText("  move  arm ");
    widget.findChild<QLineEdit*>("lineEditDoesntHave")->setText(" base   dock");
    QCOMPARE(widget.filterText(), QString("move arm -base -dock"));
  }

  void form() {
    FilterOptionsWidget widget;
    auto* grid = qobject_cast<QGridLayout*>(widget.layout());
    QVERIFY(grid);
    QCOMPARE(grid->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(grid->spacing(), 4);
    QCOMPARE(qobject_cast<QLabel*>(grid->itemAtPosition(0, 0)->widget())->text(), QString("Has the words:"));
    QCOMPARE(qobject_cast<QLabel*>(grid->itemAtPosition(1, 0)->widget())->text(), QString("Doesn't have:"));
    auto* ok = widget.findChild<QPushButton*>("buttonOk");
    auto* cancel = widget.findChild<QPushButton*>("buttonCancel");
    QVERIFY(ok && cancel);
    QCOMPARE(ok->text(), QString("Ok"));
    QCOMPARE(cancel->text(), QString("Cancel"));
    // The default button is the one that Enter presses in a dialog, so Enter in a field confirms
    // the form.
    QVERIFY(ok->isDefault() && ok->autoDefault() && ok->isFlat() && cancel->isFlat());
    QSignalSpy accepted(&widget, &FilterOptionsWidget::accepted);
    QSignalSpy rejected(&widget, &FilterOptionsWidget::rejected);
    // The counts run on over both clicks, so each check also shows that the other button's signal
    // was not sent.
    ok->click();
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(rejected.count(), 0);
    cancel->click();
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(accepted.count(), 1);
  }
};

// The classes with Q_OBJECT are declared in this .cpp, so the .moc file generated from it has to
// be included after them; without it their meta-objects are undefined at link time.
KX_TEST(TransitionsFilterTest)
KX_TEST(FilterOptionsWidgetTest)
#include "tst_transitions_filter.moc"
