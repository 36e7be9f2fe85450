#pragma once
// A graph model on a scene, filled from inline tree XML held by a data controller, switched on
// the way a tree view does it.
#include <tinyxml2.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <memory>

#include "editor/DataController.h"
#include "editor/ModeAbstract.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/BtGraphicsScene.h"
#include "kx_test.h"
#include "views/ViewController.h"

namespace graphtest {

// Models the fixtures use besides the built-in ones. Move's two ports disagree in type with
// IsFull's level, so a shared key between them is a mismatch.
inline const QByteArray kModels = R"(
<TreeNodesModel>
  <Action ID="Move">
    <input_port name="goal" type="std::string"/>
    <output_port name="result" type="int"/>
  </Action>
  <Action ID="Say">
    <input_port name="text" type="std::string"/>
  </Action>
  <Condition ID="IsFull">
    <input_port name="level" type="int"/>
  </Condition>
  <SubTree ID="Docking">
    <input_port name="station" type="std::string"/>
  </SubTree>
  <SubTree ID="Charging"/>
</TreeNodesModel>)";

inline const QString kFile = QStringLiteral("/p/main.xml");

// Editor: every bit but the first four; Monitor and Log replay: only those four.
inline constexpr int kEditorFlags = 0xf0;
inline constexpr int kMonitorFlags = 0x0f;

// Adds the trees of a document (with kModels) under the file.
inline bool addTrees(DataController& dc, const QString& file, const QByteArray& trees) {
  const QByteArray xml = "<root TRLIC_format=\"4\">" + trees + kModels + "</root>";
  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  tinyxml2::XMLElement* root = dc.parseDocument(xml, document);
  if (!root) return false;
  dc.loadModels(root->FirstChildElement("TreeNodesModel"), false, false);
  DataController::TreeSet parsed;
  if (!dc.parseTrees(root, parsed)) return false;
  for (auto it = parsed.cbegin(); it != parsed.cend(); ++it) dc.addTree(TreeID(file, it.key()), it.value());
  return true;
}

inline QByteArray tree(const QByteArray& id, const QByteArray& body) {
  return "<BehaviorTree ID=\"" + id + "\">" + body + "</BehaviorTree>";
}

struct Graph {
  DataController dc;
  ViewController vc{&dc, nullptr};
  BtGraphics::BtGraphicsScene scene;
  std::unique_ptr<BehaviorTreeInstanceGraphModel> model;
  TreeID id;

  explicit Graph(const QByteArray& trees = {}, int flags = kEditorFlags, const QString& treeName = "Main") {
    dc.setFormat(BT::BTFormat::V4);
    vc.setModeFlags(flags);
    if (!trees.isEmpty()) addTrees(dc, kFile, trees);
    id = TreeID(kFile, treeName);
    model = std::make_unique<BehaviorTreeInstanceGraphModel>(&dc.projectData(), &vc);
    model->setScene(&scene);
  }

  // As the tree view loads: write-back and undo off while the graph is built, on afterwards.
  void load(const TreeID& treeId) {
    model->setAutoUpdate(false);
    model->setUndoRecording(false);
    model->clear();
    scene.clearScene();
    model->loadTree(treeId);
    model->setAutoUpdate(true);
    model->setUndoRecording(true);
  }
  void load() { load(id); }

  // The first node (in NodeId order) whose instance has the name.
  NodeId byName(const std::string& name) const {
    for (NodeId nodeId : ids()) {
      if (model->findNode(nodeId)->instance->name == name) return nodeId;
    }
    return InvalidNodeId;
  }
  std::vector<NodeId> ids() const {
    const BtGraphics::NodeIdSet set = model->allNodeIds();
    std::vector<NodeId> all(set.begin(), set.end());
    std::sort(all.begin(), all.end());
    return all;
  }
  QStringList names() const {
    QStringList out;
    for (NodeId nodeId : ids()) out << QString::fromStdString(model->findNode(nodeId)->instance->name);
    return out;
  }
  GraphNode& node(const std::string& name) const { return *model->findNode(byName(name)); }

  kestrix::TreeInstance::Ptr stored() const { return dc.getTree(id, true); }
  // The stored tree in pre-order as "name" or "name(child,child)" nesting-free: names only.
  QStringList storedNames() const {
    QStringList out;
    if (auto t = stored())
      for (const auto& n : t->nodes) out << QString::fromStdString(n->name);
    return out;
  }
  // Names of the stored node's children in child order.
  QStringList storedChildren(const std::string& name) const {
    QStringList out;
    if (auto t = stored()) {
      for (const auto& n : t->nodes) {
        if (n->name != name) continue;
        for (const NodeRef& link : n->children)
          if (auto child = t->lockNode(link)) out << QString::fromStdString(child->name);
        break;
      }
    }
    return out;
  }

  void connect(const std::string& parent, const std::string& child) {
    model->addConnection({byName(parent), byName(child)});
  }
  bool disconnect(const std::string& parent, const std::string& child) {
    return model->deleteConnection({byName(parent), byName(child)});
  }
};

// More nodes than get their widgets at once: 40 branches of five leaves under one Sequence.
// Leaf k is "n<k>"; Move nodes read "{key<k % 7>}", IsFull nodes "{level<k % 5>}"; n3 (Move) writes
// an int to "{shared}", which n5 (Say) reads as a string: a mismatch on n5's input.
inline QByteArray bigTree() {
  QByteArray body = "<Sequence name=\"top\">";
  int k = 0;
  for (int branch = 0; branch < 40; ++branch) {
    body += "<Sequence name=\"b" + QByteArray::number(branch) + "\">";
    for (int leaf = 0; leaf < 5; ++leaf, ++k) {
      const QByteArray name = "n" + QByteArray::number(k);
      if (k == 3)
        body += "<Move name=\"n3\" goal=\"{key3}\" result=\"{shared}\"/>";
      else if (k == 5)
        body += "<Say name=\"n5\" text=\"{shared}\"/>";
      else if (k % 3 == 0)
        body += "<Move name=\"" + name + "\" goal=\"{key" + QByteArray::number(k % 7) + "}\"/>";
      else if (k % 3 == 1)
        body += "<Say name=\"" + name + "\" text=\"word " + QByteArray::number(k) + "\"/>";
      else
        body += "<IsFull name=\"" + name + "\" level=\"{level" + QByteArray::number(k % 5) + "}\"/>";
    }
    body += "</Sequence>";
  }
  return tree("Main", body + "</Sequence>");
}

// Runs the queued relays without letting any timer fire.
inline void runQueued() {
  QCoreApplication::sendPostedEvents();
}

// Lets the 100 ms proxy fire and its handlers run: waits until it no longer waits, however slowly
// the event loop turns, then runs the relays its handlers queued.
inline bool waitForProxy(const BehaviorTreeInstanceGraphModel& model) {
  const bool fired = QTest::qWaitFor([&] { return !model.isWriteBackPending(); }, kxtest::kStateWaitMs);
  QCoreApplication::sendPostedEvents();
  return fired;
}

}  // namespace graphtest
