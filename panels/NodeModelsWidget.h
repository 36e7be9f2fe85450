#pragma once
#include <QWidget>
#include <memory>
#include <set>

class FilterModel;
class NodesTreeModel;
class QMenu;

namespace Ui {
class NodeModelsWidget;
}

// The "Models" panel of Editor mode: the node models of the project under their categories,
// with a filter. Models are dragged from it onto a tree view; its context menu, double click and
// buttons turn into requests that the owner handles (after connectSignals).
class NodeModelsWidget : public QWidget {
  Q_OBJECT
 public:
  NodeModelsWidget(NodesTreeModel* model, QWidget* parent);
  ~NodeModelsWidget() override;

  // As tall as it always was where there is room; on a small screen it gives way down to the
  // form's least height.
  QSize sizeHint() const override;

  // Connects the context menu, the double click and the two buttons to the request signals.
  // Called once by the owner of the panel; without it the panel emits none of them.
  void connectSignals();

  // The names listed under the "SubTree" category, whatever the filter shows.
  std::set<QString> subtreeModelNames() const;
  // Makes the first row with that model name the current one; hidden by the filter: no current row.
  void selectModel(const QString& modelName);

  // The context menu of a row of the tree view (an index of the view's model), its actions
  // emitting the requests; null for an invalid index. The caller owns and runs it.
  std::unique_ptr<QMenu> contextMenu(const QModelIndex& viewIndex);

 signals:
  void createCustomModelRequested(const QString& type = QString());
  void cloneModelRequested(const QString& modelName);
  void editModelRequested(const QString& modelName);
  void viewModelRequested(const QString& modelName);
  void removeModelRequested(const QString& modelName);
  void removeSubtreeOrphansRequested();
  void importModelRequested();

 protected slots:
  void on_leFilter_textChanged(const QString& text);
  void onTreeViewEditRequest(const QModelIndex& index);
  void onCustomMenu(const QPoint& pos);

 protected:
  std::unique_ptr<Ui::NodeModelsWidget> ui;
  NodesTreeModel* model;  // shared with the insert-node popup, not owned
  FilterModel* proxy;     // child of the panel
};
