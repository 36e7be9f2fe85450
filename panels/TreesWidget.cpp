#include "panels/TreesWidget.h"

#include <QHeaderView>

#include "panels/TreeModel.h"
#include "ui_TreesWidget.h"

TreesWidget::TreesWidget(bool withCheckColumn, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TreesWidget>()), model(new TreeModel(withCheckColumn, this)) {
  ui->setupUi(this);
  ui->treeView->setExpandsOnDoubleClick(false);
  ui->treeView->setModel(model);
  // Rows keep the order in which they were added; only the indicator is set.
  ui->treeView->header()->setSortIndicator(0, Qt::AscendingOrder);
  // The name takes the width, so the check column keeps its 20 pixels.
  ui->treeView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  // Only what was collapsed since needs expanding again when a tree is added (see addTree).
  connect(ui->treeView, &QTreeView::collapsed, this, [this] { rowsCollapsed = true; });
  connect(model, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
            if (roles.contains(TreeModel::CheckedRole)) emit selectedTreesChanged();
          });
}

TreesWidget::~TreesWidget() = default;

QSize TreesWidget::sizeHint() const {
  return QWidget::sizeHint().expandedTo(QSize(0, 300));
}

void TreesWidget::addFile(const QString& path) {
  model->addFile(path);
}

void TreesWidget::addTree(const QString& name, const QString& key, const QString& parentKey) {
  if (items.value(key)) return;
  QStandardItem* item = model->addTree(items.value(parentKey), name, key);
  items.insert(key, item);
  // Every row stays expanded. Laying the whole view out again for each row would cost the square of
  // the rows: the new row has no children yet, so only its parent may need expanding, unless rows
  // were collapsed since the last tree was added.
  if (rowsCollapsed) {
    rowsCollapsed = false;
    ui->treeView->expandAll();
  } else if (QStandardItem* parent = item->parent()) {
    ui->treeView->expand(parent->index());
  }
}

void TreesWidget::clear() {
  model->removeRows(0, model->rowCount());
  model->forgetFileRow();
  items.clear();
}

QList<QString> TreesWidget::selectedTrees() const {
  return model->selectedTrees();
}

void TreesWidget::showCheckColumn(bool show) {
  ui->treeView->setColumnHidden(1, !show);
}

void TreesWidget::on_treeView_doubleClicked(const QModelIndex& index) {
  if (!model->isTree(index)) return;
  const QString key = index.data(TreeModel::KeyRole).toString();
  emit treeShowRequested(TreeID(model->sourceText() + "/" + key, key));
  ui->treeView->clearSelection();
}
