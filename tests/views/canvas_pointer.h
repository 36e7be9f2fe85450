#pragma once
// Reaching nodes of a shown tree view as a user does: by the node's name, and with the mouse on
// the node itself.
#include <QCoreApplication>
#include <QMouseEvent>
#include <optional>
#include <string>

#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/BtGraphicsView.h"
#include "graph/BtNodeItem.h"
#include "views/GraphicsWidget.h"

namespace kxtest {

inline NodeId nodeNamed(const BehaviorTreeInstanceGraphModel& model, const std::string& name) {
  for (NodeId id : model.snapshotNodeIds())
    if (model.findNode(id)->instance->name == name) return id;
  return InvalidNodeId;
}

inline BtGraphics::BtGraphicsView* canvasOf(GraphicsWidget* view) {
  return view->findChild<BtGraphics::BtGraphicsView*>("graphicsView");
}

// A viewport point where the mouse takes the node itself: not its widget, not a port.
inline std::optional<QPoint> grip(GraphicsWidget* view, NodeId id) {
  BtGraphics::BtGraphicsView* canvas = canvasOf(view);
  BtGraphics::BtNodeItem* item = view->model()->findNode(id)->item;
  const QRectF box = item->boundingRect();
  for (double y = box.top() + 1; y < box.bottom(); y += 1) {
    for (double x = box.left() + 1; x < box.right(); x += 1) {
      const QPointF at = item->mapToScene(QPointF(x, y));
      if (canvas->scene()->itemAt(at, canvas->viewportTransform()) != item) continue;
      if (item->isOnPort(BtGraphics::PortType::In, at) || item->isOnPort(BtGraphics::PortType::Out, at)) continue;
      return canvas->mapFromScene(at);
    }
  }
  return std::nullopt;
}

inline void sendMouse(QWidget* viewport, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent event(type, at, viewport->mapToGlobal(at), button, held, {});
  QCoreApplication::sendEvent(viewport, &event);
}

}  // namespace kxtest
