#pragma once
#include <string>
#include <unordered_set>
#include <vector>

#include "model/NodeInstance.h"
#include "model/NodeModel.h"

class ProjectData;

// The node-model library as it stood before a load, and the nodes whose models the load replaced,
// so that an abandoned load can be undone exactly (DataController::restoreModels). The library is
// kept only when something first changes it while the checkpoint is open (ProjectData adding or
// removing a model, DataController::loadModels before it moves a built-in flag): a load that
// changes no model copies nothing, however big the library. The nodes are noted by the load
// itself as it replaces their models, so a load that replaces nothing walks no trees either.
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

  // Open from construction to destruction; checkpoints close in the reverse order of opening.
  explicit ModelCheckpoint(ProjectData& data);
  ~ModelCheckpoint();
  ModelCheckpoint(const ModelCheckpoint&) = delete;
  ModelCheckpoint& operator=(const ModelCheckpoint&) = delete;

  // Keeps the library as it is now, unless it was kept already; called before anything in it changes.
  void keepModels();
  // Keeps the node as it is now, unless it was kept already; called before its model changes.
  void keepNode(const kestrix::NodeInstance::Ptr& node);

  // False while nothing in the library changed since the checkpoint opened.
  bool keptModels() const { return modelsKept; }
  const std::vector<Model>& models() const { return savedModels; }
  const std::vector<Node>& nodes() const { return savedNodes; }

 private:
  friend class ProjectData;

  ProjectData& data;
  ModelCheckpoint* outer;  // the checkpoint that was open before this one
  bool modelsKept = false;
  std::vector<Model> savedModels;
  std::vector<Node> savedNodes;
  std::unordered_set<const kestrix::NodeInstance*> keptNodes;
};
