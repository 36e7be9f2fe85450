#include <QStringListModel>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/Questions.h"
#include "app/message_boxes.h"
#include "editor/DataController.h"
#include "editor/EditorMode.h"
#include "editor/EditorPanelLink.h"
#include "editor/ProjectRecord.h"
#include "editor/ViewControllerAdapter.h"
#include "editor/blackboard_keys.h"
#include "editor/tree_ranges.h"
#include "model/exact_text.h"

using kestrix::NodeModel;
using kestrix::TreeInstance;

// ---- Tree updates ----

void EditorMode::onTreeUpdated(TreeID treeId) {
  panel().setTreeModified(treeId, record->isTreeModified(treeId));
  panel().setFileModified(treeId.file, record->isFileModified(treeId.file));
  updateTreeBlackboardKeys(treeId);
  updateBlackboardKeysModel();
  views().onTreeUpdated(treeId);
  markPreviewStale(treeId.file);
}

void EditorMode::onTreesChangedInPlace(const std::vector<ModelUsage>& users) {
  BulkUpdate bulk(*this);  // one completion list for all of them
  for (const ModelUsage& usage : users) {
    if (const TreeInstance::Ptr tree = data->getTree(usage.tree, true)) tree->hash();
    onTreeUpdated(usage.tree);
  }
}

void EditorMode::onTreeMoved(TreeID oldId, TreeID newId) {
  try {
    if (data->moveTree(oldId, newId)) record->moveTreeHash(oldId, newId);
  } catch (const std::exception& error) {
    reportMoveFailure(error);
  }
}

void EditorMode::onTreeRenamed(TreeID oldId, TreeID newId) {
  panel().renameTree(oldId, newId.name);
  // Files that still hold a tree of the old name keep their SubTree nodes on it.
  const std::set<QString> keptFiles = data->filesWithTree(oldId.name);
  const auto oldModel = data->getModel(oldId.name);
  if (keptFiles.empty()) {
    QString anyType;
    removeModel(oldId.name, anyType);
  }
  const NodeModel::Ptr newModel = ensureSubTreeModel(newId.name, oldModel ? *oldModel : nullptr);
  std::vector<ModelUsage> renamed;
  for (ModelUsage& usage : data->treesUsingModel(oldId.name)) {
    if (keptFiles.contains(usage.tree.file)) continue;
    for (const kestrix::NodeInstance::Ptr& node : usage.nodes) node->setModel(newModel);
    renamed.push_back(std::move(usage));
  }
  treeValueCounts.clear();  // stored nodes changed their values in place
  views().onTreeRenamed(oldId.name, kestrix::fromUtf8Exactly(newModel->registrationId), keptFiles);
  onTreesChangedInPlace(renamed);  // their SubTree nodes name the tree anew, in their files too
  markPreviewStale(QString());     // SubTree nodes of other files name the tree anew
}

void EditorMode::onTreeAddRequested(TreeID treeId) {
  if (!data->isTreeNameAvailable(treeId)) return;
  const auto rootModel = data->getModel("AlwaysSuccess");
  if (!rootModel) {
    WarningMessage(panelWidget, tr("Error"), tr("Model not found."));
    return;
  }
  auto tree = std::make_shared<TreeInstance>();
  tree->treeId = treeId.name.toStdString();
  tree->models = data->modelLibrary();
  tree->nodes.push_back(std::make_shared<kestrix::NodeInstance>(*rootModel));
  registerTree(treeId, tree);
  panel().addTree(treeId);
  panel().setFileModified(treeId.file, record->isFileModified(treeId.file));
}

void EditorMode::onSubtreeRequested(TreeID treeId, NodeId rootNode,
                                    std::vector<kestrix::NodeInstance::Ptr> subtreeNodes) {
  // A subtree needs a root; an empty selection would make a tree that cannot be saved or shown.
  if (subtreeNodes.empty() || !subtreeNodes.front()) return;
  const QString name = Questions::current()
                           .text(panelWidget, tr("Create Subtree"), tr("Name:"), QStringLiteral("Subtree"))
                           .value_or(QString());
  if (name.isEmpty()) return;
  const TreeID subtreeId(treeId.file, name);
  if (!data->isTreeNameAvailable(subtreeId)) return;
  auto tree = std::make_shared<TreeInstance>();
  tree->treeId = name.toStdString();
  tree->models = data->modelLibrary();
  tree->nodes = std::move(subtreeNodes);  // the same node objects as in the tree they were selected in
  registerTree(subtreeId, tree);
  panel().addTree(subtreeId);
  updateBlackboardKeysModel();
  views().onSubtreeCreated(treeId, rootNode, subtreeId);
  panel().setFileModified(treeId.file, record->isFileModified(treeId.file));
}

namespace {

// The completion-list form of a value: no line breaks.
QString completionKey(const QString& value) {
  if (!value.contains(QLatin1Char('\n'))) return value;
  QString key = value;
  return key.remove(QLatin1Char('\n'));
}

std::set<QString> completionKeys(const std::set<QString>& values) {
  std::set<QString> keys;
  for (const QString& value : values) keys.insert(completionKey(value));
  return keys;
}

}  // namespace

void EditorMode::updateTreeBlackboardKeys(const TreeID& treeId) {
  const TreeInstance::Ptr tree = data->getTree(treeId, true);
  const auto entry = treeBlackboardKeys.find(treeId);
  std::set<QString> values;
  if (tree) {
    // A tree written back after an edit is counted again only where its nodes changed; the same
    // distinct values give the same keys.
    if (!treeValueCounts[treeId].update(*tree) && entry != treeBlackboardKeys.end()) return;
    values = treeValueCounts[treeId].validValues();
  } else {
    treeValueCounts.erase(treeId);
  }
  if (entry == treeBlackboardKeys.end() ? !tree : tree && entry->second == values) return;  // nothing to change
  std::set<QString> oldKeys = entry != treeBlackboardKeys.end() ? completionKeys(entry->second) : std::set<QString>();
  if (tree)
    treeBlackboardKeys[treeId] = std::move(values);
  else
    treeBlackboardKeys.erase(treeId);
  blackboardKeysChanged = true;
  if (bulkDepth > 0) {
    // The keys the tree gave before the bulk are what the owners still hold for it.
    keysBeforeBulk.try_emplace(treeId, std::move(oldKeys));
    return;
  }
  moveTreeKeys(treeId, oldKeys);
}

void EditorMode::dropLostTreeKeys(const std::optional<QString>& file) {
  std::vector<TreeID> lost;
  auto it = file ? treeBlackboardKeys.lower_bound(TreeID(*file, QString())) : treeBlackboardKeys.begin();
  for (; it != treeBlackboardKeys.end() && (!file || it->first.file == *file); ++it)
    if (!data->getTree(it->first, true)) lost.push_back(it->first);
  for (const TreeID& id : lost) updateTreeBlackboardKeys(id);
  if (!lost.empty()) updateBlackboardKeysModel();
}

void EditorMode::moveTreeKeys(const TreeID& treeId, const std::set<QString>& oldKeys) {
  const auto current = treeBlackboardKeys.find(treeId);
  const std::set<QString> newKeys =
      current != treeBlackboardKeys.end() ? completionKeys(current->second) : std::set<QString>();

  // Each key is listed by the first tree (in TreeID order) that holds it. Only the trees that
  // held that place for a key that came or went need their share of the list rebuilt.
  std::set<TreeID> affected{treeId};
  for (const QString& key : oldKeys) {
    if (newKeys.contains(key)) continue;
    const auto owners = keyOwners.find(key);
    if (owners == keyOwners.end()) continue;
    owners->erase(treeId);
    if (owners->empty())
      keyOwners.erase(owners);
    else
      affected.insert(*owners->begin());
  }
  for (const QString& key : newKeys) {
    if (oldKeys.contains(key)) continue;
    std::set<TreeID>& owners = keyOwners[key];
    if (!owners.empty()) affected.insert(*owners.begin());
    owners.insert(treeId);
  }
  for (const TreeID& id : affected) {
    const auto holder = treeBlackboardKeys.find(id);
    if (holder == treeBlackboardKeys.end()) {
      keyShares.erase(id);
      continue;
    }
    QStringList& share = keyShares[id];
    share.clear();
    std::set<QString> taken;  // two values may differ only in their line breaks
    for (const QString& value : holder->second) {
      const QString key = completionKey(value);
      const auto owners = keyOwners.constFind(key);
      if (owners != keyOwners.cend() && *owners->begin() == id && taken.insert(key).second) share << key;
    }
  }
}

void EditorMode::settleBulkKeys() {
  const std::map<TreeID, std::set<QString>> changed = std::exchange(keysBeforeBulk, {});
  // Few trees changed, as when a file joins a big project: only their keys move. Otherwise all
  // owners and shares are made again in one walk in TreeID order, which appends every owner at
  // the end of its set instead of searching for its place.
  if (changed.size() * 4 < treeBlackboardKeys.size()) {
    for (const auto& [id, oldKeys] : changed) moveTreeKeys(id, oldKeys);
    return;
  }
  keyOwners.clear();
  keyShares.clear();
  for (const auto& [id, values] : treeBlackboardKeys) {
    QStringList& share = keyShares[id];
    for (const QString& value : values) {
      const QString key = completionKey(value);
      std::set<TreeID>& owners = keyOwners[key];
      if (owners.empty()) share << key;  // the first tree that gives the key lists it, once
      if (owners.empty() || *owners.rbegin() != id) owners.insert(owners.end(), id);
    }
  }
}

void EditorMode::updateBlackboardKeysModel() {
  if (bulkDepth > 0) {
    keysModelPending = true;
    return;
  }
  // Most tree updates move or rewire nodes and leave every value as it was; the list this editor
  // set last is then still current.
  QStringListModel* model = blackboardKeysModel();
  if (!blackboardKeysChanged && model->stringList().isSharedWith(lastBlackboardKeys)) return;
  qsizetype size = 0;
  for (const auto& [id, share] : keyShares) size += share.size();
  QStringList list;
  list.reserve(size);
  for (const auto& [id, share] : keyShares) list << share;
  model->setStringList(list);
  lastBlackboardKeys = model->stringList();
  blackboardKeysChanged = false;
}

// ---- Subtree-cycle check ----

void EditorMode::checkSubtreeCycles(const QString& filePath) {
  kestrix::SubtreeGraph graph;
  for (const auto& [id, tree] : treesOfFile(data->trees(), filePath)) {
    std::unordered_set<std::string> uses;
    if (views().isTreeLoaded(id)) {
      uses = views().getSubtreeReferencesFromGraphModel(id);  // unsaved edits count
    } else {
      for (const kestrix::NodeInstance::Ptr& node : tree->nodes)
        if (node->model && node->model->type == BT::NodeType::SubTree) uses.insert(node->model->registrationId);
    }
    graph[id.name.toStdString()] = std::move(uses);
  }
  record->setTreeErrors(filePath, kestrix::CheckSubtreeCycles(graph));
  showTreeErrors(filePath);
}

void EditorMode::showTreeErrors(const QString& filePath) {
  for (const auto& [id, tree] : treesOfFile(data->trees(), filePath)) {
    views().removeTreeError(id, ProjectRecord::SelfReference);
    views().removeTreeError(id, ProjectRecord::CircularDependency);
    const std::set<int> errors = record->treeErrors(id);
    for (int error : errors) views().addTreeError(id, error);
    panel().setTreeHierarchyError(id, !errors.empty());
  }
}
