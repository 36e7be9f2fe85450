#pragma once
#include <QPoint>
#include <QPointer>

#include "model/canvas_types.h"
#include "panels/NodeModelsWidget.h"
#include "views/TreeID.h"

class QWidgetAction;

// The palette shown as a popup menu where a node is to be inserted: the user narrows the list by
// typing, picks a model with the keyboard or a double click, and the choice goes out with the
// tree, the point and the output node the popup was opened for.
//
// Lifetime: the popup owns its menu, and the menu's only action hands the popup out to the menu
// without ever owning it. Whichever of the popup, its menu or the parent given to the
// constructor goes first, each is destroyed exactly once, and the popup goes with that parent.
class NodeModelsPopup : public NodeModelsWidget {
  Q_OBJECT
 public:
  NodeModelsPopup(NodesTreeModel* model, QWidget* parent);
  ~NodeModelsPopup() override;

  // The menu that shows the popup (open only inside popup()).
  QMenu* popupMenu() const { return menu.data(); }

 public slots:
  // Clears the filter and the selection, stores the context and runs the menu at the global
  // position pos until it closes.
  void popup(const TreeID& treeId, const QPoint& pos, NodeId outNodeId);

 signals:
  // A model was chosen; the context is the one stored by the last popup(). The menu is already
  // closed when other receivers get it.
  void nodeRequested(const TreeID& treeId, const QString& modelName, const QPoint& pos, NodeId outNodeId);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void resetList();
  void selectFirstModel();
  void selectLastModel();
  void selectModelAt(bool last);

  QPointer<QMenu> menu;  // owned; a pointer that clears itself should the menu go first
  QWidgetAction* widgetAction;
  TreeID treeId;
  NodeId outNodeId = InvalidNodeId;
  QPoint pos;
};
