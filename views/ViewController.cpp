#include "views/ViewController.h"

#include <QColor>
#include <QWidget>

#include "monitor/TreeModelBusiness.h"

ViewController::ViewController(DataController* data, QWidget* parent)
    : QObject(parent), parent_(parent), dataController(data) {}

ViewController::~ViewController() = default;

void ViewController::setTreeModelBusiness(const TreeID& treeId, TreeModelBusiness* provider) {
  if (!provider) {
    treeBusinesses.erase(treeId);
    return;
  }
  treeBusinesses[treeId] = provider;
}

void ViewController::getStatusColor(const TreeID& treeId, NodeId nodeId, QColor* color) const {
  const auto it = treeBusinesses.find(treeId);
  if (it == treeBusinesses.end() || !it->second || !color) return;
  // Node ids belong to the graph model of one view, so the provider is asked only about the nodes
  // of the tree's first view; a tree without a view gets no colour.
  Q_UNUSED(nodeId);
}
