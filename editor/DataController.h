#pragma once
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "editor/ProjectData.h"
#include "model/NodeInstance.h"
#include "model/NodeModel.h"
#include "model/TreeInstance.h"
#include "model/bt_enums.h"
#include "model/result.h"
#include "views/TreeID.h"

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

class ModelCheckpoint;
class QWidget;

// Where a node lives: the tree that holds it and its instance name.
struct NodeLocation {
  TreeID tree;
  std::string name;
};

// One tree of a flat tree set, placed under the tree whose SubTree node stands for it.
struct TreeHierarchyEntry {
  QString treeName;   // the tree's own ID
  QString key;        // its key in the set
  QString parentKey;  // empty for a tree without a parent in the set
};

struct TreeHierarchyResult {
  QString mainTree;                         // key of the main tree; empty for an empty set
  std::vector<TreeHierarchyEntry> entries;  // parents before their children
};

// The one object through which the program loads, checks, stores and finds project data. It owns
// the store and announces every change of it with its signals.
class DataController : public QObject {
  Q_OBJECT
 public:
  using TreeSet = QMap<QString, kestrix::TreeInstance::Ptr>;

  explicit DataController(QObject* parent = nullptr);

  // The store, for the graph models and tree views, which read and write trees directly.
  ProjectData& projectData() { return data; }

  // ---- Documents and format version ----
  static BT::BTFormat format();
  // Switches the process-wide format and replaces the whole model library by the built-in models
  // of that version. Only versions 3 and 4 exist; any other value changes nothing.
  void setFormat(BT::BTFormat format);
  void reloadBuiltinModels();
  // Reads a file and returns its checked root element, or null after telling the user why.
  // The caller owns the document and keeps it alive while it uses the element.
  tinyxml2::XMLElement* readFile(const QString& path, tinyxml2::XMLDocument& document);
  tinyxml2::XMLElement* parseDocument(const QByteArray& bytes, tinyxml2::XMLDocument& document);
  // May a document of this format version (no value: no attribute) be loaded now, possibly
  // after switching the format?
  bool checkFormat(std::optional<int> documentFormat);

  // ---- Forwarding to the store ----
  kestrix::Result<kestrix::NodeModel::Ptr> getModel(const QString& id) const { return data.getModel(id); }
  kestrix::TreeInstance::Ptr getTree(const TreeID& id, bool silent) const { return data.getTree(id, silent); }
  const ProjectData::TreeMap& trees() const { return data.trees(); }
  NodeModelLibraryPtr modelLibrary() const { return data.library(); }
  BT::NodeType modelType(const QString& id) const { return data.modelType(id); }
  QStringList treeNames(const QString& file) const { return data.treeNames(file); }
  std::set<QString> filesWithTree(const QString& treeName) const { return data.filesWithTree(treeName); }
  std::set<QString> treeNamesInUse() const { return data.treeNamesInUse(); }
  QStringList customModelNames() const { return data.customModelNames(); }
  bool addModel(const kestrix::NodeModel::Ptr& model) { return data.addModel(model); }

  // ---- Node models ----
  // checkpoint, when given, keeps each node before its model is replaced, and the library before a
  // replaced built-in model gives up its flag, for restoreModels.
  bool loadModels(const tinyxml2::XMLElement* modelList, bool builtin, bool replace,
                  ModelCheckpoint* checkpoint = nullptr);
  bool loadModelsFile(const QString& path, bool builtin);
  void onNodeModelNeeded(kestrix::NodeModel model);
  // Built-in models are refused; no signal (the caller announces the removal).
  bool removeModel(const QString& id, QString& type);
  void removeModels(const QStringList& ids);
  void removeCustomModels(bool ask);
  void clearProject(bool askAboutCustomModels);
  // Undoes what a load did to the library since the checkpoint: added models leave (modelRemoved),
  // replaced ones come back (modelUpdated) and the nodes they were taken from are as they were.
  void restoreModels(const ModelCheckpoint& checkpoint);

  // ---- Trees ----
  // Trees of the document that share a key leave the last of them in out; repeated, when given,
  // receives each such key with the number of trees that had it.
  bool parseTrees(const tinyxml2::XMLElement* root, TreeSet& out, std::map<QString, int>* repeated = nullptr);
  void addTree(const TreeID& id, const kestrix::TreeInstance::Ptr& tree);
  // Throws std::runtime_error when the source is absent or the target taken (store unchanged).
  kestrix::TreeInstance::Ptr moveTree(const TreeID& from, const TreeID& to);
  void removeTree(const TreeID& id);
  void removeFileTrees(const QString& file);
  // Whether a new or renamed tree may take the file and name: not "Root", no character an XML file
  // cannot hold, not a name the file or any file it includes holds, not the name of a model other
  // than a SubTree model. Warns when not.
  bool isTreeNameAvailable(const TreeID& id);

  // ---- Node search and queries ----
  // "treePattern/namePattern" or "namePattern"; patterns as NamePattern reads them.
  std::vector<kestrix::NodeInstance::Ptr> findNodesByName(const QString& query) const;
  std::vector<kestrix::NodeInstance::Ptr> findNodesByType(const QString& pattern) const;
  std::vector<kestrix::NodeInstance::Ptr> findNodesByPortName(const QString& pattern) const;
  // A name search, or "name::uid" for exactly that node.
  kestrix::Result<std::vector<kestrix::NodeInstance::Ptr>> findNodesForQuery(const QString& query) const;
  kestrix::Result<NodeLocation> findNode(kestrix::UID uid) const;
  // What findNode answers for every uid up to 65535 the trees hold, from one walk over them.
  std::unordered_map<std::uint16_t, NodeLocation> nodeLocations() const;
  const QString& nodeName(std::uint16_t uid) { return data.nodeName(uid); }
  std::vector<ModelUsage> treesUsingModel(const QString& modelId) const { return data.treesUsingModel(modelId); }

  // Main tree and parent of each tree of a flat set (Monitor, Log replay).
  static TreeHierarchyResult buildTreeHierarchy(const TreeSet& trees);

 signals:
  void modelAdded(QString name);
  void modelUpdated(QString name, QString type);
  void modelRemoved(QString name, QString type);
  void formatChangeRequested(BT::BTFormat format);
  void treeInserted(TreeID treeId);
  void treeRemoved(TreeID treeId);
  void treeMoved(TreeID oldId, TreeID newId);
  void projectCleared();

 private:
  std::optional<bool> askFormatSwitch(std::optional<int> documentFormat);
  // One notice for each entry a reader left out of the file.
  void tellLeftOut(const std::vector<std::string>& leftOut);

  ProjectData data;
  QWidget* dialogParent;
};
