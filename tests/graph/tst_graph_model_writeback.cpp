/*
 * Checks when and how edits in the graph are written back to the stored tree. Moves, new
 * connections and editor changes reach it by different routes, some at once or queued and some
 * after the delay of a signal proxy, so the tests choose between runQueued() and waitForProxy(). A
 * write happens only if the graph is valid, the mode flags allow it and something really changed;
 * treeUpdated then reports it. Most tests compare the names in the stored tree with the number of
 * those signals.
 */
#include <QCompleter>
#include <QSignalSpy>

#include "graph/UpdateSuspender.h"
#include "graph_model_fixture.h"
#include "kx_log_capture.h"
#include "kx_test.h"
#include "views/PortEdit.h"
#include "views/PortEditErrorToolTip.h"

using graphtest::Graph;
using graphtest::tree;

namespace {

// The stored list is in pre-order: "seq" is 0, "a" is 1, "b" is 2 and "c" is 3. Later tests use
// nodes[2] for "b".
const QByteArray kThree = tree("Main",
                               "<Sequence name=\"seq\">"
                               "<Say name=\"a\" text=\"one\"/><Say name=\"b\" text=\"two\"/><Say name=\"c\"/>"
                               "</Sequence>");

// Invokes the slot by name through the meta-object, which runs it directly in the same thread and
// so avoids the proxy's delay.
void updateTreeNow(Graph& g) {
  QMetaObject::invokeMethod(g.model.get(), "updateTree");
}

}  // namespace

class WriteBackTest : public QObject {
  Q_OBJECT
 private slots:
  // Children are ordered by where they stand: top to bottom in the horizontal layout, left to
  // right in the vertical one. A move along the other axis changes no order and must cause no
  // write.
  void childOrder_data() {
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("move");  // where "a" goes
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<int>("updates");
    QTest::newRow("horizontal: below b") << 0 << "below b" << QStringList{"b", "a", "c"} << 1;
    QTest::newRow("horizontal: sideways") << 0 << "sideways" << QStringList{"a", "b", "c"} << 0;
    QTest::newRow("vertical: right of b") << 1 << "below b" << QStringList{"b", "a", "c"} << 1;
    QTest::newRow("vertical: down") << 1 << "sideways" << QStringList{"a", "b", "c"} << 0;
  }
  void childOrder() {
    QFETCH(int, layout);
    QFETCH(QString, move);
    QFETCH(QStringList, order);
    QFETCH(int, updates);
    Graph g(kThree);
    g.model->setPortLayout(BtGraphics::PortLayout(layout));
    g.load();
    QCOMPARE(g.storedChildren("seq"), (QStringList{"a", "b", "c"}));
    const bool horizontal = layout == 0;
    const QPointF b = g.model->nodePosition(g.byName("b"));
    const QPointF c = g.model->nodePosition(g.byName("c"));
    QPointF target = g.model->nodePosition(g.byName("a"));
    // The target lies halfway between "b" and "c" on the ordering axis: with b at 100 and c at
    // 200, "a" goes to 150 and becomes the second child.
    if (move == "below b")
      target = horizontal ? QPointF(target.x(), (b.y() + c.y()) / 2) : QPointF((b.x() + c.x()) / 2, target.y());
    else
      target += horizontal ? QPointF(-40, 0) : QPointF(0, 40);

    QSignalSpy updated(g.model.get(), &BehaviorTreeInstanceGraphModel::treeUpdated);
    // As a drag ends: the item is already there and reports it.
    g.node("a").item->setPos(target);
    emit g.node("a").item->moved(g.byName("a"), target);
    graphtest::runQueued();
    QVERIFY(updated.isEmpty());  // not before the proxy's delay
    QCOMPARE(g.storedChildren("seq"), (QStringList{"a", "b", "c"}));
    QVERIFY(graphtest::waitForProxy(*g.model));
    QCOMPARE(updated.size(), updates);
    if (updates) QCOMPARE(updated[0][0].value<TreeID>(), g.id);
    QCOMPARE(g.storedChildren("seq"), order);
    // The child links were checked above; this checks that the flat node list follows the same
    // order, without "seq" in front.
    QCOMPARE(g.storedNames().mid(1), order);
  }

  // A write-back compares the tree with what was last written. Right after load there is nothing
  // to write, and of two calls after one change only the first sends a signal.
  void hashGated() {
    Graph g(kThree);
    g.load();
    QSignalSpy updated(g.model.get(), &BehaviorTreeInstanceGraphModel::treeUpdated);
    updateTreeNow(g);
    QVERIFY(updated.isEmpty());
    // Changed in place, as the node's dialog does, and reported.
    const NodeId b = g.byName("b");
    g.node("b").instance->name = "bee";
    emit g.model->nodeUpdated(b);
    updateTreeNow(g);
    updateTreeNow(g);
    QCOMPARE(updated.size(), 1);
    QCOMPARE(g.storedNames(), (QStringList{"seq", "a", "bee", "c"}));
  }

  // A finished port edit skips the proxy's delay, and the surrounding blanks are trimmed before
  // the value is stored.
  void portEditWithoutDelay() {
    Graph g(kThree);
    g.load();
    QSignalSpy updated(g.model.get(), &BehaviorTreeInstanceGraphModel::treeUpdated);
    PortEdit* editor = g.node("b").widget->portRowAt(0).editor;
    editor->setPlainText("  three ");
    emit editor->editingFinished();
    graphtest::runQueued();  // the queued relay, no timer
    QCOMPARE(updated.size(), 1);
    QCOMPARE(*g.stored()->nodes[2]->portValue("text"), std::string("three"));
    // The graph keeps its own copy: the stored instance is a new object.
    QVERIFY(g.stored()->nodes[2] != g.node("b").instance);
  }

  // A listener that throws must not cost the user the edit: the value is stored all the same and
  // the message ends up in the log.
  void throwingListener() {
    Graph g(kThree);
    g.load();
    QObject::connect(g.model.get(), &BehaviorTreeInstanceGraphModel::treeUpdated, g.model.get(),
                     [](TreeID) { throw std::runtime_error("listener broke"); });
    kxtest::LogCapture log;
    PortEdit* editor = g.node("b").widget->portRowAt(0).editor;
    editor->setPlainText("four");
    emit editor->editingFinished();
    graphtest::runQueued();  // the exception stays inside the relay
    QCOMPARE(*g.stored()->nodes[2]->portValue("text"), std::string("four"));
    QVERIFY2(log.texts().join('\n').contains("listener broke"), qPrintable(log.texts().join('\n')));
  }

  // The graph's Root node exists only in the graph, so the stored list starts with "seq". Existing
  // uids, the path, the tree's name and the model library must survive a write unchanged.
  void rootNeverWrittenUidsKept() {
    Graph g(kThree);
    g.load();
    const auto stored = g.stored();
    const std::string path = stored->fullPath;
    const auto library = stored->models;
    std::vector<kestrix::UID> uids;
    for (const auto& n : stored->nodes) uids.push_back(n->uid);

    const NodeId added = g.model->addNode("Move");
    const kestrix::UID newUid = g.model->findNode(added)->instance->uid;
    g.model->setNodePosition(added, QPointF(0, 10000));  // the last child
    g.model->addConnection({g.byName("seq"), added});
    QVERIFY(graphtest::waitForProxy(*g.model));
    QCOMPARE(g.storedNames(), (QStringList{"seq", "a", "b", "c", "Move"}));
    // The new node stands last, so the expected list is the old uids in their old order with the
    // new one at the end.
    uids.push_back(newUid);
    std::vector<kestrix::UID> after;
    for (const auto& n : g.stored()->nodes) after.push_back(n->uid);
    QCOMPARE(after, uids);
    QCOMPARE(g.stored()->treeId, std::string("Main"));
    QCOMPARE(g.stored()->fullPath, path);
    QCOMPARE(g.stored()->models, library);
    // Links of the written tree: pre-order, parents linked both ways, the top without a parent.
    const auto& nodes = g.stored()->nodes;
    // The topmost stored node has no parent, which is marked by InvalidUID and not by a link to
    // the Root.
    QCOMPARE(nodes[0]->parent.uid, kestrix::InvalidUID);
    QCOMPARE(nodes[0]->children.size(), std::size_t(4));
    QCOMPARE(nodes[4]->parent.uid, nodes[0]->uid);
    QCOMPARE(nodes[4]->parent.node.lock(), nodes[0]);
    QCOMPARE(nodes[0]->children[3].node.lock(), nodes[4]);
  }

  // Deleting the only child leaves a Sequence without children, so validity is reported at once
  // but the stored tree keeps its last valid state.
  void invalidNeverWritten() {
    Graph g(tree("Main", "<Sequence name=\"seq\"><Say name=\"only\"/></Sequence>"));
    g.load();
    QSignalSpy validity(g.model.get(), &BehaviorTreeInstanceGraphModel::treeValidityChanged);
    QSignalSpy updated(g.model.get(), &BehaviorTreeInstanceGraphModel::treeUpdated);
    QVERIFY(g.model->deleteNode(g.byName("only")));
    QCOMPARE(validity.size(), 1);
    QCOMPARE(validity[0][0].toBool(), false);
    QVERIFY(graphtest::waitForProxy(*g.model));
    QVERIFY(updated.isEmpty());
    QCOMPARE(g.storedNames(), (QStringList{"seq", "only"}));

    // The loose node keeps the graph invalid, and a signal comes only when validity changes, so
    // the second one belongs to the connection. The single write then carries both the deletion
    // and the new node.
    const NodeId action = g.model->addNode("Say");
    g.model->addConnection({g.byName("seq"), action});
    QVERIFY(graphtest::waitForProxy(*g.model));
    QCOMPARE(validity.size(), 2);
    QCOMPARE(validity[1][0].toBool(), true);
    QCOMPARE(g.storedNames(), (QStringList{"seq", "Say"}));
    QCOMPARE(updated.size(), 1);
  }

  // The cut node keeps its place in the stored tree, because a graph with a parentless node is not
  // written at all.
  void orphanNeverWritten() {
    Graph g(kThree);
    g.load();
    QVERIFY(g.disconnect("seq", "b"));
    QVERIFY(graphtest::waitForProxy(*g.model));
    QVERIFY(!g.model->lastValidity());
    QCOMPARE(g.storedNames(), (QStringList{"seq", "a", "b", "c"}));
    // Nothing is written while the graph stays invalid, whatever changes.
    g.node("a").instance->name = "renamed";
    updateTreeNow(g);
    QCOMPARE(g.storedNames(), (QStringList{"seq", "a", "b", "c"}));
  }

  void modeFlags_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("written");
    QTest::newRow("editor") << graphtest::kEditorFlags << true;
    QTest::newRow("monitor") << graphtest::kMonitorFlags << false;
    // Takes one bit out of the editor flags, which shows that this flag alone decides about the
    // write.
    QTest::newRow("editor without 0x20") << (graphtest::kEditorFlags & ~int(ModeFlags::UndoRedoWriteBack)) << false;
  }
  void modeFlags() {
    QFETCH(int, flags);
    QFETCH(bool, written);
    Graph g(kThree);
    g.load();
    // The flags are read at each write-back, not when the graph was made.
    g.vc.setModeFlags(flags);
    QSignalSpy updated(g.model.get(), &BehaviorTreeInstanceGraphModel::treeUpdated);
    g.model->addConnection({g.byName("seq"), g.model->addNode("Say")});
    QVERIFY(graphtest::waitForProxy(*g.model));
    QCOMPARE(updated.isEmpty(), !written);
    // The four loaded nodes plus the new "Say" if written, otherwise the four alone.
    QCOMPARE(g.storedNames().size(), written ? 5 : 4);
  }

  // The suspender turns both switches off and restores them at the end of its scope, but leaving
  // the scope does not write by itself. The cut made inside must not show up in the store.
  void suspended() {
    Graph g(kThree);
    g.load();
    QSignalSpy updated(g.model.get(), &BehaviorTreeInstanceGraphModel::treeUpdated);
    {
      UpdateSuspender suspend(g.model.get(), true, true);
      QVERIFY(!g.model->autoUpdate());
      QVERIFY(!g.model->undoRecording());
      QVERIFY(g.disconnect("seq", "c"));
      // Waits past the delay while still suspended, so a late write would be caught.
      QVERIFY(graphtest::waitForProxy(*g.model));
    }
    QVERIFY(g.model->autoUpdate());
    QVERIFY(g.model->undoRecording());
    QVERIFY(updated.isEmpty());
    QCOMPARE(g.storedNames().size(), 4);
    // A suspender leaves alone what was already off.
    g.model->setUndoRecording(false);
    { UpdateSuspender suspend(g.model.get(), false, true); }
    QVERIFY(!g.model->undoRecording());
    // What happened meanwhile is written with the next write-back: a new connection writes at once.
    const NodeId c = g.byName("c");
    g.node("c").instance->name = "sea";
    // Connecting "c" again makes the graph valid, and the same write takes the new name along.
    g.model->addConnection({g.byName("seq"), c});
    QCOMPARE(updated.size(), 1);
    QCOMPARE(g.storedNames(), (QStringList{"seq", "a", "b", "sea"}));
    QVERIFY(graphtest::waitForProxy(*g.model));
    // The delayed proxy still fires afterwards, but finds nothing new to write.
    QCOMPARE(updated.size(), 1);
  }
};

KX_TEST(WriteBackTest)

#include "tst_graph_model_writeback.moc"
