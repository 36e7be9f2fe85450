/*
 * Tests SubTree nodes that show the tree they refer to inside the same canvas. Expanding a node
 * finds the stored tree, asking through a menu when several files have it, and hangs locked copies
 * of its nodes below the SubTree node; collapsing removes them. Further tests change the stored
 * tree, move the shown tree to another file or turn a branch into a SubTree, and look at copies,
 * stored data and undo history. Requests are emitted as the node widget sends them, and queued
 * work must run before the result is read.
 */
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QWidgetAction>

#include "graph/BtGraphicsView.h"
#include "kx_grab.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "undo_fixture.h"
#include "views/editor_style.h"

using graphtest::Graph;
using graphtest::kFile;
using graphtest::tree;

namespace {

const QString kOtherFile = QStringLiteral("/q/other.xml");

const QByteArray kMain = tree("Main", "<Sequence name=\"seq\"><SubTree ID=\"Docking\" name=\"dock\"/></Sequence>");
const QByteArray kDocking =
    tree("Docking", "<Sequence name=\"dseq\"><Say name=\"d1\" text=\"a\"/><Say name=\"d2\" text=\"b\"/></Sequence>");

// The expand button's request, as the node widget sends it.
void expand(Graph& g, const std::string& name, bool on = true) {
  emit g.node(name).widget->expandRequested(on);
  // The request is handled through the event queue; without this the callers would look at the
  // graph before anything changed.
  graphtest::runQueued();
}

// Ids of the nodes copied from an expanded subtree.
std::vector<NodeId> innerIds(const Graph& g) {
  std::vector<NodeId> out;
  for (NodeId id : g.ids())
    if (g.model->findNode(id)->insideExpandedSubtree) out.push_back(id);
  return out;
}

// Installs scripted answers for the duration of a test.
struct ScriptedAnswers {
  kxtest::ScriptedQuestions* questions;
  // Questions takes over the object, and the raw pointer is kept just to set answers and read
  // counts. It must not be used after another install.
  ScriptedAnswers() {
    auto owned = std::make_unique<kxtest::ScriptedQuestions>();
    questions = owned.get();
    Questions::install(std::move(owned));
  }
  // Installing null removes the scripted object, so its answers do not reach the next test.
  ~ScriptedAnswers() { Questions::install(nullptr); }
};

}  // namespace

class SubtreeExpandTest : public QObject {
  Q_OBJECT
 private slots:
  // Expanding is a matter of display: the copies share the uids of the stored nodes but are
  // instances of their own, and neither the snapshot nor the stored tree may mention them.
  // Collapsing has to bring the graph back to the ids it had before.
  void expandShowsLockedCopiesAndCollapseRemovesThem() {
    Graph g(kMain + kDocking);
    g.load();
    const std::vector<NodeId> before = g.ids();
    const QJsonDocument snapshot = g.model->currentSnapshot();
    const QStringList stored = g.storedNames();
    expand(g, "dock");

    const GraphNode& dock = g.node("dock");
    QVERIFY(dock.expanded);
    QCOMPARE(dock.expandedFile, kFile);
    QVERIFY(dock.item->hasOutput());
    QVERIFY(dock.item->isLocked());
    const std::vector<NodeId> inner = innerIds(g);
    QCOMPARE(inner.size(), std::size_t(3));
    const auto docking = g.dc.getTree(TreeID(kFile, "Docking"), true);
    for (std::size_t i = 0; i < inner.size(); ++i) {
      const GraphNode* node = g.model->findNode(inner[i]);
      // The copies are made in the order of the stored nodes, so index i means the same node on
      // both sides.
      QCOMPARE(node->instance->uid, docking->nodes[i]->uid);
      // A shared instance would let a change to the shown copy reach the stored tree.
      QVERIFY(node->instance != docking->nodes[i]);
      QVERIFY(node->item->isLocked());
      QCOMPARE(node->treeFile, kFile);
    }
    // Below the node's Out port; left out of snapshots and of the write-back.
    QVERIFY(g.model->connectionExists({g.byName("dock"), g.byName("dseq")}));
    QCOMPARE(g.model->currentSnapshot(), snapshot);
    // The stored names are compared after this wait, so a delayed write that included the copies
    // has had its chance to show.
    QVERIFY(graphtest::waitForProxy(*g.model));
    QCOMPARE(g.storedNames(), stored);

    // A second request while expanded appends nothing.
    expand(g, "dock");
    QCOMPARE(innerIds(g), inner);

    expand(g, "dock", false);
    QCOMPARE(g.ids(), before);
    QVERIFY(!g.node("dock").expanded);
    QVERIFY(!g.node("dock").item->hasOutput());
    QVERIFY(!g.node("dock").item->isLocked());

    expand(g, "dock");
    // Ids are not reused after a collapse: the new copies lie above the highest id of the first
    // expansion.
    for (NodeId id : innerIds(g)) QVERIFY(id > inner.back());
  }

  void deletingAnExpandedNodeDeletesItsSubtree() {
    Graph g(kMain + kDocking);
    g.load();
    expand(g, "dock");
    QVERIFY(g.model->deleteNode(g.byName("dock")));
    QVERIFY(innerIds(g).empty());
    QCOMPARE(g.names(), (QStringList{"Root", "seq"}));
  }

  // An expansion that finds nothing to show must leave no trace: no Out port, no lock, no
  // remembered file, the same size and no update signal.
  void missingOrEmptySubtreeLeavesTheNodeCollapsed_data() {
    QTest::addColumn<bool>("treeExists");
    QTest::newRow("no such tree") << false;
    QTest::newRow("tree without nodes") << true;
  }
  void missingOrEmptySubtreeLeavesTheNodeCollapsed() {
    QFETCH(bool, treeExists);
    Graph g(kMain + (treeExists ? kDocking : QByteArray()));
    g.load();
    // Clearing the stored nodes gives a tree that is found but has nothing to copy, a case apart
    // from a missing tree.
    if (treeExists) g.dc.getTree(TreeID(kFile, "Docking"), true)->nodes.clear();
    const QSize size = g.node("dock").size;
    QSignalSpy updated(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeUpdated);
    expand(g, "dock");
    const GraphNode& dock = g.node("dock");
    QVERIFY(!dock.expanded);
    QVERIFY(dock.expandedFile.isEmpty());
    QVERIFY(!dock.item->hasOutput());
    QVERIFY(!dock.item->isLocked());
    QCOMPARE(dock.size, size);
    QVERIFY(innerIds(g).empty());
    QCOMPARE(updated.count(), 0);
  }

  // A tree that contains itself would expand without end if the copies were expanded too. One
  // request opens one level.
  void selfReferenceShowsOneLevel() {
    Graph g;
    // The SubTree model for "Main" is added before the tree that uses it is read.
    g.dc.projectData().addModel(kestrix::makeSubTreeModel("Main"));
    graphtest::addTrees(g.dc, kFile,
                        tree("Main", "<Sequence name=\"seq\"><SubTree ID=\"Main\" name=\"again\"/></Sequence>"));
    g.load();
    expand(g, "again");
    // The copy of Main holds a SubTree node of Main again, collapsed.
    const std::vector<NodeId> inner = innerIds(g);
    QCOMPARE(inner.size(), std::size_t(2));
    // Index 0 is the copy of "seq" and index 1 the inner SubTree node. It is fetched by id because
    // two nodes are now named "again".
    const GraphNode* copy = g.model->findNode(inner[1]);
    QCOMPARE(copy->instance->name, std::string("again"));
    QVERIFY(!copy->expanded);
  }

  void openRequestNamesTheTree() {
    Graph g(kMain + kDocking);
    g.load();
    QSignalSpy open(g.model.get(), &BehaviorTreeInstanceGraphModel::openSubtree);
    emit g.node("dock").widget->openCorrespondingSubtree();
    graphtest::runQueued();
    QCOMPARE(open.count(), 1);
    QCOMPARE(open.at(0).at(0).value<TreeID>(), TreeID(kFile, "Docking"));
  }
};

class SubtreeResolveTest : public QObject {
  Q_OBJECT
 private slots:
  void resolve_data() {
    QTest::addColumn<QStringList>("storedNames");  // trees of the "Docking" body, the first in the own file
    QTest::addColumn<QString>("fullName");
    QTest::addColumn<int>("answer");  // menu entry chosen; -1 dismisses
    QTest::addColumn<QStringList>("menu");
    QTest::addColumn<QString>("shownFile");  // empty: stays collapsed
    QTest::addColumn<QString>("shownName");

    // Entry i names the tree stored in file i of the test's list, and an empty entry means that
    // file has none. Here the own file has it, so no menu is shown.
    QTest::newRow("in the own file") << QStringList{"Docking", ""} << "" << -1 << QStringList() << kFile << "Docking";
    QTest::newRow("two files, second chosen")
        << QStringList{"", "Docking", "Docking"} << "" << 1 << QStringList{"a.xml", "b.xml"} << "/q/b.xml"
        << "Docking";
    QTest::newRow("two files, menu dismissed")
        << QStringList{"", "Docking", "Docking"} << "" << -1 << QStringList{"a.xml", "b.xml"} << ""
        << "";
    QTest::newRow("letter case differs: the chosen tree's own name")
        << QStringList{"", "DOCKING", "docking"} << "" << 0 << QStringList{"a.xml", "b.xml"} << "/q/a.xml"
        << "DOCKING";
    // No tree is called "Dock", but "Dock::7" is that name with a number added, and it is taken
    // without asking.
    QTest::newRow("full name retried with a suffix")
        << QStringList{"", "Dock::7"} << "Dock" << -1 << QStringList() << "/q/a.xml"
        << "Dock::7";
    // "Dock::5" already ends in a number, so "Dock::5::1" is not tried and the node stays
    // collapsed.
    QTest::newRow("full name ending in digits not retried")
        << QStringList{"", "Dock::5::1"} << "Dock::5" << -1 << QStringList() << ""
        << "";
  }
  void resolve() {
    QFETCH(QStringList, storedNames);
    QFETCH(QString, fullName);
    QFETCH(int, answer);
    QFETCH(QStringList, menu);
    QFETCH(QString, shownFile);
    QFETCH(QString, shownName);
    ScriptedAnswers answers;
    QStringList menuTexts;
    // Stands in for the user. The menu must start with the bold title and a separator; otherwise
    // nothing is chosen and menuTexts stays empty, which fails the comparison below.
    answers.questions->onMenu = [&](QMenu& m) -> QAction* {
      const QList<QAction*> actions = m.actions();
      auto* title = qobject_cast<QWidgetAction*>(actions.value(0));
      const auto* label = title ? qobject_cast<QLabel*>(title->defaultWidget()) : nullptr;
      if (!label || label->text() != "<b>Choose a file to load from:</b>" || !actions.value(1)->isSeparator())
        return nullptr;
      // File entries start at index 2, after title and separator, so answer 1 picks action 3,
      // "b.xml".
      for (int i = 2; i < actions.size(); ++i) menuTexts << actions[i]->text();
      if (const QString dir = qEnvironmentVariable("KX_GRAB_DIR"); !dir.isEmpty()) {
        m.adjustSize();
        m.grab().save(QDir(dir).filePath("subtree_file_menu.png"));
      }
      return answer < 0 ? nullptr : actions.value(2 + answer);
    };

    Graph g(kMain);
    const QStringList files{kFile, "/q/a.xml", "/q/b.xml"};
    for (int i = 0; i < storedNames.size(); ++i) {
      if (storedNames[i].isEmpty()) continue;
      // The tree is added as "Docking" and then moved to the row's name, so one XML body serves
      // all rows.
      graphtest::addTrees(g.dc, files[i], kDocking);
      if (storedNames[i] != "Docking")
        g.dc.projectData().moveInstance(TreeID(files[i], "Docking"), TreeID(files[i], storedNames[i]));
    }
    g.load();
    // Set before the expansion, because the search for the tree uses it.
    g.node("dock").fullName = fullName;
    expand(g, "dock");

    QCOMPARE(answers.questions->menuCount, menu.isEmpty() ? 0 : 1);
    QCOMPARE(menuTexts, menu);
    const GraphNode& dock = g.node("dock");
    QCOMPARE(dock.expanded, !shownFile.isEmpty());
    QCOMPARE(dock.expandedFile, shownFile);
    QCOMPARE(innerIds(g).size(), shownFile.isEmpty() ? std::size_t(0) : std::size_t(3));
    // Resolved silently this time. Where a menu was needed there is no unique tree, so the result
    // is an empty TreeID, even though a file had been chosen before.
    if (!shownFile.isEmpty())
      QCOMPARE(g.model->resolveSubtreeId(dock, true), menu.isEmpty() ? TreeID(shownFile, shownName) : TreeID());
  }

  // A refresh is started by the program, not by the user, so it must not open a menu. With two
  // files holding "Docking" the choice cannot be made silently, and the node collapses.
  void silentRefreshShowsNoMenu() {
    ScriptedAnswers answers;
    // Action 2 is the first file entry, "a.xml".
    answers.questions->onMenu = [](QMenu& m) { return m.actions().value(2); };
    Graph g(kMain);
    graphtest::addTrees(g.dc, "/q/a.xml", kDocking);
    graphtest::addTrees(g.dc, "/q/b.xml", kDocking);
    g.load();
    expand(g, "dock");
    QCOMPARE(answers.questions->menuCount, 1);
    QCOMPARE(g.node("dock").expandedFile, "/q/a.xml");

    g.model->refreshSubtrees(TreeID("/q/a.xml", "Docking"));
    QCOMPARE(answers.questions->menuCount, 1);
    QVERIFY(!g.node("dock").expanded);
    QVERIFY(innerIds(g).empty());
  }
};

class SubtreeRefreshTest : public QObject {
  Q_OBJECT
 private slots:
  // A port value changed in the stored subtree travels in place; a changed structure rebuilds.
  void syncInPlaceOrRebuild_data() {
    QTest::addColumn<bool>("addNode");
    QTest::newRow("port value: in place") << false;
    QTest::newRow("node added: rebuilt") << true;
  }
  void syncInPlaceOrRebuild() {
    QFETCH(bool, addNode);
    Graph g(kMain + kDocking);
    g.load();
    expand(g, "dock");
    const std::vector<NodeId> inner = innerIds(g);
    const TreeID docking(kFile, "Docking");
    if (addNode) {
      // Adding the trees again under the same file replaces the stored "Docking" with one that has
      // a third leaf.
      graphtest::addTrees(g.dc, kFile,
                          tree("Docking",
                               "<Sequence name=\"dseq\"><Say name=\"d1\" text=\"a\"/><Say name=\"d2\" "
                               "text=\"b\"/><Say name=\"d3\"/></Sequence>"));
    } else {
      // Index 2 is "d2", after "dseq" and "d1". The value is written straight into the stored
      // tree, so the graph learns of it through refreshSubtrees alone.
      g.dc.getTree(docking, true)->nodes[2]->portValues[0] = "changed";
    }
    QSignalSpy created(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeCreated);
    QSignalSpy deleted(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeDeleted);
    QVERIFY(g.model->referencesTree(docking));
    g.model->refreshSubtrees(docking);

    QVERIFY(g.node("dock").expanded);
    if (addNode) {
      // The three old copies go and four new ones come: "dseq", "d1", "d2" and "d3".
      QCOMPARE(deleted.count(), 3);
      QCOMPARE(created.count(), 4);
      QCOMPARE(innerIds(g).size(), std::size_t(4));
      // Arranged again from the "Root" node.
      std::map<NodeId, QPointF> at;
      for (NodeId id : g.ids()) at[id] = g.model->nodePosition(id);
      g.model->autoArrangeNodes(g.model->rootId());
      for (NodeId id : g.ids()) QCOMPARE(g.model->nodePosition(id), at[id]);
    } else {
      QCOMPARE(created.count(), 0);
      QCOMPARE(deleted.count(), 0);
      QCOMPARE(innerIds(g), inner);
      QCOMPARE(*g.node("d2").instance->portValue("text"), std::string("changed"));
    }
    QVERIFY(g.node("dock").item->isLocked());
  }

  // A listener that asks for a refresh while copies are being made must not start another round
  // inside the first.
  void refreshIsNotReentered() {
    Graph g(kMain + kDocking);
    g.load();
    expand(g, "dock");
    graphtest::addTrees(g.dc, kFile, tree("Docking", "<Say name=\"only\"/>"));
    const TreeID docking(kFile, "Docking");
    int nested = 0;
    QObject::connect(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeCreated, g.model.get(), [&] {
      ++nested;
      g.model->refreshSubtrees(docking);
    });
    g.model->refreshSubtrees(docking);
    // The new tree has one node, so one creation is right; a nested refresh would have created
    // more and raised the count.
    QCOMPARE(nested, 1);
    QCOMPARE(innerIds(g).size(), std::size_t(1));
  }

  void referencesOnlyTheShownTree() {
    Graph g(kMain + kDocking);
    g.load();
    const TreeID docking(kFile, "Docking");
    QVERIFY(!g.model->referencesTree(docking));
    expand(g, "dock");
    QVERIFY(g.model->referencesTree(docking));
    // The graph's own tree does not count as a reference, and neither does a tree of the same name
    // in another file.
    QVERIFY(!g.model->referencesTree(TreeID(kFile, "Main")));
    QVERIFY(!g.model->referencesTree(TreeID(kOtherFile, "Docking")));
  }

  // An Inverter holds one child, so the branch has to leave before the SubTree node can take its
  // place, position and connection.
  void branchReplacedUnderADecorator() {
    Graph g(tree("Main",
                 "<Sequence name=\"seq\"><Inverter name=\"inv\"><Fallback name=\"fb\"><Say name=\"b\"/>"
                 "<Say name=\"c\"/></Fallback></Inverter></Sequence>"));
    g.load();
    const QPointF at = g.node("fb").position;
    const int steps = g.model->undoStack()->count();
    g.model->replaceBranchWithSubtree(g.byName("fb"), "Docking");
    QCOMPARE(g.byName("b"), InvalidNodeId);
    QCOMPARE(g.byName("fb"), InvalidNodeId);
    // The new node has the highest id, so it is the last one listed.
    const NodeId dock = g.ids().back();
    QCOMPARE(g.model->findNode(dock)->instance->model->registrationId, std::string("Docking"));
    QCOMPARE(g.model->nodePosition(dock), at);
    QVERIFY(g.model->connectionExists({g.byName("inv"), dock}));
    // The replacement itself adds no undo step.
    QCOMPARE(g.model->undoStack()->count(), steps);
  }

  // The branch became a tree of its own: the stored tree gives it up at once, and the history ends
  // there, whatever came before, so no undo puts the branch back beside that tree.
  void replacingABranchEndsTheHistory_data() {
    QTest::addColumn<QString>("earlier");
    QTest::newRow("no earlier step") << "";
    QTest::newRow("after an edit") << "edit";
    QTest::newRow("after a move") << "move";
    QTest::newRow("after a deletion") << "delete";
  }
  // Each row makes at most one undo step before the replacement, by a different kind of change, as
  // the next check confirms. Afterwards the stack must be empty in both directions.
  void replacingABranchEndsTheHistory() {
    QFETCH(QString, earlier);
    Graph g(tree("Main",
                 "<Sequence name=\"seq\"><Say name=\"a\"/><Say name=\"z\"/><Fallback name=\"fb\"><Say name=\"b\"/>"
                 "<Say name=\"c\"/></Fallback></Sequence>"));
    g.load();
    const NodeId a = g.byName("a");
    if (earlier == "edit") {
      g.node("a").instance->name = "renamed";
      g.model->onNodeEdited(a);
    } else if (earlier == "move") {
      g.model->setNodePosition(a, g.model->nodePosition(a) + QPointF(0, 15));
      g.model->pushUndoCommand(UndoCommandType::Move, a);
    } else if (earlier == "delete") {
      g.model->deleteSelection({}, {g.byName("z")});
      g.model->pushUndoCommand(UndoCommandType::DeleteSelection, QVariant());
    }
    QCOMPARE(g.model->undoStack()->count(), earlier.isEmpty() ? 0 : 1);

    g.model->replaceBranchWithSubtree(g.byName("fb"), "Docking");
    // The write has been done by now and not just scheduled, so the stored names can be read at
    // once.
    QVERIFY(!g.model->isWriteBackPending());
    const QStringList stored = g.storedNames();  // no wait for the write-back's delay
    QVERIFY2(stored.contains("Docking") && !stored.contains("b") && !stored.contains("fb"), qPrintable(stored.join(",")));
    QCOMPARE(g.model->undoStack()->count(), 0);
    QVERIFY(!g.model->undoStack()->canUndo() && !g.model->undoStack()->canRedo());
    // The saved snapshot is the state the next undo step starts from. It must match the graph
    // after the replacement, or undoing a later move would bring the branch back.
    QCOMPARE(*g.model->savedSnapshot(), GraphRecord::fromSnapshot(g.model->currentSnapshot().object()));

    // The next step starts from the graph with the SubTree node: its undo goes back there.
    const NodeId dock = g.ids().back();
    g.model->setNodePosition(dock, g.model->nodePosition(dock) + QPointF(0, 40));
    g.model->pushUndoCommand(UndoCommandType::Move, dock);
    g.model->undoStack()->undo();
    // The undo leaves its write-back waiting; flushing it makes the stored names below reflect the
    // undone state.
    g.model->flushPendingWriteBack();
    QCOMPARE(g.storedNames(), stored);
    QCOMPARE(g.byName("b"), InvalidNodeId);
    QVERIFY(!g.model->undoStack()->canUndo());
  }

  // A SubTree reference is looked up in the file of its own tree first. When that tree moves to
  // another file, the expanded node must show the "Docking" stored there and not the copies from
  // the old file.
  void movedTreeShowsTheSubtreeOfItsNewFile() {
    Graph g(kMain + kDocking);
    graphtest::addTrees(g.dc, kOtherFile, kDocking);
    g.load();
    expand(g, "dock");
    QCOMPARE(g.node("dock").expandedFile, kFile);
    g.model->setTreeId(TreeID(kOtherFile, "Main"));
    const GraphNode& dock = g.node("dock");
    QVERIFY(dock.expanded);
    QCOMPARE(dock.expandedFile, kOtherFile);
    QCOMPARE(dock.treeFile, kOtherFile);
    QCOMPARE(innerIds(g).size(), std::size_t(3));
    // A rename in the same file changes only the id.
    const std::vector<NodeId> ids = g.ids();
    g.model->setTreeId(TreeID(kOtherFile, "Renamed"));
    QCOMPARE(g.ids(), ids);
  }
};

class SubtreePictureTest : public QObject {
  Q_OBJECT
 private slots:
  // Saved under $KX_GRAB_DIR when that is set, so a person can look at it.
  void expandedSubtreeOnTheCanvas() {
    // The style is applied before the graph is built, and the colour to look for is read from that
    // same style.
    const AppliedEditorStyle style = applyEditorStyle(true);
    QVERIFY(style.error.isEmpty());
    const QColor locked(behaviorTreeNodeStyle().value("LockedBackground"));
    QVERIFY(locked.isValid());
    Graph g(kMain + kDocking);
    g.load();
    BtGraphics::BtGraphicsView view(&g.scene);
    view.resize(900, 600);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto lockedPixels = [&] {
      // Fitted anew on each call, since expanding enlarges the scene and the copies could
      // otherwise lie outside the picture.
      view.fitInView(g.scene.itemsBoundingRect().adjusted(-20, -20, 20, 20), Qt::KeepAspectRatio);
      graphtest::runQueued();
      const QImage image = view.viewport()->grab().toImage();
      kxtest::keepPicture(image, "expanded_subtree.png");
      // Pixels must match the colour exactly, so blended ones at the edges are left out of the
      // count.
      int count = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y).rgb() == locked.rgb();
      return count;
    };
    // Zero before the expansion shows that nothing else on the canvas uses this colour, which
    // gives the later count its meaning.
    QCOMPARE(lockedPixels(), 0);
    expand(g, "dock");
    // The copied nodes, and the SubTree node showing them, are painted with the locked background.
    const int count = lockedPixels();
    QVERIFY2(count > 200, qPrintable(QString::number(count)));
  }
};

KX_TEST(SubtreeExpandTest)
KX_TEST(SubtreeResolveTest)
KX_TEST(SubtreeRefreshTest)
KX_TEST(SubtreePictureTest)

#include "tst_graph_subtrees.moc"
