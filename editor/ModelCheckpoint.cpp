#include "editor/ModelCheckpoint.h"

#include "editor/ProjectData.h"

ModelCheckpoint::ModelCheckpoint(ProjectData& data) : data(data), outer(data.openCheckpoint) {
  data.openCheckpoint = this;
}

ModelCheckpoint::~ModelCheckpoint() {
  data.openCheckpoint = outer;
}

void ModelCheckpoint::keepModels() {
  if (modelsKept) return;
  modelsKept = true;
  const NodeModelLibraryPtr library = data.library();
  savedModels.reserve(library->size());
  for (const auto& [id, model] : *library)
    savedModels.push_back({id, model, model->hasFlag(kestrix::NodeModel::BuiltIn)});
}

void ModelCheckpoint::keepNode(const kestrix::NodeInstance::Ptr& node) {
  // The first state kept is the one before the load: a node whose model changes twice keeps it.
  if (keptNodes.insert(node.get()).second) savedNodes.push_back({node, node->model, node->name, node->portValues});
}
