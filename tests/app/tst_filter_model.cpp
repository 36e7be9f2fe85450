#include <QStandardItemModel>

#include "app/FilterModel.h"
#include "kx_test.h"

namespace {

constexpr int kReportsChildrenRole = Qt::UserRole + 40;

// A model where a row can claim children it does not have, as lazily filled models do.
class ClaimingModel : public QStandardItemModel {
 public:
  bool hasChildren(const QModelIndex& parent) const override {
    return parent.data(kReportsChildrenRole).toBool() || QStandardItemModel::hasChildren(parent);
  }
};

QStandardItem* add(QStandardItem* parent, const QString& text) {
  auto* item = new QStandardItem(text);
  parent->appendRow(item);
  return item;
}

// Controls
//   Sequence, ReactiveSequence, Fallback
//   Inner / Middle / SequenceStar
//   LazySequence (claims children, has none)
// Actions
//   AlwaysSuccess
void fill(ClaimingModel& model) {
  QStandardItem* controls = add(model.invisibleRootItem(), "Controls");
  add(controls, "Sequence");
  add(controls, "ReactiveSequence");
  add(controls, "Fallback");
  add(add(add(controls, "Inner"), "Middle"), "SequenceStar");
  add(controls, "LazySequence")->setData(true, kReportsChildrenRole);
  add(add(model.invisibleRootItem(), "Actions"), "AlwaysSuccess");
}

void collect(const QAbstractItemModel& model, const QModelIndex& parent, const QString& prefix, QStringList& out) {
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    const QString path = prefix + index.data().toString();
    out << path;
    collect(model, index, path + "/", out);
  }
}

QStringList visibleRows(const QAbstractItemModel& model) {
  QStringList rows;
  collect(model, {}, {}, rows);
  return rows;
}

const QStringList kAllRows = {
    "Controls",       "Controls/Sequence",     "Controls/ReactiveSequence",          "Controls/Fallback",
    "Controls/Inner", "Controls/Inner/Middle", "Controls/Inner/Middle/SequenceStar", "Controls/LazySequence",
    "Actions",        "Actions/AlwaysSuccess"};

}  // namespace

class FilterModelTest : public QObject {
  Q_OBJECT
 private slots:
  void visibleRows_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("minimumDepth");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("empty filter accepts every row") << "" << 1 << kAllRows;
    // Contained, case ignored; the inner row stays for its matching grandchild; a row that claims
    // children but has none is hidden although its own text matches.
    QTest::newRow("seq") << "seq" << 1
                         << QStringList{"Controls",       "Controls/Sequence",     "Controls/ReactiveSequence",
                                        "Controls/Inner", "Controls/Inner/Middle", "Controls/Inner/Middle/SequenceStar",
                                        "Actions"};
    QTest::newRow("SEQ in capitals")
        << "SEQ" << 1 << QStringList{"Controls",       "Controls/Sequence",     "Controls/ReactiveSequence",
                                     "Controls/Inner", "Controls/Inner/Middle", "Controls/Inner/Middle/SequenceStar",
                                     "Actions"};
    QTest::newRow("depth 1 keeps top-level rows") << "zzz" << 1 << QStringList{"Controls", "Actions"};
    QTest::newRow("depth 2 keeps their children too")
        << "zzz" << 2 << QStringList{"Controls",          "Controls/Sequence",    "Controls/ReactiveSequence",
                                     "Controls/Fallback", "Controls/Inner",       "Controls/LazySequence",
                                     "Actions",           "Actions/AlwaysSuccess"};
    QTest::newRow("matching inner row shows all below it")
        << "middle" << 1
        << QStringList{"Controls", "Controls/Inner", "Controls/Inner/Middle", "Controls/Inner/Middle/SequenceStar",
                       "Actions"};
    QTest::newRow("matching top-level row counts for its leaves")
        << "actions" << 1 << QStringList{"Controls", "Actions", "Actions/AlwaysSuccess"};
  }

  void visibleRows() {
    QFETCH(QString, filter);
    QFETCH(int, minimumDepth);
    QFETCH(QStringList, expected);
    ClaimingModel source;
    fill(source);
    FilterModel proxy;
    proxy.setMinimumDepth(minimumDepth);
    proxy.setSourceModel(&source);
    proxy.setFilter(filter);
    QCOMPARE(::visibleRows(proxy), expected);
  }

  void changedFilterFiltersEveryRowAgain() {
    ClaimingModel source;
    fill(source);
    FilterModel proxy;
    proxy.setSourceModel(&source);
    proxy.setFilter("seq");
    QVERIFY(::visibleRows(proxy).contains("Controls/Sequence"));
    proxy.setFilter("fall");
    QCOMPARE(::visibleRows(proxy), (QStringList{"Controls", "Controls/Fallback", "Actions"}));
    proxy.setFilter("");
    QCOMPARE(::visibleRows(proxy), kAllRows);
  }
};

KX_TEST(FilterModelTest)
#include "tst_filter_model.moc"
