#include <QRandomGenerator>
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

  // Sorting resumed after rows came, went and were renamed while it was off: the order equals the one a
  // plain proxy gives after the same steps, whatever the case and locale settings, on levels of
  // text keys and on levels where some rows have no key.
  void resumedSortingOrdersAsAPlainSort_data() {
    QTest::addColumn<Qt::CaseSensitivity>("cs");
    QTest::addColumn<bool>("localeAware");
    QTest::newRow("case sensitive") << Qt::CaseSensitive << false;
    QTest::newRow("case ignored") << Qt::CaseInsensitive << false;
    QTest::newRow("locale aware") << Qt::CaseSensitive << true;
  }

  void resumedSortingOrdersAsAPlainSort() {
    QFETCH(Qt::CaseSensitivity, cs);
    QFETCH(bool, localeAware);
    const QStringList syllables = {"a", "B", "b", "é", "e", "Z", "10", "9", " "};
    for (quint32 seed = 1; seed <= 20; ++seed) {
      QRandomGenerator random(seed);
      const auto name = [&] {
        QString text;
        for (int i = 0, n = 1 + random.bounded(4); i < n; ++i) text += syllables[random.bounded(syllables.size())];
        return text;
      };
      QStandardItemModel source;
      for (int top = 0; top < 3; ++top) {
        QStandardItem* level = add(source.invisibleRootItem(), name());
        for (int row = 0, rows = random.bounded(200); row < rows; ++row) {
          QStandardItem* item = add(level, name());
          for (int leaf = 0, leaves = random.bounded(3); leaf < leaves; ++leaf) add(item, name());
        }
      }
      // The plain proxy goes through the same steps: rows of equal keys keep the order each
      // proxy had them in, so both must end alike.
      FilterModel proxy;
      QSortFilterProxyModel plain;
      for (QSortFilterProxyModel* each : {static_cast<QSortFilterProxyModel*>(&proxy), &plain}) {
        each->setSourceModel(&source);
        each->setSortCaseSensitivity(cs);
        each->setSortLocaleAware(localeAware);
        each->sort(0);
        ::visibleRows(*each);  // every level mapped, as a view showing them all would have it
        each->setDynamicSortFilter(false);
      }
      for (int change = 0; change < 60; ++change) {
        QStandardItem* level = source.item(random.bounded(source.rowCount()));
        const int rows = level->rowCount();
        switch (random.bounded(4)) {
          case 0: add(level, name()); break;
          case 1: if (rows) level->removeRow(random.bounded(rows)); break;
          case 2: if (rows) level->child(random.bounded(rows))->setText(name()); break;
          default: if (rows) level->child(random.bounded(rows))->setData(QVariant(), Qt::DisplayRole); break;
        }
      }
      proxy.resumeSorting();
      plain.setDynamicSortFilter(true);
      QCOMPARE(::visibleRows(proxy), ::visibleRows(plain));
    }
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
