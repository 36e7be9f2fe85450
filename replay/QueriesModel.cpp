/*
 * Presents the held queries as table cells and lets a row be reordered by dragging it. A drag
 * writes its row number in mimeData, canDropMimeData filters the place of the drop, and
 * dropMimeData turns the gap it hits into a target row for moveQuery. Visibility and order are
 * written into the query objects themselves, so whoever got a pointer from queryAt sees the
 * change. Every change of the row set or sequence runs between the matching begin and end calls,
 * which keep attached views and persistent indexes in step. removeQuery and addQuery share a flag
 * that puts off renumbering until an addition needs it.
 */
#include "replay/QueriesModel.h"

#include <QDataStream>
#include <QFont>
#include <QMimeData>
#include <algorithm>

const QString QueriesModel::sourceRowFormat = QStringLiteral("source_row");

namespace {

// The statistics lines shared by every column's tooltip; the template has no %1.
QString statisticsTooltip(const kestrix::LogQuery& query) {
  // The four-argument arg fills the markers in ascending order of their numbers, so the gap in the
  // numbering does no harm. The running time is divided by 1000 for the millisecond label: 2500000
  // shows as 2500.
  return QStringLiteral(
             "- Type: %0\n- Total Time in RUNNING state: %2 Milliseconds\n- Number of Successes: %3\n"
             "- Number of Failures: %4")
      .arg(kestrix::LogQuery::typeName(query.type), QString::number(query.results.runningTime / 1000),
           QString::number(query.results.successCount), QString::number(query.results.failureCount));
}

}  // namespace

QueriesModel::QueriesModel(QObject* parent) : QAbstractTableModel(parent) {}

QueriesModel::~QueriesModel() = default;

bool QueriesModel::inside(const QModelIndex& index) const {
  // An invalid index has row -1 and fails the first test, before the cast to an unsigned type
  // could turn it into a huge number.
  return index.row() >= 0 && std::size_t(index.row()) < queries.size() && index.column() <= 3;
}

int QueriesModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a table have no children.
  return parent.isValid() ? 0 : int(queries.size());
}

int QueriesModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 4;
}

QVariant QueriesModel::data(const QModelIndex& index, int role) const {
  if (!inside(index)) return {};
  const kestrix::LogQuery& query = *queries[std::size_t(index.row())];
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
      if (column == 1) return kestrix::LogQuery::typeLetter(query.type);
      if (column == 2) return QString::fromStdString(query.filter);
      return {};
    case Qt::ToolTipRole:
      if (column == 0)
        return query.visible ? QStringLiteral("Shows the results in the timeline\nToggle the checkbox to hide")
                             : QStringLiteral("Toggle the checkbox to show the results in the timeline");
      return statisticsTooltip(query);
    case Qt::CheckStateRole:
      if (column == 0) return query.visible ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::FontRole:
      if (column == 1) {
        QFont font;
        font.setWeight(QFont::Bold);
        return font;
      }
      return {};
    default:
      return {};
  }
}

bool QueriesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!inside(index)) return false;
  if (role == Qt::CheckStateRole && index.column() == 0) {
    // A partially checked state counts as hidden.
    queries[std::size_t(index.row())]->visible = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
  }
  return QAbstractTableModel::setData(index, value, role);
}

QVariant QueriesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) {
    switch (section) {
      case 0:
      case 1:
      case 3:
        return QString();
      case 2:
        return QStringLiteral("Filter");
      default:
        return {};
    }
  }
  if (role == Qt::ToolTipRole) {
    switch (section) {
      case 0:
        return QStringLiteral("Show the results in the timeline");
      case 1:
        return QStringLiteral("Filter type:\nT for Node Type,\nN for Instance Name");
      case 2:
        return QStringLiteral("Filter content");
      case 3:
        return QStringLiteral("Color in the timeline");
      default:
        return {};
    }
  }
  return {};
}

QStringList QueriesModel::mimeTypes() const {
  // The own format goes last because the base mimeData encodes the cells under the first type of
  // this list.
  return QAbstractTableModel::mimeTypes() << sourceRowFormat;
}

QMimeData* QueriesModel::mimeData(const QModelIndexList& indexes) const {
  QMimeData* data = QAbstractTableModel::mimeData(indexes);
  if (data && !indexes.isEmpty()) {
    QByteArray row;
    QDataStream stream(&row, QIODevice::WriteOnly);
    // Only the first index counts, so a drag carries one row even when several cells are selected.
    stream << qint32(indexes.first().row());
    data->setData(sourceRowFormat, row);
  }
  return data;
}

bool QueriesModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex& parent) const {
  // Between rows or below the last one, never onto a row.
  return data && data->hasFormat(sourceRowFormat) && !parent.isValid();
}

bool QueriesModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex&) {
  int source = -1;  // a missing or short entry
  if (data) {
    const QByteArray bytes = data->data(sourceRowFormat);
    if (bytes.size() >= 4) {
      QDataStream stream(bytes);
      qint32 value = -1;
      stream >> value;
      source = value;
    }
  }
  const int count = rowCount();
  if (row == -1) row = count;  // below the last row
  // The drop row names a gap counted while the dragged row is still in place; taking that row out
  // shifts the gaps below it up by one. Dragging row 1 to gap 3 gives target 2, while gaps 1 and 2
  // both give 1, its present place.
  const int target = row > source ? row - 1 : row;
  if (target == source) return false;  // the gap just above or below the dragged row
  if (source < 0 || source >= count || target < 0 || target >= count) return true;
  moveQuery(source, target);
  return true;
}

Qt::DropActions QueriesModel::supportedDropActions() const {
  // The base class takes the drag actions from here too, so rows are offered for moving and not
  // for copying.
  return Qt::MoveAction;
}

Qt::ItemFlags QueriesModel::flags(const QModelIndex& index) const {
  // The table's root takes the drops between rows.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  if (index.column() != 3) flags |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  // Column 0 is also the one column whose check state setData accepts.
  if (index.column() == 0) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

// The query must not be null, since its order is written here.
int QueriesModel::addQuery(kestrix::LogQuery::Ptr query) {
  const int row = rowCount();
  beginInsertRows(QModelIndex(), row, row);
  // Only a removal leaves orders that are not the rows; renumbering them at every addition would
  // cost the square of a loaded file's queries.
  if (!ordersAreRows) {
    for (std::size_t i = 0; i < queries.size(); ++i) queries[i]->order = static_cast<std::int32_t>(i);
    ordersAreRows = true;
  }
  query->order = row;
  queries.push_back(std::move(query));
  endInsertRows();
  return row;
}

int QueriesModel::removeQuery(const QModelIndex& index) {
  if (!inside(index)) return -1;
  const int row = index.row();
  beginRemoveRows(QModelIndex(), row, row);
  // The id is read before the erase, which may drop the last reference to the query.
  const std::int32_t id = queries[std::size_t(row)]->id;
  queries.erase(queries.begin() + row);
  // After the erase the row equals the new size only if it was the last one, and then the
  // remaining orders still match. Removing row 1 of three leaves orders 0 and 2, so the flag falls
  // and stays down until the next addition or clear.
  ordersAreRows = ordersAreRows && std::size_t(row) == queries.size();
  endRemoveRows();
  return id;
}

void QueriesModel::moveQuery(int from, int to) {
  const int count = rowCount();
  if (from < 0 || from >= count || to < 0 || to >= count || from == to) return;
  // Qt wants the row before which the moved one lands, counted before the move, hence the extra
  // one on the way down: from 0 to 2 passes 3.
  if (!beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to)) return;
  // The rows between shift by one and each row keeps its order value: the moved query takes the
  // value of row to, the others the values of their new rows.
  std::vector<std::int32_t> orders;
  orders.reserve(queries.size());
  // The values are saved by position before the rotation and handed out again by position after
  // it. With orders 0, 2, 3, moving row 0 to row 2 gives the moved query 3 and the other two 0 and
  // 2, so the rows stay sorted even with gaps.
  for (const auto& query : queries) orders.push_back(query->order);
  if (to > from)
    std::rotate(queries.begin() + from, queries.begin() + from + 1, queries.begin() + to + 1);
  else
    std::rotate(queries.begin() + to, queries.begin() + from, queries.begin() + from + 1);
  for (std::size_t i = 0; i < queries.size(); ++i) queries[i]->order = orders[i];
  endMoveRows();
}

kestrix::LogQuery::Ptr QueriesModel::queryAt(const QModelIndex& index) const {
  return inside(index) ? queries[std::size_t(index.row())] : nullptr;
}

void QueriesModel::clear() {
  beginResetModel();
  queries.clear();
  // An empty table has no order that differs from its row, so the next addition can skip the
  // renumbering.
  ordersAreRows = true;
  endResetModel();
}
