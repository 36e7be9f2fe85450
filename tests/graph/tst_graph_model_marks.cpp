/*
 * Checks what a BehaviorTreeInstanceGraphModel shows on its nodes: validity, port errors and
 * highlights, status colours, search warnings, decorations and layout. A test builds a Graph from
 * a small XML tree, loads it, changes an instance or calls the model, and reads the outcome back
 * from the node's widget or graphics item. Nothing can be looked up by name before load(), and
 * effects that go through the event loop appear only after runQueued(). The status tests also
 * share the global colour table, so a test that changes it has to put it back.
 */
#include <QApplication>
#include <QCompleter>
#include <QFile>
#include <QProxyStyle>
#include <QSignalSpy>
#include <stdexcept>

#include "graph/UpdateSuspender.h"
#include "graph/node_painter.h"
#include "graph_model_fixture.h"
#include "kx_test.h"
#include "monitor/TreeModelBusiness.h"
#include "views/PortEdit.h"
#include "views/PortEditErrorToolTip.h"
#include "views/editor_style.h"

using graphtest::Graph;
using graphtest::tree;

namespace {

// go writes an int to "{k}" and talk reads it as a string: a mismatch on talk's input. go's goal
// "{g}" and full's level "{solo}" are used once each.
const QByteArray kPorts = tree("Main",
                               "<Sequence name=\"seq\">"
                               "<Move name=\"go\" goal=\"{g}\" result=\"{k}\"/>"
                               "<IsFull name=\"full\" level=\"{solo}\"/>"
                               "<Say name=\"talk\" text=\"{k}\"/>"
                               "</Sequence>");

// Reads the text from the editor itself, so a test sees what the user sees and not only the
// model's own result. Ports count by widget row: for "go", row 0 is the goal and row 1 the result.
QString portError(const Graph& g, const std::string& node, int port) {
  return g.node(node).widget->portRowAt(port).editor->errorText();
}

// An editor whose property was never set returns an invalid QVariant, which toBool() turns into
// false, so "never highlighted" and "highlight cleared" read the same.
bool highlighted(const Graph& g, const std::string& node, int port) {
  return g.node(node).widget->portRowAt(port).editor->property("highlighted").toBool();
}

// The colour tests look colours up by key in the table filled here. QVERIFY returns from the
// enclosing function on failure, which is why this helper returns void.
void loadDarkColors() {
  QFile file(":/resources/editor_style_dark.json");
  QVERIFY(file.open(QIODevice::ReadOnly));
  loadNodeStateColors(QString::fromUtf8(file.readAll()));
}

// Records the questions; a tree without a view never reaches it.
struct Provider : TreeModelBusiness {
  // Must stay 0 in providerWithoutView.
  int calls = 0;
  // Magenta differs from the green which the caller passes in, so an answer from here could not go
  // unnoticed.
  void getStatusColor(NodeId, kestrix::UID, QColor& color) override {
    ++calls;
    color = Qt::magenta;
  }
};

}  // namespace

// Covers the two checks a graph runs on itself, the shape of the tree and the types behind shared
// port keys, and the highlighting of ports that share a key.
class ValidityTest : public QObject {
  Q_OBJECT
 private slots:
  // The edit column is a small command language: "cut parent-child" removes one connection,
  // "delete" takes node names, and "add Type to parent" creates a node and connects it if a parent
  // is given. An empty edit leaves the tree as loaded.
  void rules_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("valid");
    const QByteArray seq = "<Sequence name=\"seq\"><Say name=\"a\"/><Say name=\"b\"/></Sequence>";
    QTest::newRow("as loaded") << seq << "" << true;
    QTest::newRow("a node without parent") << seq << "cut seq-a" << false;
    // The cut leaves two faults at once, a Root without a child and a "seq" without a parent. The
    // next row keeps "seq" connected, so there only its missing children count.
    QTest::newRow("Root without child") << seq << "cut Root-seq" << false;
    QTest::newRow("Sequence without children") << seq << "delete a b" << false;
    QTest::newRow("Root with one Action") << QByteArray("<Say name=\"a\"/>") << "" << true;
    QTest::newRow("a loose Action") << seq << "add Say" << false;
    QTest::newRow("a loose Action connected") << seq << "add Say to seq" << true;
    // The Inverter is connected, so the missing child is the only thing that can make this graph
    // invalid.
    QTest::newRow("a Decorator without child") << seq << "add Inverter to seq" << false;
    QTest::newRow("a SubTree needs no child") << seq << "add Docking to seq" << true;
  }
  void rules() {
    QFETCH(QByteArray, body);
    QFETCH(QString, edit);
    QFETCH(bool, valid);
    Graph g(tree("Main", body));
    g.load();
    // Switches off automatic updates and undo recording until the end of the test, so the
    // half-finished edits below are judged by the explicit updateValidity() call.
    UpdateSuspender quiet(g.model.get(), true, true);
    const QStringList words = edit.split(' ', Qt::SkipEmptyParts);
    // SkipEmptyParts makes an empty edit an empty list, so words[0] may be read only after the
    // isEmpty() test in each branch.
    if (!words.isEmpty() && words[0] == "cut") {
      const QStringList ends = words[1].split('-');
      QVERIFY(g.disconnect(ends[0].toStdString(), ends[1].toStdString()));
    } else if (!words.isEmpty() && words[0] == "delete") {
      for (const QString& name : words.mid(1)) QVERIFY(g.model->deleteNode(g.byName(name.toStdString())));
    } else if (!words.isEmpty() && words[0] == "add") {
      const NodeId id = g.model->addNode(words[1]);
      QVERIFY(id != InvalidNodeId);
      // "add Say to seq" gives four words with the parent in words[3], while "add Say" gives two
      // and the node stays loose. A connection is written as parent first, then child.
      if (words.size() > 3) g.model->addConnection({g.byName(words[3].toStdString()), id});
    }
    // The returned value and the remembered one have to agree, because other code reads
    // lastValidity() without a new check.
    QCOMPARE(g.model->updateValidity(), valid);
    QCOMPARE(g.model->lastValidity(), valid);
  }

  // An error belongs to the reading port only, and only when its key is shared with a port of
  // another type. The test moves keys around to see errors appear and vanish with the sharing.
  void portTypes() {
    Graph g(kPorts);
    g.load();
    // Checked as loaded.
    QVERIFY2(portError(g, "talk", 0).contains("mismatch"), qPrintable(portError(g, "talk", 0)));
    QVERIFY(portError(g, "go", 1).isEmpty());    // the writer is not blamed
    QVERIFY(portError(g, "go", 0).isEmpty());    // "{g}" used once
    QVERIFY(portError(g, "full", 0).isEmpty());  // "{solo}" used once

    // Another key for the reader: the next check clears its error.
    g.node("talk").instance->portValues[0] = "{other}";
    // Writing to portValues goes past the editor and its signals, so the check has to be called by
    // hand.
    g.model->checkPortTypes();
    QVERIFY(portError(g, "talk", 0).isEmpty());

    // The same type on a shared key: no error.
    g.node("full").instance->portValues[0] = "{k}";
    // "{k}" is now held by go's result and full's level, since "talk" has moved to "{other}".
    g.model->checkPortTypes();
    QVERIFY(portError(g, "full", 0).isEmpty());
    QVERIFY(portError(g, "go", 1).isEmpty());
  }

  // Unlike portTypes(), this takes the user's path: the text changes in the editor,
  // editingFinished reports it, and the error must go without another explicit check.
  void portEditChecksAtOnce() {
    Graph g(kPorts);
    g.load();
    g.model->checkPortTypes();
    QVERIFY(!portError(g, "talk", 0).isEmpty());
    PortEdit* editor = g.node("talk").widget->portRowAt(0).editor;
    editor->setPlainText("{words}");
    // setPlainText() alone does not count as a finished edit, so the signal is emitted by hand.
    // The reaction is queued, hence runQueued() before the result is read.
    emit editor->editingFinished();
    graphtest::runQueued();
    QVERIFY(portError(g, "talk", 0).isEmpty());
  }

  // In kPorts "{k}" stands in go's result and talk's text, which makes two ports and a highlight.
  // "{solo}" stands only in full's level, so one port is not enough.
  void highlightNeedsTwo_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shown");
    QTest::newRow("shared by two ports") << "{k}" << true;
    QTest::newRow("used by one port") << "{solo}" << false;
    QTest::newRow("used nowhere") << "{none}" << false;
  }
  void highlightNeedsTwo() {
    QFETCH(QString, text);
    QFETCH(bool, shown);
    Graph g(kPorts);
    g.load();
    // The request comes from go's widget, but the model answers for the whole tree: talk's port
    // lights up too, and the text need not be a key that "go" uses.
    emit g.node("go").widget->highlightPortsRequested(text);
    QCOMPARE(highlighted(g, "go", 1), shown);
    QCOMPARE(highlighted(g, "talk", 0), shown);
    // These two ports hold keys used once, so they stay plain in every row, also when "{solo}"
    // itself is asked for.
    QVERIFY(!highlighted(g, "full", 0));
    QVERIFY(!highlighted(g, "go", 0));
    // Clearing must also work when nothing was highlighted, as in the last two rows.
    g.model->clearPortHighlight();
    QVERIFY(!highlighted(g, "go", 1));
    QVERIFY(!highlighted(g, "talk", 0));
  }
};

// Follows a node's status from the incoming map to the colours on its item. It needs the dark
// colour table, which initTestCase() loads before the first test.
class StatusTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { loadDarkColors(); }

  // The status map is keyed by 16 bits, so a node is found by the low half of its uid. 0x30005 has
  // the low half 0x0005 and matches key 5, while 0x10006 has 0x0006 and does not.
  void statuses_data() {
    QTest::addColumn<quint32>("uid");
    QTest::addColumn<quint32>("key");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("expected");
    const int running = int(BT::NodeStatus::RUNNING), idle = int(BT::NodeStatus::IDLE);
    QTest::newRow("matching uid") << 5u << 5u << running << running;
    QTest::newRow("uid differs above bit 15") << 0x30005u << 5u << running << running;
    // The map does hold an entry for key 0 here, so the node stays idle because of its uid and not
    // for want of an entry.
    QTest::newRow("uid 0 is skipped") << 0u << 0u << running << idle;
    QTest::newRow("no entry") << 6u << 5u << running << idle;
    QTest::newRow("differs in the low bits") << 0x10006u << 5u << running << idle;
  }
  void statuses() {
    QFETCH(quint32, uid);
    QFETCH(quint32, key);
    QFETCH(int, status);
    QFETCH(int, expected);
    Graph g(kPorts, graphtest::kMonitorFlags);
    g.load();
    // The uid given at load is replaced, so that its low bits are known.
    g.node("talk").instance->uid = uid;
    QSignalSpy updated(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeUpdated);
    g.model->setNodeStatuses({{std::uint16_t(key), BT::NodeStatus(status)}});
    QCOMPARE(int(g.node("talk").instance->status), expected);
    // In these rows expected equals status exactly when the entry applies, so one signal is due
    // for "talk" and none if no node matched.
    QCOMPARE(updated.size(), expected == status ? 1 : 0);
    // Setting the same status again changes nothing.
    updated.clear();
    g.model->setNodeStatuses({{std::uint16_t(key), BT::NodeStatus(status)}});
    QVERIFY(updated.isEmpty());
  }

  // The colour column holds a key of the style table, not a colour. The states without a key must
  // also remove an outline left by an earlier status.
  void colours_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("colour");  // empty: no outline
    QTest::newRow("running") << int(BT::NodeStatus::RUNNING) << "RunningColor";
    QTest::newRow("success") << int(BT::NodeStatus::SUCCESS) << "SuccessColor";
    QTest::newRow("failure") << int(BT::NodeStatus::FAILURE) << "FailureColor";
    QTest::newRow("idle") << int(BT::NodeStatus::IDLE) << "";
    QTest::newRow("skipped") << int(BT::NodeStatus::SKIPPED) << "";
    QTest::newRow("idle from running") << int(BT::NodeStatus::IDLE_FROM_RUNNING) << "";
  }
  void colours() {
    QFETCH(int, status);
    QFETCH(QString, colour);
    Graph g(kPorts, graphtest::kMonitorFlags);
    g.load();
    const BtGraphics::NodeStyle defaults = BtGraphics::defaultNodeStyle();
    g.node("talk").item->setOutline(Qt::blue, 1.0);  // a previous status's outline
    // The status is set directly and the signal emitted by hand, which tests the recolouring apart
    // from setNodeStatuses().
    g.node("talk").instance->status = BT::NodeStatus(status);
    emit g.model->nodeUpdated(g.byName("talk"));  // recolours the node
    const BtGraphics::BtNodeItem& item = *g.node("talk").item;
    if (colour.isEmpty()) {
      QVERIFY(!item.isOutlineActive());
      QCOMPARE(item.style().ConnectionPointColor, defaults.ConnectionPointColor);
      // Rows without a colour end here, since an empty key has nothing to look up.
      return;
    }
    const QColor expected(behaviorTreeNodeStyle().value(colour));
    // A key missing from the table would give an invalid QColor, so this fails early with a clear
    // cause.
    QVERIFY(expected.isValid());
    QVERIFY(item.isOutlineActive());
    QCOMPARE(item.outline(), expected);
    QCOMPARE(item.style().ConnectionPointColor, expected);
    // darker(200) halves the brightness, so a filled connection point stays distinct from an open
    // one in the same hue.
    QCOMPARE(item.style().FilledConnectionPointColor, expected.darker(200));
    // Factor 3: the outline's width widens the item by the matching margin.
    BtGraphics::NodePaintState state;
    // The margin is worked out for an active outline three pen widths wide: a PenWidth of 1.5
    // gives 4.5. The item's left edge must lie that margin to the left of its origin.
    state.outlineActive = true;
    state.outlineWidth = 3.0 * item.style().PenWidth;
    QCOMPARE(item.boundingRect().left(), -double(BtGraphics::nodeBoundingMargin(item.style(), state)));
  }

  // A theme may give a state a partly transparent colour in the form the theme editor writes.
  void partlyTransparentStatusColour() {
    // The style table is global, so the old value is kept for the tests that follow.
    const QString saved = behaviorTreeNodeStyle().value("RunningColor");
    behaviorTreeNodeStyle()["RunningColor"] = "rgba(255,165,0,0.50)";
    Graph g(kPorts, graphtest::kMonitorFlags);
    g.load();
    g.node("talk").instance->status = BT::NodeStatus::RUNNING;
    emit g.model->nodeUpdated(g.byName("talk"));
    // Restored before the checks, because a failing QVERIFY leaves the function at once and would
    // skip the restore.
    behaviorTreeNodeStyle()["RunningColor"] = saved;
    QVERIFY(g.node("talk").item->isOutlineActive());
    // The alpha 0.50 becomes 0.50 * 255 = 127.5, rounded to 128. QColor's own name parser does not
    // read the rgba() form, so the text needs separate parsing.
    QCOMPARE(g.node("talk").item->outline(), QColor(255, 165, 0, 128));
  }

  void lockedBackground_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("lockedColour");
    QTest::newRow("editor") << graphtest::kEditorFlags << true;
    QTest::newRow("flag 0x2") << int(ModeFlags::SubtreeNormalBackground) << false;
  }
  // "far" enters the graph from another tree through appendTree(), while "talk" belongs to the
  // graph's own tree. Only the former may get the locked background, and not when the mode flag
  // asks for the normal one.
  void lockedBackground() {
    QFETCH(int, flags);
    QFETCH(bool, lockedColour);
    Graph g(kPorts + tree("Other", "<Say name=\"far\"/>"), flags);
    g.load();
    const NodeId parent = g.model->addNode("Sequence");
    g.model->appendTree(parent, TreeID(graphtest::kFile, "Other"), true);
    g.model->recolorNode(g.byName("far"));
    g.model->recolorNode(g.byName("talk"));
    const QColor locked(behaviorTreeNodeStyle().value("LockedBackground"));
    const BtGraphics::NodeStyle& normal = BtGraphics::defaultNodeStyle();
    QCOMPARE(g.node("far").item->style().GradientColor0, lockedColour ? locked : normal.GradientColor0);
    QCOMPARE(g.node("far").item->style().GradientColor3, lockedColour ? locked : normal.GradientColor3);
    // Holds in both rows: the flag makes no difference to nodes of the graph's own tree.
    QCOMPARE(g.node("talk").item->style().GradientColor0, normal.GradientColor0);
  }

  // Registering a provider for the tree id is not enough to have it asked. Without a view both the
  // model's recolouring and a direct getStatusColor() call leave the colours as they were.
  void providerWithoutView() {
    Graph g(kPorts, graphtest::kMonitorFlags);
    g.load();
    Provider provider;
    g.vc.setTreeModelBusiness(g.id, &provider);
    g.model->recolorNode(g.byName("talk"));
    QCOMPARE(provider.calls, 0);
    QCOMPARE(g.node("talk").item->style().DashedBoundaryColor, BtGraphics::defaultNodeStyle().DashedBoundaryColor);
    QColor colour(Qt::green);
    g.vc.getStatusColor(g.id, g.byName("talk"), &colour);
    QCOMPARE(colour, QColor(Qt::green));
    // The provider is a local declared after the graph and so dies first. The pointer is removed
    // while it is still valid.
    g.vc.setTreeModelBusiness(g.id, nullptr);
  }

  // styleUpdated recolours through the event loop, so the outline must be absent right after the
  // signal and present once the queue has run.
  void styleUpdateRecolours() {
    Graph g(kPorts, graphtest::kMonitorFlags);
    g.load();
    g.node("go").instance->status = BT::NodeStatus::FAILURE;
    emit g.model->styleUpdated();
    QVERIFY(!g.node("go").item->isOutlineActive());  // queued
    graphtest::runQueued();
    QVERIFY(g.node("go").item->isOutlineActive());
  }
};

// Covers search hits and decorations, and the model calls that touch the whole tree: arranging,
// lookup by uid, changing the tree id and switching the port layout.
class SearchAndDecorationTest : public QObject {
  Q_OBJECT
 private slots:
  // Setting results and applying them are separate steps, and nodeUpdated fires only for nodes
  // whose mark changes. Applying the same results twice therefore leaves the count at 2, for "go"
  // and "talk".
  void searchMarks() {
    Graph g(kPorts);
    g.load();
    auto results = std::make_shared<SearchResults>();
    results->text = "o";
    results->uids = {g.node("go").instance->uid, g.node("talk").instance->uid};
    // The nodes are named in no particular uid order, so the list is sorted before it is handed
    // over.
    std::sort(results->uids.begin(), results->uids.end());
    QSignalSpy updated(g.model.get(), &BehaviorTreeInstanceGraphModel::nodeUpdated);
    g.model->setSearchResults(results);
    QVERIFY(updated.isEmpty());  // marked when applied
    QVERIFY(!g.node("go").item->hasWarning());
    g.model->applySearchResults();
    QCOMPARE(updated.size(), 2);
    QVERIFY(g.node("go").searchHit && g.node("go").item->hasWarning());
    QVERIFY(g.node("talk").item->hasWarning());
    QVERIFY(!g.node("full").item->hasWarning());
    g.model->applySearchResults();
    QCOMPARE(updated.size(), 2);

    // A node made later is marked at creation when its uid is among the results.
    results->uids.push_back(kestrix::UidCounter().load());
    const NodeId added = g.model->addNode("Say");
    QVERIFY(g.model->findNode(added)->searchHit);
    QVERIFY(g.model->findNode(added)->item->hasWarning());

    // New results without those uids unmark them.
    g.model->setSearchResults(std::make_shared<SearchResults>());
    g.model->applySearchResults();
    QVERIFY(!g.node("go").item->hasWarning());
    QVERIFY(!g.model->findNode(added)->item->hasWarning());
    // Null is allowed and means no results, the same as an empty set.
    g.model->setSearchResults(nullptr);
    g.model->applySearchResults();
    QVERIFY(!g.node("go").searchHit);
  }

  // A new arrangement is asked for only when a node's icon changes. A different tooltip or a uid
  // that belongs to no node leaves the count alone, so four calls give two requests.
  void decorations() {
    Graph g(kPorts);
    g.load();
    QSignalSpy reorder(g.model.get(), &BehaviorTreeInstanceGraphModel::reorderNeeded);
    const kestrix::UID uid = g.node("talk").instance->uid;
    const QString icon = ":/resources/icons_svg/camera.svg";
    g.model->setNodeDecoration(uid, icon, "hook");
    QCOMPARE(reorder.size(), 1);
    g.model->setNodeDecoration(uid, icon, "other tip");
    QCOMPARE(reorder.size(), 1);  // same icon: no new arrangement
    g.model->setNodeDecoration(kestrix::UID(424242), icon, "nobody");
    QCOMPARE(reorder.size(), 1);
    g.model->setNodeIdDecoration(g.byName("go"), icon, "by id");
    QCOMPARE(reorder.size(), 2);
    // The arrangement runs from the event loop; afterwards another one moves nothing.
    const QPointF away = g.model->nodePosition(g.byName("go")) + QPointF(0, 5000);
    // Moved 5000 down, far from where an arrangement would put it, so the queued arrangement has
    // to move it visibly.
    g.model->setNodePosition(g.byName("go"), away);
    graphtest::runQueued();
    QVERIFY(g.model->nodePosition(g.byName("go")) != away);
    QSignalSpy moved(g.model.get(), &BehaviorTreeInstanceGraphModel::nodePositionUpdated);
    // From an arranged state the same positions come out again, and a node that stays in place
    // sends no signal.
    g.model->autoArrangeNodes(g.model->rootId());
    QVERIFY(moved.isEmpty());
  }

  void recolourOnArrange_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("styleUpdates");
    QTest::newRow("editor") << graphtest::kEditorFlags << 0;
    QTest::newRow("monitor") << graphtest::kMonitorFlags << 1;
  }
  void recolourOnArrange() {
    QFETCH(int, flags);
    QFETCH(int, styleUpdates);
    Graph g(kPorts, flags);
    g.load();
    // Read once, when the graph was made.
    g.vc.setModeFlags(flags ^ ModeFlags::RecolorOnArrange);
    QSignalSpy style(g.model.get(), &BehaviorTreeInstanceGraphModel::styleUpdated);
    emit g.model->reorderNeeded();
    graphtest::runQueued();
    QCOMPARE(style.size(), styleUpdates);
  }

  void nodeIdByUid() {
    Graph g(kPorts);
    g.load();
    const auto found = g.model->nodeIdByUid(g.node("full").instance->uid);
    QVERIFY(found.has_value());
    QCOMPARE(*found, g.byName("full"));
    const auto missing = g.model->nodeIdByUid(kestrix::UID(424242));
    QVERIFY(!missing.has_value());
    // A failed lookup carries a message instead of a node id, so callers must test the result
    // before they dereference it.
    QCOMPARE(missing.error(), std::string("Node with the uid not found."));
  }

  // An empty id is refused with an exception and leaves the old id in place. A new file path in
  // the id must reach the nodes too, including the root.
  void setTreeId() {
    Graph g(kPorts);
    g.load();
    try {
      g.model->setTreeId(TreeID());
      QFAIL("no exception");
    } catch (const std::logic_error& error) {
      QCOMPARE(std::string(error.what()), std::string("Can't modify, if never initialized"));
    }
    QCOMPARE(g.model->treeId(), g.id);

    // Only the tree's name changes here, so the file noted in the nodes stays the same.
    g.model->setTreeId(TreeID(graphtest::kFile, "Renamed"));
    QCOMPARE(g.model->treeId(), TreeID(graphtest::kFile, "Renamed"));
    QCOMPARE(g.node("go").treeFile, graphtest::kFile);

    g.model->setTreeId(TreeID("/q/moved.xml", "Renamed"));
    QCOMPARE(g.node("go").treeFile, QString("/q/moved.xml"));
    QCOMPARE(g.model->findNode(g.model->rootId())->treeFile, QString("/q/moved.xml"));
  }

  // Switching the layout of a loaded graph must reach the scene, the items and the sizes the model
  // keeps, without moving the nodes.
  void portLayout() {
    Graph g(kPorts);
    g.load();
    const QPointF pos = g.model->nodePosition(g.byName("go"));
    g.model->setPortLayout(BtGraphics::PortLayout::Vertical);
    QCOMPARE(g.model->portLayout(), BtGraphics::PortLayout::Vertical);
    QCOMPARE(g.scene.portLayout(), BtGraphics::PortLayout::Vertical);
    QCOMPARE(g.node("go").item->geometry().layout, BtGraphics::PortLayout::Vertical);
    // The model keeps its own copy of the size, which would be stale if the switch changed only
    // the item's geometry.
    QCOMPARE(g.node("go").size, g.node("go").item->geometry().size);
    QCOMPARE(g.model->nodePosition(g.byName("go")), pos);
    QCOMPARE(g.scene.itemIndexMethod(), QGraphicsScene::BspTreeIndex);
    // New nodes take the layout too.
    QCOMPARE(g.model->findNode(g.model->addNode("Say"))->item->geometry().layout, BtGraphics::PortLayout::Vertical);
  }
};

// Counts how often each widget is polished, which every restyle does.
class CountingStyle : public QProxyStyle {
 public:
  using QProxyStyle::polish;
  // The using-declaration above keeps the other polish() overloads visible, which this override
  // would otherwise hide.
  void polish(QWidget* widget) override {
    ++polished[widget];
    QProxyStyle::polish(widget);
  }
  // Keyed by address and never dereferenced. Reading with value() gives 0 for a widget that was
  // not polished yet.
  QHash<const QWidget*, int> polished;
};

// Restyling a widget is costly, so a port check may touch only editors whose error state really
// changes. The test proves it by comparing polish counts before and after.
class PortRestyleTest : public QObject {
  Q_OBJECT
 private slots:
  void unchangedErrorsRestyleNothing() {
    auto* style = new CountingStyle;
    // Installed before the graph is made, so that its editors are counted from the start.
    QApplication::setStyle(style);  // the application owns it
    Graph g(kPorts);
    g.load();
    graphtest::runQueued();
    // Walks the nodes afresh on each call. Positions in two lists can be compared only while no
    // node is added or removed in between.
    const auto editors = [&] {
      QList<const QWidget*> list;
      for (NodeId id : g.ids())
        for (int i = 0; i < g.model->findNode(id)->widget->portRowCount(); ++i)
          list << g.model->findNode(id)->widget->portRowAt(i).editor;
      return list;
    };
    // Two ports of "go", one of "full" and one of "talk".
    QCOMPARE(editors().size(), 4);
    const auto counts = [&] {
      QList<int> list;
      for (const QWidget* editor : editors()) list << style->polished.value(editor);
      return list;
    };
    // The load checked the ports; checking again restyles nothing.
    QVERIFY(!portError(g, "talk", 0).isEmpty());
    QList<int> before = counts();
    g.model->checkPortTypes();
    QCOMPARE(counts(), before);
    // Only the one port whose error goes away is restyled.
    g.node("talk").instance->portValues[0] = "{other}";
    g.model->checkPortTypes();
    const QList<int> after = counts();
    int restyled = 0;
    // Each comparison adds 0 or 1, so the sum is the number of editors whose count changed,
    // however often each was polished.
    for (int i = 0; i < after.size(); ++i) restyled += after[i] != before[i];
    QCOMPARE(restyled, 1);
    // A new node's port, never checked before and without an error, is not restyled either.
    const NodeId added = g.model->addNode("Say");
    const QWidget* fresh = g.model->findNode(added)->widget->portRowAt(0).editor;
    // Taken after the node was made, so the polishing done at creation is not held against the
    // check.
    const int freshCount = style->polished.value(fresh);
    g.model->checkPortTypes();
    QCOMPARE(style->polished.value(fresh), freshCount);
  }
};

KX_TEST(ValidityTest)
KX_TEST(PortRestyleTest)
KX_TEST(StatusTest)
KX_TEST(SearchAndDecorationTest)

#include "tst_graph_model_marks.moc"
