/*
 * Answers automation commands about the behavior tree shown in the current view: it reports nodes,
 * connections, selection and undo state as JSON, and edits the graph on request. A command
 * receives the main window and its parameters, and those that need a tree look up the current view
 * anew, so no pointer is kept from one call to the next. performEdit picks a helper by the
 * "action" text; the helpers check their input first, then work through the graph model, the scene
 * or the view's own actions. What goes wrong comes back as an "error" object instead of an
 * exception. Widgets and scene items are touched directly, so the calls belong on the GUI thread.
 */
#include "automation/graph_commands.h"

#include <QAction>
#include <QJsonArray>
#include <QUndoStack>
#include <map>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "automation/command_params.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/BtConnectionItem.h"
#include "graph/BtGraphicsScene.h"
#include "graph/BtNodeItem.h"
#include "graph/GraphNode.h"
#include "model/bt_enums.h"
#include "model/exact_text.h"
#include "views/GraphicsWidget.h"
#include "views/ViewController.h"

namespace kestrix2::graph_commands {

namespace {

using BtGraphics::BtGraphicsScene;
using BtGraphics::BtNodeItem;
using BtGraphics::ConnectionId;
using BtGraphics::PortType;

const QString kId = QStringLiteral("id");
// The same keys are read from parameters and written to replies, so a connection taken from a
// reply can be passed back as parameters unchanged.
const QString kFrom = QStringLiteral("from");
const QString kTo = QStringLiteral("to");
const QString kSuccess = QStringLiteral("success");

QJsonObject noView() {
  return failure(QStringLiteral("No tree view is currently open"));
}
QJsonObject noScene() {
  return failure(QStringLiteral("Scene not available"));
}
QJsonObject nodeNotFound(NodeId id) {
  return failure(QStringLiteral("Node %1 not found").arg(id));
}

// The nodes copied below an expanded SubTree node, and that node, belong to the subtree's own
// file: the canvas edits none of them, and an edit made here would never be saved.
bool isLocked(const BehaviorTreeInstanceGraphModel& model, NodeId id) {
  const GraphNode* node = model.findNode(id);
  // An id without a node counts as not locked, so a false result does not prove that the node
  // exists.
  return node && node->isLocked();
}
QJsonObject nodeLocked(NodeId id) {
  return failure(QStringLiteral("Node %1 is locked (part of an expanded subtree)").arg(id));
}

// The current tree view with its graph model; both null when there is none.
struct View {
  GraphicsWidget* widget = nullptr;
  BehaviorTreeInstanceGraphModel* model = nullptr;

  // Testing the model is enough: currentView fills both pointers or neither, so a view that tests
  // true has a widget too.
  explicit operator bool() const { return model != nullptr; }
  // Null without a model, and also when the model's scene is of another class, so callers test the
  // result even after the view itself tested true.
  BtGraphicsScene* scene() const { return model ? qobject_cast<BtGraphicsScene*>(model->scene()) : nullptr; }
};

View currentView(const MainWindow& window) {
  GraphicsWidget* widget = window.views()->currentGraphicsWidget();
  BehaviorTreeInstanceGraphModel* model = widget ? widget->model() : nullptr;
  // A widget that has no model gives an empty view, not a half-filled one; code that tested the
  // view may then use either pointer.
  return model ? View{widget, model} : View{};
}

// The node's canvas item, or null. Only the item is read: reaching a node's widget would make one.
BtNodeItem* itemOf(BehaviorTreeInstanceGraphModel& model, NodeId id) {
  const GraphNode* node = model.findNode(id);
  return node ? node->item.data() : nullptr;
}

// Empty when the node has no instance or the instance has no model; both pointers are tested
// because a graph node can be asked about before either is known to be there.
QString modelIdOf(const GraphNode& node) {
  return node.instance && node.instance->model ? kestrix::fromUtf8Exactly(node.instance->model->registrationId)
                                               : QString();
}
// Falls back to the name of the Undefined type under the same conditions that leave modelIdOf
// empty, so the "type" of a reply is always a type name.
QString typeOf(const GraphNode& node) {
  return QString::fromLatin1(
      toStr(node.instance && node.instance->model ? node.instance->model->type : BT::NodeType::Undefined));
}

QJsonObject pointJson(QPointF point) {
  return {{QStringLiteral("x"), point.x()}, {QStringLiteral("y"), point.y()}};
}

// Ids are unsigned 32-bit numbers and are widened to 64 bits for JSON: 4294967295 stays that
// number, where a 32-bit signed integer would show it as -1. nodeIdParam reads the widened number
// back as the same id.
QJsonObject connectionJson(const ConnectionId& connection) {
  return {{kFrom, qint64(connection.outNodeId)}, {kTo, qint64(connection.inNodeId)}};
}

// "success" is true whatever the stack holds; whether an undo or redo did something shows in
// "index", which for example goes from 3 to 2 when one command is undone.
QJsonObject undoState(BehaviorTreeInstanceGraphModel& model) {
  const QUndoStack* stack = model.undoStack();
  return {{kSuccess, true},
          {QStringLiteral("can_undo"), stack->canUndo()},
          {QStringLiteral("can_redo"), stack->canRedo()},
          {QStringLiteral("index"), stack->index()}};
}

// ---- perform_edit actions ----

QJsonObject addNode(const View& view, const QJsonObject& params) {
  const QString modelName = textParam(params, QStringLiteral("model_name"));
  if (modelName.isEmpty()) return failure(QStringLiteral("Missing 'model_name' parameter"));
  const NodeId id = view.model->addNode(modelName);
  // The model reports a refusal through the invalid id, which must be caught before the id is used
  // to set a position.
  if (id == InvalidNodeId) return failure(QStringLiteral("Failed to add node"));
  // The position is set only when both coordinates are given; with "x" alone the node stays where
  // the model put it.
  if (params.contains(QStringLiteral("x")) && params.contains(QStringLiteral("y")))
    view.model->setNodePosition(id,
                                {numberParam(params, QStringLiteral("x")), numberParam(params, QStringLiteral("y"))});
  return {{kSuccess, true}, {QStringLiteral("node_id"), qint64(id)}};
}

QJsonObject moveNode(const View& view, const QJsonObject& params) {
  // The default -1 makes a missing id, a fraction and a string fail the same test as a negative
  // number, while 0 passes as an id. nodeIdParam would not do here: it turns a missing id into 0
  // and -1 into 4294967295.
  const qint64 id = integerParam(params, kId, -1);
  if (id < 0) return failure(QStringLiteral("Missing 'id' parameter"));
  // Only the presence of the keys is tested. A value that is not a number is read as 0 by
  // numberParam.
  if (!params.contains(QStringLiteral("x")) || !params.contains(QStringLiteral("y")))
    return failure(QStringLiteral("Missing 'x' and/or 'y' parameters"));
  const auto node = static_cast<NodeId>(id);
  if (isLocked(*view.model, node)) return nodeLocked(node);
  view.model->setNodePosition(node,
                              {numberParam(params, QStringLiteral("x")), numberParam(params, QStringLiteral("y"))});
  return {{kSuccess, true}, {QStringLiteral("node_id"), qint64(node)}};
}

// As the editor's own delete: connections, then nodes, in one batch, then one undo step recording
// the graph without them (an entry pushed before the deletion would record the graph as it was,
// so redo would not delete again). The root stays; an empty selection still makes its step.
QJsonObject deleteSelection(MainWindow& window) {
  const View view = currentView(window);
  if (!view) return failure(QStringLiteral("No graphics widget"));
  BtGraphicsScene* scene = view.scene();
  if (!scene) return noScene();

  // Both lists are copied before the deletion changes the selection; the counts in the reply are
  // taken from these copies.
  const QList<NodeId> nodes = scene->selectedNodeIds();
  std::vector<ConnectionId> connections;
  for (const BtGraphics::BtConnectionItem* item : scene->selectedConnectionItems())
    connections.push_back(item->connectionId());
  // The canvas never selects them; a selection that holds one all the same deletes nothing.
  for (NodeId id : nodes)
    if (isLocked(*view.model, id)) return nodeLocked(id);
  // One locked end is enough to refuse: with 7 locked and 4 free, a selected connection from 4 to
  // 7 stops the whole command. This runs before the deletion, so a refusal leaves the graph
  // untouched.
  for (const ConnectionId& connection : connections)
    for (NodeId end : {connection.outNodeId, connection.inNodeId})
      if (isLocked(*view.model, end)) return nodeLocked(end);
  view.model->deleteSelection(connections, {nodes.begin(), nodes.end()});
  view.model->pushUndoCommand(UndoCommandType::DeleteSelection, QVariant());
  return {{kSuccess, true},
          {QStringLiteral("deleted_nodes"), nodes.size()},
          {QStringLiteral("deleted_connections"), qint64(connections.size())}};
}

QJsonObject connectNodes(const View& view, const QJsonObject& params) {
  // Presence is tested first because a missing id would be read as 0, which could be the id of a
  // real node.
  if (!params.contains(kFrom) || !params.contains(kTo))
    return failure(QStringLiteral("Missing 'from' and/or 'to' parameters"));
  // "from" is the parent, whose output port the connection leaves, and "to" is the child, whose
  // input port it enters; swapping them asks for the opposite connection.
  const ConnectionId connection{nodeIdParam(params, kFrom), nodeIdParam(params, kTo)};
  // Locks are tested before the model is asked, so that a locked end is named in the reply instead
  // of ending in the general "Connection not possible".
  for (NodeId end : {connection.outNodeId, connection.inNodeId})
    if (isLocked(*view.model, end)) return nodeLocked(end);
  if (!view.model->connectionPossible(connection)) return failure(QStringLiteral("Connection not possible"));
  view.model->addConnection(connection);
  return {{kSuccess, true}, {QStringLiteral("connection"), connectionJson(connection)}};
}

// Through the view's own action: without one (a mode without undo) nothing changes.
QJsonObject trigger(const View& view, QAction* action) {
  // The trigger comes before undoState so that the reply describes the stack after the step. An
  // action that has been disabled ignores the trigger, and the reply then shows an unchanged
  // index.
  if (action) action->trigger();
  return undoState(*view.model);
}

QJsonObject selectNode(const View& view, const QJsonObject& params) {
  if (!params.contains(kId)) return failure(QStringLiteral("Missing 'id' parameter"));
  // Without "keep_selection" the default false is passed. Only a JSON true asks to keep the
  // selection; 1 or "true" reads as false.
  if (BtGraphicsScene* scene = view.scene())
    scene->selectNode(nodeIdParam(params, kId), boolParam(params, QStringLiteral("keep_selection"), false));
  return {{kSuccess, true}};
}

QJsonObject clearSelection(const View& view) {
  if (BtGraphicsScene* scene = view.scene()) scene->clearSelection();
  return {{kSuccess, true}};
}

QJsonObject setNodeAttributes(const View& view, const QJsonObject& params) {
  if (!params.contains(kId)) return failure(QStringLiteral("Missing 'id' parameter"));
  if (!params.contains(QStringLiteral("attributes"))) return failure(QStringLiteral("Missing 'attributes' parameter"));
  const NodeId id = nodeIdParam(params, kId);
  GraphNode* node = view.model->findNode(id);
  // A node without an instance is reported as not found too, since the attributes are stored in
  // the instance and there would be nowhere to write them.
  if (!node || !node->instance) return nodeNotFound(id);
  if (node->isLocked()) return nodeLocked(id);

  // Maps the written name of each special attribute to its enum value; it serves both the check of
  // the keys and the lookup when they are stored.
  std::map<QString, SpecialAttribute> reserved;
  for (SpecialAttribute attribute : kestrix::AllSpecialAttributes())
    reserved.emplace(QString::fromLatin1(toStr(attribute)), attribute);
  // Every key is checked before anything changes; an object's keys come in sorted order.
  const QJsonObject attributes = params.value(QStringLiteral("attributes")).toObject();
  // One unknown key refuses the whole request, so a valid key next to it is not stored either. It
  // also guarantees that the lookup with at() below finds each key and cannot throw.
  for (auto it = attributes.begin(); it != attributes.end(); ++it)
    if (!reserved.contains(it.key())) return failure(QStringLiteral("Unknown attribute '%1'").arg(it.key()));

  QJsonArray modified;
  for (auto it = attributes.begin(); it != attributes.end(); ++it) {
    const SpecialAttribute attribute = reserved.at(it.key());
    // A value that is not a string, such as 5 or null, becomes empty text here and so removes the
    // attribute, just as "" does.
    const std::string value = it.value().toString().toStdString();
    if (value.empty())
      node->instance->specialAttributes.erase(attribute);
    else
      node->instance->specialAttributes[attribute] = value;
    // Removed attributes are listed as well, and so are keys whose value was already the same.
    modified.append(it.key());
  }
  // The attributes were written straight into the instance, so the model has to be told. One call
  // after the loop covers all keys, however many were given.
  view.model->onNodeEdited(id);
  return {{kSuccess, true}, {QStringLiteral("modified"), modified}};
}

}  // namespace

QJsonObject getGraphStructure(MainWindow& window, const QJsonObject&) {
  const View view = currentView(window);
  if (!view) return noView();
  if (!view.scene()) return noScene();
  QJsonArray nodes;
  QJsonArray connections;
  for (NodeId id : view.model->allNodeIds()) {
    const GraphNode* node = view.model->findNode(id);
    const BtNodeItem* item = node ? node->item.data() : nullptr;
    // A node without a canvas item has no place or size to report, so it is left out together with
    // the connections that start at it.
    if (!item) continue;
    // The rectangle is in the item's own coordinates; only its width and height are used, while
    // the place comes from the item's position.
    const QRectF bounds = item->boundingRect();
    nodes.append(QJsonObject{{kId, qint64(id)},
                             {QStringLiteral("model"), modelIdOf(*node)},
                             {QStringLiteral("type"), typeOf(*node)},
                             {QStringLiteral("x"), item->pos().x()},
                             {QStringLiteral("y"), item->pos().y()},
                             {QStringLiteral("w"), bounds.width()},
                             {QStringLiteral("h"), bounds.height()}});
    // Asking only for the output side lists a connection once: one from 3 to 5 is found at 3, and
    // asking for inputs as well would list it again at 5.
    for (const ConnectionId& connection : view.model->connections(id, PortType::Out))
      connections.append(connectionJson(connection));
  }
  return {{QStringLiteral("nodes"), nodes},
          {QStringLiteral("connections"), connections},
          {QStringLiteral("root_id"), qint64(view.model->rootId())},
          {QStringLiteral("port_layout"), view.model->portLayout() == BtGraphics::PortLayout::Vertical
                                              ? QStringLiteral("Vertical")
                                              : QStringLiteral("Horizontal")}};
}

// Unlike getGraphStructure, which skips a node without a canvas item, this reports such a node as
// not found, because most of the reply is read from the item.
QJsonObject getNodeDetails(MainWindow& window, const QJsonObject& params) {
  const View view = currentView(window);
  if (!view) return noView();
  if (!params.contains(kId)) return failure(QStringLiteral("Missing 'id' parameter"));
  const NodeId id = nodeIdParam(params, kId);
  const GraphNode* node = view.model->findNode(id);
  const BtNodeItem* item = node ? node->item.data() : nullptr;
  if (!item) return nodeNotFound(id);
  const QRectF bounds = item->boundingRect();
  return {{kId, qint64(id)},
          {QStringLiteral("model"), modelIdOf(*node)},
          {QStringLiteral("type"), typeOf(*node)},
          {QStringLiteral("uid"), node->instance ? qint64(node->instance->uid) : qint64(kestrix::InvalidUID)},
          {QStringLiteral("position"), pointJson(item->pos())},
          {QStringLiteral("size"),
           QJsonObject{{QStringLiteral("w"), bounds.width()}, {QStringLiteral("h"), bounds.height()}}},
          {QStringLiteral("locked"), item->isLocked()},
          {QStringLiteral("selected"), item->isSelected()},
          {QStringLiteral("has_input"), item->hasInput()},
          {QStringLiteral("has_output"), item->hasOutput()},
          {QStringLiteral("is_root"), item->isRoot()}};
}

QJsonObject getConnectionEndpoints(MainWindow& window, const QJsonObject& params) {
  const View view = currentView(window);
  if (!view) return noView();
  if (!params.contains(kFrom) || !params.contains(kTo))
    return failure(QStringLiteral("Missing 'from' and/or 'to' parameters"));
  const ConnectionId connection{nodeIdParam(params, kFrom), nodeIdParam(params, kTo)};
  // Two existing nodes are not enough: the connection itself must exist in that direction, so
  // asking from child to parent fails here.
  if (!view.model->connectionExists(connection)) return failure(QStringLiteral("Connection not found"));
  if (!view.scene()) return noScene();
  const BtNodeItem* parent = itemOf(*view.model, connection.outNodeId);
  const BtNodeItem* child = itemOf(*view.model, connection.inNodeId);
  if (!parent || !child) return failure(QStringLiteral("Node items not found"));
  return {{QStringLiteral("from_id"), qint64(connection.outNodeId)},
          {QStringLiteral("to_id"), qint64(connection.inNodeId)},
          {QStringLiteral("out_port"), pointJson(parent->portScenePosition(PortType::Out))},
          {QStringLiteral("in_port"), pointJson(child->portScenePosition(PortType::In))}};
}

QJsonObject getSelection(MainWindow& window, const QJsonObject&) {
  const View view = currentView(window);
  // scene() is null for an empty view too, so this one test covers both cases and both give the
  // "no tree view" reply.
  BtGraphicsScene* scene = view.scene();
  if (!scene) return noView();
  QJsonArray nodes;
  for (NodeId id : scene->selectedNodeIds()) nodes.append(qint64(id));
  QJsonArray connections;
  for (const BtGraphics::BtConnectionItem* item : scene->selectedConnectionItems())
    connections.append(connectionJson(item->connectionId()));
  return {{QStringLiteral("node_ids"), nodes}, {QStringLiteral("connection_ids"), connections}};
}

// "index" counts the commands in effect: with "count" 5 and "index" 3, three are applied and two
// can be redone. "current_text" names the command an undo would take back and is empty when there
// is none.
QJsonObject getUndoStack(MainWindow& window, const QJsonObject&) {
  const View view = currentView(window);
  if (!view) return noView();
  const QUndoStack* stack = view.model->undoStack();
  return {{QStringLiteral("count"), stack->count()},
          {QStringLiteral("index"), stack->index()},
          {QStringLiteral("can_undo"), stack->canUndo()},
          {QStringLiteral("can_redo"), stack->canRedo()},
          {QStringLiteral("current_text"), stack->undoText()}};
}

QJsonObject performEdit(MainWindow& window, const QJsonObject& params) {
  const View view = currentView(window);
  if (!view) return noView();
  const QString action = textParam(params, QStringLiteral("action"));
  // An action that is not a string reads as empty and is reported as missing. Names are compared
  // exactly, including case.
  if (action.isEmpty()) return failure(QStringLiteral("Missing 'action' parameter"));
  if (action == QLatin1String("add_node")) return addNode(view, params);
  if (action == QLatin1String("move_node")) return moveNode(view, params);
  // This helper takes the window and finds the view itself, unlike the others, which work on the
  // view found above.
  if (action == QLatin1String("delete_selection")) return deleteSelection(window);
  if (action == QLatin1String("connect_nodes")) return connectNodes(view, params);
  if (action == QLatin1String("undo")) return trigger(view, view.widget->undoAction());
  if (action == QLatin1String("redo")) return trigger(view, view.widget->redoAction());
  if (action == QLatin1String("select_node")) return selectNode(view, params);
  if (action == QLatin1String("clear_selection")) return clearSelection(view);
  if (action == QLatin1String("set_node_attributes")) return setNodeAttributes(view, params);
  return failure(QStringLiteral("Unknown action '%1'").arg(action));
}

// Needs no open view, as the layout belongs to the view controller. The controller is only asked
// to toggle, so the current layout is compared first: toggling when it already matches would
// switch to the other one. Other spellings, such as "vertical", are refused before anything
// changes.
QJsonObject setPortLayout(MainWindow& window, const QJsonObject& params) {
  const QString layout = textParam(params, QStringLiteral("layout"));
  if (layout.isEmpty()) return failure(QStringLiteral("Missing 'layout' parameter"));
  BtGraphics::PortLayout wanted;
  if (layout == QLatin1String("Horizontal"))
    wanted = BtGraphics::PortLayout::Horizontal;
  else if (layout == QLatin1String("Vertical"))
    wanted = BtGraphics::PortLayout::Vertical;
  else
    return failure(QStringLiteral("Invalid layout. Use 'Horizontal' or 'Vertical'"));
  // For every tree view, and kept in the settings.
  if (window.views()->layout() != wanted) window.views()->toggleLayout();
  return {{kSuccess, true}, {QStringLiteral("layout"), layout}};
}

// Acts on the current view alone, whereas setPortLayout reaches all of them. The reply carries no
// positions.
QJsonObject autoArrange(MainWindow& window, const QJsonObject&) {
  const View view = currentView(window);
  if (!view) return noView();
  view.widget->reorder(false);
  return {{kSuccess, true}};
}

}  // namespace kestrix2::graph_commands
