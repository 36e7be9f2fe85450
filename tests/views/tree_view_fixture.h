/*
 * Gives view tests one object that owns the data controller, the view controller and the tree view
 * widget built on them. Making it sets the format and mode and adds the trees under one fixed
 * file; a test then calls load with a tree's name before it looks for nodes. Nodes are found by
 * name through the widget's graph model, and their places are turned into viewport points for
 * mouse events.
 */
#pragma once
// A tree view over trees held by a data controller, made in a chosen mode.
#include <QGraphicsRectItem>
#include <QLabel>
#include <QSettings>
#include <QTest>
#include <memory>

#include "../graph/graph_model_fixture.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/BtGraphicsView.h"
#include "views/DropGraphicsScene.h"
#include "views/GraphicsWidget.h"

namespace viewtest {

using graphtest::kEditorFlags;
using graphtest::kFile;
using graphtest::kMonitorFlags;
using graphtest::tree;

// Root -> seq -> { a, b, inv -> c }: five nodes with the root, uids 1..4 below it.
inline const QByteArray kFiveNodes = tree("Main",
                                          "<Sequence name=\"seq\" _uid=\"1\">"
                                          "<Move name=\"a\" goal=\"dock\" _uid=\"2\"/>"
                                          "<Say name=\"b\" text=\"hello\" _uid=\"3\"/>"
                                          "<Inverter name=\"inv\" _uid=\"4\"><IsFull name=\"c\" _uid=\"5\"/></Inverter>"
                                          "</Sequence>") +
                                     tree("Other", "<Say name=\"lone\"/>");

// The member order matters: the widget is given pointers to both controllers, and being declared
// last it is destroyed first.
struct TreeView {
  DataController dc;
  ViewController vc{&dc, nullptr};
  std::unique_ptr<GraphicsWidget> widget;

  explicit TreeView(const QByteArray& trees = kFiveNodes, int flags = kEditorFlags) {
    dc.setFormat(BT::BTFormat::V4);
    vc.setModeFlags(flags);
    // With empty trees no file is added, which leaves the view over an empty project.
    if (!trees.isEmpty()) graphtest::addTrees(dc, kFile, trees);
    widget = std::make_unique<GraphicsWidget>(&dc.projectData(), &vc);
    widget->resize(900, 600);
  }

  void load(const QString& name = "Main") { widget->loadTree(TreeID(kFile, name)); }
  bool show() {
    widget->show();
    return QTest::qWaitForWindowExposed(widget.get());
  }

  BehaviorTreeInstanceGraphModel& model() const { return *widget->model(); }
  BtGraphics::BtGraphicsView* view() const { return widget->findChild<BtGraphics::BtGraphicsView*>("graphicsView"); }
  DropGraphicsScene* scene() const { return static_cast<DropGraphicsScene*>(view()->scene()); }
  // Finds a label that is a direct child of the widget; labels nested deeper are not considered.
  QLabel* banner() const { return widget->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly); }
  QAction* action(const QString& text) const {
    for (QAction* a : widget->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
      if (a->text() == text) return a;
    return nullptr;
  }

  // Gives the first match, so names should be unique within a test's tree.
  NodeId byName(const std::string& name) const {
    for (NodeId id : model().allNodeIds())
      if (model().findNode(id)->instance->name == name) return id;
    return InvalidNodeId;
  }
  // The name must exist in the loaded tree, since the lookup is dereferenced unchecked.
  GraphNode& node(const std::string& name) const { return *model().findNode(byName(name)); }
  QStringList names() const {
    QStringList out;
    for (NodeId id : model().allNodeIds()) out << QString::fromStdString(model().findNode(id)->instance->name);
    // Sorted so that comparisons don't depend on the order in which the model lists its ids.
    out.sort();
    return out;
  }
  // Viewport point of a node's centre.
  QPoint at(const std::string& name) const {
    // The position is the node's top left corner: at (100, 50) with size 80 by 40, the scene point
    // is (140, 70).
    const GraphNode& n = node(name);
    return view()->mapFromScene(n.position + QPointF(n.size.width() / 2.0, n.size.height() / 2.0));
  }
};

// A plain item of exactly that rectangle (no pen widens it) on the widget's canvas, where the
// graph's own items go.
inline QGraphicsRectItem* addBox(const TreeView& v, const QRectF& rect) {
  auto* item = new QGraphicsRectItem(rect);
  item->setPen(Qt::NoPen);
  item->setBrush(QBrush(Qt::red));
  BtGraphics::BtGraphicsScene::addToCanvas(v.scene(), item);
  return item;
}

// Empties the application's default settings store, so that values saved by one test don't reach
// the next.
inline void clearSettings() {
  QSettings().clear();
}

}  // namespace viewtest
