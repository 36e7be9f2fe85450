#pragma once
#include <QList>
#include <QObject>
#include <QString>

#include "model/NodeInstance.h"
#include "model/canvas_types.h"
#include "views/TreeID.h"

class DataController;
class QAction;
class ViewController;
class QWidget;

// Capability bits of a mode; the main window hands them to the view controller on every switch.
namespace ModeFlags {
enum Bit : int {
  NodesLocked = 0x1,              // node widgets read-only, graph items not editable
  SubtreeNormalBackground = 0x2,  // nodes of an expanded subtree keep the normal background
  SubtreeConfigRequests = 0x4,    // configuration requests pass also for nodes of an expanded subtree
  RecolorOnArrange = 0x8,         // every automatic arrangement re-applies the node colours
  CopyPasteDelete = 0x10,
  UndoRedoWriteBack = 0x20,  // undo, redo and auto-arrange; edits are written back to the tree
  DropModels = 0x40,         // node models may be dropped onto a view
  ContextMenus = 0x80,       // nodes and connections have a context menu
};
}  // namespace ModeFlags

// One tool button that a mode wants while it is current. The main window builds and deletes the
// button; the mode owns the action.
struct ToolButtonInfo {
  int placement = 0;  // left column only: 1 after the column's anchor spacer, 0 before it
  QString darkIconPath;
  QString lightIconPath;
  QAction* action = nullptr;
  bool inLeftBar = false;  // false: the tool area beside the tree tabs
};

// What the main window knows of a mode. A mode derives from QObject first and from this second,
// lists it in Q_INTERFACES, and is destroyed as a QObject (a child of the main window), never
// through this interface.
class ModeAbstract {
 public:
  ModeAbstract(DataController* data, ViewController* view) : data(data), view(view) {}

  virtual QString name() const = 0;
  virtual QString iconPath() const = 0;
  // Called once, after the mode's widgets were placed in the main window.
  virtual void init() {}
  // May the mode stop being current? With ask false the user must not be asked.
  virtual bool canLeave(bool ask) = 0;
  virtual void clear() {}
  virtual bool isMonitoringMode() const { return false; }
  // Never null.
  virtual QWidget* sideWidget() = 0;
  virtual QWidget* rightWidget() { return nullptr; }
  virtual QWidget* welcomeWidget() { return nullptr; }
  virtual QWidget* footerWidget() { return nullptr; }
  virtual void activate() {}
  virtual void deactivate() {}
  virtual QList<ToolButtonInfo> toolButtons() { return {}; }
  virtual QList<QAction*> actions() { return {}; }
  virtual void onNodeConfigRequested(TreeID treeId, NodeId nodeId, kestrix::NodeInstance::Ptr instance,
                                     BtGraphics::ClickedArea section, int index) = 0;

  DataController* data;  // not owned
  ViewController* view;  // not owned
  int flags = 0;         // ModeFlags bits, set by the mode's constructor and never changed

 protected:
  ~ModeAbstract() = default;
};

Q_DECLARE_INTERFACE(ModeAbstract, "ModeAbstract")
