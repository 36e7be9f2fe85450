#pragma once
#include <QSortFilterProxyModel>
#include <QString>
#include <vector>

// Text filter of the tree-shaped panels (trees, node-model palette, blackboard). It hides rows
// that neither contain the text nor lead to or lie under a row that does; the upper levels of
// the tree stay visible whatever the text.
class FilterModel : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  explicit FilterModel(QObject* parent = nullptr);
  ~FilterModel() override;

  // Stores the text (matched ignoring case) and filters every row again.
  void setFilter(const QString& text);
  // Rows with fewer valid ancestors than this are always shown (1: the top level, 2: the top
  // level and its children). Set once, right after construction.
  void setMinimumDepth(int depth);

  // Whether the source index's shown text contains the filter.
  bool matches(const QModelIndex& sourceIndex) const;

  // Turns dynamic sorting back on, which sorts every mapped level once. That sort reads the key
  // of each row once into a compact list and compares those, instead of fetching both rows' data
  // from the source at every comparison: on a level of many thousand rows those fetches wander
  // over the whole source and dominate. The order is the one the plain comparison gives.
  void resumeSorting();

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& sourceLeft, const QModelIndex& sourceRight) const override;

 private:
  // The keys of one level, by source row, while resumeSorting() runs; `usable` is false when a
  // row's key is not text (those levels compare as usual).
  struct SortKeys {
    bool active = false;
    bool read = false;  // the keys below are those of `parent`
    QModelIndex parent;
    bool usable = false;
    std::vector<QString> keys;
  };
  const SortKeys& keysOf(const QModelIndex& parent) const;

  QString filter;
  int minimumDepth = 1;
  mutable SortKeys sortKeys;
};
