/*
 * Stores the loaded trees, the include lists of their files and the library of node models, and
 * answers look-ups over them. Trees sit in one map ordered by file and then by name, so the trees
 * of one file form a run that starts at the file's key with an empty name. Include strings are
 * kept as written and turned into absolute paths at each look-up. A change of the library first
 * lets the open checkpoints keep it, while node names are cached at the first miss and forgotten
 * by clear().
 */
#include "editor/ProjectData.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

#include "app/message_boxes.h"
#include "editor/ModelCheckpoint.h"
#include "editor/NamePattern.h"
#include "model/exact_text.h"

namespace {

void warn(const QString& text) {
  WarningMessage(nullptr, QObject::tr("Error"), text);
}

}  // namespace

ProjectData::ProjectData() : modelLibrary(std::make_shared<NodeModelLibrary>()) {}

// ---- Model library ----

void ProjectData::keepModelsForCheckpoints() {
  for (ModelCheckpoint* checkpoint = openCheckpoint; checkpoint; checkpoint = checkpoint->outer)
    checkpoint->keepModels();
}

// The model must not be null. A taken ID is refused before the checkpoints are asked, so they keep
// the library only ahead of a real insertion.
bool ProjectData::addModel(const kestrix::NodeModel::Ptr& model) {
  if (modelLibrary->contains(model->registrationId)) return false;
  keepModelsForCheckpoints();
  return modelLibrary->try_emplace(model->registrationId, model).second;
}

kestrix::Result<kestrix::NodeModel::Ptr> ProjectData::getModel(const std::string& id) const {
  const auto it = modelLibrary->find(id);
  if (it == modelLibrary->end()) return kestrix::Error("Model not found.");
  return it->second;
}

kestrix::Result<kestrix::NodeModel::Ptr> ProjectData::getModel(const QString& id) const {
  return getModel(id.toStdString());
}

BT::NodeType ProjectData::modelType(const QString& id) const {
  const auto model = getModel(id);
  return model ? (*model)->type : BT::NodeType::Undefined;
}

QStringList ProjectData::modelNames() const {
  QStringList names;
  names.reserve(qsizetype(modelLibrary->size()));
  for (const auto& [id, model] : *modelLibrary) names << kestrix::fromUtf8Exactly(id);
  return names;
}

QStringList ProjectData::customModelNames() const {
  QStringList names;
  for (const auto& [id, model] : *modelLibrary)
    if (!model->hasFlag(kestrix::NodeModel::BuiltIn)) names << kestrix::fromUtf8Exactly(id);
  return names;
}

// A type name passed in must equal the model's own; an empty one is filled with that name first
// and so passes the comparison. Each refusal comes before the checkpoints are asked and the entry
// goes, so a false result leaves the library as it was.
bool ProjectData::removeModel(const QString& id, QString& type, bool allowBuiltin) {
  const auto it = modelLibrary->find(id.toStdString());
  if (it == modelLibrary->end()) return false;
  if (it->second->hasFlag(kestrix::NodeModel::BuiltIn) && !allowBuiltin) return false;
  const char* typeName = toStr(it->second->type);
  const QString modelType = QString::fromLatin1(typeName ? typeName : "");
  if (type.isEmpty()) type = modelType;
  if (modelType != type) return false;
  keepModelsForCheckpoints();
  modelLibrary->erase(it);
  return true;
}

// ---- Trees ----

void ProjectData::setTree(const TreeID& id, const kestrix::TreeInstance::Ptr& tree) {
  treeMap[id] = tree;
}

kestrix::TreeInstance::Ptr ProjectData::getTree(const TreeID& id, bool silent) const {
  const auto it = treeMap.find(id);
  if (it != treeMap.end()) return it->second;
  if (!silent) warn(QObject::tr("Can't find tree with file [%1] and name [%2]").arg(id.file, id.name));
  return nullptr;
}

void ProjectData::collectIncluded(const QString& file, const QString& name, std::set<QString>& visited,
                                  TreeMap& found) const {
  // Looked for before the file is marked as visited. Reaching such a file twice adds nothing,
  // since found keeps one entry per TreeID.
  const auto own = treeMap.find(TreeID(file, name));
  if (own != treeMap.end()) {
    found.insert(*own);  // the file's own tree hides same-named trees of its includes
    return;
  }
  // A file is walked once per lookup: include cycles end, and a file reached along two include
  // paths gives the same trees anyway.
  if (!visited.insert(file).second) return;
  for (const QString& included : includeFilesOf(file)) collectIncluded(included, name, visited, found);
}

ProjectData::TreeMap ProjectData::findTrees(const TreeID& pattern, bool silent) const {
  TreeMap found;
  std::set<QString> visited;
  collectIncluded(pattern.file, pattern.name, visited, found);
  if (found.size() == 1) return found;
  // If A includes B and C, and both hold a tree "Move" while A does not, found has two entries and
  // the result is empty. A "Move" in A itself would have ended the walk with one.
  if (found.size() > 1) {
    warn(QObject::tr("There is a problem in your includes!\nMore than one tree with name [%1] exists\nin the file and "
                     "its includes.")
             .arg(pattern.name));
    return {};
  }
  // Only a name that neither the file nor its includes hold gets here; the search then ignores the
  // pattern's file and takes every stored tree that matches.
  const NamePattern names(pattern.name);
  for (const auto& [id, tree] : treeMap)
    if (names.matches(id.name)) found.emplace(id, tree);
  if (found.empty() && !silent) warn(QObject::tr("Can't find tree with name [%1] in any file").arg(pattern.name));
  return found;
}

QStringList ProjectData::treeNames(const QString& file) const {
  QStringList names;
  // The empty name sorts before every other, so lower_bound lands on the file's first tree, and
  // the loop ends where the next file's run begins.
  for (auto it = treeMap.lower_bound(TreeID(file, QString())); it != treeMap.end() && it->first.file == file; ++it)
    names << it->first.name;
  return names;
}

std::set<QString> ProjectData::filesWithTree(const QString& treeName) const {
  std::set<QString> files;
  for (const auto& [id, tree] : treeMap)
    if (id.name == treeName) files.insert(id.file);
  return files;
}

// Takes the names of the stored trees and also those that SubTree nodes refer to, so a name counts
// as used even if no tree of that name is stored.
std::set<QString> ProjectData::treeNamesInUse() const {
  std::set<QString> names;
  for (const auto& [id, tree] : treeMap) {
    names.insert(id.name);
    for (const auto& node : tree->nodes)
      if (node->model && node->model->type == BT::NodeType::SubTree)
        names.insert(kestrix::fromUtf8Exactly(node->model->registrationId));
  }
  return names;
}

// Both failures are found before the map is touched. Moving a tree to its own key is allowed and
// just puts it back.
kestrix::TreeInstance::Ptr ProjectData::moveInstance(const TreeID& from, const TreeID& to) {
  const auto source = treeMap.find(from);
  // Moving onto a taken key would drop one of the two trees; refuse it like a missing source.
  if (source == treeMap.end() || (!(from == to) && treeMap.contains(to)))
    throw std::runtime_error("ProjectData::moveInstance failed");
  kestrix::TreeInstance::Ptr tree = source->second;
  treeMap.erase(source);
  // A move to another file leaves the tree's own ID alone. Only a new name changes it, and hash()
  // is called after that change so that it sees the new name.
  if (to.name != from.name) {
    tree->treeId = to.name.toStdString();
    tree->hash();
  }
  treeMap.emplace(to, tree);
  return tree;
}

void ProjectData::removeTree(const TreeID& id) {
  treeMap.erase(id);
}

void ProjectData::removeTreesOfFile(const QString& file) {
  auto it = treeMap.lower_bound(TreeID(file, QString()));
  while (it != treeMap.end() && it->first.file == file) it = treeMap.erase(it);
}

void ProjectData::clear() {
  treeMap.clear();
  includeMap.clear();
  nameCache.clear();
}

// ---- Includes ----

void ProjectData::setIncludes(const QString& file, const QStringList& paths) {
  includeMap[file] = paths;
}

QStringList ProjectData::includePaths(const QString& file) const {
  const auto it = includeMap.find(file);
  return it == includeMap.end() ? QStringList() : it->second;
}

void ProjectData::removeIncludes(const QString& file) {
  includeMap.erase(file);
}

std::set<QString> ProjectData::includeFilesOf(const QString& file) const {
  std::set<QString> files;
  const auto it = includeMap.find(file);
  if (it == includeMap.end()) return files;
  // The set is ordered by resolved path, not as written, and two spellings of one file become one
  // entry.
  for (const QString& path : it->second) files.insert(resolveInclude(file, path));
  return files;
}

template <typename Visit>
void ProjectData::forEachIncludedFile(const QString& file, Visit visit) const {
  // Depth first in path order, with a stack of our own: include chains can be as long as anyone
  // made them.
  std::set<QString> visited{file};
  std::vector<QString> pending;
  // Pushed in reverse so that the first path is popped first. With b and c included, c goes on the
  // stack before b; b is visited, and its own includes then land on top of c and come before it.
  const auto push = [&](const QString& from) {
    const std::set<QString> included = includeFilesOf(from);
    for (auto it = included.rbegin(); it != included.rend(); ++it)
      if (!visited.contains(*it)) pending.push_back(*it);
  };
  push(file);
  while (!pending.empty()) {
    const QString next = std::move(pending.back());
    pending.pop_back();
    // A file can be pending twice when two files include it before it is popped, so the check at
    // the push is not enough.
    if (!visited.insert(next).second) continue;
    if (visit(next)) return;
    push(next);
  }
}

std::optional<QString> ProjectData::includedFileWithTree(const QString& file, const QString& name) const {
  std::optional<QString> found;
  forEachIncludedFile(file, [&](const QString& included) {
    if (treeMap.contains(TreeID(included, name))) found = included;
    return found.has_value();
  });
  return found;
}

std::map<QString, QString> ProjectData::includedTrees(const QString& file) const {
  std::map<QString, QString> trees;
  // emplace keeps the first file that holds a name, and returning false carries the walk on to the
  // last file.
  forEachIncludedFile(file, [&](const QString& included) {
    for (const QString& name : treeNames(included)) trees.emplace(name, included);
    return false;
  });
  return trees;
}

QString ProjectData::resolveInclude(const QString& file, const QString& include) {
  // For the file /p/main.xml, "sub/../a.xml" is cleaned to "a.xml" and becomes /p/a.xml; an
  // absolute include does not use the file's folder.
  const QString cleaned = QDir::cleanPath(include);
  return QFileInfo(QDir::isRelativePath(cleaned) ? QFileInfo(file).dir().filePath(cleaned) : cleaned)
      .absoluteFilePath();
}

// ---- Nodes ----

kestrix::Result<NodeInTree> ProjectData::findNodeByUid(kestrix::UID uid) const {
  for (const auto& [id, tree] : treeMap)
    for (const auto& node : tree->nodes)
      if (node->uid == uid) return NodeInTree{id, node};
  return kestrix::Error("No tree contains a node with the uid.");
}

void ProjectData::fillNameCache() {
  // One pass stores every uid below 65536 that is not cached yet, keeping the first node in tree
  // and node order, as single lookups would.
  for (const auto& [id, tree] : treeMap)
    for (const auto& node : tree->nodes) {
      if (node->uid > 0xFFFFu) continue;
      // Converted only when stored: a walk for a uid no tree holds finds every other one cached.
      const auto [it, added] = nameCache.try_emplace(std::uint16_t(node->uid));
      if (added) it->second = kestrix::fromUtf8Exactly(node->name);
    }
}

const QString& ProjectData::nodeName(std::uint16_t uid) {
  auto it = nameCache.find(uid);
  if (it != nameCache.end()) return it->second;
  // One miss caches the names of all trees at once, so later names need no walk. The placeholder
  // itself is not cached, so a uid not found now can still be found once a tree holds it.
  fillNameCache();
  it = nameCache.find(uid);
  return it != nameCache.end() ? it->second : placeholderName;
}

std::vector<ModelUsage> ProjectData::treesUsingModel(const QString& modelId) const {
  const std::string id = modelId.toStdString();
  std::vector<ModelUsage> usages;
  for (const auto& [treeId, tree] : treeMap) {
    ModelUsage usage{treeId, {}};
    for (const auto& node : tree->nodes)
      if (node->model && node->model->registrationId == id) usage.nodes.push_back(node);
    if (!usage.nodes.empty()) usages.push_back(std::move(usage));
  }
  return usages;
}

BT::NodeStatusMap ProjectData::applyStatus(const BT::NodeStatusMap& statuses) {
  BT::NodeStatusMap changed;
  if (statuses.empty()) return changed;
  for (const auto& [id, tree] : treeMap)
    for (const auto& node : tree->nodes) {
      if (node->uid == 0) continue;
      // A uid of 65541 (0x10005) gives key 5, so it takes the same status as a node with uid 5.
      // Both are set, and changed still has one entry for the key.
      const auto key = std::uint16_t(node->uid & 0xFFFFu);
      const auto it = statuses.find(key);
      if (it == statuses.end() || node->status == it->second) continue;
      node->status = it->second;
      changed.emplace(key, it->second);
    }
  return changed;
}
