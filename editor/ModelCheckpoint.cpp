#include "editor/ModelCheckpoint.h"

#include <tinyxml2.h>

#include <unordered_set>

#include "editor/ProjectData.h"

ModelCheckpoint::ModelCheckpoint(const ProjectData& data, const tinyxml2::XMLElement* modelList) {
  const NodeModelLibraryPtr library = data.library();
  savedModels.reserve(library->size());
  for (const auto& [id, model] : *library) savedModels.emplace(id, Model{model, model->hasFlag(kestrix::NodeModel::BuiltIn)});

  // Only a model of the document's list can replace a stored one (a missing model is only ever added).
  std::unordered_set<std::string> redefined;
  for (auto* element = modelList ? modelList->FirstChildElement() : nullptr; element;
       element = element->NextSiblingElement())
    if (const char* id = element->Attribute("ID"); id && library->contains(id)) redefined.insert(id);
  if (redefined.empty()) return;
  for (const auto& [treeId, tree] : data.trees())
    for (const kestrix::NodeInstance::Ptr& node : tree->nodes)
      if (node->model && redefined.contains(node->model->registrationId))
        savedNodes.push_back({node, node->model, node->name, node->portValues});
}
