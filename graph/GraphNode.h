#pragma once
#include <QPointF>
#include <QPointer>
#include <QSize>
#include <QString>

#include "graph/BtNodeItem.h"
#include "model/NodeInstance.h"
#include "views/NodeFace.h"
#include "views/NodeWidget.h"

class BehaviorTreeInstanceGraphModel;

// A node's widget, made when it is first needed: reaching through the handle (->, or taking it as a
// NodeWidget*) makes it; testing it (if (handle)) and get() only look at the live one. The graph
// model releases widgets of nodes that have long been out of view.
class NodeWidgetHandle {
 public:
  NodeWidgetHandle() = default;
  NodeWidgetHandle(BehaviorTreeInstanceGraphModel* owner, NodeId id) : owner(owner), id(id) {}

  NodeWidget* get() const { return widget; }
  explicit operator bool() const { return !widget.isNull(); }
  NodeWidget* operator->() const { return make(); }
  operator NodeWidget*() const { return make(); }
  operator QPointer<NodeWidget>() const { return make(); }
  NodeWidgetHandle& operator=(NodeWidget* made) {
    widget = made;
    return *this;
  }

 private:
  NodeWidget* make() const;

  BehaviorTreeInstanceGraphModel* owner = nullptr;
  NodeId id = InvalidNodeId;
  QPointer<NodeWidget> widget;
};

// What a graph model keeps of one node. The instance is the model's own copy (shared with the node
// widget, which edits it in place) and never the stored tree's. Item and widget are guarded
// pointers: the scene may delete them first.
struct GraphNode {
  kestrix::NodeInstance::Ptr instance;
  QSize size;                             // the item's size after its last geometry change; invalid until then
  QPointF position;                       // scene position of the item's top-left corner
  NodeWidgetHandle widget;                // owned by the item's proxy once embedded
  QPointer<BtGraphics::BtNodeItem> item;  // owned by the scene once added to it
  QString treeFile;                       // file of the tree the node was loaded from
  QString fullName;                       // the instance's "_fullpath" when the node was made
  bool insideExpandedSubtree = false;     // a read-only copy of a node of an expanded subtree
  bool expanded = false;                  // this SubTree node shows its subtree below it
  bool searchHit = false;                 // the uid is among the current search results
  QString expandedFile;                   // file of the tree an expanded SubTree node shows
  NodeFaceState face;                     // what the node shows besides its instance, widget or not
  QString decorationToolTip;

  // Nodes of an expanded subtree, and the SubTree node showing it, cannot be edited.
  bool isLocked() const { return insideExpandedSubtree || expanded; }
};
