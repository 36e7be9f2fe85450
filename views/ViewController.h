#pragma once
#include <QObject>
#include <map>

#include "model/canvas_types.h"
#include "views/TreeID.h"

class DataController;
class QColor;
class QWidget;
class TreeModelBusiness;

// The hub between the modes and the tree views. It keeps the current mode's capability bits for
// the graph models and the register of per-tree status-colour providers.
class ViewController : public QObject {
  Q_OBJECT
 public:
  ViewController(DataController* data, QWidget* parent);
  ~ViewController() override;

  // ModeFlags bits of the current mode; stored for the graph models and views, never read here.
  void setModeFlags(int flags) { modeFlags_ = flags; }
  int modeFlags() const { return modeFlags_; }

  // A null provider removes the tree's entry; otherwise it replaces the tree's earlier provider.
  void setTreeModelBusiness(const TreeID& treeId, TreeModelBusiness* provider);
  // Lets the tree's provider write the colour of a node, or leaves color untouched.
  void getStatusColor(const TreeID& treeId, NodeId nodeId, QColor* color) const;

 private:
  QWidget* parent_;
  DataController* dataController;
  std::map<TreeID, TreeModelBusiness*> treeBusinesses;  // not owned
  int modeFlags_ = 0;
};
