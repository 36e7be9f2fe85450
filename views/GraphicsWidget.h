#pragma once
#include <QHash>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QTransform>
#include <QUuid>
#include <QWidget>
#include <set>
#include <utility>
#include <vector>

#include "graph/GraphSnapshot.h"
#include "model/NodeInstance.h"
#include "model/bt_enums.h"
#include "model/canvas_types.h"
#include "views/TreeError.h"
#include "views/TreeID.h"

class QTimer;
class BehaviorTreeInstanceGraphModel;
class DropGraphicsScene;
class ProjectData;
class QAction;
class QCompleter;
class QGraphicsProxyWidget;
class QLabel;
class QMenu;
class ViewController;

namespace BtGraphics {
class BtGraphicsView;
}

// The view of one behavior tree as a node graph. It owns the tree's graph model, its scene and its
// view, and adds the view's actions (fixed by the mode current when the widget is made), the banner
// of tree errors, zooming, the clipboard, dropped node models, the node and connection menus and
// pictures of the tree.
class GraphicsWidget : public QWidget {
  Q_OBJECT
 public:
  GraphicsWidget(ProjectData* projectData, ViewController* viewController, QWidget* parent = nullptr);
  ~GraphicsWidget() override;

  BehaviorTreeInstanceGraphModel* model() const { return graphModel; }
  TreeID treeId() const;
  // Null unless the mode that was current at construction had undo.
  QAction* undoAction() const { return undoAction_; }
  QAction* redoAction() const { return redoAction_; }

  // (Re)loads the tree from the project data.
  void loadTree(const TreeID& id);
  // The tree got a new file or a new name.
  void setTreeId(const TreeID& id);
  void setPortLayout(BtGraphics::PortLayout layout);
  // Arranges the nodes automatically and fits the view; recordUndo makes it one undo step.
  void reorder(bool recordUndo);
  void zoomToFit();
  // Lowers the view's minimum zoom so that the whole graph can be shown; never raises it.
  void updateMinimumZoom();

  void addTreeError(TreeError error);
  void removeTreeError(TreeError error);
  void updateBannerStyle();

  // SubTree nodes showing that tree are refreshed by the next applyPendingSubtreeRefreshes.
  void queueSubtreeRefresh(const TreeID& id);
  void applyPendingSubtreeRefreshes();

  // Centres the view on the node with that uid; nothing when there is none.
  void focusOnNode(kestrix::UID uid);
  // Puts a widget on the canvas above the nodes, hidden.
  QGraphicsProxyWidget* addWidgetToScene(QWidget* widget);

 signals:
  void createSubtreeRequested(NodeId rootNode, std::vector<kestrix::NodeInstance::Ptr> subtreeNodes);
  void openSubtreeRequested(TreeID treeId);
  // The view took the keyboard focus by a mouse click.
  void focusRequested();
  // pos is in global screen coordinates; outNodeId is the node to connect the new node to.
  void insertNodePopupRequested(TreeID treeId, QPoint pos, NodeId outNodeId = InvalidNodeId);
  // Raised by the view controller after the user picked a model; only the view of that tree acts.
  void insertNodeRequested(TreeID treeId, QString modelName, QPoint pos, NodeId outNodeId = InvalidNodeId);

 public slots:
  // The menus open at the mouse pointer; the positions are not used.
  void onNodeContextMenu(NodeId nodeId, QPointF pos);
  void onConnectionContextMenu(BtGraphics::ConnectionId connectionId, QPointF pos);
  void onStatusChange(BT::NodeStatusMap statusMap);
  void onStyleUpdated();

 private slots:
  void onCopy();
  void onPaste();
  void onDeleteSelection();
  void saveImage();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct PasteOffset {
    QUuid lastUid;
    QSizeF offset{0, 0};  // a default QSizeF is (-1, -1)
  };

  void makeActions(int modeFlags);
  void connectParts();
  int modeFlags() const;
  void onInsertNodeRequested(const TreeID& id, const QString& modelName, QPoint pos, NodeId outNodeId);
  void placeCompleter(QCompleter* completer, QRect rect);
  // Arranges from the root and fits the view, writing back and recording nothing on the way.
  void arrange();
  void updateBanner();
  // Absolute file path, "/", tree name: equal for every view of the tree, whatever its file text.
  QString treeKey() const;
  // Writes the nodes (and the given connections among them) to the system clipboard.
  void copyToClipboard(const std::vector<NodeId>& ids, const snapshot::OrderedConnectionIds& connections);
  void runMenu(QMenu* menu);
  void fillNodeMenu(QMenu* menu, NodeId nodeId);
  void fillConnectionMenu(QMenu* menu, BtGraphics::ConnectionId connectionId);

  ViewController* viewController;
  BehaviorTreeInstanceGraphModel* graphModel;
  DropGraphicsScene* scene;
  BtGraphics::BtGraphicsView* view;
  QTimer* widgetPass = nullptr;  // gives the nodes in view their widgets once the view settles
  QSet<TreeID> pendingSubtreeRefreshes;
  QAction* undoAction_ = nullptr;
  QAction* redoAction_ = nullptr;
  QAction* copyAction = nullptr;
  QAction* pasteAction = nullptr;
  QAction* deleteAction = nullptr;
  QAction* reorderAction = nullptr;
  QAction* saveImageAction = nullptr;
  QAction* zoomInAction = nullptr;
  QAction* zoomOutAction = nullptr;
  QAction* zoomFitAction = nullptr;
  QLabel* banner = nullptr;
  std::set<TreeError> treeErrors;
  QHash<QString, PasteOffset> pasteOffsets;
  QTransform savedTransform;
  QRectF savedSceneRect;
  bool viewStateSaved = false;
};
