#pragma once
#include <QAbstractTableModel>
#include <vector>

#include "replay/LogQuery.h"

// The queries of the query panel, one per row, always sorted by their order: row i holds the query
// with the i-th smallest order. Columns: 0 the visibility check box, 1 the type letter, 2 the
// filter, 3 left for the panel's colour button. Rows change only through addQuery, removeQuery,
// moveQuery, clear and drops of a row between rows ("source_row").
class QueriesModel : public QAbstractTableModel {
 public:
  explicit QueriesModel(QObject* parent = nullptr);
  ~QueriesModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;
  Qt::DropActions supportedDropActions() const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Appends the query after renumbering every order to its row; returns its row.
  int addQuery(kestrix::LogQuery::Ptr query);
  // Removes the index's row and returns its query's id; -1 for an index outside the table. The
  // others keep their order values until the next addition.
  int removeQuery(const QModelIndex& index);
  // Moves the query at row from to row to; the set of order values stays. Rows outside: nothing.
  void moveQuery(int from, int to);
  // Null for an index outside the table.
  kestrix::LogQuery::Ptr queryAt(const QModelIndex& index) const;
  void clear();

  // The key of a dragged row's number (a 32-bit signed integer, big-endian).
  static const QString sourceRowFormat;

 private:
  bool inside(const QModelIndex& index) const;

  std::vector<kestrix::LogQuery::Ptr> queries;
  // Whether each query's order is its row, as after an addition; a move keeps it so.
  bool ordersAreRows = true;
};
