#pragma once
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "graph/GraphSnapshot.h"
#include "model/canvas_types.h"

// A whole-graph snapshot as the undo history holds it: the same content as the snapshot form, kept
// per node in immutable entries. A record made from another by replacing some entries shares every
// other entry, and every block of entries none of which changed, with it; so a step of the history
// costs what its edit changed, and two records of one history are compared block by block.
class GraphRecord {
 public:
  struct Node {
    QJsonObject object;              // the node object of the snapshot form
    std::vector<QJsonObject> later;  // further objects of the same id, read after it (outside input only)
    std::vector<NodeId> parents;     // out nodes of the connections that end at the node, ascending
    friend bool operator==(const Node&, const Node&) = default;
  };
  using NodePtr = std::shared_ptr<const Node>;
  // An entry replaced (null: removed) in a derived record.
  using Change = std::pair<NodeId, NodePtr>;

  GraphRecord() = default;
  // The entries of a snapshot: the first node object of an id is its entry, the connections go to
  // their in nodes; a connection to a node that has no object is dropped.
  static GraphRecord fromSnapshot(const GraphSnapshot& snapshot);
  // The snapshot form: nodes by ascending id, connections by out node, then in node.
  GraphSnapshot toSnapshot() const;

  const QJsonValue& layout() const { return layout_; }
  const QJsonValue& rootPosition() const { return rootPosition_; }
  void setLayout(QJsonValue layout) { layout_ = std::move(layout); }
  void setRootPosition(QJsonValue position) { rootPosition_ = std::move(position); }

  const Node* find(NodeId id) const;
  std::size_t size() const;
  // Every id, ascending.
  std::vector<NodeId> ids() const;

  // Whether some node object of the record names the model. Entries already in seen are skipped
  // and each entry read joins it: the records of one history share most of their entries, and so
  // are read once between them.
  bool namesModel(const QString& modelId, std::unordered_set<const Node*>& seen) const;

  // This record with the changes made (ids in any order, each at most once).
  GraphRecord with(std::vector<Change> changes) const;
  // The ids whose entries differ between the two records (present in one only, or with other
  // content), ascending. Blocks both records share are skipped unread.
  std::vector<NodeId> differences(const GraphRecord& other) const;
  // Same layout, root position and entries.
  friend bool operator==(const GraphRecord& a, const GraphRecord& b);

 private:
  struct Block {
    std::vector<std::pair<NodeId, NodePtr>> entries;  // ascending ids
  };
  using BlockPtr = std::shared_ptr<const Block>;
  static void appendBlocks(std::vector<std::pair<NodeId, NodePtr>>&& entries, std::vector<BlockPtr>& into);

  std::vector<BlockPtr> blocks;  // non-empty, by ascending ids
  QJsonValue layout_;
  QJsonValue rootPosition_;
};
