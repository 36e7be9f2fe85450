/*
 * Shows the library's node models as a filtered tree and turns clicks and menu choices into
 * request signals; it changes no model itself. The tree has two levels, categories with models
 * below them. The view works with proxy indexes, so each index from it is mapped to the source
 * model before its roles are read, and mapped back to select something. Input from the tree and
 * the buttons is wired separately by connectSignals().
 */
#include "panels/NodeModelsWidget.h"

#include <QMenu>

#include "app/FilterModel.h"
#include "app/Questions.h"
#include "panels/NodesTreeModel.h"
#include "ui_NodeModelsWidget.h"

NodeModelsWidget::NodeModelsWidget(NodesTreeModel* model, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::NodeModelsWidget>()), model(model), proxy(nullptr) {
  ui->setupUi(this);
  proxy = new FilterModel(this);
  proxy->setSourceModel(model);
  ui->treeView->setModel(proxy);
  ui->treeView->setContextMenuPolicy(Qt::CustomContextMenu);
  ui->treeView->expandAll();
}

NodeModelsWidget::~NodeModelsWidget() {
  // The view goes with the form; it must not outlive the proxy it shows.
  ui->treeView->setModel(nullptr);
  // The proxy is also a child of this widget. Deleting it here takes it off the child list, so the
  // base destructor does not delete it again.
  delete proxy;
}

QSize NodeModelsWidget::sizeHint() const {
  // Raises only the height: a hint of 180 by 250 becomes 180 by 300, while the width stays as
  // computed.
  return QWidget::sizeHint().expandedTo(QSize(0, 300));
}

// Not called by the constructor, so NodeModelsPopup can give the double click a meaning of its
// own. A second call would connect everything twice and emit each request twice.
void NodeModelsWidget::connectSignals() {
  connect(ui->treeView, &QWidget::customContextMenuRequested, this, &NodeModelsWidget::onCustomMenu);
  connect(ui->treeView, &QAbstractItemView::doubleClicked, this, &NodeModelsWidget::onTreeViewEditRequest);
  connect(ui->buttonImport, &QPushButton::clicked, this, &NodeModelsWidget::importModelRequested);
  connect(ui->buttonCustomModel, &QPushButton::clicked, this, [this] { emit createCustomModelRequested(QString()); });
}

// Reads the source model, not the proxy, so names hidden by the current filter are included.
std::set<QString> NodeModelsWidget::subtreeModelNames() const {
  std::set<QString> names;
  for (int row = 0; row < model->rowCount(); ++row) {
    const QStandardItem* category = model->item(row);
    if (category->text() != "SubTree") continue;
    for (int child = 0; child < category->rowCount(); ++child) names.insert(category->child(child)->text());
  }
  return names;
}

// Selects the first model whose name role matches; for an unknown name the selection stays as it
// was.
void NodeModelsWidget::selectModel(const QString& modelName) {
  for (int row = 0; row < model->rowCount(); ++row) {
    const QStandardItem* category = model->item(row);
    for (int child = 0; child < category->rowCount(); ++child) {
      const QStandardItem* item = category->child(child);
      if (item->data(NodesTreeModel::NameRole).toString() == modelName) {
        ui->treeView->setCurrentIndex(proxy->mapFromSource(item->index()));
        return;
      }
    }
  }
}

// Comes from typing and from code alike, so clearing the field in NodeModelsPopup::popup() also
// resets the filter.
void NodeModelsWidget::on_leFilter_textChanged(const QString& text) {
  proxy->setFilter(text);
}

// Editable models are requested for editing, others for viewing. An index without a name asks for
// nothing.
void NodeModelsWidget::onTreeViewEditRequest(const QModelIndex& index) {
  const QModelIndex source = proxy->mapToSource(index);
  const QString name = source.data(NodesTreeModel::NameRole).toString();
  if (name.isEmpty()) return;
  if (source.data(NodesTreeModel::EditableRole).toBool())
    emit editModelRequested(name);
  else
    emit viewModelRequested(name);
}

// Returns null when there is no entry under the index, as for a click on empty space; otherwise
// the caller owns the menu.
std::unique_ptr<QMenu> NodeModelsWidget::contextMenu(const QModelIndex& viewIndex) {
  const QModelIndex source = proxy->mapToSource(viewIndex);
  if (!source.isValid()) return nullptr;

  // The widget is the menu's parent, but the returned pointer deletes the menu first, which also
  // removes it from the widget's children.
  auto menu = std::make_unique<QMenu>(this);
  if (!source.parent().isValid()) {
    const QString category = source.data(Qt::DisplayRole).toString();
    if (category != "SubTree") {
      QAction* add = menu->addAction(QIcon(":/resources/icons_svg/note_add.svg"), tr("Add %1 Model").arg(category));
      connect(add, &QAction::triggered, this, [this, category] { emit createCustomModelRequested(category); });
    } else {
      QAction* orphans = menu->addAction(QIcon(":/resources/icons_svg/tree-delete.svg"), tr("Remove orphans"));
      connect(orphans, &QAction::triggered, this, &NodeModelsWidget::removeSubtreeOrphansRequested);
    }
    return menu;
  }

  const QString name = source.data(NodesTreeModel::NameRole).toString();
  const bool editable = source.data(NodesTreeModel::EditableRole).toBool();
  const bool builtin = source.data(NodesTreeModel::BuiltinRole).toBool();
  const bool subtree = source.parent().data(Qt::DisplayRole).toString() == "SubTree";

  if (editable) {
    QAction* edit = menu->addAction(QIcon(":/resources/icons_svg/pencil-2.svg"), tr("Edit..."));
    // The name is captured by value, because the action fires after this function has returned.
    connect(edit, &QAction::triggered, this, [this, name] { emit editModelRequested(name); });
  } else {
    QAction* view = menu->addAction(tr("View..."));
    connect(view, &QAction::triggered, this, [this, name] { emit viewModelRequested(name); });
  }
  if (!subtree) {
    QAction* clone = menu->addAction(QIcon(":/resources/icons_svg/copy.svg"), tr("Duplicate..."));
    connect(clone, &QAction::triggered, this, [this, name] { emit cloneModelRequested(name); });
  }
  // A builtin model that is not editable thus offers View and Duplicate, while an editable subtree
  // offers Edit alone.
  if (!subtree && !builtin) {
    menu->addSeparator();
    QAction* remove = menu->addAction(QIcon(":/resources/icons_svg/delete_bin.svg"), tr("Remove"));
    connect(remove, &QAction::triggered, this, [this, name] { emit removeModelRequested(name); });
  }
  return menu;
}

void NodeModelsWidget::onCustomMenu(const QPoint& pos) {
  const std::unique_ptr<QMenu> menu = contextMenu(ui->treeView->indexAt(pos));
  if (!menu) return;
  // The position arrives in viewport coordinates, so it is the viewport, not the view with its
  // frame, that maps it to the screen.
  Questions::current().execMenu(*menu, ui->treeView->viewport()->mapToGlobal(pos));
}
