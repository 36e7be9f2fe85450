#pragma once
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QUndoStack>
#include <QVariant>
#include <climits>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "graph/ChangedNodes.h"
#include "graph/DelayedSignalProxy.h"
#include "graph/GraphNode.h"
#include "graph/GraphRecord.h"
#include "graph/GraphSerializer.h"
#include "graph/GraphSnapshot.h"
#include "graph/NodeContent.h"
#include "graph/TreeWriter.h"
#include "model/NodeInstance.h"
#include "model/NodeModel.h"
#include "model/bt_enums.h"
#include "model/canvas_types.h"
#include "model/node_layout.h"
#include "model/result.h"
#include "views/SearchResults.h"
#include "views/TreeID.h"

class ProjectData;
class QCompleter;
class NodeWidget;
class QGraphicsScene;
class QProgressDialog;
class ViewController;

// The kind of step that BehaviorTreeInstanceGraphModel::pushUndoCommand records (any other value
// records nothing).
namespace UndoCommandType {
enum Type : int {
  Add = 0,
  DeleteSelection = 1,
  Reorder = 2,
  Edit = 3,
  Connect = 4,
  Disconnect = 5,
  Move = 6,
};
}  // namespace UndoCommandType

// One stored tree shown as a node graph on a canvas scene, with the editing rules of that tree.
// Every node of the graph has a GraphNode record (a private copy of the node instance, its canvas
// item and its node widget); a "Root" node stands for the tree element itself. Valid edits are
// written back into the stored tree of the project data.
class BehaviorTreeInstanceGraphModel : public QObject {
  Q_OBJECT
 public:
  // Children of a node with their positions, in child order.
  using ChildList = std::vector<std::pair<NodeId, QPointF>>;

  BehaviorTreeInstanceGraphModel(ProjectData* projectData, ViewController* viewController);
  ~BehaviorTreeInstanceGraphModel() override;

  // ---- data, construction ----
  void setScene(QGraphicsScene* scene);
  QGraphicsScene* scene() const { return scene_; }
  NodeId rootId() const { return rootId_; }
  BtGraphics::PortLayout portLayout() const { return portLayout_; }
  bool lastValidity() const { return lastValidity_; }
  const TreeID& treeId() const { return treeId_; }

  void setAutoUpdate(bool on);
  bool autoUpdate() const { return autoUpdate_; }
  void setUndoRecording(bool on);
  bool undoRecording() const { return undoRecording_; }
  QUndoStack* undoStack() { return &undoStack_; }

  GraphNode* findNode(NodeId id);
  const GraphNode* findNode(NodeId id) const;
  QPointF nodePosition(NodeId id) const;
  QSizeF nodeSize(NodeId id) const;
  void setNodePosition(NodeId id, QPointF position);
  BtGraphics::NodeIdSet allNodeIds() const;
  NodeModelLibraryPtr modelLibrary() const;
  // So many of the scene's items change that its index is better built again than kept up to date
  // (SceneBatchGuard).
  bool manyItems(std::size_t changing) const;
  // Takes the next id of the process-wide counter without making a node.
  static NodeId nextNodeId();
  // Makes the node's record, widget and item from a copy of source. An id that is taken keeps
  // its node; nothing new is made then.
  GraphNode* createGraphNode(const kestrix::NodeInstance::Ptr& source, NodeId id);

  // ---- node widgets ----
  // Graphs up to this many nodes get every node widget at once.
  static constexpr int kEagerWidgets = 150;
  // The node's widget, made now if it has none; null for an unknown node.
  NodeWidget* nodeWidget(NodeId id);
  // Draws the node instead of showing its widget; false while the widget is in use (focus) or absent.
  bool releaseNodeWidget(NodeId id);
  int liveWidgetCount() const;
  // Gives the nodes in the scene area their widgets when they can be read there (legible), at most
  // maxNew of them; when more than budget widgets would then be live, those outside the area are
  // released first. Returns how many nodes in the area are still without a widget.
  int showWidgetsIn(const QRectF& area, bool legible, int budget, int maxNew = INT_MAX);

  // ---- snapshots and undo (GraphSerializer does the work) ----
  GraphSnapshot toJson(const std::vector<NodeId>& nodeIds, const snapshot::OrderedConnectionIds& connections,
                       bool withRootPosition) const;
  QJsonObject nodeToJson(NodeId id) const;
  QJsonObject connectionToJson(BtGraphics::ConnectionId connection) const;
  std::vector<NodeId> snapshotNodeIds() const;
  QJsonDocument currentSnapshot() const;
  BtGraphics::ConnectionId connectionFromJson(const QJsonObject& object) const;
  void nodeFromJson(const QJsonObject& object);
  void loadJson(const GraphSnapshot& snapshot);
  void addConnectionFromJson(const QJsonObject& object);
  void restoreSnapshot(const std::shared_ptr<QJsonDocument>& document);
  // The same for a snapshot in the undo history's form.
  void restoreSnapshot(const std::shared_ptr<const GraphRecord>& record);
  void renumberForPaste(GraphSnapshot& snapshot, QSizeF offset) const;
  void pasteAt(const GraphSnapshot& snapshot, QPointF scenePos);
  void pasteWithOffset(const GraphSnapshot& snapshot, QSizeF offset);
  // Records the edit just made as an undo step of the given UndoCommandType; the argument is the
  // node id of Add, Edit and Move. Nothing happens while undo recording is off, nor when the graph
  // is as the last step left it: the history, and what it can redo, stay as they were.
  void pushUndoCommand(int type, const QVariant& argument);
  // The graph's snapshot after the last recorded step (null before the tree was loaded).
  const std::shared_ptr<const GraphRecord>& savedSnapshot() const { return savedSnapshot_; }
  // A model changed outside the undo history (edited, renamed, replaced, or a tree renamed): when
  // the graph or a step of its history holds a node of it, the history ends here, as a load ends
  // it. Its steps would rebuild such nodes from the model as it was, undoing the change in this
  // tree and bringing back what the change removed. Returns whether the history was emptied.
  bool endHistoryNaming(const QString& modelId);
  // The history ends here, as a load ends it: nothing is left to undo or redo, and the next step
  // starts from the graph as it is now.
  void endHistory();

  // ---- loading and arranging ----
  // A tree too big for the memory at hand is not built: the graph keeps nothing of it, the
  // refusal's text is kept and buildRefused is emitted.
  void loadTree(const TreeID& treeId);
  // Why the last loadTree built nothing, empty when it built the tree.
  const QString& loadRefusal() const { return loadRefusal_; }
  // Appends a copy of every node of the stored tree below parentId. Throws std::runtime_error
  // "Something is wrong" when the tree is missing or empty.
  void appendTree(NodeId parentId, const TreeID& treeId, bool insideSubtree);
  ChildList childNodes(NodeId nodeId, bool skipSubTree) const;
  kestrix::ShapedNode makeShapedNode(NodeId id) const;
  void autoArrangeNodes(NodeId root);
  void arrangeFromTopmostAncestor(NodeId nodeId);

  // ---- editing rules ----
  NodeId addNode(const QString& modelId);
  void insertNode(const QString& modelId, QPointF position, NodeId parent);
  void insertNodeOnConnection(BtGraphics::ConnectionId connection, const QString& modelId);
  bool deleteNode(NodeId id);
  // Deletes the connections, then the nodes (the "Root" node stays) as one edit: the graph is
  // judged and written back once, at the end.
  void deleteSelection(const std::vector<BtGraphics::ConnectionId>& connections, const std::vector<NodeId>& nodes);
  bool deleteNodeKeepingChildren(NodeId id);
  void deleteNodeAndChildren(NodeId id);
  void addConnection(BtGraphics::ConnectionId connection);
  bool deleteConnection(BtGraphics::ConnectionId connection);
  bool connectionPossible(BtGraphics::ConnectionId connection) const;
  bool connectionExists(BtGraphics::ConnectionId connection) const;
  BtGraphics::ConnectionIdSet connections(NodeId node, BtGraphics::PortType port) const;
  BtGraphics::ConnectionIdSet nodeConnectionIds(NodeId node) const;
  BtGraphics::ConnectionIdSet allConnectionIds() const;
  bool changeNodeModel(NodeId id, const QString& modelId);
  void rebindModel(const QString& oldId, const QString& newId);
  void updateNodeModel(const QString& modelId, const kestrix::NodeModel::Ptr& model);
  void onNodeEdited(NodeId id);
  bool usesModel(const QString& modelId) const;
  void clear();

  // ---- write-back, validity, statuses, search marks ----
  // Runs now the checks and the write-back that recent edits left waiting (the throttled ones
  // and the changed nodes of this pass), so that whoever reads the stored tree next sees the
  // last edit. Nothing happens when nothing waits.
  void flushPendingWriteBack();
  // Whether recent edits left the throttled check and write-back waiting for its delay.
  bool isWriteBackPending() const { return validityProxy.isPending(); }
  bool getNodeChildren(NodeId top, std::vector<kestrix::NodeInstance::Ptr>& list) const;
  bool updateValidity();
  bool isNodeValid(NodeId id, const GraphNode& node, NodeId top) const;
  // Checks the ports of every node; the checks after edits look again only at what changed.
  void checkPortTypes();
  void recolorNode(NodeId id);
  void setNodeStatuses(const BT::NodeStatusMap& statuses);
  void setSearchResults(const SearchResults::Ptr& results);
  void applySearchResults();
  void setNodeDecoration(kestrix::UID uid, const QString& iconPath, const QString& toolTip);
  // The same for a node given by id (ids and uids share one integer type, hence the name).
  void setNodeIdDecoration(NodeId id, const QString& iconPath, const QString& toolTip);
  void clearPortHighlight();
  void setPortLayout(BtGraphics::PortLayout layout);
  // Draws the graph again from its saved snapshot after a change of port layout; node statuses
  // stay. With transposeInner, the nodes of expanded subtrees (not in the snapshot) are turned too.
  void reloadSnapshot(bool transposeInner);
  kestrix::Result<NodeId> nodeIdByUid(kestrix::UID uid) const;
  // Throws std::logic_error "Can't modify, if never initialized" for an empty id.
  void setTreeId(const TreeID& newId);

  // ---- subtrees ----
  // The tree a SubTree node stands for; empty when there is none or the user chose none.
  TreeID resolveSubtreeId(const GraphNode& node, bool silent) const;
  // Brings every expanded SubTree node that shows the changed tree up to date.
  void refreshSubtrees(const TreeID& changed);
  // Updates an expanded subtree's port values in place; false when it must be rebuilt.
  bool tryIncrementalSubtreeSync(NodeId nodeId, const TreeID& subtree);
  bool nodeShowsTree(const GraphNode& node, const TreeID& tree) const;
  bool referencesTree(const TreeID& tree) const;
  // The model IDs of the graph's own SubTree nodes (not those inside an expanded subtree).
  std::unordered_set<std::string> subtreeModelIds() const;
  // Puts a new SubTree node of the model in the place of the branch below branchRoot (the branch
  // became a tree of its own), writes the tree back at once and ends the history there: a step
  // from before would bring the branch back beside the tree it now is.
  void replaceBranchWithSubtree(NodeId branchRoot, const QString& subtreeModelId);

  // Called with the progress dialog of a big append right after it is shown and after each
  // change of its value; lets tests see the dialog without relying on its events.
  using ProgressObserver = std::function<void(const QProgressDialog&)>;
  static void setProgressObserver(ProgressObserver observer);

 signals:
  void nodeDeleted(NodeId nodeId);
  void connectionCreated(BtGraphics::ConnectionId connectionId);
  void connectionDeleted(BtGraphics::ConnectionId connectionId);
  void nodePositionUpdated(NodeId nodeId);
  void treeValidityChanged(bool valid);
  // A tree or an expanded subtree was not built for want of memory; the text says so.
  void buildRefused(QString message);
  void treeUpdated(TreeID treeId);
  void nodeModelNeeded(kestrix::NodeModel model);
  void openSubtree(TreeID treeId);
  void reorderNeeded();
  void selectNodeRequested(NodeId nodeId, bool keepCurrentSelection);
  void showCompleter(QCompleter* completer, QRect rect);
  void nodeDeletedWithUID(kestrix::UID uid, BT::NodeType nodeType);
  void nodeConfigRequested(TreeID treeId, NodeId nodeId, kestrix::NodeInstance::Ptr instance,
                           BtGraphics::ClickedArea section, int index);
  void nodeCreated(NodeId nodeId);
  void nodeUpdated(NodeId nodeId);
  void styleUpdated();

 private slots:
  void updateTree();
  void onSubtreeOpenRequest(NodeId nodeId);
  void onNodeExpanded(NodeId nodeId, bool silent = false);
  void onNodeCollapsed(NodeId nodeId);
  void onHighlightPortsRequested(const QString& text);
  void checkValidity();

 private:
  friend class GraphSerializer;
  friend class TreeWriter;

  // While one is open, deleting nodes leaves the validity and port type checks to its owner,
  // which runs them once at the end.
  class BulkChange {
   public:
    explicit BulkChange(BehaviorTreeInstanceGraphModel* model) : model(model) { ++model->bulkDepth; }
    ~BulkChange() { --model->bulkDepth; }
    BulkChange(const BulkChange&) = delete;
    BulkChange& operator=(const BulkChange&) = delete;

   private:
    BehaviorTreeInstanceGraphModel* model;
  };

  // Settings read once for all the drawings one pass makes; nested passes keep the outer reading.
  class FaceOptionsScope {
   public:
    explicit FaceOptionsScope(const BehaviorTreeInstanceGraphModel* model) : slot(model->faceOptions_), owner(!slot) {
      if (owner) slot = NodeFaceOptions::current();
    }
    ~FaceOptionsScope() {
      if (owner) slot.reset();
    }
    FaceOptionsScope(const FaceOptionsScope&) = delete;
    FaceOptionsScope& operator=(const FaceOptionsScope&) = delete;

   private:
    std::optional<NodeFaceOptions>& slot;
    bool owner;
  };

  struct PortKey {
    NodeId node;
    BtGraphics::PortType port;
    friend bool operator==(const PortKey&, const PortKey&) = default;
  };
  struct PortKeyHash {
    std::size_t operator()(const PortKey& key) const noexcept;
  };
  using ConnectionTable = std::pmr::unordered_map<PortKey, BtGraphics::NodeIdSet, PortKeyHash>;

  int modeFlags() const;
  // Locked (a node of or showing an expanded subtree), or every node locked by the mode.
  bool lockState(const GraphNode& node) const;
  const BtGraphics::NodeIdSet* connectedIds(NodeId node, BtGraphics::PortType port) const;
  BtGraphics::ConnectionPolicy portPolicy(NodeId node, BtGraphics::PortType port) const;
  void connectRelays(NodeId id, const GraphNode& node);
  void connectWidget(NodeId id, NodeWidget* widget);
  std::unique_ptr<BtGraphics::NodeContent> makeFace(GraphNode& node) const;
  // A new widget showing everything the graph keeps of the node (lock, expansion, marks).
  NodeWidget* makeNodeWidget(GraphNode& node) const;
  // A node without a widget is drawn again; contentChanged drops the size its last widget had.
  void refreshFace(GraphNode& node, bool contentChanged);
  void showNodeState(GraphNode& node, bool locked, bool expanded);
  // The instance was changed from outside: the widget or the drawing shows it again, and the
  // change goes on to the checks and the write-back as a widget's edit would.
  void showInstanceAgain(NodeId id, GraphNode& node);
  void contentChanged(NodeId id);
  // The graph's own copy of a node instance, and a node made around such a copy.
  static kestrix::NodeInstance::Ptr graphCopy(const kestrix::NodeInstance& source);
  GraphNode* adoptGraphNode(kestrix::NodeInstance::Ptr copy, NodeId id);
  // Top to bottom in the horizontal layout, left to right in the vertical one.
  void sortByPosition(ChildList& children) const;
  void takeSavedSnapshot();
  // Some snapshot of the history (the saved one included) holds a node of the model.
  bool historyNamesModel(const QString& modelId) const;
  // appendTree, giving each new node's id with the stored node it copies, in pre-order.
  std::vector<std::pair<NodeId, kestrix::NodeInstance::Ptr>> appendNodes(NodeId parentId, const TreeID& treeId,
                                                                         bool insideSubtree);
  // Empties the graph and its scene at once (memory ran out).
  void dropGraph();
  // Takes out what an append that ran out of memory built, at once, inside its batch.
  void discardAppended(NodeId parentId, const std::vector<std::pair<NodeId, kestrix::NodeInstance::Ptr>>& collected);
  // The node changed: its snapshot, its place in the stored tree, its validity and its ports are
  // looked at again by the next step, write-back, validity check and port check.
  void touch(NodeId id);
  // Every node changed in a way not followed node by node.
  void touchAll();
  // Stored nodes were given another model in place: the writer forgets what it wrote, and every
  // node is judged and listed again.
  void forgetForModelChange();
  // The port check of the nodes changed since the last one, and of the ports they share keys with.
  void checkChangedPortTypes();
  // Sets the node's search mark from the current results (after its uid changed).
  void markSearchHit(GraphNode& node) const;
  bool isSubtreeCandidate(const TreeID& pattern, const QString& file) const;
  // Clears a SubTree node's expansion and shows it collapsed (no nodes are deleted here).
  void showCollapsed(GraphNode& node);
  void writeBack();
  // Runs the deletions as one edit: validity, port types and the write-back once at the end (by
  // the owner of an open BulkChange, when there is one).
  void deleteAsOneEdit(std::size_t changing, const std::function<void()>& deletions);
  // Checks and writes back the nodes changed since the last pass; nothing when there are none.
  void settleChangedNodes();
  // An item outside every scene is the model's to delete; one in a scene is the scene's.
  static void releaseItem(GraphNode& node, bool later);

  ProjectData* projectData;
  ViewController* viewController;
  kestrix::DelayedSignalProxy validityProxy{100};
  QPointer<QGraphicsScene> scene_;
  BtGraphics::PortLayout portLayout_ = BtGraphics::PortLayout::Horizontal;
  TreeID treeId_;
  QString loadRefusal_;
  SearchResults::Ptr searchResults;
  bool searchApplied = true;
  // Records made one after the other lie close together: passes over all nodes after every edit
  // (port check, validity, write-back) walk memory in order instead of jumping across the heap.
  std::pmr::unsynchronized_pool_resource recordMemory;
  std::pmr::map<NodeId, GraphNode> nodes{&recordMemory};
  std::pmr::unordered_map<NodeId, GraphNode*> nodeIndex{&recordMemory};  // the same records, by id
  ConnectionTable connectionTable{&recordMemory};
  NodeId rootId_ = 0;
  bool undoRecording_ = false;
  bool autoUpdate_ = false;
  bool lastValidity_ = false;
  bool refreshing = false;
  QUndoStack undoStack_;
  std::shared_ptr<const GraphRecord> savedSnapshot_;
  GraphSerializer serializer{this};
  TreeWriter writer{this};
  // Nodes changed since the saved snapshot, the last write-back, validity check and port check.
  ChangedNodes unrecorded, unwritten, unvalidated, unchecked;
  // The graph's own SubTree nodes with their model IDs, and the nodes changed since they were
  // listed: asked after every write-back, they are listed again only where nodes changed.
  mutable ChangedNodes unlisted;
  mutable std::unordered_map<NodeId, std::string> subtreeNodes;
  std::set<NodeId> invalidNodes;  // as the last validity check found them
  // The ports that name a blackboard entry, per node and per entry, as the last port check saw them.
  struct PortUse {
    std::size_t index;
    std::string value;
    kestrix::PortModel port;
    friend bool operator==(const PortUse&, const PortUse&) = default;
  };
  using PortKeyOfUse = std::pair<NodeId, std::uint64_t>;
  static std::vector<PortUse> portUsesOf(const kestrix::NodeInstance& instance);
  std::unordered_map<NodeId, std::vector<PortUse>> portUses;
  std::map<std::string, std::set<PortKeyOfUse>> portUsers;
  std::set<NodeId> expandedNodes;  // SubTree nodes that showed their subtree (some may no longer)
  QList<QMetaObject::Connection> autoUpdateConnections;
  int bulkDepth = 0;
  std::size_t pendingNodes = 0;                         // nodes an append is about to make
  QString highlightText_;                               // the blackboard reference highlighted now
  mutable std::optional<NodeFaceOptions> faceOptions_;  // while a pass draws many nodes
  std::vector<NodeId> changedNodes;                     // changed since the last check and write-back
};
