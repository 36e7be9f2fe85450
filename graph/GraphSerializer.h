#pragma once
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>
#include <QSizeF>
#include <memory>
#include <vector>

#include "graph/GraphRecord.h"
#include "graph/GraphSnapshot.h"
#include "model/NodeModel.h"
#include "model/canvas_types.h"

class BehaviorTreeInstanceGraphModel;
struct GraphNode;

// The snapshot side of a graph model: writes the graph, or a selection of it, as a GraphSnapshot,
// builds nodes and connections from one, keeps whole-graph snapshots for undo as GraphRecords,
// restores one by difference (undo, redo, layout change) and pastes. Keeps nothing but its graph
// model; the model forwards to it.
class GraphSerializer {
 public:
  explicit GraphSerializer(BehaviorTreeInstanceGraphModel* model);

  // ---- writing ----
  // The nodes in the given order and the connections between them; "root-position" only for a
  // whole-graph snapshot.
  GraphSnapshot toJson(const std::vector<NodeId>& nodeIds, const snapshot::OrderedConnectionIds& connections,
                       bool withRootPosition) const;
  // One node object; empty when the graph has no such node.
  QJsonObject nodeToJson(NodeId id) const;
  QJsonObject connectionToJson(BtGraphics::ConnectionId connection) const;
  // Every node but the "Root" node and the nodes inside expanded subtrees, in ascending order.
  std::vector<NodeId> snapshotNodeIds() const;
  QJsonDocument currentSnapshot() const;

  // ---- reading ----
  BtGraphics::ConnectionId connectionFromJson(const QJsonObject& object) const;
  void addConnectionFromJson(const QJsonObject& object);
  // Makes the node when its id is free, then gives it the object's content and place.
  void nodeFromJson(const QJsonObject& object);
  void loadJson(const GraphSnapshot& snapshot);

  // ---- the undo history's form ----
  // The whole-graph snapshot as a record.
  GraphRecord currentRecord() const;
  // The saved record brought up to the graph, which differs from it in the changed nodes at most:
  // their entries are made again, every other one is shared.
  GraphRecord updatedRecord(const GraphRecord& saved, const std::vector<NodeId>& changed) const;
  // Brings the graph to the record's state. Only the nodes that differ between the saved record
  // and this one, or that changed since the saved one, are looked at: a node whose content differs
  // is made again, the others keep their widgets and items and take their place, uid, status and
  // connections from the record. The record becomes the saved one and the tree is written back.
  void restoreRecord(const std::shared_ptr<const GraphRecord>& record);

  // ---- pasting ----
  // New ids for the nodes (connections follow; one leading outside the nodes is dropped) and
  // positions shifted by offset.
  void renumberForPaste(GraphSnapshot& snapshot, QSizeF offset) const;
  // The node that defines "base-position" lands on the scene point.
  void pasteAt(GraphSnapshot snapshot, QPointF scenePos);
  void pasteWithOffset(GraphSnapshot snapshot, QSizeF offset);

 private:
  struct BackupCache;
  QJsonObject writeNode(NodeId id, BackupCache* cache) const;
  // A node's entry of a whole-graph record; null for a node such a snapshot leaves out.
  GraphRecord::NodePtr recordNode(NodeId id, BackupCache* cache) const;
  void stampRecord(GraphRecord& record) const;
  // Making the node again from the object would give it the model it has and nothing else new.
  bool remadeAlike(const GraphNode& node, const QJsonObject& object) const;
  // The model a node object asks for, or null (with a logged reason) when it has none usable.
  kestrix::NodeModel::Ptr modelOf(const QJsonObject& object, const QJsonObject& internalData) const;
  void finishPaste();

  BehaviorTreeInstanceGraphModel* model;
};
