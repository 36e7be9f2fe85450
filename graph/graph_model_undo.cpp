/*
 * Records edits of the graph as undoable steps and marks which nodes have changed for the model's
 * other checks. Each step holds one record from before the edit and one from after it;
 * savedSnapshot_ is the state before the next step. Edits mark nodes through touch, and
 * pushUndoCommand uses those marks to remake few entries instead of all. Conversion to and from
 * JSON and records is handed to the serializer. Ending the history drops the steps and makes the
 * present graph the new starting point.
 */
#include <unordered_set>

#include "graph/AddCommand.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/EditCommand.h"
#include "graph/MoveCommand.h"
#include "graph/ReorderCommand.h"
#include "graph/SimpleCommand.h"
#include "graph/UndoadbleCommand.h"
#include "graph/graph_model_support.h"

using BtGraphics::ConnectionId;
using graph_model_detail::containsUid;

// ---------------------------------------------------------------------------------------------
// Snapshots and undo

GraphSnapshot BehaviorTreeInstanceGraphModel::toJson(const std::vector<NodeId>& nodeIds,
                                                     const snapshot::OrderedConnectionIds& connections,
                                                     bool withRootPosition) const {
  return serializer.toJson(nodeIds, connections, withRootPosition);
}

QJsonObject BehaviorTreeInstanceGraphModel::nodeToJson(NodeId id) const {
  return serializer.nodeToJson(id);
}

QJsonObject BehaviorTreeInstanceGraphModel::connectionToJson(ConnectionId connection) const {
  return serializer.connectionToJson(connection);
}

std::vector<NodeId> BehaviorTreeInstanceGraphModel::snapshotNodeIds() const {
  return serializer.snapshotNodeIds();
}

QJsonDocument BehaviorTreeInstanceGraphModel::currentSnapshot() const {
  return serializer.currentSnapshot();
}

ConnectionId BehaviorTreeInstanceGraphModel::connectionFromJson(const QJsonObject& object) const {
  return serializer.connectionFromJson(object);
}

void BehaviorTreeInstanceGraphModel::nodeFromJson(const QJsonObject& object) {
  serializer.nodeFromJson(object);
}

void BehaviorTreeInstanceGraphModel::loadJson(const GraphSnapshot& snapshot) {
  serializer.loadJson(snapshot);
}

void BehaviorTreeInstanceGraphModel::addConnectionFromJson(const QJsonObject& object) {
  serializer.addConnectionFromJson(object);
}

// A JSON document is turned into a record first, so both overloads restore through the same
// serializer call; a null document does nothing.
void BehaviorTreeInstanceGraphModel::restoreSnapshot(const std::shared_ptr<QJsonDocument>& document) {
  if (document)
    serializer.restoreRecord(std::make_shared<const GraphRecord>(GraphRecord::fromSnapshot(document->object())));
}

void BehaviorTreeInstanceGraphModel::renumberForPaste(GraphSnapshot& snapshot, QSizeF offset) const {
  serializer.renumberForPaste(snapshot, offset);
}

void BehaviorTreeInstanceGraphModel::pasteAt(const GraphSnapshot& snapshot, QPointF scenePos) {
  serializer.pasteAt(snapshot, scenePos);
}

void BehaviorTreeInstanceGraphModel::pasteWithOffset(const GraphSnapshot& snapshot, QSizeF offset) {
  serializer.pasteWithOffset(snapshot, offset);
}

void BehaviorTreeInstanceGraphModel::restoreSnapshot(const std::shared_ptr<const GraphRecord>& record) {
  serializer.restoreRecord(record);
}

// Must be called after the edit is done, as the present graph becomes the state after the step.
// While recording is off nothing is taken, and the marks stay for a later call.
void BehaviorTreeInstanceGraphModel::pushUndoCommand(int type, const QVariant& argument) {
  if (!undoRecording_) return;
  // The range test relies on Add being the lowest and Move the highest of the command types.
  if (type < UndoCommandType::Add || type > UndoCommandType::Move) return;

  const NodeId node = argument.toUInt();
  // The node the step names may have been changed in place, unseen until now.
  if ((type == UndoCommandType::Add || type == UndoCommandType::Edit || type == UndoCommandType::Move) &&
      findNode(node))
    touch(node);
  // Nothing to go back to yet: this state becomes the first one.
  if (!savedSnapshot_) {
    takeSavedSnapshot();
    return;
  }
  // Only the entries of changed nodes are made again; the rest is shared with the saved snapshot.
  const bool whole = unrecorded.all();
  auto after = std::make_shared<const GraphRecord>(
      whole ? serializer.currentRecord() : serializer.updatedRecord(*savedSnapshot_, unrecorded.take()));
  // A full record does not consume the marks as the other branch does, so they are cleared here;
  // left set, they would force a full record again next time.
  if (whole) unrecorded.take();
  // An action that left the graph as it was (a field entered and left, a dialog accepted as it
  // stood, a connection put back where it was) is no step: the history, redo included, stays.
  if (*savedSnapshot_ == *after) return;

  std::unique_ptr<UndoadbleCommand> command;
  switch (type) {
    case UndoCommandType::Add:
      command = std::make_unique<AddCommand>(this, savedSnapshot_, after, node);
      break;
    case UndoCommandType::DeleteSelection:
      command = std::make_unique<SimpleCommand>(this, savedSnapshot_, after, QStringLiteral("Delete selection"));
      break;
    case UndoCommandType::Reorder:
      command = std::make_unique<ReorderCommand>(this, savedSnapshot_, after);
      break;
    case UndoCommandType::Edit:
      command = std::make_unique<EditCommand>(this, savedSnapshot_, after, node);
      break;
    case UndoCommandType::Connect:
      command = std::make_unique<SimpleCommand>(this, savedSnapshot_, after, QStringLiteral("Connecting nodes"));
      break;
    case UndoCommandType::Disconnect:
      command = std::make_unique<SimpleCommand>(this, savedSnapshot_, after, QStringLiteral("Disconnecting nodes"));
      break;
    case UndoCommandType::Move:
      command = std::make_unique<MoveCommand>(this, savedSnapshot_, after, node);
      break;
    default:
      return;
  }
  command->setText(command->commandText());
  // The stack takes ownership, and QUndoStack::push calls the command's redo at once, although the
  // edit is already in the graph.
  undoStack_.push(command.release());
  // Shared with the command just pushed, this record now serves as the state before the next step.
  savedSnapshot_ = std::move(after);
}

void BehaviorTreeInstanceGraphModel::takeSavedSnapshot() {
  savedSnapshot_ = std::make_shared<const GraphRecord>(serializer.currentRecord());
  // The new record covers the whole graph, so marks gathered earlier have nothing left to report.
  unrecorded.take();
}

// Looks through the saved snapshot and both records of each step, undone steps included, since
// those can still be redone. One set of seen entries serves all of them because records share the
// entries of unchanged nodes.
bool BehaviorTreeInstanceGraphModel::historyNamesModel(const QString& modelId) const {
  std::unordered_set<const GraphRecord::Node*> seen;
  const auto names = [&](const std::shared_ptr<const GraphRecord>& record) {
    return record && record->namesModel(modelId, seen);
  };
  if (names(savedSnapshot_)) return true;
  for (int i = 0; i < undoStack_.count(); ++i) {
    const auto* command = dynamic_cast<const UndoadbleCommand*>(undoStack_.command(i));
    if (command && (names(command->beforeSnapshot()) || names(command->afterSnapshot()))) return true;
  }
  return false;
}

bool BehaviorTreeInstanceGraphModel::endHistoryNaming(const QString& modelId) {
  if (!usesModel(modelId) && !historyNamesModel(modelId)) return false;
  endHistory();
  return true;
}

void BehaviorTreeInstanceGraphModel::endHistory() {
  undoStack_.clear();
  // Without a saved snapshot none is made here; the next pushUndoCommand takes it.
  if (savedSnapshot_) takeSavedSnapshot();
}

// Each set is emptied by its own reader at its own time: undo recording, write-back, validity
// check, port type check and subtree list. With one shared set, the first reader would take the
// marks from the others.
void BehaviorTreeInstanceGraphModel::touch(NodeId id) {
  const std::size_t size = nodes.size();
  unrecorded.add(id, size);
  unwritten.add(id, size);
  unvalidated.add(id, size);
  unchecked.add(id, size);
  unlisted.add(id, size);
}

void BehaviorTreeInstanceGraphModel::touchAll() {
  unrecorded.markAll();
  unwritten.markAll();
  unvalidated.markAll();
  unchecked.markAll();
  unlisted.markAll();
}

// True from one eighth of the nodes upwards: of 100 nodes, 12 changing gives 96 and is false,
// while 13 gives 104 and is true.
bool BehaviorTreeInstanceGraphModel::manyItems(std::size_t changing) const {
  return changing * 8 >= nodes.size();
}

void BehaviorTreeInstanceGraphModel::markSearchHit(GraphNode& node) const {
  // An empty search text marks no node, even where results exist.
  const bool hit = searchResults && !searchResults->text.empty() && containsUid(*searchResults, node.instance->uid);
  if (hit == node.searchHit) return;
  node.searchHit = hit;
  if (node.item) node.item->setWarning(hit);
}
