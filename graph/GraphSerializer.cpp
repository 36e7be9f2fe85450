#include "graph/GraphSerializer.h"

#include <QDebug>
#include <QJsonArray>
#include <QStringList>
#include <QVariant>
#include <unordered_map>
#include <unordered_set>

#include "editor/ProjectData.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/SceneBatchGuard.h"
#include "graph/UpdateSuspender.h"
#include "model/exact_text.h"
#include "model/validators.h"
#include "model/xml_reader.h"
#include "model/xml_writer.h"
#include "views/NodeWidget.h"

using BtGraphics::ConnectionId;
using BtGraphics::PortLayout;
using kestrix::NodeInstance;
using kestrix::NodeModel;
namespace key = snapshot;

// A whole-graph snapshot would otherwise print the same model once per node. Models can change in
// place between snapshots, so the texts live only as long as one snapshot is being written.
struct GraphSerializer::BackupCache {
  std::unordered_map<const NodeModel*, QString> texts;
};

namespace {

QString backupText(const NodeModel& model) {
  try {
    return QString::fromStdString(kestrix::SaveNodeModelToText(model, true));
  } catch (const std::exception&) {
    return QString();  // a model without a type name (the "Root" node's) has no XML form
  }
}

}  // namespace

GraphSerializer::GraphSerializer(BehaviorTreeInstanceGraphModel* graphModel) : model(graphModel) {}

// ---------------------------------------------------------------------------------------------
// Writing

QJsonObject GraphSerializer::nodeToJson(NodeId id) const {
  return writeNode(id, nullptr);
}

QJsonObject GraphSerializer::writeNode(NodeId id, BackupCache* cache) const {
  const GraphNode* node = model->findNode(id);
  if (!node || !node->instance) return QJsonObject();
  const NodeInstance& instance = *node->instance;

  QJsonObject object;
  object.insert(key::kId, qint64(id));
  // Editor files carry no uids; a uid of 0 is "none" and is not written.
  if (instance.uid != 0) object.insert(key::kUid, static_cast<qint32>(instance.uid));
  object.insert(key::kStatus, static_cast<qint32>(instance.status));
  object.insert(key::kFullName, node->fullName);
  object.insert(key::kInternalData, NodeWidget::instanceToJson(instance));
  QString modelId;
  QString backup;
  if (instance.model) {
    modelId = kestrix::fromUtf8Exactly(instance.model->registrationId);
    if (cache) {
      auto [it, fresh] = cache->texts.try_emplace(instance.model.get());
      if (fresh) it->second = backupText(*instance.model);
      backup = it->second;
    } else {
      backup = backupText(*instance.model);
    }
  }
  object.insert(key::kNodeModel, modelId);
  object.insert(key::kNodeModelBackup, backup);
  object.insert(key::kPosition, key::writePoint(model->nodePosition(id)));
  return object;
}

QJsonObject GraphSerializer::connectionToJson(ConnectionId connection) const {
  return QJsonObject{{key::kOutNodeId, qint64(connection.outNodeId)}, {key::kInNodeId, qint64(connection.inNodeId)}};
}

GraphSnapshot GraphSerializer::toJson(const std::vector<NodeId>& nodeIds,
                                      const snapshot::OrderedConnectionIds& connections, bool withRootPosition) const {
  GraphSnapshot result;
  BtGraphics::NodeIdSet written;
  written.reserve(nodeIds.size() + 1);
  BackupCache cache;

  if (withRootPosition) {
    written.insert(model->rootId());
    result.insert(key::kRootPosition, key::writePoint(model->nodePosition(model->rootId())));
  }

  QJsonArray nodes;
  for (NodeId id : nodeIds) {
    nodes.append(writeNode(id, &cache));
    written.insert(id);
  }

  QJsonArray links;
  for (const ConnectionId& connection : connections) {
    if (written.contains(connection.outNodeId) && written.contains(connection.inNodeId))
      links.append(connectionToJson(connection));
  }

  result.insert(key::kNodes, nodes);
  result.insert(key::kConnections, links);
  result.insert(key::kLayout, static_cast<qint32>(model->portLayout()));
  result.insert(key::kBasePosition, key::writePoint(key::basePosition(nodes, model->portLayout())));
  return result;
}

std::vector<NodeId> GraphSerializer::snapshotNodeIds() const {
  std::vector<NodeId> ids;
  ids.reserve(model->nodes.size());
  for (const auto& [id, node] : model->nodes) {
    if (id != model->rootId() && !node.insideExpandedSubtree) ids.push_back(id);
  }
  return ids;
}

QJsonDocument GraphSerializer::currentSnapshot() const {
  return QJsonDocument(toJson(snapshotNodeIds(), key::ordered(model->allConnectionIds()), true));
}

// ---------------------------------------------------------------------------------------------
// Reading

ConnectionId GraphSerializer::connectionFromJson(const QJsonObject& object) const {
  return key::readConnection(object);
}

void GraphSerializer::addConnectionFromJson(const QJsonObject& object) {
  model->addConnection(connectionFromJson(object));
}

NodeModel::Ptr GraphSerializer::modelOf(const QJsonObject& object, const QJsonObject& internalData) const {
  const kestrix::TreeInstance::Ptr tree =
      model->projectData ? model->projectData->getTree(model->treeId(), false) : nullptr;
  if (!tree) return nullptr;
  const NodeModelLibraryPtr& library = tree->models;

  const auto lookUp = [&](const std::string& id) -> NodeModel::Ptr {
    if (!library) return nullptr;
    const auto it = library->find(id);
    return it == library->end() ? nullptr : it->second;
  };

  NodeModel::Ptr found = lookUp(object.value(key::kNodeModel).toString().toStdString());
  if (!found) {
    const std::string backup = object.value(key::kNodeModelBackup).toString().toStdString();
    auto parsed = kestrix::ParseNodeModelText(backup);
    if (!parsed || !*parsed) {
      qWarning().noquote() << "Node skipped, its model cannot be read:"
                           << QString::fromStdString(parsed ? std::string("empty model") : parsed.error());
      return nullptr;
    }
    found = *parsed;
    if (const auto valid = kestrix::ValidateModelName(found->registrationId); !valid) {
      qWarning().noquote() << "Node skipped, its model has an unusable ID:"
                           << QString::fromStdString(found->registrationId) << QString::fromStdString(valid.error());
      return nullptr;
    }
    // A backup naming a model the library has under its ID is read as that model: a second,
    // different model of the same ID would write the node with the wrong ports.
    if (NodeModel::Ptr known = lookUp(found->registrationId)) {
      found = known;
    } else {
      emit model->nodeModelNeeded(*found);
      // The library took a copy of it (when someone listens): the node shares the library's model,
      // as every other node does, so that later changes of the model reach it.
      if (NodeModel::Ptr added = lookUp(found->registrationId)) found = added;
    }
  }

  if (found->type != BT::NodeType::SubTree) return found;
  // A SubTree node's ports are its own; remapped names its model lacks come back as ports, so a
  // stored remapping survives undo. A name that is no port name would make the tree file unreadable.
  NodeModel::Ptr own = kestrix::makeSubTreeModel(found->registrationId, found);
  const QJsonObject ports = internalData.value(key::kPorts).toObject();
  for (auto it = ports.begin(); it != ports.end(); ++it) {
    const std::string name = it.key().toStdString();
    if (own->portIndex(name) >= 0 || !kestrix::ValidatePortName(name)) continue;
    kestrix::PortModel port;
    port.name = name;
    port.direction = PortDirection::Remapping;
    own->ports.push_back(std::move(port));
  }
  return own;
}

void GraphSerializer::nodeFromJson(const QJsonObject& object) {
  const NodeId id = key::readNodeId(object.value(key::kId), 0);
  const QJsonObject data = object.value(key::kInternalData).toObject();

  bool created = false;
  if (!model->findNode(id)) {
    const NodeModel::Ptr nodeModel = modelOf(object, data);
    if (!nodeModel) return;
    // The widget is built once, with the stored content.
    auto instance = std::make_shared<NodeInstance>(nodeModel);
    NodeWidget::instanceFromJson(*instance, data);
    created = model->createGraphNode(instance, id) != nullptr;
  }
  GraphNode* node = model->findNode(id);
  if (!node || !node->instance) return;
  NodeInstance& instance = *node->instance;

  bool updated = created;
  const kestrix::UID uid = key::readUid(object.value(key::kUid), kestrix::InvalidUID);
  if (instance.uid != uid) {
    instance.uid = uid;
    updated = true;
    model->markSearchHit(*node);
  }
  const BT::NodeStatus status = key::readStatus(object.value(key::kStatus));
  if (instance.status != status) {
    instance.status = status;
    updated = true;
  }
  node->fullName = object.value(key::kFullName).toString();

  // A node whose content is already this keeps its widget as it is.
  if (NodeWidget::instanceToJson(instance) != data) {
    if (NodeWidget* widget = node->widget.get()) {
      widget->fromJson(data);
    } else {
      NodeWidget::instanceFromJson(instance, data);
      model->showInstanceAgain(id, *node);
    }
    updated = true;
  }
  if (NodeWidget* widget = node->widget.get())
    widget->setLocked(model->lockState(*node));
  else if (node->face.locked != model->lockState(*node))
    model->refreshFace(*node, false);

  const QString subtreePath = object.value(key::kSubtreePath).toString();
  if (!subtreePath.isEmpty() && subtreePath != node->treeFile)
    qDebug() << "Subtree path" << subtreePath << "differs from" << node->treeFile
             << "maybe we need to force opening previous one?";

  if (node->item && node->item->geometry().layout != model->portLayout()) {
    node->item->geometry().layout = model->portLayout();
    node->item->recalculateGeometry();
    node->size = node->item->geometry().size;
  }

  QPointF at = key::readPoint(object.value(key::kPosition));
  if (object.value(key::kPositionTranspose).toBool(false)) at = QPointF(at.y(), at.x());
  model->setNodePosition(id, at);

  if (instance.model && instance.model->type == BT::NodeType::SubTree && node->expanded &&
      !node->insideExpandedSubtree) {
    model->autoArrangeNodes(id);
  }
  // The full name may have changed alone.
  model->touch(id);
  if (updated && !created) emit model->nodeUpdated(id);
}

void GraphSerializer::loadJson(const GraphSnapshot& snapshot) {
  UpdateSuspender suspend(model, true, true);
  BehaviorTreeInstanceGraphModel::FaceOptionsScope options(model);
  const bool transpose = key::readLayout(snapshot.value(key::kLayout)) != model->portLayout();
  const QJsonArray nodes = snapshot.value(key::kNodes).toArray();
  for (const QJsonValue& value : nodes) {
    QJsonObject object = value.toObject();
    object.insert(key::kPositionTranspose, transpose);
    nodeFromJson(object);
  }
  const QJsonArray links = snapshot.value(key::kConnections).toArray();
  for (const QJsonValue& value : links) addConnectionFromJson(value.toObject());
}

// ---------------------------------------------------------------------------------------------
// The undo history's form

GraphRecord::NodePtr GraphSerializer::recordNode(NodeId id, BackupCache* cache) const {
  const GraphNode* node = model->findNode(id);
  if (!node || !node->instance || id == model->rootId() || node->insideExpandedSubtree) return nullptr;
  auto entry = std::make_shared<GraphRecord::Node>();
  entry->object = writeNode(id, cache);
  // The connections a whole-graph snapshot keeps: from the "Root" node or another written node.
  if (const BtGraphics::NodeIdSet* parents = model->connectedIds(id, BtGraphics::PortType::In)) {
    for (NodeId parent : *parents) {
      const GraphNode* above = model->findNode(parent);
      if (parent == model->rootId() || (above && !above->insideExpandedSubtree)) entry->parents.push_back(parent);
    }
    std::ranges::sort(entry->parents);
  }
  return entry;
}

void GraphSerializer::stampRecord(GraphRecord& record) const {
  record.setLayout(QJsonValue(static_cast<qint32>(model->portLayout())));
  record.setRootPosition(key::writePoint(model->nodePosition(model->rootId())));
}

GraphRecord GraphSerializer::currentRecord() const {
  BackupCache cache;
  std::vector<GraphRecord::Change> entries;
  for (NodeId id : snapshotNodeIds()) entries.emplace_back(id, recordNode(id, &cache));
  GraphRecord record = GraphRecord().with(std::move(entries));
  stampRecord(record);
  return record;
}

GraphRecord GraphSerializer::updatedRecord(const GraphRecord& saved, const std::vector<NodeId>& changed) const {
  BackupCache cache;
  std::vector<GraphRecord::Change> changes;
  for (NodeId id : changed) {
    GraphRecord::NodePtr now = recordNode(id, &cache);
    const GraphRecord::Node* before = saved.find(id);
    // An entry that came out the same stays shared.
    if (now ? before && *before == *now : !before) continue;
    changes.emplace_back(id, std::move(now));
  }
  GraphRecord record = saved.with(std::move(changes));
  stampRecord(record);
  return record;
}

bool GraphSerializer::remadeAlike(const GraphNode& node, const QJsonObject& object) const {
  // A SubTree node made again has a model of its own and shows its subtree collapsed.
  const NodeInstance& instance = *node.instance;
  if (!instance.model || instance.model->type == BT::NodeType::SubTree) return false;
  if (object.value(key::kNodeModel).toString().toStdString() != instance.model->registrationId) return false;
  const NodeModelLibraryPtr library = model->modelLibrary();
  if (!library) return false;
  const auto found = library->find(instance.model->registrationId);
  return found != library->end() && found->second == instance.model;
}

void GraphSerializer::restoreRecord(const std::shared_ptr<const GraphRecord>& record) {
  if (!record) return;
  const GraphRecord& target = *record;
  const bool sameLayout = key::readLayout(target.layout()) == model->portLayout();

  // The graph differs from the saved record in the changed nodes at most, and the saved record from
  // this one where their entries differ. A layout change moves every node.
  std::vector<NodeId> candidates;
  const std::shared_ptr<const GraphRecord>& saved = model->savedSnapshot_;
  if (!saved || !sameLayout || model->unrecorded.all()) {
    candidates = target.ids();
    const std::vector<NodeId> live = snapshotNodeIds();
    candidates.insert(candidates.end(), live.begin(), live.end());
    model->unrecorded.take();
  } else {
    candidates = saved->differences(target);
    const std::vector<NodeId> changed = model->unrecorded.take();
    candidates.insert(candidates.end(), changed.begin(), changed.end());
  }
  // An expanded SubTree node arranges its subtree again whenever it is restored.
  for (auto it = model->expandedNodes.begin(); it != model->expandedNodes.end();) {
    const GraphNode* node = model->findNode(*it);
    if (!node || !node->expanded || node->insideExpandedSubtree) {
      it = model->expandedNodes.erase(it);
      continue;
    }
    candidates.push_back(*it++);
  }
  std::ranges::sort(candidates);
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  const std::unordered_set<NodeId> restored(candidates.begin(), candidates.end());

  {
    UpdateSuspender suspend(model, true, true);
    SceneBatchGuard guard(model->scene(), model->manyItems(candidates.size()));
    BehaviorTreeInstanceGraphModel::BulkChange bulk(model);
    BehaviorTreeInstanceGraphModel::FaceOptionsScope options(model);

    // Nodes the record lacks go, and so do those whose content differs: they are made again,
    // unless making them again would give the same node, whose content is then read in place
    // (making an item again costs as much as the scene: it is sorted anew).
    std::vector<ConnectionId> kept;  // from a node made again to a child that stays as it is
    for (NodeId id : candidates) {
      const GraphNode* node = model->findNode(id);
      if (!node || id == model->rootId() || node->insideExpandedSubtree) continue;
      const GraphRecord::Node* entry = target.find(id);
      if (entry && (NodeWidget::instanceToJson(*node->instance) == entry->object.value(key::kInternalData).toObject() ||
                    remadeAlike(*node, entry->object)))
        continue;
      if (const BtGraphics::NodeIdSet* children = model->connectedIds(id, BtGraphics::PortType::Out))
        for (NodeId child : *children)
          if (!restored.contains(child)) kept.push_back({id, child});
      model->deleteNode(id);
    }
    // Connections the record does not have.
    for (NodeId id : candidates) {
      const GraphNode* node = model->findNode(id);
      const BtGraphics::NodeIdSet* parents = model->connectedIds(id, BtGraphics::PortType::In);
      if (!node || node->insideExpandedSubtree || !parents) continue;
      const GraphRecord::Node* entry = target.find(id);
      const std::vector<NodeId> present(parents->begin(), parents->end());
      for (NodeId parent : present)
        if (!entry || !std::ranges::binary_search(entry->parents, parent)) model->deleteConnection({parent, id});
    }

    const QPointF root = key::readPoint(target.rootPosition());
    model->setNodePosition(model->rootId(), sameLayout ? root : QPointF(root.y(), root.x()));

    for (NodeId id : candidates) {
      const GraphRecord::Node* entry = target.find(id);
      if (!entry) continue;
      QJsonObject object = entry->object;
      object.insert(key::kPositionTranspose, !sameLayout);
      nodeFromJson(object);
      for (QJsonObject later : entry->later) {
        later.insert(key::kPositionTranspose, !sameLayout);
        nodeFromJson(later);
      }
    }
    for (NodeId id : candidates) {
      const GraphRecord::Node* entry = target.find(id);
      if (!entry) continue;
      for (NodeId parent : entry->parents)
        if (!model->connectionExists({parent, id})) model->addConnection({parent, id});
    }
    for (const ConnectionId& link : kept)
      if (!model->connectionExists(link)) model->addConnection(link);
    if (!sameLayout) model->autoArrangeNodes(model->rootId());
  }
  model->savedSnapshot_ = record;
  // Checked once here rather than per change: the write-back needs a current verdict.
  model->updateValidity();
  model->checkChangedPortTypes();
  model->updateTree();
}

// ---------------------------------------------------------------------------------------------
// Pasting

void GraphSerializer::renumberForPaste(GraphSnapshot& snapshot, QSizeF offset) const {
  std::unordered_map<NodeId, NodeId> renumbered;
  QJsonArray nodes;
  const QJsonArray oldNodes = snapshot.value(key::kNodes).toArray();
  for (const QJsonValue& value : oldNodes) {
    QJsonObject object = value.toObject();
    const NodeId oldId = key::readNodeId(object.value(key::kId), 0);
    const NodeId newId = BehaviorTreeInstanceGraphModel::nextNodeId();
    renumbered[oldId] = newId;
    object.insert(key::kId, qint64(newId));
    const QPointF at = key::readPoint(object.value(key::kPosition));
    object.insert(key::kPosition, key::writePoint(QPointF(at.x() + offset.width(), at.y() + offset.height())));
    nodes.append(object);
  }
  snapshot.insert(key::kNodes, nodes);

  QJsonArray links;
  const QJsonArray oldLinks = snapshot.value(key::kConnections).toArray();
  for (const QJsonValue& value : oldLinks) {
    const ConnectionId old = key::readConnection(value.toObject());
    const auto out = renumbered.find(old.outNodeId);
    const auto in = renumbered.find(old.inNodeId);
    // An end outside the pasted nodes has no new id; read as 0 it could name a graph's "Root".
    if (out == renumbered.end() || in == renumbered.end()) continue;
    links.append(connectionToJson({out->second, in->second}));
  }
  snapshot.insert(key::kConnections, links);
}

void GraphSerializer::pasteAt(GraphSnapshot snapshot, QPointF scenePos) {
  if (key::readLayout(snapshot.value(key::kLayout)) != model->portLayout())
    scenePos = QPointF(scenePos.y(), scenePos.x());
  const QPointF base = key::readPoint(snapshot.value(key::kBasePosition));
  renumberForPaste(snapshot, QSizeF(scenePos.x() - base.x(), scenePos.y() - base.y()));
  loadJson(snapshot);
  finishPaste();
}

void GraphSerializer::pasteWithOffset(GraphSnapshot snapshot, QSizeF offset) {
  renumberForPaste(snapshot, offset);
  loadJson(snapshot);
  finishPaste();
}

void GraphSerializer::finishPaste() {
  model->updateTree();
  model->updateValidity();
  model->pushUndoCommand(UndoCommandType::Add, 0);
}
