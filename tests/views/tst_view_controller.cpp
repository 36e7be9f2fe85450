// The view controller and the split view's tree operations: showing trees, following the project
// data, fan-outs, node search and navigation, status colours and the model-update question.
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QToolButton>
#include <QLabel>
#include <QSettings>

#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "monitor/TreeModelBusiness.h"
#include "split_view_fixture.h"
#include "views/editor_style.h"

using namespace viewstest;

namespace {

// Matches by plain, case-sensitive substring, so callers pass just the telling fragment of a
// message. A log with no lines gives false.
bool logged(const kxtest::LogCapture& log, const QString& part) {
  for (const QString& line : log.texts())
    if (line.contains(part)) return true;
  return false;
}

QList<TreeID> treesOf(const QList<GraphicsWidget*>& views) {
  QList<TreeID> out;
  for (GraphicsWidget* view : views) out << view->treeId();
  return out;
}

// The banner text of a view: its one QLabel child that is shown.
QString bannerOf(GraphicsWidget* view) {
  // Only direct children count, so labels deeper in the view are not taken for the banner.
  // isHidden() reads the label's own state; isVisible() would also be false whenever the window
  // around it is not on screen, and many tests here never show it.
  for (QLabel* label : view->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (!label->isHidden()) return label->text();
  return {};
}

// Node ids belong to one view's graph, while the uid is what the project data and the searches
// use, so tests name a node and get its uid here. The first node with exactly that name wins;
// without one the result is InvalidUID.
kestrix::UID uidOf(GraphicsWidget* view, const std::string& name) {
  BehaviorTreeInstanceGraphModel* model = view->model();
  for (NodeId id : model->allNodeIds())
    if (model->findNode(id)->instance->name == name) return model->findNode(id)->instance->uid;
  return kestrix::InvalidUID;
}

// Records each uid it is asked about and answers magenta. The tests start from green, so the
// colour tells whether the provider was reached, and the list tells which node the controller
// asked for.
struct Provider : TreeModelBusiness {
  QList<kestrix::UID> uids;
  void getStatusColor(NodeId, kestrix::UID uid, QColor& color) override {
    uids << uid;
    color = Qt::magenta;
  }
};

}  // namespace

// Drives the tabs and panes of the split view through the controller's slots. Each test builds its
// own Views. In the checks, texts(n) gives the tab labels of pane n: a label carries its file's
// name only while another open tree has the same name, so "Main" turns into "a/Main" once the Main
// of b.xml is open too.
class TreeTabsTest : public QObject {
  Q_OBJECT
 private slots:
  void showOpenTree_data() {
    QTest::addColumn<bool>("otherPane");
    QTest::newRow("same pane") << false;
    QTest::newRow("other pane") << true;
  }
  // Asking for a tree that already has a view must bring that view to the front and nothing more:
  // no treeIsShown signal and no new view. In the "other pane" row the current pane has to change
  // along with the tab.
  void showOpenTree() {
    QFETCH(bool, otherPane);
    Views v;
    QVERIFY(v.showWith({kMainA, kOtherA}));
    if (otherPane) {
      v.split()->onSplitRequested(v.pane(0), 1, 0);  // Main to the right pane
      // Puts the current pane away from the one that holds Main. Otherwise the last check could
      // pass without the request having switched panes.
      v.split()->setCurrentTabWidget(v.pane(0));
    }
    QSignalSpy shown(v.vc, &ViewController::treeIsShown);
    const int viewsBefore = v.split()->widgets().size();
    v.vc->onTreeShowRequested(kMainA);
    QCOMPARE(shown.count(), 0);
    QCOMPARE(v.split()->widgets().size(), viewsBefore);
    QCOMPARE(v.vc->currentTreeId(), kMainA);
    QCOMPARE(v.split()->currentTabWidget(), v.pane(otherPane ? 1 : 0));
  }

  // With duplicatesAllowed set, a request for a tree that is open only in another pane makes a
  // second view in the current pane, where showOpenTree expects a switch to the existing one.
  void duplicatesAllowedGiveSecondView() {
    Views v;
    QVERIFY(v.show());
    // setProperty() returns true only for a property declared with Q_PROPERTY, so the check fails
    // if the name no longer matches one. A misspelt name would otherwise just create a dynamic
    // property without effect.
    QVERIFY(v.split()->setProperty("duplicatesAllowed", true));
    v.openAll({kMainA, kOtherA});
    v.split()->onSplitRequested(v.pane(0), 1, 0);
    v.split()->setCurrentTabWidget(v.pane(0));
    QSignalSpy shown(v.vc, &ViewController::treeIsShown);
    v.vc->onTreeShowRequested(kMainA);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(v.texts(0), QStringList({"Other", "a/Main"}));
    QCOMPARE(v.texts(1), QStringList({"a/Main"}));
    // The current pane's view first, though it is the second pane of the list.
    const QList<GraphicsWidget*> views = v.split()->graphicsWidgetsOfTree(kMainA);
    QCOMPARE(views.size(), 2);
    // A QTabWidget keeps its pages in an inner stacked widget, so the pane is the page's
    // grandparent, not its parent.
    QCOMPARE(views.at(0)->parentWidget()->parentWidget(), v.pane(0));
    v.split()->setCurrentTabWidget(v.pane(1));
    QCOMPARE(v.split()->graphicsWidgetsOfTree(kMainA).at(0)->parentWidget()->parentWidget(), v.pane(1));

    // treeClosed comes once per view, not once per tree, hence 2 for one removed tree. The right
    // pane held nothing but Main, so it goes as well and one pane is left.
    QSignalSpy closed(v.vc, &ViewController::treeClosed);
    v.vc->onTreeRemoved(kMainA);
    Views::settle();
    QCOMPARE(closed.count(), 2);
    QCOMPARE(v.texts(0), QStringList({"Other"}));
    QCOMPARE(v.split()->tabWidgets().size(), 1);
  }

  // The names passed to onFileLoaded are the trees the file now holds. Other is not among them, so
  // its view closes; Main is, so its view reloads; the view of b.xml belongs to another file and
  // stays.
  void fileLoadedClosesMissingAndReloadsOthers() {
    Views v;
    GraphicsWidget* main = v.open(kMainA);
    v.openAll({kOtherA, kMainB});
    // Edit the open view without writing it back; the reload must bring the stored tree back.
    main->model()->setAutoUpdate(false);
    const int nodesBefore = int(main->model()->allNodeIds().size());
    main->model()->addNode("Say");
    QCOMPARE(int(main->model()->allNodeIds().size()), nodesBefore + 1);

    QSignalSpy closed(v.vc, &ViewController::treeClosed);
    v.vc->onFileLoaded(kFileA, {"Main"});
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).value<TreeID>(), kOtherA);
    QCOMPARE(v.texts(0), QStringList({"a/Main", "b/Main"}));
    QCOMPARE(v.split()->graphicsWidgetsOfTree(kMainA).value(0), main);  // reloaded in place
    QCOMPARE(int(main->model()->allNodeIds().size()), nodesBefore);
  }

  // The list names the files of the new project, and views of trees from files not in it close.
  // With b.xml gone there is a single Main left, so its tab label loses the "a/" prefix.
  void projectLoadedClosesOtherFiles() {
    Views v;
    v.openAll({kMainA, kMainB, kOtherA});
    QSignalSpy closed(v.vc, &ViewController::treeClosed);
    v.vc->onProjectLoaded({kFileA});
    QCOMPARE(closed.count(), 1);
    QCOMPARE(v.texts(0), QStringList({"Main", "Other"}));
  }

  void removedAndClearedTrees() {
    Views v;
    v.openAll({kMainA, kBadA, kMainB});
    // The last argument is the index of the tab to move: 2 is kMainB, which then sits alone in the
    // right pane, so removing it empties that pane.
    v.split()->onSplitRequested(v.pane(0), 1, 2);
    QSignalSpy closed(v.vc, &ViewController::treeClosed);
    v.vc->onTreeRemoved(kMainB);  // the right pane empties and goes
    Views::settle();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(v.split()->tabWidgets().size(), 1);
    v.vc->onTreeRemoved(TreeID("/p/none.xml", "Main"));  // no view: nothing
    QCOMPARE(closed.count(), 1);

    // Splits again so that clearing the project has two panes to fold into one. The closed count
    // goes from 1 to 3 because kMainA and kBadA are the views still open.
    v.split()->onSplitRequested(v.pane(0), 1, 1);
    kxtest::LogCapture log;
    emit v.dc.projectCleared();  // invalid trees go without a question
    Views::settle();
    QCOMPARE(closed.count(), 3);
    QVERIFY(!logged(log, "Closing invalid tree?"));
    QCOMPARE(v.split()->tabWidgets().size(), 1);
    QCOMPARE(v.pane(0)->count(), 0);
    QCOMPARE(v.split()->splitButton()->toolTip(), QString("Split"));
  }

  void movedTree() {
    Views v;
    v.openAll({kMainA, kMainB});
    const TreeID moved(kTemplate, "Main");
    // The open view is bound to the new id instead of being closed and opened again: it is found
    // under the new id, and its label and tooltip take the new file's name.
    v.vc->onTreeMoved(kMainA, moved);
    QCOMPARE(v.split()->graphicsWidgetsOfTree(moved).size(), 1);
    QCOMPARE(v.pane(0)->tabToolTip(0), QString("x"));
    QCOMPARE(v.texts(0), QStringList({"x/Main", "b/Main"}));
    v.vc->onTreeMoved(moved, TreeID());  // an empty target is ignored
    QCOMPARE(v.split()->graphicsWidgetsOfTree(moved).size(), 1);
  }

  // The last argument of onTreeRenamed lists the files whose trees keep their references to the
  // old name. The view under test is from a.xml, so the call with kFileA leaves it alone and the
  // call with kFileB rebinds it to "Berth".
  void renamedTreeRebindsOnlyOtherFiles() {
    Views v;
    GraphicsWidget* other = v.open(kOtherA);  // has a SubTree node "Docking"
    const auto dockingIn = [](GraphicsWidget* view) { return view->model()->usesModel("Docking"); };
    QVERIFY(dockingIn(other));
    // The copy has to be in the library under the new name before the rename is announced, since
    // the nodes are rebound to that model.
    auto berth = std::make_shared<kestrix::NodeModel>(**v.dc.getModel("Docking"));
    berth->registrationId = "Berth";  // the editor has made the renamed tree's model
    QVERIFY(v.dc.addModel(berth));
    // a.xml still holds its own "Docking": its references stay.
    v.vc->onTreeRenamed("Docking", "Berth", {kFileA});
    QVERIFY(dockingIn(other));
    v.vc->onTreeRenamed("Docking", "Berth", {kFileB});
    QVERIFY(!dockingIn(other));
    QVERIFY(other->model()->usesModel("Berth"));
  }

  // The result follows the order of the tabs, and QList compares in order. Trees that are in the
  // result but not valid are also named in the second argument, as file name and tree name; it may
  // be null when the caller does not need them.
  void treesUsingModel() {
    Views v;
    v.openAll({kMainA, kBadA, kMainB});
    QStringList invalid;
    QCOMPARE(v.vc->treesUsingModel("Say", &invalid), QList<TreeID>({kMainA, kBadA, kMainB}));
    QCOMPARE(invalid, QStringList({"a.xml/Bad"}));
    QCOMPARE(v.vc->treesUsingModel("Move", nullptr), QList<TreeID>({kMainA}));
    QCOMPARE(v.vc->treesUsingModel("Nothing", &invalid), QList<TreeID>());
  }

  void destroyingClosesEveryTab() {
    Views v;
    v.openAll({kMainA, kOtherA, kMainB});
    v.split()->onSplitRequested(v.pane(0), 1, 0);
    QSignalSpy closed(v.split(), &SplitWidget::treeClosed);
    // QPointer turns null when the object it points to is destroyed, which is how the test sees
    // that the split view went together with the controller. The spy listens to the split view
    // itself, and the count of 3 covers the tabs of both panes.
    const QPointer<SplitWidget> split(v.split());
    delete v.vc;  // the split view goes with the controller, telling which trees closed
    QVERIFY(split.isNull());
    QCOMPARE(closed.count(), 3);
  }

  // Both views load the same stored tree, so one uid is found in both. The split moves Other to
  // the right and leaves that pane current; the request then adds the second Main there, and this
  // newer view must come first in the list.
  void viewsWithNodeCurrentPaneFirst() {
    Views v;
    QVERIFY(v.split()->setProperty("duplicatesAllowed", true));
    GraphicsWidget* left = v.open(kMainA);
    v.open(kOtherA);
    v.split()->onSplitRequested(v.pane(0), 1, 1);
    v.vc->onTreeShowRequested(kMainA);  // second view, in the right pane (current)
    const kestrix::UID uid = uidOf(left, "hello");
    const QList<GraphicsWidget*> views = v.split()->graphicsWidgetsWithNode(uid);
    QCOMPARE(views.size(), 2);
    QCOMPARE(views.at(0), v.vc->currentGraphicsWidget());
    QCOMPARE(views.at(1), left);
  }
};

// Covers what the controller does between the views and the rest of the editor: it passes on the
// signals of a view with its tree id added, keeps the port layout and the style, and brings
// changes of the project data to the open views.
class ViewControllerTest : public QObject {
  Q_OBJECT
 private slots:
  void showingTree() {
    Views v;
    QVERIFY(v.show());
    v.vc->toggleLayout();  // vertical before the view exists
    QSignalSpy added(v.vc, &ViewController::nodeAdded);
    QSignalSpy validity(v.vc, &ViewController::validityChanged);
    QSignalSpy shown(v.vc, &ViewController::treeIsShown);
    int tabsWhenShown = -1;
    // Reads the tab count at the moment the signal arrives. A value of 1 proves that the tab is
    // already in place when listeners of treeIsShown run, so they may look the view up.
    connect(v.vc, &ViewController::treeIsShown, this, [&] { tabsWhenShown = v.pane(0)->count(); });
    v.vc->onTreeShowRequested(kMainA);
    v.vc->onTreeShowRequested(kMainA);
    // The tree was requested twice, but the second request found it open, so only the first one is
    // announced.
    QCOMPARE(shown.count(), 1);
    QCOMPARE(tabsWhenShown, 1);
    QCOMPARE(v.pane(0)->count(), 1);
    GraphicsWidget* view = v.vc->currentGraphicsWidget();
    QVERIFY(view);
    // Relays made before the load: every node made is announced, with its tree.
    QCOMPARE(added.count(), int(view->model()->allNodeIds().size()));
    for (const QList<QVariant>& args : added) QCOMPARE(args.at(0).value<TreeID>(), kMainA);
    QCOMPARE(view->model()->portLayout(), BtGraphics::PortLayout::Vertical);
    // The validity relay comes after the load: none during it, one for a later change.
    QCOMPARE(validity.count(), 0);
    BehaviorTreeInstanceGraphModel* model = view->model();
    // Skips the connection that leaves the root, so the root keeps its child and a node further
    // down loses one. That makes the tree invalid, which the validity signal must then report as
    // false.
    for (const BtGraphics::ConnectionId& c : model->allConnectionIds())
      if (c.outNodeId != model->rootId()) {
        model->deleteConnection(c);
        break;
      }
    model->updateValidity();
    QCOMPARE(validity.count(), 1);
    QCOMPARE(validity.at(0), QVariantList({QVariant::fromValue(kMainA), false}));
    QVERIFY(v.vc->isTreeLoaded(kMainA));
    QVERIFY(!v.vc->isTreeLoaded(kMainB));
  }

  // The signals are emitted by hand on the model and the view, so that only the relays are tested.
  // Each relayed signal must carry the tree id in front of the original arguments.
  void relaysNameTheTree() {
    Views v;
    GraphicsWidget* view = v.open(kMainA);
    BehaviorTreeInstanceGraphModel* model = view->model();
    QSignalSpy deleted(v.vc, &ViewController::nodeDeletedInTree);
    QSignalSpy positions(v.vc, &ViewController::nodePositionUpdatedInTree);
    QSignalSpy created(v.vc, &ViewController::createSubtreeRequested);
    const NodeId some = *std::max_element(model->allNodeIds().begin(), model->allNodeIds().end());
    emit model->nodePositionUpdated(some);
    emit model->nodePositionUpdated(987654);  // unknown: nothing
    // No node with uid 42 is needed: the deletion relay hands the uid on as it came, unlike the
    // position relay above, which drops an id it cannot find.
    emit model->nodeDeletedWithUID(42, BT::NodeType::Action);
    emit view->createSubtreeRequested(some, {});
    QCOMPARE(positions.count(), 1);
    QCOMPARE(positions.at(0).at(0).value<TreeID>(), kMainA);
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(deleted.at(0).at(1).value<kestrix::UID>(), kestrix::UID(42));
    QCOMPARE(created.count(), 1);
    QCOMPARE(created.at(0).at(0).value<TreeID>(), kMainA);

    // The insert request reaches the views, and only the view of that tree acts.
    QSignalSpy popup(v.vc, &ViewController::insertNodePopupRequested);
    emit view->insertNodePopupRequested(kMainA, QPoint(1, 2), 7);
    QCOMPARE(popup.count(), 1);
    // The signal name is overloaded, so qOverload has to pick the version with four arguments. The
    // request below names kMainB and still reaches this view of kMainA: the controller does not
    // filter by tree, the view has to compare the id.
    QSignalSpy toView(view, qOverload<TreeID, QString, QPoint, NodeId>(&GraphicsWidget::insertNodeRequested));
    emit v.vc->insertNodeRequested(kMainB, "Say", QPoint(), 3);
    QCOMPARE(toView.count(), 1);
  }

  void layoutChanges() {
    Views v;
    GraphicsWidget* view = v.open(kMainA);
    QSignalSpy changed(v.vc, &ViewController::layoutChanged);
    v.vc->toggleLayout();
    QCOMPARE(v.vc->layout(), BtGraphics::PortLayout::Vertical);
    QCOMPARE(view->model()->portLayout(), BtGraphics::PortLayout::Vertical);
    QCOMPARE(QSettings().value("Kestrix2::PortLayout").toInt(), 1);
    v.vc->toggleLayout();
    QCOMPARE(v.vc->layout(), BtGraphics::PortLayout::Horizontal);
    QCOMPARE(changed.count(), 2);
    // With the key gone, loading falls back to horizontal, which is the layout already set. The
    // signal count therefore stays at 2, while the value 0 is stored again.
    QSettings().remove("Kestrix2::PortLayout");
    v.vc->loadLayoutSetting();  // same value: written back, no signal
    QCOMPARE(changed.count(), 2);
    QCOMPARE(QSettings().value("Kestrix2::PortLayout").toInt(), 0);
  }

  // Only a stored 1 means vertical. Numbers out of range and text that is no number fall back to
  // 0, horizontal.
  void storedLayoutValues_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("layout");
    QTest::newRow("1") << QVariant(1) << 1;
    QTest::newRow("0") << QVariant(0) << 0;
    QTest::newRow("2") << QVariant(2) << 0;
    QTest::newRow("-1") << QVariant(-1) << 0;
    QTest::newRow("text") << QVariant("vertical") << 0;
  }
  void storedLayoutValues() {
    QFETCH(QVariant, stored);
    QFETCH(int, layout);
    QSettings().setValue("Kestrix2::PortLayout", stored);
    Views v;
    v.vc->loadLayoutSetting();
    QCOMPARE(int(v.vc->layout()), layout);
    // The setting is corrected as well: a stored 2 or -1 must read 0 after loading.
    QCOMPARE(QSettings().value("Kestrix2::PortLayout").toInt(), layout);
  }

  void treeErrorsAndScenes() {
    Views v;
    GraphicsWidget* first = v.open(kMainA);
    GraphicsWidget* second = v.secondView(kMainA);
    QVERIFY(second != first);
    GraphicsWidget* other = v.open(kMainB);
    v.vc->addTreeError(kMainA, TreeError::CircularDependency);
    QCOMPARE(bannerOf(first), QString("This tree is part of a circular dependency"));
    QCOMPARE(bannerOf(second), QString("This tree is part of a circular dependency"));
    QCOMPARE(bannerOf(other), QString());
    v.vc->removeTreeError(kMainA, TreeError::CircularDependency);
    QCOMPARE(bannerOf(first), QString());
    v.vc->addTreeError(kOtherA, TreeError::SelfReference);  // no view: nothing

    QWidget prompt;
    // Without a view of the tree there is no scene to put the widget in. The call returns null and
    // leaves the widget without a proxy, so it stays with the caller, here on the stack.
    QCOMPARE(v.vc->addWidgetToScene(kOtherA, &prompt), nullptr);
    QVERIFY(prompt.graphicsProxyWidget() == nullptr);
    // Made with new because a QGraphicsProxyWidget owns the widget embedded in it; a widget on the
    // stack would be deleted twice.
    auto* label = new QLabel("stop");
    QGraphicsProxyWidget* proxy = v.vc->addWidgetToScene(kMainA, label);
    QVERIFY(proxy);
    // Items have a z value of 0 by default, so 50 puts the widget above those. It comes hidden,
    // and the caller has to show it.
    QCOMPARE(proxy->zValue(), 50.0);
    QVERIFY(!proxy->isVisible());
    QCOMPARE(proxy->scene(), second->model()->scene());  // the current pane's view is the first
  }

  // Views of other trees that show the updated tree as an expanded SubTree refresh it: at once
  // when visible, when their tab comes to the front otherwise. The tree's own view is left alone.
  void treeUpdatedRefreshesSubtrees() {
    Views v;
    // The last tree opened is in front, so the view of kBerthing is the visible one and the other
    // two are hidden behind it.
    QVERIFY(v.showWith({kOtherA, kDocking, kBerthing}));
    GraphicsWidget* hidden = v.split()->graphicsWidgetsOfTree(kOtherA).value(0);
    GraphicsWidget* own = v.split()->graphicsWidgetsOfTree(kDocking).value(0);
    GraphicsWidget* shown = v.vc->currentGraphicsWidget();
    // Expands the Docking node in both views, so each shows nodes of kDocking inside its own tree.
    // The slot is called by name, so a renamed slot would fail at run time only; the checks for
    // "z" below would then see "none".
    for (GraphicsWidget* view : {hidden, shown})
      for (NodeId id : view->model()->allNodeIds())
        if (view->model()->findNode(id)->instance->model->registrationId == "Docking")
          QMetaObject::invokeMethod(view->model(), "onNodeExpanded", Q_ARG(NodeId, id), Q_ARG(bool, true));
    const auto dockedText = [](GraphicsWidget* view) {
      for (NodeId id : view->model()->allNodeIds())
        if (const GraphNode* node = view->model()->findNode(id); node->instance->name == "docked")
          return QString::fromStdString(node->instance->portValues.at(0));
      return QString("none");
    };
    QCOMPARE(dockedText(hidden), QString("z"));
    QCOMPARE(dockedText(shown), QString("z"));

    // Writes straight into the stored tree, which tells no view; the onTreeUpdated call after it
    // does. Every node of kDocking needs at least one port for at(0).
    for (const auto& node : v.dc.getTree(kDocking, true)->nodes) node->portValues.at(0) = "changed";
    v.vc->onTreeUpdated(kDocking);
    QCOMPARE(dockedText(shown), QString("changed"));
    // The refresh of a hidden view is put off, so the old value is still there until its tab is
    // brought to the front by the request below.
    QCOMPARE(dockedText(hidden), QString("z"));
    QCOMPARE(dockedText(own), QString("z"));  // its own view is not touched
    v.vc->onTreeShowRequested(kOtherA);
    QCOMPARE(dockedText(hidden), QString("changed"));
  }

  void subtreeReferences() {
    Views v;
    v.open(kOtherA);
    const auto refs = v.vc->getSubtreeReferencesFromGraphModel(kOtherA);
    QCOMPARE(refs.size(), std::size_t(1));
    QVERIFY(refs.contains("Docking"));
    // kMainB is not open. References are read from the open view's graph, so a tree without a view
    // gives an empty result.
    QVERIFY(v.vc->getSubtreeReferencesFromGraphModel(kMainB).empty());
  }

  void subtreeCreatedShowsBothTrees() {
    Views v;
    v.open(kMainA);
    v.vc->onSubtreeCreated(kMainB, 0, kOtherA);  // the first tree has no view: both are shown
    // The tab order shows how both trees are opened: the new subtree first, then the tree it was
    // taken from, which therefore ends up current.
    QCOMPARE(v.texts(0), QStringList({"a/Main", "Other", "b/Main"}));
    QCOMPARE(v.vc->currentTreeId(), kMainB);
    v.vc->onSubtreeCreated(kOtherA, 0, kMainA);  // both open: the tree the branch came from in front
    QCOMPARE(v.pane(0)->count(), 3);
    QCOMPARE(v.vc->currentTreeId(), kOtherA);
  }

  void modelUpdateHandler() {
    Views v;
    GraphicsWidget* view = v.open(kMainA);
    // Changes a copy, since nodes in the open view share the model object. The copy then takes the
    // library entry, and the signal makes the views fetch it. The check below compares pointers,
    // so the nodes must hold this very object, not an equal one.
    auto changed = std::make_shared<kestrix::NodeModel>(**v.dc.getModel("Say"));
    changed->ports.clear();
    QVERIFY(v.dc.projectData().library());
    (*v.dc.projectData().library())["Say"] = changed;
    emit v.dc.modelUpdated("Say", "Action");
    const BehaviorTreeInstanceGraphModel* model = view->model();
    bool replaced = false;
    for (NodeId id : model->allNodeIds())
      if (model->findNode(id)->instance->model == changed) replaced = true;
    QVERIFY(replaced);

    kxtest::LogCapture log;
    emit v.dc.modelUpdated("Ghost", "Action");  // announced but not there: told, views untouched
    QVERIFY(logged(log, "[headless]"));
    QVERIFY(logged(log, "\"Error\""));
    QVERIFY(logged(log, "Model not found."));
  }

  void brokenCustomTheme() {
    QSettings().setValue("Settings::node_editor_theme", "custom");
    QSettings().setValue("Settings::user_custom_style", "{ not json");
    Views v;
    v.open(kMainA);
    QSignalSpy styled(v.vc, &ViewController::styleUpdated);
    kxtest::LogCapture log;
    v.vc->updateStyle(true);
    // Listeners are told about the style even though the custom one could not be parsed, because
    // the fallback has to be applied too.
    QCOMPARE(styled.count(), 1);
    QVERIFY(logged(log, "[headless] \"Error\""));
    // The dark theme stands in: dark icons, dark node-state colours.
    QCOMPARE(behaviorTreeNodeStyle().value("LockedBackground"), QString("#131a33"));

    QSettings().setValue("Settings::node_editor_theme", "light");
    // Drops the error of the broken theme, which would otherwise still be found by the check after
    // the second update.
    log.clear();
    v.vc->updateStyle(true);
    QVERIFY(!logged(log, "\"Error\""));
    QCOMPARE(behaviorTreeNodeStyle().value("LockedBackground"), QString("#eeeeee"));
    QCOMPARE(styled.count(), 2);
  }
};

// Node search and navigation, with the status colours and the model-update question at the end.
// The controller and the caller share one SearchResults object, so a test can set its uids and
// current index directly and nextResults() goes on from there. An index of -1 means no result is
// selected.
class NodeSearchTest : public QObject {
  Q_OBJECT
 private slots:
  void steppingWraps_data() {
    QTest::addColumn<qint64>("from");
    QTest::addColumn<bool>("inverse");
    QTest::addColumn<qint64>("to");
    QTest::newRow("forward from last") << qint64(2) << false << qint64(0);
    QTest::newRow("back from first") << qint64(0) << true << qint64(2);
    QTest::newRow("forward from none") << qint64(-1) << false << qint64(0);
    QTest::newRow("back from none") << qint64(-1) << true << qint64(2);
    QTest::newRow("forward") << qint64(0) << false << qint64(1);
  }
  // The list has three entries, so the indexes run from 0 to 2. Forward from 2 gives 0 and back
  // from 0 gives 2. From -1, forward enters at the first entry and back at the last, so "none" is
  // not simply counted down to -2.
  void steppingWraps() {
    QFETCH(qint64, from);
    QFETCH(bool, inverse);
    QFETCH(qint64, to);
    Views v;
    v.open(kMainB);  // the current tree holds none of the results
    const SearchResults::Ptr results = v.vc->searchNodes(SearchData(SearchData::ModelType, "Sequence"));
    QVERIFY(results);
    // Stretches the hits to three entries by repeating the first uid. The search must find at
    // least two nodes for at(1) to exist.
    results->uids = {results->uids.at(0), results->uids.at(1), results->uids.at(0)};
    results->current = from;
    QCOMPARE(v.vc->nextResults(inverse), to);
    QCOMPARE(results->current, to);
  }

  void searchResults() {
    Views v;
    QCOMPARE(v.vc->nextResults(false), qint64(-1));  // nothing searched yet
    GraphicsWidget* view = v.open(kMainB);
    // An empty text finds nothing, although as a substring it would match every name.
    const SearchResults::Ptr empty = v.vc->searchNodes(SearchData(SearchData::InstanceName, ""));
    QVERIFY(empty->uids.empty());
    QCOMPARE(empty->current, qint64(-1));
    QCOMPARE(v.vc->currentSearchResults(), empty);
    QCOMPARE(v.vc->nextResults(false), qint64(-1));

    // "hello" in a.xml Main and b.xml Main: ascending uids, the current tree's first.
    const SearchResults::Ptr found = v.vc->searchNodes(SearchData(SearchData::InstanceName, "ell"));
    QCOMPARE(found->uids.size(), std::size_t(2));
    QVERIFY(std::is_sorted(found->uids.begin(), found->uids.end()));
    const kestrix::UID inB = uidOf(view, "hello");
    // The search starts at the hit in the current tree, b.xml's Main, wherever that uid falls in
    // the sorted list, rather than at index 0.
    QCOMPARE(found->uids.at(found->current), inB);

    // A new search keeps the user's place: the first uid not below the one the user was on.
    found->current = 1;
    // The user is on found->uids[1]. The new search for "l" must select the first uid that is
    // equal or greater: the selected uid is not below the old one, and the uid just before it, if
    // there is one, is.
    const SearchResults::Ptr again = v.vc->searchNodes(SearchData(SearchData::InstanceName, "l"));
    QVERIFY(again->current >= 0);
    QVERIFY(again->uids.at(again->current) >= found->uids.at(1));
    QVERIFY(again->current == 0 || again->uids.at(again->current - 1) < found->uids.at(1));
  }

  void duplicateUidsKeptAndVisited() {
    Views v;
    v.open(kMainA);
    GraphicsWidget* b = v.open(kMainB);
    // Make both "hello" nodes share a uid in the stored trees, as trees of a replay may.
    const kestrix::UID shared = uidOf(v.split()->graphicsWidgetsOfTree(kMainA).value(0), "hello");
    for (const auto& node : v.dc.getTree(kMainB, true)->nodes)
      if (node->name == "hello") node->uid = shared;
    // The view still holds the old uid, as only the stored tree was changed; loading the tree
    // again brings the shared uid into it.
    v.vc->onTreeLoaded(kMainB);
    QCOMPARE(uidOf(b, "hello"), shared);
    const SearchResults::Ptr found = v.vc->searchNodes(SearchData(SearchData::InstanceName, "hello"));
    QCOMPARE(found->uids, std::vector<kestrix::UID>({shared, shared}));
    // From -1 the steps must give 0 and then 1. Stepping goes by index: a lookup of the current
    // uid would find the first of the two equal entries each time and never reach the second.
    found->current = -1;
    QCOMPARE(v.vc->nextResults(false), qint64(0));
    QCOMPARE(v.vc->nextResults(false), qint64(1));
  }

  void focusShowsTheNodesTree() {
    Views v;
    QVERIFY(v.show());
    GraphicsWidget* a = v.open(kMainA);
    v.open(kMainB);
    const kestrix::UID uid = uidOf(a, "go");
    v.vc->onFocusOnNodeRequested(uid);
    QCOMPARE(v.vc->currentTreeId(), kMainA);
    // Centred on the node, which is selected no more than before.
    BehaviorTreeInstanceGraphModel* model = a->model();
    const NodeId id = *model->nodeIdByUid(uid);
    const QRectF node(model->nodePosition(id), model->nodeSize(id));
    // The visible area is the node's rectangle grown by its own size on each side. A node of 100 x
    // 40 at (10, 20) gives a rectangle of 300 x 120 from (-90, -20), with the same centre (60,
    // 40).
    QCOMPARE(a->findChild<QGraphicsView*>()->sceneRect(), node.adjusted(-node.width(), -node.height(), node.width(), node.height()));
    QVERIFY(model->scene()->selectedItems().isEmpty());

    // A uid no open view holds: the tree comes from the project data.
    const kestrix::UID other = [&] {
      // uidOf() needs a view, and kOtherA has none yet, so the uid is taken from the stored tree.
      for (const auto& n : v.dc.getTree(kOtherA, true)->nodes)
        if (n->name == "bye") return n->uid;
      return kestrix::InvalidUID;
    }();
    QCOMPARE(v.vc->findTreeOfNode(other).value_or(TreeID()), kOtherA);
    v.vc->onFocusOnNodeRequested(other);
    QCOMPARE(v.vc->currentTreeId(), kOtherA);
  }

  void focusOnUnknownUid() {
    Views v;
    v.open(kMainA);
    const QStringList before = v.texts(0);
    kxtest::LogCapture log;
    // No tree holds uid 77. The user is told, and the tabs stay as they were. The captured text is
    // a quoted string, so its line break appears as a backslash and an n.
    v.vc->onFocusOnNodeRequested(77);
    QVERIFY(logged(log, "[headless] \"Unexpected behavior\" : \"A breakpoint with uid: 77 reached!\\nNo node with "
                        "this specific uid found.\""));
    QCOMPARE(v.texts(0), before);
  }

  void nodeRect() {
    Views v;
    GraphicsWidget* a = v.open(kMainA);
    const kestrix::UID uid = uidOf(a, "hello");
    const NodeId id = *a->model()->nodeIdByUid(uid);
    const auto rect = v.vc->getNodeRect(kMainA, uid);
    QVERIFY(rect);
    QCOMPARE(*rect, QRectF(a->model()->nodePosition(id), a->model()->nodeSize(id)));
    // A tree without a view and a uid that the tree does not hold give the same error, so callers
    // cannot tell the two apart by it.
    QCOMPARE(v.vc->getNodeRect(kMainB, uid).error(), std::string("not found."));
    QCOMPARE(v.vc->getNodeRect(kMainA, 77).error(), std::string("not found."));
  }

  void statusColourProviders() {
    Views v;
    GraphicsWidget* first = v.open(kMainA);
    GraphicsWidget* second = v.secondView(kMainA);
    Provider provider;
    QColor colour(Qt::green);
    const NodeId inSecond = *second->model()->nodeIdByUid(uidOf(second, "go"));
    v.vc->getStatusColor(kMainA, inSecond, &colour);  // no provider
    QCOMPARE(colour, QColor(Qt::green));
    v.vc->setTreeModelBusiness(kMainA, &provider);
    // The node id is looked up in the first view of the tree, and the provider is then asked by
    // uid. The second view was made in the current pane and so comes first, which is why the id is
    // taken from it.
    v.vc->getStatusColor(kMainA, inSecond, &colour);  // the current pane's view is the first
    QCOMPARE(colour, QColor(Qt::magenta));
    QCOMPARE(provider.uids.value(0), uidOf(second, "go"));
    colour = Qt::green;
    provider.uids.clear();
    // An id that the view does not hold leaves the caller's colour as it was, like a tree without
    // a provider below.
    v.vc->getStatusColor(kMainA, 987654, &colour);  // no such node in the first view
    QCOMPARE(colour, QColor(Qt::green));
    v.vc->getStatusColor(kMainB, inSecond, &colour);  // no provider for that tree
    QCOMPARE(colour, QColor(Qt::green));
    // A null pointer takes the provider out again, and later queries leave the colour alone.
    v.vc->setTreeModelBusiness(kMainA, nullptr);
    v.vc->getStatusColor(kMainA, inSecond, &colour);
    QCOMPARE(colour, QColor(Qt::green));
    QVERIFY(first);
  }

  void confirmModelUpdate_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("same");
    QTest::addColumn<QString>("users");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("asked");
    QTest::newRow("unknown model") << "X" << false << "a/Main" << true << "X not found." << 0;
    QTest::newRow("same model") << "Say" << true << "a/Main" << true << "models are the same." << 0;
    // The scripted answer is no, yet the update goes through: with no trees using the model, the
    // question is skipped.
    QTest::newRow("no users: no question") << "Say" << false << "" << false << "" << 0;
    QTest::newRow("accepted") << "Say" << false << "a/Main\nb/Main" << true << "" << 1;
    QTest::newRow("rejected") << "Say" << false << "a/Main" << false << "Rejected by the user." << 1;
  }
  // The conditions come in a fixed order: the model must exist, it must differ, and only then, if
  // trees use it, is the user asked. An empty error stands for success, and asked counts how often
  // the question came up.
  void confirmModelUpdate() {
    QFETCH(QString, name);
    QFETCH(bool, same);
    QFETCH(QString, users);
    QFETCH(bool, answer);
    QFETCH(QString, error);
    QFETCH(int, asked);
    Views v;
    kestrix::NodeModel proposed = **v.dc.getModel("Say");
    // Clearing the ports is what makes the proposal differ from the stored model; without it the
    // call ends with "models are the same."
    if (!same) proposed.ports.clear();
    kxtest::ScriptedQuestionsScope questions;
    questions->confirmUpdateAnswer = answer;
    const auto result = v.vc->confirmModelUpdate(name, proposed, users);
    QCOMPARE(QString::fromStdString(result ? std::string() : result.error()), error);
    QCOMPARE(questions->confirmUpdateCount, asked);
    if (asked) QCOMPARE(questions->confirmUpdateUsers, users);
  }

  // No scripted answers are installed here, so the question has nobody to answer it. The default
  // must be a refusal, or a run without a user would overwrite models that trees still use.
  void confirmModelUpdateHeadlessDefault() {
    Views v;
    kestrix::NodeModel proposed = **v.dc.getModel("Say");
    proposed.ports.clear();
    const auto result = v.vc->confirmModelUpdate("Say", proposed, "a/Main");  // nobody to ask: not overwritten
    QVERIFY(!result);
    QCOMPARE(result.error(), std::string("Rejected by the user."));
  }
};

// The classes above use Q_OBJECT inside a .cpp file, so the moc output has to be included after
// them, as the last line does.
KX_TEST(TreeTabsTest)
KX_TEST(ViewControllerTest)
KX_TEST(NodeSearchTest)
#include "tst_view_controller.moc"
