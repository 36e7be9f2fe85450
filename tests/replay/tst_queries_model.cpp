/*
 * Tests the queries table model by comparing what it reports with expected text, order values and
 * signal counts. Most tests fill a fresh model with three one-letter queries, act on it through
 * indexes, then read the rows back as a short string such as "bca" and the order values as a list.
 * Data tables feed the edge cases: stale indexes, drops with damaged data, headers beyond the last
 * column. A seeded random run compares the model with a simple reference kept beside it, and a
 * timed run checks that adding stays linear. The test of the first ids must come before anything
 * else creates a query.
 */
#include <QAbstractItemModelTester>
#include <QDataStream>
#include <QFont>
#include <QMimeData>
#include <QSignalSpy>
#include <map>
#include <random>

#include "kx_growth.h"
#include "kx_test.h"
#include "replay/QueriesModel.h"

using kestrix::LogQuery;
using Ids = QList<int>;

namespace {

// Each call uses up a query id, so tests compare ids with one another or with the stored query,
// not with fixed numbers. Colour, order and visibility keep their defaults.
LogQuery::Ptr query(const char* filter, LogQuery::QueryType type = LogQuery::NodeType) {
  auto q = LogQuery::create();
  q->filter = filter;
  q->type = type;
  return q;
}

// Makes indexes of any row and column, as a stale or foreign index can be.
struct OpenModel : QueriesModel {
  using QueriesModel::createIndex;
};

// A model of three queries "a", "b", "c" in rows 0, 1, 2.
struct ThreeRows {
  // An OpenModel, so that a test can also build indexes that lie outside the table.
  OpenModel model;
  // Holds the queries in the order they were added, so a test can still read the id or visibility
  // of one after the model has moved or removed it.
  std::vector<LogQuery::Ptr> added;
  ThreeRows() {
    for (const char* filter : {"a", "b", "c"}) {
      added.push_back(query(filter));
      model.addQuery(added.back());
    }
  }
  // Joins the text of column 2 from top to bottom. With one-letter filters the string is the row
  // order: "acd" means that "b" is gone.
  QString filters() const {
    QString text;
    for (int row = 0; row < model.rowCount(); ++row) text += model.data(model.index(row, 2), Qt::DisplayRole).toString();
    return text;
  }
  // Lists the order values by row, read from the queries themselves. They can have gaps, as in 0,
  // 2, 3 after a removal, so they are not row numbers.
  Ids orders() const {
    Ids values;
    for (int row = 0; row < model.rowCount(); ++row) values << model.queryAt(model.index(row, 0))->order;
    return values;
  }
};

// Encodes a row as the drag data does: QDataStream writes a qint32 as four bytes, big-endian by
// default, so row 2 becomes 00 00 00 02.
QByteArray rowBytes(qint32 row) {
  QByteArray bytes;
  QDataStream stream(&bytes, QIODevice::WriteOnly);
  stream << row;
  return bytes;
}

}  // namespace

// Each test function builds its own model, so no rows carry over between them. The id counter does
// carry over, since it belongs to the process.
class QueriesModelTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs first in its own process: no query exists before it.
  void initTestCase() {
    { const LogQuery first; QCOMPARE(first.id, 1); }
    // The first query is already destroyed here, yet the next id is 2: ids count creations and are
    // not handed out again.
    QCOMPARE(LogQuery::create()->id, 2);  // whatever became of the first
    const LogQuery third;
    QCOMPARE(third.type, LogQuery::NodeType);
    QCOMPARE(third.order, -1);
    QVERIFY(third.visible);
    QVERIFY(third.color.empty() && third.filter.empty() && third.results.events.empty());
  }

  // Each row names a query type, its visibility, a column and a role. An expected value of "none"
  // is an invalid QVariant, which differs from a valid but empty string.
  void data_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");
    // The placeholder %1 takes the type's name in each row below. The figures 1, 3 and 4 come from
    // the results that data() sets on its query.
    const QString stats = QStringLiteral(
        "- Type: %1\n- Total Time in RUNNING state: 1 Milliseconds\n- Number of Successes: 3\n- Number of Failures: 4");
    const QVariant none;
    QTest::newRow("letter T") << 0 << true << 1 << int(Qt::DisplayRole) << QVariant("T");
    QTest::newRow("letter N") << 1 << true << 1 << int(Qt::DisplayRole) << QVariant("N");
    // The answer for a type with no letter is an empty string and still valid, unlike the columns
    // that have no text at all.
    QTest::newRow("no letter for another type") << 7 << true << 1 << int(Qt::DisplayRole) << QVariant("");
    QTest::newRow("filter, UTF-8") << 0 << true << 2 << int(Qt::DisplayRole) << QVariant(u"Grüße/*"_qs);
    QTest::newRow("no text in column 0") << 0 << true << 0 << int(Qt::DisplayRole) << none;
    QTest::newRow("no text in column 3") << 0 << true << 3 << int(Qt::DisplayRole) << none;
    QTest::newRow("check box tip, shown") << 0 << true << 0 << int(Qt::ToolTipRole)
                                          << QVariant("Shows the results in the timeline\nToggle the checkbox to hide");
    QTest::newRow("check box tip, hidden") << 0 << false << 0 << int(Qt::ToolTipRole)
                                           << QVariant("Toggle the checkbox to show the results in the timeline");
    QTest::newRow("statistics tip, column 1") << 0 << true << 1 << int(Qt::ToolTipRole) << QVariant(stats.arg("Node Type"));
    QTest::newRow("statistics tip, column 2") << 1 << true << 2 << int(Qt::ToolTipRole)
                                              << QVariant(stats.arg("Instance Name"));
    QTest::newRow("statistics tip, column 3") << 9 << true << 3 << int(Qt::ToolTipRole) << QVariant(stats.arg("Unknown"));
    QTest::newRow("checked") << 0 << true << 0 << int(Qt::CheckStateRole) << QVariant(int(Qt::Checked));
    QTest::newRow("unchecked") << 0 << false << 0 << int(Qt::CheckStateRole) << QVariant(int(Qt::Unchecked));
    QTest::newRow("no check box in column 1") << 0 << true << 1 << int(Qt::CheckStateRole) << none;
    QTest::newRow("no font in column 2") << 0 << true << 2 << int(Qt::FontRole) << none;
    QTest::newRow("no edit text") << 0 << true << 2 << int(Qt::EditRole) << none;
  }
  void data() {
    QFETCH(int, type);
    QFETCH(bool, visible);
    QFETCH(int, column);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    QueriesModel model;
    auto q = query("Grüße/*", LogQuery::QueryType(type));
    q->visible = visible;
    q->results.runningTime = 1999;  // shown as 1 ms: truncated
    q->results.successCount = 3;
    q->results.failureCount = 4;
    model.addQuery(q);
    const QVariant got = model.data(model.index(0, column), role);
    // Validity is compared first, because an invalid QVariant also converts to an empty string and
    // would pass for the valid "" of an unknown type.
    QCOMPARE(got.isValid(), expected.isValid());
    // Check states are compared as numbers, so the test does not depend on whether the model
    // returns an int or a Qt::CheckState.
    if (role == Qt::CheckStateRole)
      QCOMPARE(got.toInt(), expected.toInt());
    else if (expected.isValid())
      QCOMPARE(got.toString(), expected.toString());
  }

  void boldLetter() {
    QueriesModel model;
    model.addQuery(query("x"));
    const QVariant font = model.data(model.index(0, 1), Qt::FontRole);
    QVERIFY(font.canConvert<QFont>());
    QCOMPARE(font.value<QFont>().weight(), QFont::Bold);
    // Pins the weight scale: Qt 6 counts Bold as 700, so the weight compared above is on that
    // scale.
    QCOMPARE(int(QFont::Bold), 700);
  }

  // Every operation given an index outside the table answers nothing and changes nothing.
  void outsideTheTable_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::newRow("invalid index") << -1 << -1;
    // Three rows are numbered 0 to 2, so 3 is the first row outside. In the same way column 4 is
    // the first one past columns 0 to 3.
    QTest::newRow("row at the count") << 3 << 0;
    QTest::newRow("column 4") << 0 << 4;
  }
  void outsideTheTable() {
    QFETCH(int, row);
    QFETCH(int, column);
    ThreeRows three;
    OpenModel& model = three.model;
    // createIndex does not check its arguments, so the index reaches the model as valid but out of
    // range. That exercises the model's own bounds check, not just its check for an invalid index.
    const QModelIndex index = row < 0 ? QModelIndex() : model.createIndex(row, column);
    // The spies are created after the three additions, so their counts start at zero and show what
    // the refused calls emit.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(!model.data(index, Qt::DisplayRole).isValid());
    QVERIFY(!model.data(index, Qt::CheckStateRole).isValid());
    QVERIFY(!model.setData(index, Qt::Unchecked, Qt::CheckStateRole));
    // The answer -1 cannot be mistaken for a query id, since ids start at 1.
    QCOMPARE(model.removeQuery(index), -1);
    QVERIFY(!model.queryAt(index));
    QCOMPARE(removed.size(), 0);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(three.filters(), QStringLiteral("abc"));
  }

  void uncheckingHides() {
    ThreeRows three;
    QSignalSpy changed(&three.model, &QAbstractItemModel::dataChanged);
    QVERIFY(three.model.setData(three.model.index(1, 0), int(Qt::Unchecked), Qt::CheckStateRole));
    QVERIFY(!three.added[1]->visible);
    QCOMPARE(changed.size(), 1);
    // dataChanged carries the top left index, the bottom right index and the roles. Both corners
    // are the same cell, so a view needs to refresh just the one check box.
    QCOMPARE(changed[0][0].value<QModelIndex>(), three.model.index(1, 0));
    QCOMPARE(changed[0][1].value<QModelIndex>(), three.model.index(1, 0));
    QCOMPARE(changed[0][2].value<QList<int>>(), QList<int>{Qt::CheckStateRole});
    QVERIFY(three.model.setData(three.model.index(1, 0), int(Qt::Checked), Qt::CheckStateRole));
    QVERIFY(three.added[1]->visible);
    // Nothing else is editable.
    QVERIFY(!three.model.setData(three.model.index(1, 1), int(Qt::Unchecked), Qt::CheckStateRole));
    QVERIFY(!three.model.setData(three.model.index(1, 2), QStringLiteral("z"), Qt::EditRole));
    QVERIFY(!three.model.setData(three.model.index(1, 0), true, Qt::DisplayRole));
    // Two accepted changes, two signals: the three refused calls above emitted nothing.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(three.filters(), QStringLiteral("abc"));
  }

  // Sections 0, 1 and 3 have an empty but valid title. Section 4, the vertical header and the font
  // role give an invalid value, and headers() tells the two cases apart.
  void headers_data() {
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("section");
    QTest::addColumn<int>("role");
    QTest::addColumn<QVariant>("expected");
    const int h = Qt::Horizontal;
    const int display = Qt::DisplayRole;
    const int tip = Qt::ToolTipRole;
    QTest::newRow("0 text") << h << 0 << display << QVariant("");
    QTest::newRow("1 text") << h << 1 << display << QVariant("");
    QTest::newRow("2 text") << h << 2 << display << QVariant("Filter");
    QTest::newRow("3 text") << h << 3 << display << QVariant("");
    QTest::newRow("4 text") << h << 4 << display << QVariant();
    QTest::newRow("0 tip") << h << 0 << tip << QVariant("Show the results in the timeline");
    QTest::newRow("1 tip") << h << 1 << tip << QVariant("Filter type:\nT for Node Type,\nN for Instance Name");
    QTest::newRow("2 tip") << h << 2 << tip << QVariant("Filter content");
    QTest::newRow("3 tip") << h << 3 << tip << QVariant("Color in the timeline");
    QTest::newRow("font") << h << 1 << int(Qt::FontRole) << QVariant();
    QTest::newRow("vertical") << int(Qt::Vertical) << 0 << display << QVariant();
  }
  void headers() {
    QFETCH(int, orientation);
    QFETCH(int, section);
    QFETCH(int, role);
    QFETCH(QVariant, expected);
    QueriesModel model;
    const QVariant got = model.headerData(section, Qt::Orientation(orientation), role);
    QCOMPARE(got.isValid(), expected.isValid());
    if (expected.isValid()) QCOMPARE(got.toString(), expected.toString());
  }

  // Dragging and dropping are allowed in columns 0 to 2 but not in column 3, and just column 0 can
  // be checked. A cell that gains or loses a flag here changes what the view lets the user do.
  void flags() {
    ThreeRows three;
    const QueriesModel& model = three.model;
    const Qt::ItemFlags base = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    const Qt::ItemFlags dragDrop = Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    QCOMPARE(model.flags(model.index(0, 0)), base | dragDrop | Qt::ItemIsUserCheckable);
    QCOMPARE(model.flags(model.index(0, 1)), base | dragDrop);
    QCOMPARE(model.flags(model.index(2, 2)), base | dragDrop);
    QCOMPARE(model.flags(model.index(0, 3)), base);
    QVERIFY(!(model.flags(model.index(1, 2)) & Qt::ItemIsEditable));
    // The root takes drops between rows.
    QCOMPARE(model.flags(QModelIndex()), Qt::ItemIsDropEnabled);
    QCOMPARE(model.supportedDropActions(), Qt::MoveAction);
  }

  // Removing keeps the others' order values; the next addition renumbers every row.
  void addRenumbers() {
    ThreeRows three;
    three.model.addQuery(query("d"));
    QCOMPARE(three.orders(), (Ids{0, 1, 2, 3}));
    QSignalSpy removed(&three.model, &QAbstractItemModel::rowsRemoved);
    // The return value is the id of the removed query, not its row. The index may be in any column
    // of the row; here it is column 2.
    QCOMPARE(three.model.removeQuery(three.model.index(1, 2)), three.added[1]->id);
    QCOMPARE(removed.size(), 1);
    QCOMPARE(three.filters(), QStringLiteral("acd"));
    // Removing "b" leaves the gap between 0 and 2. The values are still ascending, so the rows
    // remain sorted by order.
    QCOMPARE(three.orders(), (Ids{0, 2, 3}));
    QSignalSpy inserted(&three.model, &QAbstractItemModel::rowsInserted);
    const auto e = query("e");
    // addQuery returns the new row. Three rows were left, so "e" goes to row 3 and the orders 0,
    // 2, 3 become 0, 1, 2, 3.
    QCOMPARE(three.model.addQuery(e), 3);
    QCOMPARE(inserted.size(), 1);
    // Argument 1 of rowsInserted is the first new row, after the parent in argument 0.
    QCOMPARE(inserted[0][1].toInt(), 3);
    QCOMPARE(three.orders(), (Ids{0, 1, 2, 3}));
    QCOMPARE(three.filters(), QStringLiteral("acde"));
    QCOMPARE(three.model.queryAt(three.model.index(3, 1)), e);
  }

  // Orders are renumbered only when a removal left them apart from the rows; the renumbering at
  // every addition is the reference, over random additions, removals, moves, drops and clears.
  void ordersFollowTheReference_data() {
    QTest::addColumn<unsigned>("seed");
    for (unsigned seed : {1u, 59u, 4242u}) QTest::addRow("seed %u", seed) << seed;
  }
  void ordersFollowTheReference() {
    QFETCH(unsigned, seed);
    // mt19937 gives the same numbers for a seed on every platform, and the code takes remainders
    // of them instead of using a standard distribution, whose results may differ. A failing seed
    // can therefore be repeated.
    std::mt19937 random(seed);
    QueriesModel model;
    std::vector<LogQuery::Ptr> rows;      // the reference's rows
    // Entries of removed queries stay in the map. They do no harm, as ids are not reused and
    // lookups go through the rows.
    std::map<int, std::int32_t> orders;  // and its order of each query, by id
    // Needs at least one row, as a remainder by zero is undefined. The branches that call it check
    // the size first.
    const auto pick = [&] { return int(random() % std::uint32_t(rows.size())); };
    // Moving as the algorithm is written: swap with the neighbour, sort, step on.
    const auto referenceMove = [&](int from, int to) {
      // Swapping neighbours moves the queries but keeps the set of order values. With orders a0,
      // c2, d3, moving row 0 to row 2 gives c0, a2, d3 and then c0, d2, a3.
      for (int i = from; i != to;) {
        const int next = to > from ? i + 1 : i - 1;
        std::swap(orders[rows[std::size_t(i)]->id], orders[rows[std::size_t(next)]->id]);
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const LogQuery::Ptr& a, const LogQuery::Ptr& b) { return orders[a->id] < orders[b->id]; });
        i = next;
      }
    };
    for (int step = 0; step < 2000; ++step) {
      // 0 clears, 1 and 2 remove, 3 moves, 4 drops, and 5 to 9 add. With too few rows for a
      // removal, move or drop, the step falls through to an addition, so the table grows again
      // after a clear.
      const int op = int(random() % 10);
      if (op == 0) {
        model.clear();
        rows.clear();
      } else if (op <= 2 && !rows.empty()) {
        const int row = pick();
        QCOMPARE(model.removeQuery(model.index(row, 0)), rows[std::size_t(row)]->id);
        rows.erase(rows.begin() + row);
      } else if (op <= 4 && rows.size() > 1) {
        const int from = pick();
        const int to = pick();
        if (from == to) continue;
        if (op == 3) {
          model.moveQuery(from, to);
        } else {
          QMimeData data;
          data.setData("source_row", rowBytes(from));
          // A drop names a gap, not a row: gap n lies above row n. Moving row 0 down to row 2
          // needs gap 3, while moving up to row 0 needs gap 0.
          model.dropMimeData(&data, Qt::MoveAction, to > from ? to + 1 : to, 0, QModelIndex());
        }
        referenceMove(from, to);
      } else {
        // The reference renumbers at every addition, whether or not a removal came before. The new
        // query then takes the next number, which equals its row.
        for (std::size_t i = 0; i < rows.size(); ++i) orders[rows[i]->id] = std::int32_t(i);
        auto q = query("q");
        orders[q->id] = std::int32_t(rows.size());
        rows.push_back(q);
        QCOMPARE(model.addQuery(q), int(rows.size()) - 1);
      }
      QCOMPARE(model.rowCount(), int(rows.size()));
      for (std::size_t row = 0; row < rows.size(); ++row) {
        // The same query object is expected, not an equal one, and its order must match the
        // reference after every step that changed something.
        const LogQuery::Ptr shown = model.queryAt(model.index(int(row), 0));
        QVERIFY2(shown == rows[row], qPrintable(QString("step %1, row %2").arg(step).arg(row)));
        QVERIFY2(shown->order == orders[shown->id], qPrintable(QString("step %1, row %2").arg(step).arg(row)));
      }
    }
  }

  // Adding costs the same however many queries are listed: four times the queries, about four
  // times the time.
  void addingGrowsLinearly() {
    const auto measure = [](int count) {
      // The queries are made outside the timed part, so the measurement covers the filling of
      // models and not the creation of queries.
      std::vector<LogQuery::Ptr> queries;
      for (int i = 0; i < count; ++i) queries.push_back(query("q"));
      return kxtest::milliseconds([&] {
        for (int fill = 0; fill < 10; ++fill) {  // a few fills: single ones are too short to time
          QueriesModel model;
          for (const LogQuery::Ptr& q : queries) model.addQuery(q);
        }
      });
    };
    // 16,000 is four times 4,000. A linear cost gives a ratio near 4, while renumbering every row
    // at each addition would tend towards 16.
    const kxtest::Growth growth = kxtest::measureTimedGrowth(4000, 16'000, measure, 5);
    qInfo().noquote() << growth.text();
    QVERIFY2(growth.ratio() <= kxtest::kGrowthBound, qPrintable(growth.text()));
  }

  void move_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("expected");
    // Counts the rowsMoved signals. A move across two rows still counts as one, although the order
    // values are exchanged step by step in the reference algorithm.
    QTest::addColumn<int>("moves");
    QTest::newRow("first to last") << 0 << 2 << "bca" << 1;
    QTest::newRow("last to first") << 2 << 0 << "cab" << 1;
    QTest::newRow("down one") << 0 << 1 << "bac" << 1;
    QTest::newRow("up one") << 2 << 1 << "acb" << 1;
    QTest::newRow("from below the table") << -1 << 0 << "abc" << 0;
    QTest::newRow("to past the table") << 1 << 3 << "abc" << 0;
    QTest::newRow("to before the table") << 1 << -1 << "abc" << 0;
  }
  void move() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, expected);
    QFETCH(int, moves);
    ThreeRows three;
    // The tester listens to the model's signals and checks its structure at each one, so a move
    // announced with wrong rows fails here even if the final order is right.
    QAbstractItemModelTester tester(&three.model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy moved(&three.model, &QAbstractItemModel::rowsMoved);
    three.model.moveQuery(from, to);
    QCOMPARE(three.filters(), expected);
    QCOMPARE(three.orders(), (Ids{0, 1, 2}));  // the same values, still sorted
    QCOMPARE(moved.size(), moves);
  }

  void mime() {
    ThreeRows three;
    QVERIFY(three.model.mimeTypes().contains(QStringLiteral("source_row")));
    QVERIFY(three.model.mimeTypes().size() > 1);  // the base list stays
    // The caller owns the data that mimeData returns, hence the unique_ptr. The indexes are given
    // with row 2 first, to show that list order and not row order picks the source.
    std::unique_ptr<QMimeData> data(three.model.mimeData({three.model.index(2, 1), three.model.index(0, 1)}));
    QVERIFY(data);
    QCOMPARE(data->data("source_row"), QByteArray::fromHex("00000002"));  // the first index's row, big-endian
    QVERIFY(data->hasFormat(three.model.mimeTypes().first()));
  }

  void drop_data() {
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("expected");
    // Gap 2 lies between "b" and "c". Once "a" has left row 0 it lands in row 1, which gives
    // "bac".
    QTest::newRow("first below the second") << rowBytes(0) << 2 << true << "bac";
    // A drop row of -1 means below the last row, as if it were gap 3.
    QTest::newRow("first below the last") << rowBytes(0) << -1 << true << "bca";
    QTest::newRow("last above the first") << rowBytes(2) << 0 << true << "cab";
    QTest::newRow("middle below the last") << rowBytes(1) << -1 << true << "acb";
    // Gaps 1 and 2 both touch row 1, so the row would land where it already is: the drop reports
    // false and nothing moves.
    QTest::newRow("gap just above itself") << rowBytes(1) << 1 << false << "abc";
    QTest::newRow("gap just below itself") << rowBytes(1) << 2 << false << "abc";
    QTest::newRow("last below the last") << rowBytes(2) << -1 << false << "abc";
    // A missing source counts as row -1. Gap 1 then means target row 0, which differs from -1, so
    // the drop reports true although the move itself is refused.
    QTest::newRow("missing source_row") << QByteArray() << 1 << true << "abc";
    QTest::newRow("missing source_row, first gap") << QByteArray() << 0 << false << "abc";  // -1 onto -1
    // Two bytes are too few for a row number. Reading them as row 0 would give false, because gap
    // 1 is just below row 0; the expected true shows that they count as missing.
    QTest::newRow("short source_row") << QByteArray::fromHex("0000") << 1 << true << "abc";
    QTest::newRow("source past the table") << rowBytes(7) << 0 << true << "abc";
    QTest::newRow("negative source") << rowBytes(-5) << 0 << true << "abc";
    QTest::newRow("drop row past the table") << rowBytes(0) << 9 << true << "abc";
  }
  void drop() {
    QFETCH(QByteArray, source);
    QFETCH(int, row);
    QFETCH(bool, result);
    QFETCH(QString, expected);
    ThreeRows three;
    QAbstractItemModelTester tester(&three.model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QMimeData data;
    // A null array marks the row without a source: the format is then left out altogether, which
    // is not the same as setting it to empty bytes.
    if (!source.isNull()) data.setData("source_row", source);
    QCOMPARE(three.model.dropMimeData(&data, Qt::MoveAction, row, 0, QModelIndex()), result);
    QCOMPARE(three.filters(), expected);
    QCOMPARE(three.orders(), (Ids{0, 1, 2}));
  }

  void canDrop() {
    ThreeRows three;
    QMimeData data;
    QVERIFY(!three.model.canDropMimeData(&data, Qt::MoveAction, 1, 0, QModelIndex()));  // no "source_row"
    data.setData("source_row", rowBytes(0));
    QVERIFY(three.model.canDropMimeData(&data, Qt::MoveAction, 1, 0, QModelIndex()));
    // Row and column -1 without a parent is how a view reports a drop on the empty area below the
    // rows.
    QVERIFY(three.model.canDropMimeData(&data, Qt::MoveAction, -1, -1, QModelIndex()));
    // Onto a row, whatever the data holds.
    QVERIFY(!three.model.canDropMimeData(&data, Qt::MoveAction, -1, -1, three.model.index(1, 0)));
    QVERIFY(!three.model.canDropMimeData(nullptr, Qt::MoveAction, 1, 0, QModelIndex()));
  }

  void clear() {
    ThreeRows three;
    QAbstractItemModelTester tester(&three.model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy reset(&three.model, &QAbstractItemModel::modelReset);
    three.model.clear();
    QCOMPARE(three.model.rowCount(), 0);
    // Clearing is announced as one reset and not as row removals, so views drop their indexes at
    // once.
    QCOMPARE(reset.size(), 1);
    QCOMPARE(three.model.columnCount(), 4);
    QCOMPARE(three.model.rowCount(three.model.index(0, 0)), 0);
    QVERIFY(!three.model.queryAt(three.model.index(0, 0)));
  }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it
// for the signals and slots to link.
KX_TEST(QueriesModelTest)
#include "tst_queries_model.moc"
