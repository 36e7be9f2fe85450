/*
 * Decides which source rows stay visible and, during resumeSorting(), orders them by cached keys.
 * A row is judged by its ancestors first, then by its own text or, if it has children, by
 * recursing into them. keysOf() fills the cache for one parent at a time and lessThan() reads it,
 * otherwise leaving the comparison to the base class.
 */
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
  // An invalid index has no model and counts as empty text, which only an empty filter matches.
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
  // With a minimum of 2, depths 0 and 1 pass unchecked and depth 2 is the first tested.
  if (filter.isEmpty() || depth < minimumDepth || ancestorMatches) return true;

  const QAbstractItemModel* source = sourceModel();
  if (!source) return false;
  const QModelIndex index = source->index(sourceRow, filterKeyColumn(), sourceParent);
  // A parent's own text needs no test here: its children find it among their ancestors and are
  // accepted.
  if (!source->hasChildren(index)) return matches(index);
  const int rows = source->rowCount(index);
  for (int row = 0; row < rows; ++row) {
    if (filterAcceptsRow(row, index)) return true;
  }
  return false;
}

void FilterModel::resumeSorting() {
  sortKeys.active = true;
  // Sorts before returning, so the keys serve this call alone; the reset then drops them before
  // source changes can make them stale.
  setDynamicSortFilter(true);
  sortKeys = {};
}

const FilterModel::SortKeys& FilterModel::keysOf(const QModelIndex& parent) const {
  // A level is sorted as a whole, one level after the other: its keys are read once.
  if (sortKeys.read && sortKeys.parent == parent) return sortKeys;
  const QAbstractItemModel* source = sourceModel();
  sortKeys.read = true;
  sortKeys.parent = parent;
  sortKeys.usable = true;
  sortKeys.keys.clear();
  const int rows = source->rowCount(parent);
  sortKeys.keys.reserve(rows);
  for (int row = 0; row < rows && sortKeys.usable; ++row) {
    const QVariant key = source->index(row, sortColumn(), parent).data(sortRole());
    // One key that is not a QString ends the loop; `read` stays set, so later comparisons in this
    // level do not repeat the attempt.
    sortKeys.usable = key.metaType().id() == QMetaType::QString;
    sortKeys.keys.push_back(key.toString());
  }
  return sortKeys;
}

bool FilterModel::lessThan(const QModelIndex& sourceLeft, const QModelIndex& sourceRight) const {
  if (sortKeys.active && sourceLeft.column() == sortColumn() && sourceRight.column() == sortColumn()) {
    const SortKeys& level = keysOf(sourceLeft.parent());
    const auto rows = level.keys.size();
    if (level.usable && sourceRight.parent() == level.parent && size_t(sourceLeft.row()) < rows &&
        size_t(sourceRight.row()) < rows) {
      const QString& left = level.keys[size_t(sourceLeft.row())];
      const QString& right = level.keys[size_t(sourceRight.row())];
      return isSortLocaleAware() ? left.localeAwareCompare(right) < 0
                                 : left.compare(right, sortCaseSensitivity()) < 0;
    }
  }
  return QSortFilterProxyModel::lessThan(sourceLeft, sourceRight);
}
