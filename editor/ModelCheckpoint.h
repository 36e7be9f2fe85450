#pragma once
#include <string>
#include <unordered_set>
#include <vector>

#include "model/NodeInstance.h"
#include "model/NodeModel.h"

class ProjectData;

// The node-model library as it stood before a load, and the nodes whose models the load replaced,
// so that an abandoned load can be undone exactly (DataController::restoreModels). The nodes are
// noted by the load itself as it replaces their models (DataController::loadModels), so a load
// that replaces nothing costs no walk over the project's trees.
class ModelCheckpoint {
 public:
  struct Model {
    std::string id;  // the library's key, which restoreModels compares against
    kestrix::NodeModel::Ptr model;
    bool builtin = false;  // a replacing model takes the flag from the replaced one
  };
  struct Node {
    kestrix::NodeInstance::Ptr node;
    kestrix::NodeModel::Ptr model;
    std::string name;
    std::vector<std::string> portValues;  // a replacing model may drop ports, and their values
  };

  explicit ModelCheckpoint(const ProjectData& data);

  // Keeps the node as it is now, unless it was kept already; called before its model changes.
  void keepNode(const kestrix::NodeInstance::Ptr& node);

  const std::vector<Model>& models() const { return savedModels; }
  const std::vector<Node>& nodes() const { return savedNodes; }

 private:
  std::vector<Model> savedModels;  // a plain list: taken for every file of a project load
  std::vector<Node> savedNodes;
  std::unordered_set<const kestrix::NodeInstance*> keptNodes;
};
