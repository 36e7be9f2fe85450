#pragma once
#include <QStandardItemModel>

#include "monitor/monitor_types.h"

struct BlackboardRow;

// The blackboards as a two-column key tree ("Key", "value") under one hidden root row. An update
// changes the items in place: rows are matched by key among their siblings, only keys that
// vanished lose their rows and only new keys get rows (appended at the end, each with its whole
// subtree), so the views keep their expansion and selection across the constant refreshes.
class BlackboardModel : public QStandardItemModel {
 public:
  explicit BlackboardModel(QObject* parent = nullptr);
  ~BlackboardModel() override;

  // Brings the rows in line with the delivered value; every top-level member is one blackboard.
  // Null, an empty container or a scalar leaves no row. Throws only what reading the value throws,
  // before any item has changed.
  void updateBlackboards(const kestrix::Monitor::Blackboard& blackboards);

  // The only top-level row; the blackboards hang under it.
  QStandardItem* root() const { return rootItem; }

 private:
  void syncItems(QStandardItem* parent, const BlackboardRow& row);

  QStandardItem* rootItem;
};
