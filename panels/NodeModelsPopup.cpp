#include "panels/NodeModelsPopup.h"

#include <QKeyEvent>
#include <QMenu>
#include <QWidgetAction>

#include "app/FilterModel.h"
#include "panels/NodesTreeModel.h"
#include "ui_NodeModelsWidget.h"

namespace {

// Puts the popup into the menu that asks for it and takes it back unharmed. A plain default
// widget would belong to the action, and so to the menu that the popup itself owns.
class PopupAction : public QWidgetAction {
 public:
  PopupAction(QWidget* popup, QObject* parent) : QWidgetAction(parent), popup(popup) {}

 protected:
  QWidget* createWidget(QWidget* container) override {
    popup->setParent(container);
    return popup;
  }
  void deleteWidget(QWidget* widget) override {
    widget->hide();
    widget->setParent(nullptr);
  }

 private:
  QWidget* popup;
};

}  // namespace

NodeModelsPopup::NodeModelsPopup(NodesTreeModel* model, QWidget* parent)
    : NodeModelsWidget(model, parent), menu(new QMenu), widgetAction(nullptr) {
  ui->editorFrame->hide();
  ui->treeView->setContextMenuPolicy(Qt::NoContextMenu);
  ui->treeView->setDragEnabled(false);

  // Adding the action moves the popup into the menu, out of its parent; the parent still
  // decides how long the popup lives.
  widgetAction = new PopupAction(this, menu);
  menu->addAction(widgetAction);
  if (parent) connect(parent, &QObject::destroyed, this, [this] { delete this; });

  // First receiver of every request: the menu is closed before anyone else hears of it.
  connect(this, &NodeModelsPopup::nodeRequested, menu, &QMenu::close);
  connect(ui->treeView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    const QString name = proxy->mapToSource(index).data(NodesTreeModel::NameRole).toString();
    if (!name.isEmpty()) emit nodeRequested(treeId, name, pos, outNodeId);
  });
}

NodeModelsPopup::~NodeModelsPopup() {
  // The menu hands the popup back (parentless) before its action goes.
  delete menu;
}

void NodeModelsPopup::popup(const TreeID& newTreeId, const QPoint& newPos, NodeId newOutNodeId) {
  ui->leFilter->clear();
  resetList();
  treeId = newTreeId;
  outNodeId = newOutNodeId;
  pos = newPos;
  menu->exec(pos);
}

void NodeModelsPopup::resetList() {
  ui->treeView->clearSelection();
  ui->treeView->scrollToTop();
  ui->leFilter->setFocus(Qt::OtherFocusReason);
}

void NodeModelsPopup::keyPressEvent(QKeyEvent* event) {
  event->accept();
  switch (event->key()) {
    case Qt::Key_Escape:
      menu->close();
      return;
    case Qt::Key_Enter:
    case Qt::Key_Return: {
      const QModelIndexList selected = ui->treeView->selectionModel()->selectedIndexes();
      if (selected.size() == 1)
        emit nodeRequested(treeId, selected.first().data(Qt::DisplayRole).toString(), pos, outNodeId);
      else
        selectFirstModel();
      return;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (ui->leFilter->hasFocus()) {
        const QModelIndex current = ui->treeView->currentIndex();
        if (current.isValid()) {
          ui->treeView->scrollTo(current);
          ui->treeView->setFocus(Qt::OtherFocusReason);
        } else if (event->key() == Qt::Key_Down) {
          selectFirstModel();
        } else {
          selectLastModel();
        }
      } else if (ui->treeView->hasFocus()) {
        resetList();
      }
      return;
    default:
      return;
  }
}

void NodeModelsPopup::selectFirstModel() {
  selectModelAt(false);
}

void NodeModelsPopup::selectLastModel() {
  selectModelAt(true);
}

void NodeModelsPopup::selectModelAt(bool last) {
  ui->treeView->clearSelection();
  const int categories = proxy->rowCount();
  for (int step = 0; step < categories; ++step) {
    const QModelIndex category = proxy->index(last ? categories - 1 - step : step, 0);
    const int children = proxy->rowCount(category);
    if (children == 0) continue;
    const QModelIndex model = proxy->index(last ? children - 1 : 0, 0, category);
    ui->treeView->selectionModel()->select(model, QItemSelectionModel::Select);
    ui->treeView->selectionModel()->setCurrentIndex(model, QItemSelectionModel::NoUpdate);
    ui->treeView->scrollTo(model);
    ui->treeView->setFocus(Qt::OtherFocusReason);
    return;
  }
}
