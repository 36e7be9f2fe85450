#pragma once
#include <QGraphicsScene>
#include <QList>
#include <QPointer>
#include <utility>
#include <vector>

#include "model/canvas_types.h"

namespace BtGraphics {

class BtConnectionItem;
class BtNodeItem;
class CanvasBucket;

// The scene of one graph. It accepts dropped node models, runs the drag of a new connection out
// of a port and offers selection by NodeId; it changes no graph data itself: every outcome leaves
// as a signal for the graph model or the tree view to decide.
class BtGraphicsScene : public QGraphicsScene {
  Q_OBJECT
 public:
  explicit BtGraphicsScene(QObject* parent = nullptr);
  ~BtGraphicsScene() override;

  void setPortLayout(PortLayout layout);
  PortLayout portLayout() const { return layout; }

  void clearScene();
  // Node and connection items go into buckets of their layer (see CanvasBucket), filled in the
  // order they come, so items stack as if they had been added to the scene directly.
  void addCanvasItem(QGraphicsItem* item);
  // Takes the item out of the scene; it belongs to the caller again. An emptied bucket goes.
  void removeCanvasItem(QGraphicsItem* item);
  // The same for a scene of any kind: other scenes take the item as it is.
  static void addToCanvas(QGraphicsScene* scene, QGraphicsItem* item);
  static void removeFromCanvas(QGraphicsScene* scene, QGraphicsItem* item);
  // The hovered node shows and hits above every other node. Lifting its bucket would lift every
  // node in it, so the node leaves its bucket for the top level while lifted, and lowering puts it
  // back at its very place among the bucket's items. One node at a time: lifting another lowers
  // the first. A node that is in no bucket is left to its z value.
  void liftNode(BtNodeItem* node);
  void lowerNode(BtNodeItem* node);
  void startConnectionDrag(BtNodeItem* node, PortType port);
  void finishConnectionDrag(QPointF scenePos);
  BtConnectionItem* pendingConnectionItem() const { return pendingConnection; }
  // A drag of node items with the mouse, called by the item the mouse grabbed. Its first move notes
  // where the items it moves are (the selection and that item, as Qt moves them); its end reports
  // each item that is elsewhere now (the item's moved) and then, when any is, nodeMoved once, with
  // the grabbed item's id when it moved. A press forgets a drag whose end never came.
  void beginNodeDrag(BtNodeItem* grabbed);
  void finishNodeDrag(BtNodeItem* grabbed);
  void forgetNodeDrag();

  BtNodeItem* nodeItemAt(QPointF scenePos) const;
  // What itemsBoundingRect gives for the canvas's items, without visiting each item: Qt keeps each
  // bucket's extent of its children and computes it again only for a bucket whose items changed.
  QRectF canvasItemsRect() const;
  void selectNode(NodeId id, bool keepSelection);
  QList<NodeId> selectedNodeIds() const;
  QList<BtNodeItem*> selectedNodeItems() const;
  QList<BtConnectionItem*> selectedConnectionItems() const;

  // Bookkeeping of the graph model's bulk-update guard.
  int batchDepth() const { return batchDepth_; }
  void setBatchDepth(int depth) { batchDepth_ = depth; }
  ItemIndexMethod savedIndexMethod() const { return savedIndexMethod_; }
  void setSavedIndexMethod(ItemIndexMethod method) { savedIndexMethod_ = method; }

 signals:
  void connectionAttempted(NodeId fromNode, NodeId toNode);
  void nodeDropRequested(QString modelName, QPointF scenePos);
  void nodeInsertRequested(QPointF scenePos, NodeId outNodeId);
  void disconnectRequested(NodeId nodeId, BtGraphics::PortType portType);
  // A connection drag is over: raised queued, after the disconnectRequested and
  // connectionAttempted that the drag raised.
  void connectionDragEnded();
  void nodeContextMenu(NodeId nodeId, QPointF scenePos);
  void connectionContextMenu(BtGraphics::ConnectionId connectionId, QPointF scenePos);
  void nodeSelected(NodeId nodeId);
  void nodeMoved(NodeId nodeId);
  void selectionRemoved();
  void connectionAdded();
  void connectionRemoved();

 protected:
  void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
  void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
  void dragLeaveEvent(QGraphicsSceneDragDropEvent* event) override;
  void dropEvent(QGraphicsSceneDragDropEvent* event) override;

 private:
  void putLiftedBack();

  BtConnectionItem* pendingConnection = nullptr;
  // The items a node drag moves, with their scene positions when it began.
  std::vector<std::pair<QPointer<BtNodeItem>, QPointF>> dragStart;
  bool nodeDragging = false;
  // The bucket each layer fills now; a full one is followed by a new one.
  QPointer<CanvasBucket> nodeBucket;
  QPointer<CanvasBucket> connectionBucket;
  // Every bucket made; the ones deleted since are dropped when the list is next read.
  mutable QList<QPointer<CanvasBucket>> buckets;
  // The lifted node, the bucket it left (kept while it is away, even empty) and the items that
  // were below it there, bottom first: it goes back right above the last of them still there,
  // which is below everything added to the bucket meanwhile.
  QPointer<BtNodeItem> lifted;
  QPointer<CanvasBucket> liftedFrom;
  QList<QPointer<QGraphicsObject>> belowLifted;
  PortLayout layout = PortLayout::Vertical;
  int batchDepth_ = 0;
  ItemIndexMethod savedIndexMethod_ = BspTreeIndex;
};

}  // namespace BtGraphics
