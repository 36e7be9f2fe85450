#pragma once
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "model/NodeInstance.h"
#include "model/NodeModel.h"
#include "model/TreeInstance.h"
#include "model/bt_enums.h"
#include "model/result.h"
#include "views/TreeID.h"

class ModelCheckpoint;

// A node together with the tree that holds it.
struct NodeInTree {
  TreeID tree;
  kestrix::NodeInstance::Ptr node;
};

// One tree that uses a node model, with its nodes of that model in node order.
struct ModelUsage {
  TreeID tree;
  std::vector<kestrix::NodeInstance::Ptr> nodes;
};

// Everything loaded at one time: the node-model library, the trees by TreeID, the include lists
// of the tree files and a cache of node names by 16-bit uid. Shows nothing but a warning when a
// tree asked for cannot be found, sends no signals and takes no lock.
class ProjectData {
 public:
  using TreeMap = std::map<TreeID, kestrix::TreeInstance::Ptr>;

  ProjectData();

  // Model library. The library object itself is never replaced, so every tree keeps pointing at it.
  NodeModelLibraryPtr library() const { return modelLibrary; }
  // Inserts the model under its ID; false, and the older model kept, when the ID is taken.
  bool addModel(const kestrix::NodeModel::Ptr& model);
  kestrix::Result<kestrix::NodeModel::Ptr> getModel(const QString& id) const;
  kestrix::Result<kestrix::NodeModel::Ptr> getModel(const std::string& id) const;
  kestrix::Result<kestrix::NodeModel::Ptr> getModel(const char* id) const { return getModel(std::string(id)); }
  BT::NodeType modelType(const QString& id) const;
  QStringList modelNames() const;
  QStringList customModelNames() const;
  // Removes the model when its node type's name equals type; an empty type takes any type and
  // receives the removed model's type name. Built-in models only when allowed.
  bool removeModel(const QString& id, QString& type, bool allowBuiltin);

  // Trees.
  const TreeMap& trees() const { return treeMap; }
  void setTree(const TreeID& id, const kestrix::TreeInstance::Ptr& tree);
  kestrix::TreeInstance::Ptr getTree(const TreeID& id, bool silent) const;
  // The tree a SubTree reference names from its file (through the includes), or, when the file
  // and its includes hold none, every stored tree whose name matches the pattern's name.
  TreeMap findTrees(const TreeID& pattern, bool silent) const;
  QStringList treeNames(const QString& file) const;
  std::set<QString> filesWithTree(const QString& treeName) const;
  std::set<QString> treeNamesInUse() const;
  // Re-keys a tree, renaming it when the name differs. Throws std::runtime_error when the source
  // is absent or the target key is taken; the store is then unchanged.
  kestrix::TreeInstance::Ptr moveInstance(const TreeID& from, const TreeID& to);
  void removeTree(const TreeID& id);
  void removeTreesOfFile(const QString& file);
  // Forgets trees, includes and cached names; the models stay.
  void clear();

  // Includes, as written in the tree files.
  void setIncludes(const QString& file, const QStringList& paths);
  QStringList includePaths(const QString& file) const;
  void removeIncludes(const QString& file);
  // Absolute, cleaned paths of the file's includes, resolved against the file's folder.
  std::set<QString> includeFilesOf(const QString& file) const;
  // The first file reached through the file's includes, at any depth, that holds a tree of the
  // name; each file is looked at once, so include cycles end.
  std::optional<QString> includedFileWithTree(const QString& file, const QString& name) const;
  // Every tree name of the files reached through the file's includes, at any depth, with the first
  // of them that holds a tree of that name, as includedFileWithTree finds it.
  std::map<QString, QString> includedTrees(const QString& file) const;
  // The absolute, cleaned path an include string of the tree file names.
  static QString resolveInclude(const QString& file, const QString& include);

  // Nodes.
  kestrix::Result<NodeInTree> findNodeByUid(kestrix::UID uid) const;
  // Instance name of the first node whose uid equals the 16-bit uid; "-" when no tree holds it.
  // Found names are cached until clear().
  const QString& nodeName(std::uint16_t uid);
  std::vector<ModelUsage> treesUsingModel(const QString& modelId) const;
  // Sets the status of every node (uid 0 excepted) whose low 16 bits are in the map. Returns the
  // entries that changed a node: the views, which show copies of these nodes with the statuses
  // they were last given, need to hear of no other.
  BT::NodeStatusMap applyStatus(const BT::NodeStatusMap& statuses);

 private:
  friend class ModelCheckpoint;
  // Calls visit (a file; true: stop) with each file reached through the file's includes, at any
  // depth, depth first in path order, each once, so that include cycles end.
  template <typename Visit>
  void forEachIncludedFile(const QString& file, Visit visit) const;
  // Lets every open checkpoint keep the library as it is, before it changes.
  void keepModelsForCheckpoints();

  void collectIncluded(const QString& file, const QString& name, std::set<QString>& visited, TreeMap& found) const;
  void fillNameCache();

  NodeModelLibraryPtr modelLibrary;
  ModelCheckpoint* openCheckpoint = nullptr;  // the innermost one; each knows the one opened before
  TreeMap treeMap;
  std::map<QString, QStringList> includeMap;
  std::unordered_map<std::uint16_t, QString> nameCache;  // node-based: references stay valid on insert
  const QString placeholderName = QStringLiteral("-");
};
