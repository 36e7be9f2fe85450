/*
 * Tells what has been edited by hashing the current state again and comparing it with recorded
 * hashes. A file's hash takes in its path, the cached hashes of its trees, its include strings,
 * its declared models and its main tree; the project's takes in its name, the recorded files and
 * the custom models. Trees, includes and models are read through the DataController at each
 * comparison. Apart from this, analyseFile() runs the subtree check on one file, and
 * setTreeErrors() keeps the result for treeErrors().
 */
#include "editor/ProjectRecord.h"

#include <QHashFunctions>
#include <unordered_map>
#include <utility>

#include "editor/DataController.h"
#include "editor/tree_ranges.h"
#include "model/exact_text.h"
#include "model/hashing.h"

namespace {

void mixText(std::uint64_t& seed, const QString& text) {
  // The fixed seed 0 gives equal text an equal hash for as long as the program runs, which the
  // comparisons rely on.
  kestrix::hashCombine(seed, qHash(text, 0));
}

void mixNumber(std::uint64_t& seed, std::uint64_t value) {
  kestrix::hashCombine(seed, kestrix::hashValue(value));
}

}  // namespace

ProjectRecord::ProjectRecord(DataController* data, MainTreeOf mainTreeOf)
    : data(data), mainTreeOf(std::move(mainTreeOf)) {
  // reset() asks data for nothing, because a names-only hash returns before it reads the library.
  reset();
}

// The name is set and the file list cleared before the project is hashed, as both go into the
// hash. The names-only value matches the full one while the library has no custom model, so a
// custom model that is already there shows as a project change.
void ProjectRecord::reset() {
  savedTreeHashes.clear();
  savedFileHashes.clear();
  declaredModels.clear();
  name = QStringLiteral("Project");
  path.clear();
  savedProjectHash = projectHash(true);
  cycleTrees.clear();
  selfReferencingTrees.clear();
}

std::set<QString> ProjectRecord::loadedFiles() const {
  std::set<QString> files;
  for (const auto& [file, hash] : savedFileHashes) files.insert(files.end(), file);
  return files;
}

QStringList ProjectRecord::includes(const QString& path) const {
  return data->projectData().includePaths(path);
}

std::set<QString> ProjectRecord::includesAbsolute(const QString& path) const {
  return data->projectData().includeFilesOf(path);
}

std::uint64_t ProjectRecord::fileHash(const QString& path) const {
  std::uint64_t seed = 0;
  mixText(seed, path);
  // The cached hashes are read, not renewed, so an edit of a tree shows only after its cachedHash
  // has been updated.
  for (const auto& [id, tree] : treesOfFile(data->trees(), path)) mixNumber(seed, tree->cachedHash);
  for (const QString& include : includes(path)) mixText(seed, include);
  if (const auto declared = declaredModels.find(path); declared != declaredModels.end()) {
    for (const QString& id : declared->second) {
      const auto model = data->getModel(id);
      mixNumber(seed, model ? (*model)->hash() : 0);
    }
  }
  // The main tree is written into the file, so choosing another one is an edit of the file.
  mixText(seed, mainTreeOf ? mainTreeOf(path) : QString());
  return seed;
}

std::uint64_t ProjectRecord::projectHash(bool namesOnly) const {
  std::uint64_t seed = 0;
  mixText(seed, name);
  for (const auto& [file, hash] : savedFileHashes) mixText(seed, file);
  if (namesOnly) return seed;
  // Summed, so the value does not depend on the library's iteration order, which may change
  // when models come and go even though the same models are back.
  // Without custom models the value equals the names-only one.
  std::uint64_t models = 0;
  bool any = false;
  for (const auto& [id, model] : *data->modelLibrary()) {
    if (model->hasFlag(kestrix::NodeModel::BuiltIn)) continue;
    std::uint64_t one = 0;
    kestrix::hashCombine(one, kestrix::hashText(id));
    kestrix::hashCombine(one, model->hash());
    models += one;
    any = true;
  }
  if (any) mixNumber(seed, models);
  return seed;
}

// A file recorded with 0 counts as modified, as a computed hash is hardly ever 0.
bool ProjectRecord::isModified() const {
  for (const auto& [file, saved] : savedFileHashes)
    if (fileHash(file) != saved) return true;
  return !path.isEmpty() && isProjectModified();
}

bool ProjectRecord::isFileModified(const QString& path) const {
  const auto it = savedFileHashes.find(path);
  return it == savedFileHashes.end() || fileHash(path) != it->second;
}

// A tree that is not stored or has no recorded hash counts as modified.
bool ProjectRecord::isTreeModified(const TreeID& id) const {
  const auto& trees = data->trees();
  const auto tree = trees.find(id);
  if (tree == trees.end()) return true;
  const auto saved = savedTreeHashes.find(id);
  return saved == savedTreeHashes.end() || tree->second->cachedHash != saved->second;
}

std::map<QString, bool> ProjectRecord::fileModifiedMap() const {
  std::map<QString, bool> modified;
  for (const auto& [file, saved] : savedFileHashes) modified.emplace(file, fileHash(file) != saved);
  return modified;
}

std::set<QString> ProjectRecord::newFiles() const {
  std::set<QString> files;
  for (const auto& [file, saved] : savedFileHashes)
    if (saved == 0) files.insert(file);
  return files;
}

void ProjectRecord::recordFileHash(const QString& path, bool compute) {
  savedFileHashes[path] = compute ? fileHash(path) : 0;
}

void ProjectRecord::removeFile(const QString& path) {
  // The file's trees are one run of the map, which is ordered by file first: no walk over the
  // whole project for each file a project load lists.
  const auto first = savedTreeHashes.lower_bound(TreeID(path, QString()));
  auto last = first;
  while (last != savedTreeHashes.end() && last->first.file == path) ++last;
  savedTreeHashes.erase(first, last);
  savedFileHashes.erase(path);
  declaredModels.erase(path);
  data->projectData().removeIncludes(path);
}

// When the path changes, the trees, their saved hashes, the includes and the declared models must
// be under newPath before this call: the loop renews only entries already filed there, and the
// file hash is taken last, from what newPath then holds.
void ProjectRecord::markFileSaved(const QString& oldPath, const QString& newPath) {
  if (oldPath != newPath) {
    savedFileHashes.erase(oldPath);
    declaredModels.erase(oldPath);
    data->projectData().removeIncludes(oldPath);
  }
  const auto& trees = data->trees();
  for (auto& [id, saved] : savedTreeHashes) {
    if (id.file != newPath) continue;
    if (const auto tree = trees.find(id); tree != trees.end()) saved = tree->second->cachedHash;
  }
  recordFileHash(newPath, true);
}

void ProjectRecord::setDeclaredModels(const QString& path, std::set<QString> ids) {
  // An empty set is stored as no entry, so a stored set has at least one ID.
  if (ids.empty())
    declaredModels.erase(path);
  else
    declaredModels[path] = std::move(ids);
}

std::vector<QString> ProjectRecord::filesDeclaring(const QString& modelId) const {
  std::vector<QString> files;
  for (const auto& [file, ids] : declaredModels)
    if (ids.contains(modelId)) files.push_back(file);
  return files;
}

void ProjectRecord::moveTreeHash(const TreeID& oldId, const TreeID& newId) {
  const auto it = savedTreeHashes.find(oldId);
  // With no saved hash there is nothing to move, and the tree counts as modified under newId
  // unless that has an entry of its own.
  if (it == savedTreeHashes.end()) return;
  const std::uint64_t saved = it->second;
  savedTreeHashes.erase(it);
  savedTreeHashes.emplace(newId, saved);  // an entry already under newId wins
}

SubtreeCycleReport ProjectRecord::analyseFile(const QString& path) {
  std::unordered_map<std::string, kestrix::TreeInstance::Ptr> trees;
  // The check gets only this file's trees, keyed by name without the file.
  for (const auto& [id, tree] : treesOfFile(data->trees(), path)) trees.emplace(id.name.toStdString(), tree);
  SubtreeCycleReport report = kestrix::CheckSubtreeCycles(trees);
  setTreeErrors(path, report);
  return report;
}

void ProjectRecord::setTreeErrors(const QString& path, const SubtreeCycleReport& report) {
  const auto names = [](const std::unordered_set<std::string>& from) {
    std::set<QString> to;
    for (const std::string& name : from) to.insert(kestrix::fromUtf8Exactly(name));
    return to;
  };
  // The old entries go first, so a report without errors clears the file, and no empty set is
  // stored.
  selfReferencingTrees.erase(path);
  cycleTrees.erase(path);
  if (!report.selfReferences.empty()) selfReferencingTrees[path] = names(report.selfReferences);
  if (!report.treesOnCycle.empty()) cycleTrees[path] = names(report.treesOnCycle);
}

std::set<int> ProjectRecord::treeErrors(const TreeID& id) const {
  // A tree in both maps gives {1, 2}; one without errors gives an empty set.
  std::set<int> errors;
  const auto holds = [&](const std::map<QString, std::set<QString>>& byFile) {
    const auto it = byFile.find(id.file);
    return it != byFile.end() && it->second.contains(id.name);
  };
  if (holds(selfReferencingTrees)) errors.insert(SelfReference);
  if (holds(cycleTrees)) errors.insert(CircularDependency);
  return errors;
}
