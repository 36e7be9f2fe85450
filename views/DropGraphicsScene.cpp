#include "views/DropGraphicsScene.h"

#include <QGraphicsSceneDragDropEvent>
#include <QMimeData>

#include "editor/ModeAbstract.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "model/exact_text.h"
#include "views/ViewController.h"
#include "views/slot_guard.h"

using BtGraphics::ConnectionId;

namespace {

// Drag format of the node-model palette: the model ID as UTF-8 bytes, nothing else.
const QString kModelMime = QStringLiteral("ModelNameID");

bool carriesModel(const QGraphicsSceneDragDropEvent* event) {
  return event->mimeData() && event->mimeData()->hasFormat(kModelMime);
}

}  // namespace

DropGraphicsScene::DropGraphicsScene(BehaviorTreeInstanceGraphModel* model, ViewController* controller)
    : BtGraphics::BtGraphicsScene(nullptr), graphModel(model), viewController(controller) {
  setPortLayout(graphModel->portLayout());

  connect(this, &BtGraphicsScene::connectionAttempted, this, [this](NodeId fromNode, NodeId toNode) {
    runGuarded("Connecting nodes", [&] {
      const ConnectionId connection{fromNode, toNode};
      const bool possible = graphModel->connectionPossible(connection);
      // Anything but the connection put back is a change of its own, after the removal.
      if (!possible || heldRemoval != connection) recordHeldRemoval();
      if (!possible) return;
      graphModel->addConnection(connection);
      heldRemoval.reset();  // put back: the step below finds the graph as it was and records nothing
      emit connectionAdded();
    });
  });
  connect(this, &BtGraphicsScene::disconnectRequested, this, [this](NodeId node, BtGraphics::PortType port) {
    runGuarded("Disconnecting nodes", [&] {
      recordHeldRemoval();  // a drag that never ended
      const auto connections = graphModel->connections(node, port);
      // A drag from an input port takes its one connection away and may drop it back there.
      if (port == BtGraphics::PortType::In && connections.size() == 1) {
        const ConnectionId connection = *connections.begin();
        graphModel->deleteConnection(connection);
        heldRemoval = connection;
        return;
      }
      for (const ConnectionId& connection : connections) {
        graphModel->deleteConnection(connection);
        emit connectionRemoved();
      }
    });
  });
  // Connected before the tree view's handler, which may insert a node: the removal comes first.
  connect(this, &BtGraphicsScene::nodeInsertRequested, this,
          [this] { runGuarded("Disconnecting nodes", [&] { recordHeldRemoval(); }); });
  connect(this, &BtGraphicsScene::connectionDragEnded, this,
          [this] { runGuarded("Disconnecting nodes", [&] { recordHeldRemoval(); }); });
  // A drag that ended with nodes elsewhere. The stored tree takes the new places (and the child
  // order they give) now rather than after the write-back's delay, so the step and the tree agree
  // from the start.
  connect(this, &BtGraphicsScene::nodeMoved, this, [this](NodeId id) {
    runGuarded("Recording a move", [&] {
      graphModel->flushPendingWriteBack();
      graphModel->pushUndoCommand(UndoCommandType::Move, QVariant(uint(id)));
    });
  });
  // Nothing on the canvas reports this one yet; it records its step once something does.
  connect(this, &BtGraphicsScene::selectionRemoved, this, [this] {
    runGuarded("Recording a deletion",
               [&] { graphModel->pushUndoCommand(UndoCommandType::DeleteSelection, QVariant()); });
  });
  connect(this, &BtGraphicsScene::connectionAdded, this, [this] {
    runGuarded("Recording a connection", [&] { graphModel->pushUndoCommand(UndoCommandType::Connect, QVariant()); });
  });
  connect(this, &BtGraphicsScene::connectionRemoved, this, [this] {
    runGuarded("Recording a disconnection",
               [&] { graphModel->pushUndoCommand(UndoCommandType::Disconnect, QVariant()); });
  });
}

DropGraphicsScene::~DropGraphicsScene() = default;

void DropGraphicsScene::recordHeldRemoval() {
  if (!heldRemoval) return;
  heldRemoval.reset();
  emit connectionRemoved();
}

void DropGraphicsScene::dragEnterEvent(QGraphicsSceneDragDropEvent* event) {
  event->setAccepted(carriesModel(event));
}

void DropGraphicsScene::dragMoveEvent(QGraphicsSceneDragDropEvent* event) {
  event->setAccepted(carriesModel(event));
}

void DropGraphicsScene::dragLeaveEvent(QGraphicsSceneDragDropEvent* event) {
  event->setAccepted(carriesModel(event));
}

void DropGraphicsScene::dropEvent(QGraphicsSceneDragDropEvent* event) {
  // The mode decides at each drop; Monitor and Log replay take no models.
  if (!viewController || !(viewController->modeFlags() & ModeFlags::DropModels)) return;
  const bool accepted = carriesModel(event);
  event->setAccepted(accepted);
  if (!accepted) return;
  const QString name = kestrix::fromUtf8Exactly(event->mimeData()->data(kModelMime));
  runGuarded("Dropping a node model", [&] { graphModel->insertNode(name, event->scenePos(), InvalidNodeId); });
}
