#pragma once
// A stand-in for Editor mode: it builds and wires the node-model palette and the insert-node
// popup with exactly the calls and connections the mode makes, and records every request.
#include <QObject>
#include <QPoint>
#include <QStringList>
#include <QTreeView>
#include <QWidget>
#include <memory>
#include <vector>

#include "model/NodeModel.h"
#include "model/bt_enums.h"
#include "panels/NodeModelsPopup.h"
#include "panels/NodeModelsWidget.h"
#include "panels/NodesTreeModel.h"

namespace modelhost {

// A named child widget of the form; a missing one ends the test run.
template <typename T>
T* child(QWidget* parent, const char* name) {
  T* widget = parent->findChild<T*>(name);
  if (!widget) qFatal("no child %s", name);
  return widget;
}

inline QTreeView* treeOf(NodeModelsWidget* palette) {
  return child<QTreeView>(palette, "treeView");
}

// One model of a fixture library.
struct Entry {
  QString name;
  BT::NodeType type;
  bool builtin = false;
  bool editable = false;
};

class Host : public QObject {
 public:
  QWidget panel;  // the editor panel: parent of the palette and of the popup
  NodesTreeModel* model;
  NodeModelsWidget* palette;
  NodeModelsPopup* popup;
  QStringList requests;  // "signal(arguments)" in the order emitted

  Host() {
    model = new NodesTreeModel(this);
    palette = new NodeModelsWidget(model, &panel);
    palette->setObjectName("modelsWidget");
    palette->connectSignals();
    popup = new NodeModelsPopup(model, &panel);

    connect(palette, &NodeModelsWidget::createCustomModelRequested, this,
            [this](const QString& type) { requests << QString("create(%1)").arg(type); });
    connect(palette, &NodeModelsWidget::cloneModelRequested, this,
            [this](const QString& name) { requests << QString("clone(%1)").arg(name); });
    connect(palette, &NodeModelsWidget::editModelRequested, this,
            [this](const QString& name) { requests << QString("edit(%1)").arg(name); });
    connect(palette, &NodeModelsWidget::viewModelRequested, this,
            [this](const QString& name) { requests << QString("view(%1)").arg(name); });
    connect(palette, &NodeModelsWidget::removeModelRequested, this,
            [this](const QString& name) { requests << QString("remove(%1)").arg(name); });
    connect(palette, &NodeModelsWidget::removeSubtreeOrphansRequested, this,
            [this] { requests << QString("orphans()"); });
    connect(palette, &NodeModelsWidget::importModelRequested, this, [this] { requests << QString("import()"); });
    connect(popup, &NodeModelsPopup::nodeRequested, this,
            [this](const TreeID& tree, const QString& name, const QPoint& pos, NodeId out) {
              requests << QString("insert(%1,%2,%3,%4,%5,%6)")
                              .arg(tree.file, tree.name, name)
                              .arg(pos.x())
                              .arg(pos.y())
                              .arg(out);
            });
  }

  // What the mode does for each model it loads or adds.
  void add(const kestrix::NodeModel& m) {
    model->addModel(QString::fromStdString(m.registrationId), ::toStr(m.type), m.hasFlag(1), m.hasFlag(2));
  }
  void add(const Entry& e) { model->addModel(e.name, ::toStr(e.type), e.builtin, e.editable); }
  void addAll(const std::vector<Entry>& entries) {
    for (const Entry& e : entries) add(e);
  }
  // What the mode does when a model's name or type was edited.
  void change(const QString& oldName, BT::NodeType oldType, const Entry& now) {
    model->removeModel(oldName, ::toStr(oldType));
    add(now);
    palette->selectModel(now.name);
  }
};

// A small library with something in every category: built-in, editable and plain custom models.
inline const std::vector<Entry>& smallLibrary() {
  using BT::NodeType;
  static const std::vector<Entry> entries = {
      {"MoveBase", NodeType::Action, false, true},      {"SaySomething", NodeType::Action, false, false},
      {"AlwaysSuccess", NodeType::Action, true, false}, {"IsBatteryOk", NodeType::Condition, false, true},
      {"Sequence", NodeType::Control, true, false},     {"ReactiveSequence", NodeType::Control, true, false},
      {"Fallback", NodeType::Control, true, false},     {"Inverter", NodeType::Decorator, true, false},
      {"Repeat", NodeType::Decorator, true, false},     {"DockRobot", NodeType::SubTree, false, true},
      {"Patrol", NodeType::SubTree, false, false},
  };
  return entries;
}

}  // namespace modelhost
