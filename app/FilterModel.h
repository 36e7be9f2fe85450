#pragma once
#include <QSortFilterProxyModel>
#include <QString>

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

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  QString filter;
  int minimumDepth = 1;
};
