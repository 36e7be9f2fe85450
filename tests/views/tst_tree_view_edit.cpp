/*
 * Checks the edits made with the mouse in a tree view: dropping models on the canvas, choosing
 * from the menus of nodes and connections, and deleting the selection. Menus do not wait for a
 * user. A scripted callback gets each menu, records what the test wants to see, and returns the
 * chosen action or null for none. Drags are built as scene events and sent directly. The mode
 * flags of the view decide whether drops and menus work, and several tests change them after
 * loading to show that they are read at each use.
 */
#include <QGraphicsSceneDragDropEvent>
#include <QMimeData>
#include <QSignalSpy>

#include "graph/BtConnectionItem.h"
#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "tree_view_fixture.h"

using BtGraphics::ConnectionId;
using viewtest::kEditorFlags;
using viewtest::kFile;
using viewtest::kMonitorFlags;
using viewtest::TreeView;

namespace {

// Texts of a menu's entries; a submenu is its title followed by its entries in brackets, and a
// disabled entry is marked with a "-" before it.
QStringList menuTexts(const QMenu& menu) {
  // A submenu "Insert" with the entries A and B becomes "Insert[A,B]", and an empty one becomes
  // "Insert[]".
  QStringList out;
  for (QAction* action : menu.actions()) {
    QString text = (action->isEnabled() ? "" : "-") + action->text();
    if (action->menu()) text += "[" + menuTexts(*action->menu()).join(",") + "]";
    out << text;
  }
  return out;
}

// Searches depth first and compares the whole text, so "Remove" does not find "Remove and
// Connect". The action belongs to the menu and must not be used after the menu is gone.
QAction* findEntry(const QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions()) {
    if (action->text() == text) return action;
    if (action->menu())
      if (QAction* inner = findEntry(*action->menu(), text)) return inner;
  }
  return nullptr;
}

// Library IDs of a node type in ascending order, without one.
QStringList libraryIds(const TreeView& v, BT::NodeType type, const QString& without = {}) {
  QStringList ids;
  for (const auto& [id, model] : *v.model().modelLibrary())
    if (model->type == type && QString::fromStdString(id) != without) ids << QString::fromStdString(id);
  // Sorted as QString, the form in which the menu texts are compared, so the order of the library
  // itself does not matter.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Sends a drag event of the kind to the view's scene; returns whether it was accepted.
bool sendDrag(const TreeView& v, QEvent::Type kind, const QString& format, const QByteArray& bytes, QPointF at,
              bool acceptedBefore = false) {
  // The event only points to this data. It may live on the stack because sendEvent returns after
  // the event has been handled.
  QMimeData data;
  data.setData(format, bytes);
  QGraphicsSceneDragDropEvent event(kind);
  event.setMimeData(&data);
  event.setScenePos(at);
  event.setProposedAction(Qt::CopyAction);
  event.setPossibleActions(Qt::CopyAction);
  // Sets the answer the event starts with. A handler that leaves the event alone returns this
  // value, which lets a test tell "refused" from "not touched".
  event.setAccepted(acceptedBefore);
  QCoreApplication::sendEvent(v.scene(), &event);
  return event.isAccepted();
}

}  // namespace

// Covers which drags the scene accepts and what a drop adds to the tree.
class TreeViewDropTest : public QObject {
  Q_OBJECT
 private slots:
  void dragsAreWelcomeOnlyWithAModel_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("accepted");
    for (const auto& [kind, name] :
         {std::pair{QEvent::GraphicsSceneDragEnter, "enter"}, std::pair{QEvent::GraphicsSceneDragMove, "move"},
          std::pair{QEvent::GraphicsSceneDragLeave, "leave"}}) {
      // Three kinds of event with three formats make nine rows. Only the format decides, even for
      // the leave event.
      QTest::addRow("%s with a model", name) << int(kind) << "ModelNameID" << true;
      QTest::addRow("%s with text", name) << int(kind) << "text/plain" << false;
      QTest::addRow("%s with a tree", name) << int(kind) << "kestrix/TreeID" << false;
    }
  }
  void dragsAreWelcomeOnlyWithAModel() {
    QFETCH(int, kind);
    QFETCH(QString, format);
    QFETCH(bool, accepted);
    TreeView v;
    v.load();
    // The event starts with the opposite of the expected answer, so the handler has to set it in
    // either direction to pass.
    QCOMPARE(sendDrag(v, QEvent::Type(kind), format, "Say", {10, 10}, !accepted), accepted);
  }

  void dropInsertsALooseNode_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<bool>("inserted");
    QTest::newRow("editor") << kEditorFlags << "ModelNameID" << QByteArray("Say") << true;
    // The bit 0x40 alone is enough for a drop. The row with 0xbf has the other seven low bits set
    // and this one clear, and must insert nothing.
    QTest::newRow("drops only") << 0x40 << "ModelNameID" << QByteArray("Say") << true;
    QTest::newRow("monitor") << kMonitorFlags << "ModelNameID" << QByteArray("Say") << false;
    QTest::newRow("everything but drops") << 0xbf << "ModelNameID" << QByteArray("Say") << false;
    QTest::newRow("unknown model") << kEditorFlags << "ModelNameID" << QByteArray("Nope") << false;
    QTest::newRow("not a model") << kEditorFlags << "text/plain" << QByteArray("Say") << false;
  }
  void dropInsertsALooseNode() {
    QFETCH(int, flags);
    QFETCH(QString, format);
    QFETCH(QByteArray, model);
    QFETCH(bool, inserted);
    // The view is made with the editor flags in every row, and the flags of the row are set
    // afterwards.
    TreeView v(viewtest::kFiveNodes, kEditorFlags);
    v.load();
    // The mode is read at the drop, not when the view was made.
    v.vc.setModeFlags(flags);
    const auto before = v.model().allNodeIds();
    sendDrag(v, QEvent::GraphicsSceneDrop, format, model, {321, 654});
    const auto after = v.model().allNodeIds();
    QCOMPARE(after.size(), before.size() + (inserted ? 1 : 0));
    if (!inserted) return;
    // The new node has the highest id, so it can be found without knowing its name.
    const NodeId added = std::ranges::max(after);
    QCOMPARE(QString::fromStdString(v.model().findNode(added)->instance->model->registrationId), QString(model));
    QCOMPARE(v.model().nodePosition(added), QPointF(321, 654));
    // The drop makes no connection, even though the tree already has nodes that could take a
    // child.
    QVERIFY(v.model().nodeConnectionIds(added).empty());
  }

  void dropWithoutTheModeLeavesTheEventAlone() {
    TreeView v(viewtest::kFiveNodes, kMonitorFlags);
    v.load();
    // Sent once with each starting answer. Both come back unchanged, so the handler neither
    // accepts nor refuses the event in this mode.
    QVERIFY(!sendDrag(v, QEvent::GraphicsSceneDrop, "ModelNameID", "Say", {1, 1}, false));
    QVERIFY(sendDrag(v, QEvent::GraphicsSceneDrop, "ModelNameID", "Say", {1, 1}, true));
  }
};

// Covers the entries of both menus, what each choice does to the tree, and the conditions under
// which a menu opens.
class TreeViewMenuTest : public QObject {
  Q_OBJECT
 private slots:
  // "Remove and Connect" needs exactly one parent and one child to join. A leaf has no child,
  // "seq" has several, and the root has no parent.
  void nodeMenuEntries_data() {
    QTest::addColumn<QString>("node");
    QTest::addColumn<bool>("removeAndConnect");
    QTest::newRow("leaf") << "a" << false;
    QTest::newRow("one parent, one child") << "inv" << true;
    QTest::newRow("three children") << "seq" << false;
    QTest::newRow("root") << "Root" << false;
  }
  void nodeMenuEntries() {
    QFETCH(QString, node);
    QFETCH(bool, removeAndConnect);
    kxtest::ScriptedQuestionsScope questions;
    TreeView v;
    v.load();
    QStringList seen;
    QString tip;
    questions->onMenu = [&](QMenu& menu) {
      seen = menuTexts(menu);
      // The tooltip is read inside the callback, while the menu still exists.
      if (QAction* smart = findEntry(menu, "Remove and Connect")) tip = smart->toolTip();
      return nullptr;
    };
    v.widget->onNodeContextMenu(v.byName(node.toStdString()), {});
    QCOMPARE(questions->menuCount, 1);
    QCOMPARE(seen.size(), removeAndConnect ? 5 : 4);
    // Only the title is checked here, because the entries depend on the library. The next test
    // compares them.
    QVERIFY(seen[0].startsWith("Morph Into...["));
    QStringList rest = seen.mid(1);
    QStringList expected = {"Remove", "Create subtree here", "&Copy"};
    // Index 1 puts the entry directly after "Remove", so the order is checked too.
    if (removeAndConnect) expected.insert(1, "Remove and Connect");
    QCOMPARE(rest, expected);
    if (removeAndConnect) QCOMPARE(tip, QString("Remove node but preserve parent-child connection"));
  }

  void morphListsTheOtherModelsOfTheType() {
    kxtest::ScriptedQuestionsScope questions;
    TreeView v;
    v.load();
    QStringList seen;
    questions->onMenu = [&](QMenu& menu) {
      seen = menuTexts(*findEntry(menu, "Morph Into...")->menu());
      return nullptr;
    };
    v.widget->onNodeContextMenu(v.byName("a"), {});
    // Node "a" has the model "Move", which is left out because changing a node into its own model
    // makes no sense.
    const QStringList actions = libraryIds(v, BT::NodeType::Action, "Move");
    QCOMPARE(seen, actions);
    // Keeps the comparison above from passing with two empty lists.
    QVERIFY(actions.contains("Say"));
    QVERIFY(!seen.contains("Move"));
    QVERIFY(std::is_sorted(seen.begin(), seen.end()));

    // A Condition whose model is alone of its type among the custom ones still lists the
    // built-in Conditions, never itself.
    v.widget->onNodeContextMenu(v.byName("c"), {});
    QCOMPARE(seen, libraryIds(v, BT::NodeType::Condition, "IsFull"));
  }

  void morphChangesTheModel() {
    kxtest::ScriptedQuestionsScope questions;
    TreeView v;
    v.load();
    const NodeId a = v.byName("a");
    questions->onMenu = [&](QMenu& menu) { return findEntry(menu, "Say"); };
    v.widget->onNodeContextMenu(a, {});
    QCOMPARE(QString::fromStdString(v.model().findNode(a)->instance->model->registrationId), QString("Say"));
    // The id was taken before the change, so this shows that the node keeps both its id and its
    // parent.
    QVERIFY(v.model().connectionExists({v.byName("seq"), a}));
  }

  // A right click on the canvas, as the user makes it: the node's menu, the connection's menu, or
  // nothing while the mode has no menus.
  void rightClick_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("menus");
    QTest::newRow("editor") << kEditorFlags << 2;
    QTest::newRow("monitor") << kMonitorFlags << 0;
  }
  void rightClick() {
    QFETCH(int, flags);
    QFETCH(int, menus);
    kxtest::ScriptedQuestionsScope questions;
    TreeView v(viewtest::kFiveNodes, flags);
    v.load();
    QVERIFY(v.show());
    // Brings the whole tree into the viewport, since a click outside it would reach no item.
    v.widget->zoomToFit();
    QStringList firstEntries;
    questions->onMenu = [&](QMenu& menu) {
      // The first entry is enough to tell which of the two menus was opened.
      firstEntries << menu.actions().value(0)->text();
      return nullptr;
    };
    const auto rightClickAt = [&](QPoint at) {
      QContextMenuEvent event(QContextMenuEvent::Mouse, at, v.view()->viewport()->mapToGlobal(at));
      QCoreApplication::sendEvent(v.view()->viewport(), &event);
    };
    // On the middle of the node, over its embedded widget.
    rightClickAt(v.at("b"));
    // The middle of the curve from the Inverter to its only child.
    for (QGraphicsItem* item : v.scene()->items()) {
      if (item->type() != BtGraphics::BtConnectionItem::Type) continue;
      auto* link = static_cast<BtGraphics::BtConnectionItem*>(item);
      // The path is in the item's own coordinates, so its middle goes to the scene first and then
      // to the viewport, where the click is sent.
      if (link->connectionId() == ConnectionId{v.byName("inv"), v.byName("c")})
        rightClickAt(v.view()->mapFromScene(link->mapToScene(link->path().pointAtPercent(0.5))));
    }
    QCOMPARE(questions->menuCount, menus);
    if (menus) QCOMPARE(firstEntries, (QStringList{"Morph Into...", "Insert DecoratorNode"}));
  }

  void menusNeedTheMode() {
    kxtest::ScriptedQuestionsScope questions;
    TreeView v(viewtest::kFiveNodes, kEditorFlags);
    v.load();
    // All the lower bits are set and 0x80 is clear, so no other flag can stand in for the one that
    // allows menus.
    v.vc.setModeFlags(0x7f);
    v.widget->onNodeContextMenu(v.byName("a"), {});
    v.widget->onConnectionContextMenu({v.byName("seq"), v.byName("a")}, {});
    QCOMPARE(questions->menuCount, 0);
    // Read at each use: a mode with the bit brings them back.
    v.vc.setModeFlags(0x80);
    v.widget->onNodeContextMenu(v.byName("a"), {});
    v.widget->onConnectionContextMenu({v.byName("seq"), v.byName("a")}, {});
    // The count starts at zero and the first two calls added nothing, so each handler has opened
    // one menu.
    QCOMPARE(questions->menuCount, 2);
  }

  void removeEntries() {
    kxtest::ScriptedQuestionsScope questions;
    TreeView v;
    v.load();
    questions->onMenu = [&](QMenu& menu) { return findEntry(menu, "Remove and Connect"); };
    v.widget->onNodeContextMenu(v.byName("inv"), {});
    QCOMPARE(v.byName("inv"), InvalidNodeId);
    // "c" moves up to the parent of the removed node instead of being left loose.
    QVERIFY(v.model().connectionExists({v.byName("seq"), v.byName("c")}));

    questions->onMenu = [&](QMenu& menu) { return findEntry(menu, "Remove"); };
    v.widget->onNodeContextMenu(v.byName("b"), {});
    // The list also lacks "inv", which the first half of the test removed.
    QCOMPARE(v.names(), (QStringList{"Root", "a", "c", "seq"}));
  }

  void createSubtree() {
    kxtest::ScriptedQuestionsScope questions;
    kxtest::LogCapture log;
    TreeView v;
    v.load();
    QSignalSpy requested(v.widget.get(), &GraphicsWidget::createSubtreeRequested);
    questions->onMenu = [&](QMenu& menu) { return findEntry(menu, "Create subtree here"); };
    v.widget->onNodeContextMenu(v.byName("inv"), {});
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested[0][0].value<NodeId>(), v.byName("inv"));
    // The signal carries the clicked node's id and then the instances of its branch, the parent
    // before its child.
    const auto nodes = requested[0][1].value<std::vector<kestrix::NodeInstance::Ptr>>();
    QCOMPARE(nodes.size(), size_t(2));
    QCOMPARE(nodes[0]->name, std::string("inv"));
    QCOMPARE(nodes[1]->name, std::string("c"));

    // A branch holding a decorator without its child cannot become a subtree.
    QVERIFY(v.model().deleteConnection({v.byName("inv"), v.byName("c")}));
    const auto before = v.names();
    v.widget->onNodeContextMenu(v.byName("seq"), {});
    // Still the one signal from before: the refused request sends nothing and leaves the tree as
    // it was.
    QCOMPARE(requested.count(), 1);
    QCOMPARE(v.names(), before);
    QVERIFY(log.texts().contains("[headless] \"Error\" : \"The subtree is not valid!\""));
  }

  void connectionMenu() {
    kxtest::ScriptedQuestionsScope questions;
    TreeView v;
    v.load();
    const ConnectionId link{v.byName("seq"), v.byName("a")};
    QStringList seen;
    questions->onMenu = [&](QMenu& menu) {
      seen = menuTexts(menu);
      return findEntry(menu, "Inverter");
    };
    v.widget->onConnectionContextMenu(link, {});
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0], "Insert DecoratorNode[" + libraryIds(v, BT::NodeType::Decorator).join(",") + "]");
    QCOMPARE(seen[1], "Insert ControlNode[" + libraryIds(v, BT::NodeType::Control).join(",") + "]");
    // The new decorator sits between the two.
    QVERIFY(!v.model().connectionExists(link));
    // The highest id belongs to the node just inserted.
    const NodeId added = std::ranges::max(v.model().allNodeIds());
    QCOMPARE(QString::fromStdString(v.model().findNode(added)->instance->model->registrationId), QString("Inverter"));
    // The old connection is replaced by two, from "seq" to the new node and from there to "a".
    QVERIFY(v.model().connectionExists({v.byName("seq"), added}));
    QVERIFY(v.model().connectionExists({added, v.byName("a")}));
  }

  void emptyTypeIsDisabled() {
    kxtest::ScriptedQuestionsScope questions;
    TreeView v;
    v.load();
    auto library = v.model().modelLibrary();
    // Changes the library the model itself uses, so the menu opened below finds no decorators.
    std::erase_if(*library, [](const auto& entry) { return entry.second->type == BT::NodeType::Decorator; });
    QStringList seen;
    questions->onMenu = [&](QMenu& menu) {
      seen = menuTexts(menu);
      return nullptr;
    };
    v.widget->onConnectionContextMenu({v.byName("seq"), v.byName("a")}, {});
    // The entry stays in its place, disabled and with no submenu entries, so the other entry keeps
    // its position.
    QCOMPARE(seen[0], QString("-Insert DecoratorNode[]"));
    QVERIFY(seen[1].startsWith("Insert ControlNode["));
  }

  // The view is destroyed from inside its own menu. The handler must not touch the view once the
  // menu returns, and the test fails by crashing if it does.
  void viewClosedWhileTheMenuRuns() {
    kxtest::ScriptedQuestionsScope questions;
    auto v = std::make_unique<TreeView>();
    v->load();
    questions->onMenu = [&](QMenu&) {
      v->widget.reset();
      return nullptr;
    };
    v->widget->onNodeContextMenu(v->byName("a"), {});
    // Carries out deletions that were put off until later, so that they happen within this test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!v->widget);
  }
};

// Covers the delete action: what goes, in which order, and what happens to the stored tree.
class TreeViewDeleteTest : public QObject {
  Q_OBJECT
 private slots:
  void deleteSelection() {
    TreeView v;
    v.load();
    const NodeId a = v.byName("a"), b = v.byName("b"), seq = v.byName("seq"), inv = v.byName("inv");
    v.model().findNode(a)->item->setSelected(true);
    v.model().findNode(b)->item->setSelected(true);
    for (QGraphicsItem* item : v.scene()->items()) {
      if (item->type() != BtGraphics::BtConnectionItem::Type) continue;
      auto* connection = static_cast<BtGraphics::BtConnectionItem*>(item);
      if (connection->connectionId() == ConnectionId{seq, inv}) connection->setSelected(true);
    }
    QSignalSpy deleted(&v.model(), &BehaviorTreeInstanceGraphModel::connectionDeleted);
    v.action("&Delete")->trigger();
    QCOMPARE(v.names(), (QStringList{"Root", "c", "inv", "seq"}));
    QVERIFY(!v.model().connectionExists({seq, inv}));
    QVERIFY(v.model().connectionExists({inv, v.byName("c")}));
    // The selected connection goes first, then the nodes' own.
    QCOMPARE(deleted[0][0].value<ConnectionId>(), (ConnectionId{seq, inv}));
    // The selected connection and the ones from "seq" to "a" and "b" make three. The one from
    // "inv" to "c" is not touched.
    QCOMPARE(deleted.count(), 3);
  }

  // One edit, judged once: deleting every child of "seq" leaves it invalid, so the stored tree
  // keeps what it had before the delete, not the state after some of the nodes went.
  void deletingEveryChildKeepsTheStoredTree() {
    TreeView v;
    v.load();
    // Reads the tree from the data controller instead of the view's model, because the two differ
    // once the model is invalid.
    const auto storedNames = [&] {
      QStringList out;
      for (const auto& node : v.dc.getTree(TreeID(kFile, "Main"), true)->nodes)
        out << QString::fromStdString(node->name);
      return out;
    };
    const QStringList before = storedNames();
    for (const char* name : {"a", "b", "inv"}) v.node(name).item->setSelected(true);
    v.action("&Delete")->trigger();
    // Forces the delayed write now. Without it the stored tree could look unchanged simply because
    // nothing had been written yet.
    v.model().flushPendingWriteBack();
    QVERIFY(!v.model().lastValidity());
    QCOMPARE(storedNames(), before);
  }

  void nothingSelectedDoesNothing() {
    TreeView v;
    v.load();
    // Counts deletions directly, so that even a node that was removed and put back would be
    // noticed.
    QSignalSpy deleted(&v.model(), &BehaviorTreeInstanceGraphModel::nodeDeleted);
    v.action("&Delete")->trigger();
    QCOMPARE(deleted.count(), 0);
  }
};

// As these Q_OBJECT classes are defined in a source file, the moc output is included after them.
KX_TEST(TreeViewDropTest)
KX_TEST(TreeViewMenuTest)
KX_TEST(TreeViewDeleteTest)
#include "tst_tree_view_edit.moc"
