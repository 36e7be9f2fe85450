#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "model/NodeInstance.h"
#include "model/NodeModel.h"

namespace tinyxml2 {
class XMLElement;
}  // namespace tinyxml2

class ProjectData;

// The node-model library as it stood before a load, and the nodes whose models the load may
// replace, so that an abandoned load can be undone exactly (DataController::restoreModels).
class ModelCheckpoint {
 public:
  struct Model {
    kestrix::NodeModel::Ptr model;
    bool builtin = false;  // a replacing model takes the flag from the replaced one
  };
  struct Node {
    kestrix::NodeInstance::Ptr node;
    kestrix::NodeModel::Ptr model;
    std::string name;
    std::vector<std::string> portValues;  // a replacing model may drop ports, and their values
  };

  // modelList: the document's model list, whose IDs may replace stored models; null for none.
  ModelCheckpoint(const ProjectData& data, const tinyxml2::XMLElement* modelList);

  const std::unordered_map<std::string, Model>& models() const { return savedModels; }
  const std::vector<Node>& nodes() const { return savedNodes; }

 private:
  std::unordered_map<std::string, Model> savedModels;
  std::vector<Node> savedNodes;
};
