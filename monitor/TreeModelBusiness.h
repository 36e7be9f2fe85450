#pragma once
#include <QColor>

#include "model/NodeInstance.h"
#include "model/canvas_types.h"

// Per-tree provider of node status colours. Monitor registers one per shown tree and Log replay
// registers itself with the view controller; each removes its entry before it goes away.
class TreeModelBusiness {
 public:
  // Writes the colour of the node into color, or leaves it untouched.
  virtual void getStatusColor(NodeId nodeId, kestrix::UID uid, QColor& color) = 0;

 protected:
  ~TreeModelBusiness() = default;
};
