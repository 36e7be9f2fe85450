#pragma once
// The editor showing a tree of a copy of the tutorial project, driven as a user drives it: by the
// nodes' names, with the mouse and the keyboard on the shown tree view.
#include <QApplication>
#include <QFileInfo>
#include <QGraphicsProxyWidget>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>
#include <optional>

#include "../editor/editor_mode_fixtures.h"
#include "../editor/editor_window_fixture.h"
#include "canvas_pointer.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/BtGraphicsView.h"
#include "graph/BtNodeItem.h"
#include "views/GraphicsWidget.h"
#include "views/NodeWidget.h"
#include "views/PortEdit.h"
#include "views/ViewController.h"

namespace tutorialview {

using kxtest::canvasOf;

struct Session {
  kxtest::EditorWindow w;
  TreeID id;
  GraphicsWidget* view = nullptr;
  BehaviorTreeInstanceGraphModel* model = nullptr;

  QWidget* viewport() const { return canvasOf(view)->viewport(); }
  // A node by its name; a node without a name of its own by its model.
  NodeId find(const QString& name) const {
    for (const bool byModel : {false, true})
      for (NodeId id : model->allNodeIds()) {
        const kestrix::NodeInstance& instance = *model->findNode(id)->instance;
        if ((byModel ? instance.model->registrationId : instance.name) == name.toStdString()) return id;
      }
    return InvalidNodeId;
  }
  GraphNode& node(const QString& name) const {
    GraphNode* found = model->findNode(find(name));
    if (!found) qFatal("no node %s", qPrintable(name));
    return *found;
  }
  PortEdit* field(const QString& name) const { return node(name).widget->portRowAt(0).editor; }
  QUndoStack& stack() const { return *model->undoStack(); }
  // The texts of the steps done since the index.
  QStringList texts(int from) const {
    QStringList out;
    for (int i = from; i < stack().index(); ++i) out << stack().text(i);
    return out;
  }
  QJsonDocument graph() const { return model->currentSnapshot(); }

  QPoint inView(const QGraphicsItem* item, QPointF local) const {
    return canvasOf(view)->mapFromScene(item->mapToScene(local));
  }
  // The middle of a part of a node's widget, in the canvas.
  QPoint partPoint(const QString& name, const QWidget* part) const {
    NodeWidget* widget = node(name).widget.get();
    return inView(widget->graphicsProxyWidget(), QPointF(part->mapTo(widget, part->rect().center())));
  }
  QPoint fieldPoint(const QString& name) const { return partPoint(name, field(name)); }
  QPoint namePoint(const QString& name) const {
    return partPoint(name, node(name).widget->findChild<QLabel*>("embeddedNameLabel"));
  }
  QPoint expandPoint(const QString& name) const {
    return partPoint(name, node(name).widget->findChild<QPushButton*>("embeddedExpandButton"));
  }
  // The middle of the points of a port that the node takes the mouse at.
  std::optional<QPoint> portPoint(const QString& name, BtGraphics::PortType port) const {
    BtGraphics::BtNodeItem* item = node(name).item;
    const QRectF box = item->boundingRect().adjusted(-20, -20, 20, 20);
    QPointF sum;
    int count = 0;
    for (double y = box.top(); y < box.bottom(); y += 1)
      for (double x = box.left(); x < box.right(); x += 1) {
        const QPointF scene = item->mapToScene(QPointF(x, y));
        if (item->isOnPort(port, scene) && item->sceneBoundingRect().contains(scene) &&
            canvasOf(view)->scene()->itemAt(scene, canvasOf(view)->viewportTransform()) == item) {
          sum += scene;
          ++count;
        }
      }
    if (count == 0) return std::nullopt;
    return canvasOf(view)->mapFromScene(sum / count);
  }
  // A point of the canvas with nothing on it, below the tree.
  std::optional<QPoint> emptyPoint() const {
    const QRect area = viewport()->rect();
    for (int y = area.bottom() - 10; y > area.top(); y -= 10)
      for (int x = area.left() + 10; x < area.right(); x += 10)
        if (!canvasOf(view)->itemAt(QPoint(x, y))) return QPoint(x, y);
    return std::nullopt;
  }
  // A double click on the node's name, which opens its node dialog.
  void doubleClickName(const QString& name) {
    QTest::mouseDClick(w.window.windowHandle(), Qt::LeftButton, {}, viewport()->mapTo(&w.window, namePoint(name)));
  }
  void press(QPoint at) { QTest::mousePress(viewport(), Qt::LeftButton, {}, at); }
  void release(QPoint at) { QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at); }
  void click(QPoint at) { QTest::mouseClick(viewport(), Qt::LeftButton, {}, at); }
  void key(int key, Qt::KeyboardModifiers modifiers = {}) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : viewport();
    QTest::keyClick(target, Qt::Key(key), modifiers);
  }
};

// Opens the tree of the tutorial project, shown at full size around its top node. The flags are
// the view's mode: the editor's, or those that lock the nodes.
inline bool open(Session& s, const QString& project, const QString& file, const QString& tree, int flags) {
  s.id = TreeID(QFileInfo(project).absolutePath() + "/" + file, tree);
  s.w.window.show();
  s.w.window.activateWindow();
  if (!QTest::qWaitForWindowActive(&s.w.window)) return false;
  if (!s.w.editor->loadProject(project, false)) return false;
  if (flags != s.w.editor->flags) s.w.views->setModeFlags(flags);
  s.w.views->onTreeShowRequested(s.id);
  s.view = s.w.viewOf(s.id);
  if (!s.view) return false;
  s.model = s.view->model();
  s.w.views->flushPendingEdits();
  canvasOf(s.view)->setTransform(QTransform());
  canvasOf(s.view)->centerOn(s.model->nodePosition(s.model->rootId()) + QPointF(0, 120));
  return true;
}

}  // namespace tutorialview
