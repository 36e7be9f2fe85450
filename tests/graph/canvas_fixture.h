#pragma once
// A shown canvas with node items of a known size, driven through the view's viewport.
#include <QLabel>
#include <QTest>
#include <memory>

#include "graph/BtConnectionItem.h"
#include "graph/BtGraphicsScene.h"
#include "graph/BtGraphicsView.h"
#include "graph/BtNodeItem.h"

namespace canvastest {

// A node whose embedded widget is fixed at 120 x 60, so a Vertical node is 128 x 68.
inline BtGraphics::BtNodeItem* makeNode(NodeId id, QPointF pos, bool in = true, bool out = true,
                                        BtGraphics::PortLayout layout = BtGraphics::PortLayout::Vertical) {
  auto* node = new BtGraphics::BtNodeItem(id);
  node->setHasInput(in);
  node->setHasOutput(out);
  node->geometry().layout = layout;
  auto* label = new QLabel(QString("node %1").arg(id));
  label->setFixedSize(120, 60);
  node->setEmbeddedWidget(label);
  node->setPos(pos);
  return node;
}

inline BtGraphics::BtConnectionItem* connect(BtGraphics::BtGraphicsScene& scene, BtGraphics::BtNodeItem* parent,
                                             BtGraphics::BtNodeItem* child) {
  auto* item =
      new BtGraphics::BtConnectionItem(BtGraphics::ConnectionId{parent->nodeId(), child->nodeId()}, parent, child);
  scene.addItem(item);
  parent->attachConnection(item);
  child->attachConnection(item);
  return item;
}

// Parent node 1 at (0, 0) and child node 2 at childPos, linked; the nodes are the link's ends.
inline BtGraphics::BtConnectionItem* addLinkedPair(BtGraphics::BtGraphicsScene& scene, QPointF childPos) {
  BtGraphics::BtNodeItem* parent = makeNode(1, {0, 0});
  BtGraphics::BtNodeItem* child = makeNode(2, childPos);
  scene.addItem(parent);
  scene.addItem(child);
  return connect(scene, parent, child);
}

struct Canvas {
  BtGraphics::BtGraphicsScene scene;
  std::unique_ptr<BtGraphics::BtGraphicsView> view;

  Canvas() {
    view = std::make_unique<BtGraphics::BtGraphicsView>(&scene);
    view->resize(800, 600);
  }

  // Shows the view with scene point (0, 0) at a fixed place and scale 1.
  bool show() {
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get())) return false;
    view->setTransform(QTransform());
    view->setSceneRect(-200, -100, 800, 600);
    view->centerOn(200, 200);
    return true;
  }

  QWidget* viewport() const { return view->viewport(); }
  QPoint at(QPointF scenePos) const { return view->mapFromScene(scenePos); }

  void press(QPointF scenePos, Qt::KeyboardModifiers mods = {}) {
    QTest::mousePress(viewport(), Qt::LeftButton, mods, at(scenePos));
  }
  void move(QPointF scenePos, Qt::MouseButtons buttons = Qt::LeftButton, Qt::KeyboardModifiers mods = {}) {
    QMouseEvent event(QEvent::MouseMove, at(scenePos), viewport()->mapToGlobal(at(scenePos)), Qt::NoButton, buttons,
                      mods);
    QCoreApplication::sendEvent(viewport(), &event);
  }
  void release(QPointF scenePos, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseRelease(viewport(), Qt::LeftButton, mods, at(scenePos));
  }
  void contextMenu(QPointF scenePos) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, at(scenePos), viewport()->mapToGlobal(at(scenePos)));
    QCoreApplication::sendEvent(viewport(), &event);
  }
};

}  // namespace canvastest
