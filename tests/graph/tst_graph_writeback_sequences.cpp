// The stored tree against the graph along random edit sequences on the tutorial trees and on a
// generated tree. Each step is settled as a save settles it; then the stored tree that the
// write-back left equals a whole write of the graph, or, while the graph is invalid, what it held
// after the last valid step. A saved file reads back as the stored tree; undoing everything gives
// the tree as it was loaded, redoing everything the edited one.
#include <tinyxml2.h>

#include <QDir>
#include <QRandomGenerator>

#include "editor/ProjectData.h"
#include "editor/project_files.h"
#include "graph/UndoadbleCommand.h"
#include "graph/UpdateSuspender.h"
#include "kx_big_tree.h"
#include "kx_test.h"
#include "undo_fixture.h"

using BtGraphics::ConnectionId;
using BtGraphics::PortType;
using graphtest::Graph;

namespace {

QString samples() {
  return QDir::cleanPath(QStringLiteral(KX_TEST_DATA_DIR "/../../../samples"));
}

// Reads a tree file, and first the files it includes, into the project data as the editor opens
// one. mainTree: the tree the file names as its main one, else its first.
bool addFile(DataController& dc, const QString& path, QString* mainTree = nullptr) {
  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  tinyxml2::XMLElement* root = dc.readFile(path, document);
  if (!root) return false;
  const QStringList includes = readIncludePaths(root);
  for (const QString& include : includes)
    if (!addFile(dc, ProjectData::resolveInclude(path, include))) return false;
  dc.projectData().setIncludes(path, includes);
  dc.loadModels(root->FirstChildElement("TreeNodesModel"), false, false);
  DataController::TreeSet parsed;
  if (!dc.parseTrees(root, parsed) || parsed.isEmpty()) return false;
  for (auto it = parsed.cbegin(); it != parsed.cend(); ++it) dc.addTree(TreeID(path, it.key()), it.value());
  if (mainTree) {
    const char* named = root->Attribute("main_tree_to_execute");
    *mainTree =
        named ? QString::fromUtf8(named) : QString::fromUtf8(root->FirstChildElement("BehaviorTree")->Attribute("ID"));
  }
  return true;
}

// The generated tree with the three subtrees its SubTree nodes stand for.
QString generatedFile(int nodes) {
  std::string xml = kxtest::bigTreeXml(nodes);
  std::string subtrees;
  for (int s = 0; s < 3; ++s) {
    const std::string n = std::to_string(s);
    subtrees += "<BehaviorTree ID=\"Refill" + n + "\"><Sequence name=\"refill_" + n + "\"><Do1 name=\"pump_" + n +
                "\" p0=\"{tank}\"/><Check1 name=\"full_" + n + "\"/></Sequence></BehaviorTree>\n";
  }
  xml.insert(xml.find("<TreeNodesModel>"), subtrees);
  const QString path = kxtest::tempDir() + QStringLiteral("/generated.xml");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(QByteArray::fromStdString(xml));
  return path;
}

// Loads the file's main tree, in the file's format.
bool loadFile(Graph& g, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  g.dc.setFormat(file.readAll().contains("TRLIC_format=\"3\"") ? BT::BTFormat::V3 : BT::BTFormat::V4);
  QString main;
  if (!addFile(g.dc, path, &main)) return false;
  g.id = TreeID(path, main);
  g.load();
  return g.model->lastValidity();
}

// Runs what an edit left waiting, as a save does before it writes.
void settle(Graph& g) {
  graphtest::runQueued();
  g.model->flushPendingWriteBack();
  graphtest::runQueued();
}

// As a file read back holds the tree: without node uids (it has new ones) and with the default
// of a port in place of an empty value (the file leaves it out). Content and number of children
// of each node in list order, which in pre-order is the whole shape.
QStringList shape(const std::vector<kestrix::NodeInstance::Ptr>& nodes) {
  QStringList out;
  for (const auto& node : nodes) {
    QString line = QString::fromStdString(node->name + " " + (node->model ? node->model->registrationId : ""));
    for (std::size_t i = 0; i < node->portValues.size(); ++i) {
      const bool defaulted = node->portValues[i].empty() && node->model && i < node->model->ports.size();
      const std::string& value = defaulted ? node->model->ports[i].defaultValue : node->portValues[i];
      line += " p=" + QString::fromStdString(value);
    }
    for (const auto& [attribute, value] : node->specialAttributes)
      line += QString(" a%1=%2").arg(int(attribute)).arg(QString::fromStdString(value));
    out << line + QString(" children=%1").arg(node->children.size());
  }
  return out;
}

// The stored tree's file as a save writes it, read back by another project.
void checkSavedFile(Graph& g) {
  const QString file = g.id.file;
  const auto text = treeFileXml(g.dc.trees(), file, g.dc.projectData().includePaths(file), QString(), {});
  QVERIFY(text);
  DataController back;
  back.setFormat(DataController::format());
  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  tinyxml2::XMLElement* root = back.parseDocument(*text, document);
  QVERIFY(root);
  for (const QString& include : readIncludePaths(root))
    QVERIFY(addFile(back, ProjectData::resolveInclude(file, include)));
  back.loadModels(root->FirstChildElement("TreeNodesModel"), false, false);
  DataController::TreeSet parsed;
  QVERIFY(back.parseTrees(root, parsed));
  QVERIFY(parsed.contains(g.id.name));
  QCOMPARE(shape(parsed.value(g.id.name)->nodes), shape(g.stored()->nodes));
}

// After a settled step: the validity the model keeps equals a judgement of every node, and the
// stored tree equals a whole write of a valid graph or stays as the last valid step left it.
void checkStep(Graph& g, QStringList& lastValid) {
  bool valid = true;
  for (NodeId id : g.ids()) valid = valid && g.model->isNodeValid(id, *g.model->findNode(id), g.model->rootId());
  QCOMPARE(g.model->lastValidity(), valid);
  if (!valid) {
    QCOMPARE(undotest::dump(g.stored()->nodes), lastValid);
    return;
  }
  undotest::checkStored(g);
  lastValid = undotest::dump(g.stored()->nodes);
}

// The nodes above a node, the node first.
std::vector<NodeId> ancestors(const Graph& g, NodeId id) {
  std::vector<NodeId> out;
  for (std::size_t steps = 0; id != InvalidNodeId && steps <= g.ids().size(); ++steps) {
    out.push_back(id);
    const auto parents = g.model->connections(id, PortType::In);
    id = parents.empty() ? InvalidNodeId : parents.begin()->outNodeId;
  }
  return out;
}

bool isType(const GraphNode& node, BT::NodeType type) {
  return node.instance->model && node.instance->model->type == type;
}

// A random edit sequence of the given length on a loaded graph.
class EditSequence {
 public:
  EditSequence(Graph& graph, quint32 seed) : g(graph), random(seed) {
    for (NodeId id : g.ids()) {
      const auto& model = g.model->findNode(id)->instance->model;
      if (id != g.model->rootId() && model && model->type != BT::NodeType::SubTree)
        models << QString::fromStdString(model->registrationId);
    }
    models.removeDuplicates();
    models.sort();
  }

  // The state the last undo or redo went back to; null after any other step.
  std::shared_ptr<const GraphRecord> restored;

  // One step of a random kind; false when the kind found nothing to do.
  bool step(int number) {
    restored.reset();
    QUndoStack& stack = *g.model->undoStack();
    const int kind = random.bounded(19);
    // With every node deleted only a new node, undo, redo and a save remain.
    if (editable(any).empty() && kind != 4 && kind < 13) return false;
    switch (kind) {
      case 0: {  // a port value typed
        const auto nodes = editable([](const GraphNode& n) { return !n.instance->portValues.empty(); });
        if (nodes.empty()) return false;
        const NodeId id = pick(nodes);
        const std::size_t port = random.bounded(int(g.model->findNode(id)->instance->portValues.size()));
        const QStringList values{"{key0}", "{key1}", "plain", "", "7"};
        undotest::editPort(g, id, port, values[random.bounded(int(values.size()))].toStdString());
        return true;
      }
      case 1:  // an attribute set in the node's dialog
        editAttribute(pick(editable(any)), number);
        return true;
      case 2: {  // a node dragged, the drag recorded or not
        const NodeId id = pick(editable(any));
        g.model->setNodePosition(
            id, g.model->nodePosition(id) + QPointF(random.bounded(-200, 200), random.bounded(-200, 200)));
        if (random.bounded(3)) g.model->pushUndoCommand(UndoCommandType::Move, id);
        return true;
      }
      case 3: {  // a model dropped below a control node
        const auto controls = editable([](const GraphNode& n) { return isType(n, BT::NodeType::Control); });
        if (controls.empty()) return false;
        const NodeId parent = pick(controls);
        g.model->insertNode(models[random.bounded(int(models.size()))],
                            g.model->nodePosition(parent) + QPointF(300, random.bounded(-200, 400)), parent);
        return true;
      }
      case 4: {  // a model dropped on empty canvas: a loose node, the graph invalid
        g.model->insertNode(models[random.bounded(int(models.size()))],
                            QPointF(random.bounded(-500, 500), random.bounded(-500, 500)), InvalidNodeId);
        return true;
      }
      case 5: {  // a connection drawn, to a loose node when there is one
        std::vector<NodeId> loose;
        for (NodeId id : editable(any))
          if (g.model->connections(id, PortType::In).empty()) loose.push_back(id);
        const std::vector<NodeId> all = editable(any);
        // Only controls and decorators show an Out port to draw from.
        std::vector<NodeId> parents = editable(
            [](const GraphNode& n) { return isType(n, BT::NodeType::Control) || isType(n, BT::NodeType::Decorator); });
        parents.push_back(g.model->rootId());
        const ConnectionId link{pick(parents), loose.empty() ? pick(all) : pick(loose)};
        if (!g.model->connectionPossible(link)) return false;
        g.model->addConnection(link);
        g.model->pushUndoCommand(UndoCommandType::Connect, {});
        return true;
      }
      case 6: {  // a connection removed
        const auto links = ownConnections();
        if (links.empty()) return false;
        g.model->deleteConnection(links[random.bounded(int(links.size()))]);
        g.model->pushUndoCommand(UndoCommandType::Disconnect, {});
        return true;
      }
      case 7:  // one node removed from its menu
        g.model->deleteNode(pick(editable(any)));
        g.model->pushUndoCommand(UndoCommandType::DeleteSelection, {});
        return true;
      case 8: {  // a branch deleted
        g.model->deleteNodeAndChildren(pick(editable(any)));
        g.model->pushUndoCommand(UndoCommandType::DeleteSelection, {});
        return true;
      }
      case 9: {  // a selection of nodes, often siblings, and maybe a connection deleted
        const std::vector<NodeId> all = editable(any);
        std::vector<NodeId> chosen;
        const NodeId first = pick(all);
        const auto parents = g.model->connections(first, PortType::In);
        if (!parents.empty() && random.bounded(2)) {
          for (const auto& c : g.model->connections(parents.begin()->outNodeId, PortType::Out))
            if (std::ranges::find(all, c.inNodeId) != all.end()) chosen.push_back(c.inNodeId);
        } else {
          for (int n = 2 + random.bounded(3); n > 0; --n) chosen.push_back(pick(all));
        }
        std::ranges::sort(chosen);
        chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
        std::vector<ConnectionId> links;
        if (const auto own = ownConnections(); !own.empty() && random.bounded(3) == 0)
          links.push_back(own[random.bounded(int(own.size()))]);
        g.model->deleteSelection(links, chosen);
        g.model->pushUndoCommand(UndoCommandType::DeleteSelection, {});
        return true;
      }
      case 10: {  // a SubTree node expanded or collapsed with its button
        std::vector<NodeId> subtrees;
        for (NodeId id : g.ids()) {
          const GraphNode* node = g.model->findNode(id);
          if (!node->insideExpandedSubtree && isType(*node, BT::NodeType::SubTree)) subtrees.push_back(id);
        }
        if (subtrees.empty()) return false;
        const NodeId id = pick(subtrees);
        emit g.model->findNode(id)->widget->expandRequested(!g.model->findNode(id)->expanded);
        graphtest::runQueued();
        return true;
      }
      case 11: {  // in one undo step: a node put on a connection, and a node above it edited
        const auto links = ownConnections();
        if (links.empty()) return false;
        const ConnectionId link = links[random.bounded(int(links.size()))];
        // The connection's menu offers decorators and controls.
        g.model->insertNodeOnConnection(link, random.bounded(2) ? "Inverter" : "Sequence");
        // Above the new node's parent when it has a parent of its own.
        std::vector<NodeId> above = ancestors(g, link.outNodeId);
        std::erase(above, g.model->rootId());
        if (above.size() > 1) above.erase(above.begin());
        if (above.empty())
          g.model->pushUndoCommand(UndoCommandType::Add, {});
        else
          editAttribute(pick(above), number);
        return true;
      }
      case 12:
        g.model->arrangeFromTopmostAncestor(pick(editable(any)));
        return true;
      case 13:
      case 14:
      case 15:
        if (!stack.canUndo()) return false;
        restored = static_cast<const UndoadbleCommand*>(stack.command(stack.index() - 1))->beforeSnapshot();
        stack.undo();
        return true;
      case 16:
      case 17:
        if (!stack.canRedo()) return false;
        restored = static_cast<const UndoadbleCommand*>(stack.command(stack.index()))->afterSnapshot();
        stack.redo();
        return true;
      default:  // saved: the file reads back as the stored tree
        settle(g);
        checkSavedFile(g);
        return true;
    }
  }

 private:
  static bool any(const GraphNode&) { return true; }

  template <typename Wanted>
  std::vector<NodeId> editable(Wanted wanted) const {
    std::vector<NodeId> out;
    for (NodeId id : g.ids()) {
      const GraphNode* node = g.model->findNode(id);
      if (id != g.model->rootId() && !node->isLocked() && wanted(*node)) out.push_back(id);
    }
    return out;
  }
  NodeId pick(const std::vector<NodeId>& from) { return from[random.bounded(int(from.size()))]; }

  // The connections the user can select: neither end inside an expanded subtree.
  std::vector<ConnectionId> ownConnections() const {
    std::vector<ConnectionId> out;
    for (const ConnectionId& c : g.model->allConnectionIds())
      if (!g.model->findNode(c.outNodeId)->expanded) out.push_back(c);
    std::ranges::sort(out, snapshot::ConnectionIdLess{});
    return out;
  }

  void editAttribute(NodeId id, int number) {
    const SpecialAttribute attribute =
        std::array{SpecialAttribute::Description, SpecialAttribute::While, SpecialAttribute::SkipIf}[random.bounded(3)];
    auto& attributes = g.model->findNode(id)->instance->specialAttributes;
    if (random.bounded(4) == 0)
      attributes.erase(attribute);
    else
      attributes[attribute] = "step " + std::to_string(number);
    g.model->onNodeEdited(id);
  }

  Graph& g;
  QRandomGenerator random;
  QStringList models;
};

// A Sequence "S" as the last child of the top node, with one AlwaysSuccess below it, written back.
NodeId addSequenceWithChild(Graph& g, const std::string& top) {
  const QPointF below = g.model->nodePosition(g.byName(top)) + QPointF(300, 2000);
  g.model->insertNode("Sequence", below, g.byName(top));
  const NodeId s = g.ids().back();
  g.model->insertNode("AlwaysSuccess", below + QPointF(300, 0), s);
  settle(g);
  return s;
}

}  // namespace

class WriteBackSequenceTest : public QObject {
  Q_OBJECT
 private slots:
  // Edits a save must hold, each once lost by a write-back or kept in a state the user never had.
  void savedAsShown_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("edit");
    QTest::newRow("an edited node with a new child list below it") << "samples_v4/01_first_sequence.xml"
                                                                   << "description with new child list";
    QTest::newRow("undo of an edit with a new child list below it") << "samples_v4/01_first_sequence.xml"
                                                                    << "undo of attribute with child";
    QTest::newRow("every child deleted in one selection") << "samples_v4/01_first_sequence.xml"
                                                          << "delete every child";
    QTest::newRow("undo and redo with a SubTree node expanded") << "samples_v3/05_several_trees.xml"
                                                                << "undo and redo with subtree shown";
  }
  void savedAsShown() {
    QFETCH(QString, file);
    QFETCH(QString, edit);
    Graph g;
    QVERIFY(loadFile(g, samples() + "/" + file));
    const QStringList loaded = undotest::dump(g.stored()->nodes);
    QStringList lastValid = loaded;

    if (edit == "description with new child list") {
      const NodeId s = addSequenceWithChild(g, "short_walk");
      const NodeId loose = g.model->addNode("AlwaysFailure");
      g.model->setNodePosition(loose, QPointF(-400, -400));
      g.model->pushUndoCommand(UndoCommandType::Add, loose);
      g.node("short_walk").instance->specialAttributes[SpecialAttribute::Description] = "edited";
      g.model->onNodeEdited(g.byName("short_walk"));
      g.model->addConnection({s, loose});
      g.model->pushUndoCommand(UndoCommandType::Connect, {});
      settle(g);
      QCOMPARE(g.stored()->nodes.front()->specialAttributes.at(SpecialAttribute::Description), std::string("edited"));
    } else if (edit == "undo of attribute with child") {
      const NodeId s = addSequenceWithChild(g, "short_walk");
      {
        UpdateSuspender oneStep(g.model.get(), false, true);
        g.model->insertNode("AlwaysFailure", g.model->nodePosition(s) + QPointF(300, 500), s);
      }
      settle(g);  // written alone: the undo is what brings both back at once
      g.node("short_walk").instance->specialAttributes[SpecialAttribute::While] = "x";
      g.model->onNodeEdited(g.byName("short_walk"));
      settle(g);
      g.model->undoStack()->undo();
      settle(g);
      QVERIFY(!g.stored()->nodes.front()->specialAttributes.contains(SpecialAttribute::While));
    } else if (edit == "delete every child") {
      g.model->deleteSelection({}, {g.byName("LeaveDock"), g.byName("look_around"), g.byName("ReturnToDock")});
      g.model->pushUndoCommand(UndoCommandType::DeleteSelection, {});
      settle(g);
      QVERIFY(!g.model->lastValidity());
      QCOMPARE(undotest::dump(g.stored()->nodes), loaded);
    } else {
      // Each restore arranges the shown subtree again; the SubTree nodes stay among their siblings.
      for (const char* name : {"care_for_roses", "care_for_tulips"}) {
        emit g.node(name).widget->expandRequested(true);
        graphtest::runQueued();
        QVERIFY(g.node(name).expanded);
      }
      settle(g);
      const QStringList order = g.storedChildren("garden_round");
      const QPointF roses = g.node("care_for_roses").position;
      g.node("LeaveDock").instance->specialAttributes[SpecialAttribute::Description] = "out";
      g.model->onNodeEdited(g.byName("LeaveDock"));
      for (int round = 0; round < 6; ++round) {
        round % 2 ? g.model->undoStack()->redo() : g.model->undoStack()->undo();
        settle(g);
        QCOMPARE(g.node("care_for_roses").position, roses);
        QCOMPARE(g.storedChildren("garden_round"), order);
      }
    }
    checkStep(g, lastValid);
  }

  void randomEdits_data() {
    constexpr int kRuns = 8;
    QTest::addColumn<QString>("file");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("steps");
    const QDir folder(samples());
    quint32 seed = 1;
    for (const QString& version : {QStringLiteral("samples_v3"), QStringLiteral("samples_v4")})
      for (const QString& name : QDir(folder.filePath(version)).entryList({"*.xml"}, QDir::Files, QDir::Name))
        for (int run = 0; run < kRuns; ++run, ++seed)
          QTest::addRow("%s/%s, seed %u", qPrintable(version), qPrintable(name), seed)
              << folder.filePath(version + "/" + name) << seed << 60;
    for (quint32 s : {101u, 102u}) QTest::addRow("generated, seed %u", s) << QString() << s << 80;
  }
  void randomEdits() {
    QFETCH(QString, file);
    QFETCH(quint32, seed);
    QFETCH(int, steps);
    Graph g;
    QVERIFY(loadFile(g, file.isEmpty() ? generatedFile(400) : file));
    const QStringList loaded = undotest::dump(g.stored()->nodes);
    const QJsonObject original = g.model->currentSnapshot().object();
    QStringList lastValid = loaded;

    EditSequence sequence(g, seed);
    for (int step = 0; step < steps; ++step) {
      if (!sequence.step(step)) continue;
      settle(g);
      // An undo or redo gives back the recorded graph: places, and so the child order, included.
      if (sequence.restored) QCOMPARE(g.model->currentSnapshot().object(), sequence.restored->toSnapshot());
      checkStep(g, lastValid);
      if (QTest::currentTestFailed()) QFAIL(qPrintable(QString("at step %1").arg(step)));
    }
    // The edited state is the last of the history: a drag at the end becomes part of a recorded
    // step, as the next edit would take it along, and steps undone last are done again.
    QUndoStack& stack = *g.model->undoStack();
    if (g.model->savedSnapshot()->toSnapshot() != g.model->currentSnapshot().object())
      g.model->pushUndoCommand(UndoCommandType::Move, g.ids().back());
    const auto walk = [&](bool forward) {
      while (forward ? stack.canRedo() : stack.canUndo()) {
        forward ? stack.redo() : stack.undo();
        settle(g);
        checkStep(g, lastValid);
        if (QTest::currentTestFailed()) return;
      }
    };
    walk(true);
    if (QTest::currentTestFailed()) return;
    checkSavedFile(g);
    const QJsonObject edited = g.model->currentSnapshot().object();
    const bool editedValid = g.model->lastValidity();
    const QStringList editedStored = undotest::dump(g.stored()->nodes);

    walk(false);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(g.model->currentSnapshot().object(), original);
    QCOMPARE(undotest::dump(g.stored()->nodes), loaded);
    walk(true);
    if (QTest::currentTestFailed()) return;
    QCOMPARE(g.model->currentSnapshot().object(), edited);
    // An invalid end keeps in the stored tree the last valid state the redo passed through.
    if (editedValid) QCOMPARE(undotest::dump(g.stored()->nodes), editedStored);
  }
};

KX_TEST(WriteBackSequenceTest)

#include "tst_graph_writeback_sequences.moc"
