#include "monitor/BlackboardWidget.h"

#include <QDebug>
#include <exception>

#include "app/FilterModel.h"
#include "monitor/BlackboardModel.h"
#include "ui_BlackboardWidget.h"

BlackboardWidget::BlackboardWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui::BlackboardWidget), model(nullptr), proxy(nullptr) {
  ui->setupUi(this);
  model = new BlackboardModel(this);
  proxy = new FilterModel(this);
  // The blackboards themselves stay whatever the filter: it picks their entries.
  proxy->setMinimumDepth(2);
  proxy->setSourceModel(model);

  ui->treeView->setModel(proxy);
  // Every row is one line of the same font size. Telling the view so spares it measuring every
  // row above a changed one: a refresh of a wide blackboard changes hundreds of cells.
  ui->treeView->setUniformRowHeights(true);
  ui->treeView->sortByColumn(0, Qt::AscendingOrder);
  ui->treeView->setContextMenuPolicy(Qt::NoContextMenu);
  // A double-click opens a whole subtree (below), not one level.
  ui->treeView->setExpandsOnDoubleClick(false);
  // The hidden root row's children are the view's top level.
  ui->treeView->setRootIndex(proxy->mapFromSource(model->root()->index()));

  connect(proxy, &QAbstractItemModel::rowsInserted, this, &BlackboardWidget::expandInserted);
  connect(ui->treeView, &QAbstractItemView::doubleClicked, this, &BlackboardWidget::onTreeViewDoubleClicked);
}

BlackboardWidget::~BlackboardWidget() {
  delete ui;
}

void BlackboardWidget::onBlackboardReady(const kestrix::Monitor::Blackboard& blackboards) {
  try {
    model->updateBlackboards(blackboards);
  } catch (const std::exception& error) {
    // The value is read before any row changes, so the panel keeps the previous delivery.
    qWarning() << "Blackboard update skipped:" << error.what();
  }
}

void BlackboardWidget::on_leFilter_textChanged(const QString& text) {
  proxy->setFilter(text);
}

void BlackboardWidget::on_btnExpandAll_clicked() {
  ui->treeView->expandAll();
}

void BlackboardWidget::on_btnCollapseAll_clicked() {
  ui->treeView->collapseAll();
  // The blackboards stay open with their entries closed.
  const QModelIndex top = ui->treeView->rootIndex();
  for (int row = 0, rows = proxy->rowCount(top); row < rows; ++row) ui->treeView->expand(proxy->index(row, 0, top));
}

void BlackboardWidget::onTreeViewDoubleClicked(const QModelIndex& index) {
  // The view keeps the open state of a row's key cell, whichever cell was clicked.
  const QModelIndex key = index.siblingAtColumn(0);
  if (ui->treeView->isExpanded(key)) {
    // That row alone: its descendants keep their own state.
    ui->treeView->collapse(key);
    return;
  }
  expandSubtree(index);
}

void BlackboardWidget::expandInserted(const QModelIndex& parent, int first, int last) {
  // New data shows open all the way down: a new row arrives with its subtree, and a row whose
  // first children arrive (a value that became an object) opens with them.
  if (parent != ui->treeView->rootIndex() && proxy->rowCount(parent) == last - first + 1) ui->treeView->expand(parent);
  for (int row = first; row <= last; ++row) expandBranches(proxy->index(row, 0, parent));
}

void BlackboardWidget::expandBranches(const QModelIndex& index) {
  // Only rows with children: every expanded row costs the view a persistent index. A leaf is told
  // by hasChildren(), which asks the source; rowCount() would give the leaf a mapping in the
  // proxy, and removing the rows of a parent with many such mapped children costs the proxy the
  // square of their number.
  if (!proxy->hasChildren(index)) return;
  const int rows = proxy->rowCount(index);
  if (rows == 0) return;
  ui->treeView->expand(index);
  for (int row = 0; row < rows; ++row) expandBranches(proxy->index(row, 0, index));
}

void BlackboardWidget::expandSubtree(const QModelIndex& index) {
  if (!index.isValid()) return;
  // Depth-first; entries nest no deeper than the client's decoder allows. Leaves are left alone,
  // as in expandBranches().
  const QModelIndex key = index.siblingAtColumn(0);
  if (!proxy->hasChildren(key)) return;
  ui->treeView->expand(key);
  for (int row = 0, rows = proxy->rowCount(key); row < rows; ++row) expandSubtree(proxy->index(row, 0, key));
}

#include "moc_BlackboardWidget.cpp"
