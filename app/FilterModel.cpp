#include "app/FilterModel.h"

FilterModel::FilterModel(QObject* parent) : QSortFilterProxyModel(parent) {
  setFilterKeyColumn(0);
}

FilterModel::~FilterModel() = default;

void FilterModel::setFilter(const QString& text) {
  filter = text;
  invalidate();
}

void FilterModel::setMinimumDepth(int depth) {
  minimumDepth = depth;
}

bool FilterModel::matches(const QModelIndex& sourceIndex) const {
  const QString text = sourceIndex.model() ? sourceIndex.data(Qt::DisplayRole).toString() : QString();
  return text.indexOf(filter, 0, Qt::CaseInsensitive) >= 0;
}

bool FilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  // The text of an ancestor counts for everything below it.
  int depth = 0;
  bool ancestorMatches = false;
  for (QModelIndex ancestor = sourceParent; ancestor.isValid(); ancestor = ancestor.parent()) {
    ++depth;
    ancestorMatches = ancestorMatches || matches(ancestor);
  }
  if (filter.isEmpty() || depth < minimumDepth || ancestorMatches) return true;

  const QAbstractItemModel* source = sourceModel();
  if (!source) return false;
  const QModelIndex index = source->index(sourceRow, filterKeyColumn(), sourceParent);
  if (!source->hasChildren(index)) return matches(index);
  const int rows = source->rowCount(index);
  for (int row = 0; row < rows; ++row) {
    if (filterAcceptsRow(row, index)) return true;
  }
  return false;
}
