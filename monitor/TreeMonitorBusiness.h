#pragma once
#include <QObject>
#include <QPointer>

#include "model/bt_enums.h"
#include "monitor/TreeModelBusiness.h"
#include "views/TreeID.h"

class GraphicsHookPrompt;
class MonitorMode;
class QGraphicsProxyWidget;
class ViewController;

// Monitor mode's provider for one shown tree: an idle node keeps the colour of its last result,
// and a reached breakpoint of the tree shows the prompt beside its node, whose buttons release it.
// Registers itself with the view controller when made and removes its entry when it goes.
//
// The prompt lives in the tree's scene, whose proxy owns it; the provider only watches prompt and
// proxy, so the view and the provider may go in either order.
class TreeMonitorBusiness : public QObject, public TreeModelBusiness {
  Q_OBJECT
 public:
  TreeMonitorBusiness(TreeID treeId, MonitorMode* mode, ViewController* view);
  ~TreeMonitorBusiness() override;

  void getStatusColor(NodeId nodeId, kestrix::UID uid, QColor& color) override;

  const TreeID& tree() const { return treeId; }
  GraphicsHookPrompt* hookPrompt() const;
  QGraphicsProxyWidget* hookPromptProxy() const;

 public slots:
  void onNodeAdded(TreeID treeId, NodeId nodeId, kestrix::NodeInstance::Ptr instance);
  void onNodePositionUpdated(TreeID treeId, NodeId nodeId, kestrix::NodeInstance::Ptr instance);
  void onNodeDeleted(TreeID treeId, kestrix::UID uid, BT::NodeType nodeType);
  void onBreakpointRemove(kestrix::UID uid);
  void onHookPromptRequested(kestrix::UID uid);

 private:
  bool promptShows(kestrix::UID uid) const;
  void unlock(BT::NodeStatus status);

  TreeID treeId;
  MonitorMode* mode;              // not owned
  QPointer<ViewController> view;  // not owned; gone first when the program ends
  QPointer<GraphicsHookPrompt> prompt;
  QPointer<QGraphicsProxyWidget> proxy;  // owned by the scene; null when no view showed the tree
};
