#pragma once
#include <QModelIndex>
#include <QWidget>

#include "monitor/monitor_types.h"

class BlackboardModel;
class FilterModel;

namespace Ui {
class BlackboardWidget;
}

// Monitor mode's right-hand panel: the blackboards of the trees being watched, as a filterable
// key tree refreshed in place on every delivery. It never clears itself: hidden or disconnected,
// it keeps the last rows until the next delivery.
class BlackboardWidget : public QWidget {
  Q_OBJECT

 public:
  explicit BlackboardWidget(QWidget* parent = nullptr);
  ~BlackboardWidget() override;

  BlackboardModel* blackboardModel() const { return model; }

 public slots:
  void onBlackboardReady(const kestrix::Monitor::Blackboard& blackboards);

 private slots:
  // Bound to the form's widgets by their names.
  void on_leFilter_textChanged(const QString& text);
  void on_btnExpandAll_clicked();
  void on_btnCollapseAll_clicked();
  // A collapsed row opens with its whole subtree; an open row closes alone.
  void onTreeViewDoubleClicked(const QModelIndex& index);

 private:
  void expandInserted(const QModelIndex& parent, int first, int last);
  void expandBranches(const QModelIndex& index);
  void expandSubtree(const QModelIndex& index);

  Ui::BlackboardWidget* ui;
  BlackboardModel* model;
  FilterModel* proxy;
};
