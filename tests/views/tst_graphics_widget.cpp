/*
 * Drives a tree view widget through a TreeView built afresh in the tests and checks the actions on
 * it, the error banner, zoom state, signals and grabbed pictures. Input goes in as method calls,
 * emitted signals, sent events or simulated clicks, and results are read back from the model,
 * scene, view or a signal spy. A view is loaded where nodes matter and shown where the result
 * depends on its size or on showing and hiding. The theme is kept in QSettings, which outlives a
 * view, so the tests that depend on it start from cleared settings.
 */
#include <QGraphicsProxyWidget>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>

#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "tree_view_fixture.h"
#include "views/editor_style.h"

using viewtest::addBox;
using viewtest::kEditorFlags;
using viewtest::kFile;
using viewtest::kMonitorFlags;
using viewtest::TreeView;

namespace {

// The order counts as well as the content, because the list is compared whole with the view's
// actions.
const QStringList kAllTexts = {"&Copy",       "&Paste",  "&Delete",  "&Reorder",
                               "&Save Image", "Zoom In", "Zoom Out", "Zoom to Fit"};

// Reads the actions placed on the view itself, in the order they were added. Undo and redo are not
// among them, so the tests look at those through the widget.
QStringList viewActionTexts(const TreeView& v) {
  QStringList texts;
  for (QAction* a : v.view()->actions()) texts << a->text();
  return texts;
}

}  // namespace

class TreeViewActionTest : public QObject {
  Q_OBJECT
 private slots:
  // The last two rows take the flag bits apart: 0x10 alone brings copy, paste and delete without
  // undo, 0x20 alone brings reorder together with undo and redo. Save Image and the zoom actions
  // are expected in every row.
  void actionsByModeFlags_data() {
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("onView");
    QTest::addColumn<bool>("undo");
    QTest::newRow("editor") << kEditorFlags << kAllTexts << true;
    QTest::newRow("monitor") << kMonitorFlags << QStringList{"&Save Image", "Zoom In", "Zoom Out", "Zoom to Fit"}
                             << false;
    QTest::newRow("copy, paste and delete only")
        << 0x10 << QStringList{"&Copy", "&Paste", "&Delete", "&Save Image", "Zoom In", "Zoom Out", "Zoom to Fit"}
        << false;
    QTest::newRow("undo only") << 0x20 << QStringList{"&Reorder", "&Save Image", "Zoom In", "Zoom Out", "Zoom to Fit"}
                               << true;
  }
  void actionsByModeFlags() {
    QFETCH(int, flags);
    QFETCH(QStringList, onView);
    QFETCH(bool, undo);
    TreeView v(viewtest::kFiveNodes, flags);
    QCOMPARE(viewActionTexts(v), onView);
    QCOMPARE(v.widget->undoAction() != nullptr, undo);
    QCOMPARE(v.widget->redoAction() != nullptr, undo);
    if (undo) {
      // Undo and redo are the split view's to place: on no widget here.
      QVERIFY(v.widget->undoAction()->associatedObjects().isEmpty());
      QVERIFY(v.widget->redoAction()->associatedObjects().isEmpty());
      QCOMPARE(v.widget->undoAction()->shortcut(), QKeySequence(QKeySequence::Undo));
      QCOMPARE(v.widget->undoAction()->parent(), v.widget.get());
    }
    // Counts the widget's own actions, so that one created but put nowhere is noticed too: the
    // editor row gives 2 + 8 = 10, the monitor row 0 + 4 = 4. Only direct children count, as child
    // widgets may own further actions.
    const int all = (undo ? 2 : 0) + int(onView.size());
    QCOMPARE(v.widget->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly).size(), all);

    // A later mode changes nothing of an existing view.
    v.vc.setModeFlags(flags == kEditorFlags ? kMonitorFlags : kEditorFlags);
    // The mode just set differs from the one the view was built with, so a view that looked the
    // flags up again would fail here.
    QCOMPARE(viewActionTexts(v), onView);
    QCOMPARE(v.widget->undoAction() != nullptr, undo);
  }

  void shortcutsAndTips() {
    TreeView v;
    QAction* reorder = v.action("&Reorder");
    QCOMPARE(reorder->shortcut(), QKeySequence("Ctrl+A"));
    QCOMPARE(reorder->toolTip(), QString("Auto-arrange nodes (Ctrl+A)"));
    // The order matters here too: the first key sequence is the primary one, the one a menu
    // displays.
    QCOMPARE(v.action("Zoom In")->shortcuts(),
             (QList<QKeySequence>{QKeySequence(QKeySequence::ZoomIn), QKeySequence("Ctrl+=")}));
    QCOMPARE(v.action("Zoom to Fit")->shortcut(), QKeySequence("Ctrl+0"));
    QCOMPARE(v.action("&Save Image")->toolTip(), QString("Save the current tree as either SVG, PNG or JPG"));
    // A widget shortcut works only while a widget holding the action has the focus, which leaves
    // these keys to other fields in the same window. Zoom Out, by contrast, answers anywhere in
    // the window.
    for (const QString& text : {"&Copy", "&Paste", "&Delete"})
      QCOMPARE(v.action(text)->shortcutContext(), Qt::WidgetShortcut);
    QCOMPARE(v.action("Zoom Out")->shortcutContext(), Qt::WindowShortcut);
  }

  void zoomActionsDriveTheView() {
    TreeView v;
    v.load();
    const double before = v.view()->currentScale();
    v.action("Zoom In")->trigger();
    QVERIFY(v.view()->currentScale() > before);
    v.action("Zoom Out")->trigger();
    // Compared with a tolerance, since scaling up and back down in floating point need not return
    // the exact starting value.
    QVERIFY(qFuzzyCompare(v.view()->currentScale(), before));
  }
};

class TreeViewBannerTest : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test runs this before each test function and each data row, so a theme stored by one row
  // cannot leak into the next. The "absent" row relies on that.
  void init() { viewtest::clearSettings(); }

  void joiningAndOrder() {
    TreeView v;
    QLabel* banner = v.banner();
    // isHidden() reports the label's own state. isVisible() would also be false merely because the
    // window has not been shown, and would prove nothing.
    QVERIFY(banner->isHidden());
    v.widget->addTreeError(TreeError::CircularDependency);
    v.widget->addTreeError(TreeError::NodesNotConnected);
    // The circular dependency was added first but is listed second: the order of the lines is
    // fixed and does not follow the order of the calls.
    const QString both = "One or more nodes are not connected.\nThis tree is part of a circular dependency";
    QCOMPARE(banner->text(), both);
    QVERIFY(!banner->isHidden());
    QCOMPARE(banner->pos(), QPoint(10, 10));

    // Adding an error that is already there and removing one that is not both leave the text
    // alone. The single removal further down then clears the error added twice, so errors are held
    // as a set and not counted.
    v.widget->addTreeError(TreeError::NodesNotConnected);
    v.widget->removeTreeError(TreeError::SelfReference);
    QCOMPARE(banner->text(), both);
    QVERIFY(!banner->isHidden());

    v.widget->removeTreeError(TreeError::NodesNotConnected);
    QCOMPARE(banner->text(), QString("This tree is part of a circular dependency"));
    v.widget->removeTreeError(TreeError::CircularDependency);
    QVERIFY(banner->isHidden());

    // A value outside the table gives an empty line.
    v.widget->addTreeError(TreeError(7));
    v.widget->addTreeError(TreeError::SelfReference);
    // The trailing newline is the separator before the empty line. The unknown value was added
    // first and still comes last.
    QCOMPARE(banner->text(), QString("This tree references itself (infinite recursion).\n"));
  }

  // Only "light" has colours of its own. The other names, and no setting at all, share the second
  // pair.
  void themeColours_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("background");
    QTest::addColumn<QString>("text");
    QTest::newRow("light") << "light"
                           << "rgb(255, 193, 7)"
                           << "rgb(33, 37, 41)";
    QTest::newRow("dark") << "dark"
                          << "rgb(180, 130, 60)"
                          << "white";
    QTest::newRow("darker") << "darker"
                            << "rgb(180, 130, 60)"
                            << "white";
    QTest::newRow("custom") << "custom"
                            << "rgb(180, 130, 60)"
                            << "white";
    // A default QString is null, which tells the test to leave the setting unwritten; an empty
    // string that is not null would be stored.
    QTest::newRow("absent") << QString() << "rgb(180, 130, 60)"
                            << "white";
  }
  void themeColours() {
    QFETCH(QString, theme);
    QFETCH(QString, background);
    QFETCH(QString, text);
    if (!theme.isNull()) QSettings().setValue("Settings::node_editor_theme", theme);
    TreeView v;
    // The style sheet is compared character for character, so the double spaces belong to the
    // expected text.
    const QString expected = QString(
                                 "QLabel {  background-color: %1;  color: %2;  padding: 8px 16px;  "
                                 "font-weight: bold;  border-radius: 4px;}")
                                 .arg(background, text);
    QCOMPARE(v.banner()->styleSheet(), expected);
    // A theme change reaches the banner through the style update.
    QSettings().setValue("Settings::node_editor_theme", theme == "light" ? "dark" : "light");
    // The test switches "light" to "dark" and everything else to "light", so the colours must
    // change whichever row is running.
    v.widget->onStyleUpdated();
    QVERIFY(v.banner()->styleSheet() != expected);
  }

  void validityOfTheGraphDrivesTheBanner() {
    TreeView v(viewtest::kFiveNodes);
    v.load();
    QVERIFY(v.banner()->isHidden());
    // A loose node makes the tree invalid once the check has run.
    v.model().insertNode("Say", QPointF(500, 500), InvalidNodeId);
    // The check may run after insertNode has returned, so the test keeps the event loop going
    // until the banner appears or the wait times out.
    QTRY_VERIFY(!v.banner()->isHidden());
    QCOMPARE(v.banner()->text(), QString("One or more nodes are not connected"));
    // Takes the largest id as that of the node just inserted, which holds as long as new ids are
    // higher than the existing ones.
    const NodeId loose = std::ranges::max(v.model().allNodeIds());
    v.model().addConnection({v.byName("seq"), loose});
    QTRY_VERIFY(v.banner()->isHidden());
  }

  void missingTreeShowsTheBanner() {
    TreeView v;
    v.widget->loadTree(TreeID(kFile, "Nowhere"));
    // A tree that cannot be found leaves a lone Root, and that already counts as not connected.
    QCOMPARE(v.names(), QStringList{"Root"});
    QVERIFY(!v.banner()->isHidden());
    QCOMPARE(v.banner()->text(), QString("One or more nodes are not connected"));
  }
};

class TreeViewZoomTest : public QObject {
  Q_OBJECT
 private slots:
  // The expected heights follow the larger of 300 and 1.2 times the graph's height: 100 would give
  // 120 and is raised to 300, 250 gives exactly 300, and 400 gives 480. The middle row sits where
  // the two rules meet.
  void zoomToFitHeight_data() {
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("fitted");
    QTest::newRow("small graph") << 100.0 << 300.0;
    QTest::newRow("exactly 250") << 250.0 << 300.0;
    QTest::newRow("tall graph") << 400.0 << 480.0;
  }
  void zoomToFitHeight() {
    QFETCH(double, height);
    QFETCH(double, fitted);
    TreeView v(QByteArray{});
    addBox(v, QRectF(20, 30, 200, height));
    v.widget->zoomToFit();
    // Left, top and width stay those of the box; extra height is added at the bottom only.
    QCOMPARE(v.view()->sceneRect(), QRectF(20, 30, 200, fitted));
  }

  void minimumZoomIsNeverRaised() {
    TreeView v(QByteArray{});
    QVERIFY(v.show());
    // This minimum is already far below the scale at which the small box fits, so the update has
    // no reason to touch it.
    v.view()->setScaleRange(0.05, 2.0);
    addBox(v, QRectF(0, 0, 100, 100));
    v.widget->updateMinimumZoom();
    double min = 0, max = 0;
    v.view()->scaleRange(min, max);
    QCOMPARE(min, 0.05);
    QCOMPARE(max, 2.0);

    // A graph far larger than the window lowers it so that the whole can be shown.
    addBox(v, QRectF(0, 0, 100000, 100));
    v.widget->updateMinimumZoom();
    v.view()->scaleRange(min, max);
    // Width decides here, as the graph is 100000 wide and only 100 high. A view 800 pixels wide
    // would give 0.75 * 800 / 100000 = 0.006, below the 0.05 set before. The maximum is left as it
    // was.
    QCOMPARE(min, 0.75 * v.view()->width() / 100000.0);
    QCOMPARE(max, 2.0);
  }

  void hideAndShowRestoreTheView() {
    TreeView v;
    v.load();
    QVERIFY(v.show());
    // The first show fits the graph: the scene rectangle follows the items again.
    const QTransform first = v.view()->transform();

    const QTransform chosen = QTransform::fromScale(1.37, 1.37);
    const QRectF rect(-123, -45, 1500, 900);
    v.view()->setTransform(chosen);
    v.view()->setSceneRect(rect);
    v.widget->hide();
    // Spoils both values while the widget is hidden, so the checks pass only if showing writes the
    // saved ones back, not if they were simply left in place.
    v.view()->setTransform(QTransform::fromScale(0.5, 0.5));
    v.view()->setSceneRect(QRectF(0, 0, 10, 10));
    v.widget->show();
    QCOMPARE(v.view()->transform(), chosen);
    QCOMPARE(v.view()->sceneRect(), rect);
    // Had the first fit happened to equal the chosen transform, a new fit on show would look the
    // same as a restore.
    QVERIFY(first != chosen);

    // Each hide saves anew.
    v.view()->setTransform(QTransform::fromScale(0.8, 0.8));
    v.widget->hide();
    v.widget->show();
    QCOMPARE(v.view()->transform(), QTransform::fromScale(0.8, 0.8));
  }

  void portLayoutSwitchKeepsStatuses() {
    TreeView v;
    v.load();
    QVERIFY(v.show());
    // The keys are node uids: 2 is node a and 5 is node c, as the checks after the switch confirm.
    // Node b gets no status and has to stay idle.
    v.widget->onStatusChange({{2, BT::NodeStatus::RUNNING}, {5, BT::NodeStatus::FAILURE}});
    const QPointF seqBefore = v.node("seq").position, aBefore = v.node("a").position;
    QVERIFY(aBefore.x() > seqBefore.x());

    v.widget->setPortLayout(BtGraphics::PortLayout::Vertical);
    QCOMPARE(v.model().portLayout(), BtGraphics::PortLayout::Vertical);
    // Children now grow downwards, items are drawn in the new layout, statuses stay.
    QVERIFY(v.node("a").position.y() > v.node("seq").position.y());
    QCOMPARE(v.node("a").item->geometry().layout, BtGraphics::PortLayout::Vertical);
    QCOMPARE(v.node("a").instance->status, BT::NodeStatus::RUNNING);
    QCOMPARE(v.node("c").instance->status, BT::NodeStatus::FAILURE);
    QCOMPARE(v.node("b").instance->status, BT::NodeStatus::IDLE);
    QVERIFY(v.model().connectionExists({v.byName("seq"), v.byName("a")}));
    // Fitted to the graph in its new shape.
    const QRectF items = v.scene()->itemsBoundingRect();
    // Only top and width are compared, because fitting may make the scene rectangle higher than
    // the items, as zoomToFitHeight shows.
    QCOMPARE(v.view()->sceneRect().top(), items.top());
    QCOMPARE(v.view()->sceneRect().width(), items.width());
  }

  void focusOnNodeFramesTheNode() {
    TreeView v;
    v.load();
    QVERIFY(v.show());
    const GraphNode& b = v.node("b");
    v.widget->focusOnNode(3);
    const QRectF r(b.position, QSizeF(b.size));
    // The frame is the node's rectangle grown by its own size on every side, three times as wide
    // and high. A node of 100 by 40 at the origin gives (-100, -40, 300, 120).
    QCOMPARE(v.view()->sceneRect(), r.adjusted(-r.width(), -r.height(), r.width(), r.height()));
    // Centred on the node.
    const QPointF centre = v.view()->mapToScene(v.view()->viewport()->rect().center());
    // Allows two viewport pixels, converted to scene units by the scale: at scale 0.5 that is 4
    // units. Scrolling and the viewport centre are in whole pixels, so an exact match cannot be
    // expected.
    QVERIFY(qAbs(centre.x() - r.center().x()) < 2 / v.view()->currentScale());
    QVERIFY(qAbs(centre.y() - r.center().y()) < 2 / v.view()->currentScale());

    // An unknown uid changes nothing.
    const QTransform before = v.view()->transform();
    v.widget->focusOnNode(999);
    QCOMPARE(v.view()->transform(), before);
  }
};

class TreeViewWiringTest : public QObject {
  Q_OBJECT
 private slots:
  void doubleClick() {
    TreeView v;
    v.load();
    QVERIFY(v.show());
    // Brings the whole graph into the viewport, so that the click meant for node b lands on it.
    v.widget->zoomToFit();
    QSignalSpy popup(v.widget.get(), &GraphicsWidget::insertNodePopupRequested);
    // On a node: no popup.
    QTest::mouseDClick(v.view()->viewport(), Qt::LeftButton, {}, v.at("b"));
    QCOMPARE(popup.count(), 0);
    // On empty canvas: the popup, at that global point, with no node to connect.
    const QPoint empty(5, v.view()->viewport()->height() - 5);
    // Guards the test itself: if a node reached into this corner, the click would not be one on
    // empty canvas.
    QVERIFY(!v.view()->itemAt(empty));
    QTest::mouseDClick(v.view()->viewport(), Qt::LeftButton, {}, empty);
    QCOMPARE(popup.count(), 1);
    QCOMPARE(popup[0][0].value<TreeID>(), TreeID(kFile, "Main"));
    QCOMPARE(popup[0][1].toPoint(), v.view()->viewport()->mapToGlobal(empty));
    QCOMPARE(popup[0][2].value<NodeId>(), InvalidNodeId);
  }

  void insertRequestOnlyForThisTree() {
    TreeView v;
    v.load();
    QVERIFY(v.show());
    const QPoint global = v.view()->viewport()->mapToGlobal(QPoint(40, 50));
    // Neither another tree name nor the same name with the file in different case may insert
    // anything, so the model stays at six nodes. Only the third request matches and makes it
    // seven.
    emit v.widget->insertNodeRequested(TreeID(kFile, "Other"), "Say", global);
    emit v.widget->insertNodeRequested(TreeID(kFile.toUpper(), "Main"), "Say", global);
    QCOMPARE(v.model().allNodeIds().size(), size_t(6));
    emit v.widget->insertNodeRequested(TreeID(kFile, "Main"), "Say", global, v.byName("seq"));
    QCOMPARE(v.model().allNodeIds().size(), size_t(7));
    const NodeId added = std::ranges::max(v.model().allNodeIds());
    // The global point was made from viewport point (40, 50), so the widget has to map it back to
    // the viewport and then into the scene.
    QCOMPARE(v.model().nodePosition(added), v.view()->mapToScene(QPoint(40, 50)));
    QVERIFY(v.model().connectionExists({v.byName("seq"), added}));
  }

  void widgetOnTheCanvas() {
    TreeView v;
    v.load();
    // Needs no parent and no delete: once embedded, the button is destroyed along with its proxy.
    auto* button = new QPushButton("Continue");
    QGraphicsProxyWidget* proxy = v.widget->addWidgetToScene(button);
    QVERIFY(proxy);
    QCOMPARE(proxy->widget(), button);
    QCOMPARE(proxy->zValue(), 50.0);
    // The proxy starts hidden, so a caller has to show it.
    QVERIFY(!proxy->isVisible());
    QCOMPARE(proxy->scene(), v.view()->scene());
  }

  void statusesReachTheNodes() {
    TreeView v(viewtest::kFiveNodes, kMonitorFlags);
    v.load();
    // 16-bit keys: 65539 & 0xffff is 3, node b.
    v.widget->onStatusChange(
        {{2, BT::NodeStatus::RUNNING}, {3, BT::NodeStatus::FAILURE}, {99, BT::NodeStatus::SUCCESS}});
    // Uid 99 belongs to no node and is passed over without disturbing the other entries.
    QCOMPARE(v.node("a").instance->status, BT::NodeStatus::RUNNING);
    QCOMPARE(v.node("b").instance->status, BT::NodeStatus::FAILURE);
    QCOMPARE(v.node("c").instance->status, BT::NodeStatus::IDLE);
  }

  void openSubtreeIsRelayed() {
    TreeView v;
    v.load();
    QSignalSpy open(v.widget.get(), &GraphicsWidget::openSubtreeRequested);
    emit v.model().openSubtree(TreeID(kFile, "Other"));
    QCOMPARE(open.count(), 1);
    QCOMPARE(open[0][0].value<TreeID>(), TreeID(kFile, "Other"));
  }

  void mouseFocusIsReported() {
    TreeView v;
    v.load();
    QSignalSpy focus(v.widget.get(), &GraphicsWidget::focusRequested);
    QFocusEvent byKey(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(v.view(), &byKey);
    // Focus gained with the Tab key is not reported, only focus gained by mouse. sendEvent
    // delivers at once, so the spy can be read without waiting.
    QCOMPARE(focus.count(), 0);
    QFocusEvent byMouse(QEvent::FocusIn, Qt::MouseFocusReason);
    QCoreApplication::sendEvent(v.view(), &byMouse);
    QCOMPARE(focus.count(), 1);
  }

  void selectNodeRequestSelectsOnTheScene() {
    TreeView v;
    v.load();
    // With false the node is selected, and with true the next one joins it; both must be selected
    // at the end.
    emit v.model().selectNodeRequested(v.byName("a"), false);
    emit v.model().selectNodeRequested(v.byName("b"), true);
    QList<NodeId> selected = v.scene()->selectedNodeIds();
    // The scene promises no order, so the ids are sorted. The expected list in turn needs a to
    // have a lower id than b.
    std::sort(selected.begin(), selected.end());
    QCOMPARE(selected, (QList<NodeId>{v.byName("a"), v.byName("b")}));
  }

  void destructionIsQuiet() {
    // The graph model reports the tree valid while it goes; the widget no longer listens.
    auto v = std::make_unique<TreeView>();
    v->widget->loadTree(TreeID(kFile, "Nowhere"));
    // Shown: the view's hide on its way out reaches no half-destroyed widget.
    QVERIFY(v->show());
    // The banner has to be up before the widget goes, or a late report of a valid tree would have
    // nothing to hide.
    QVERIFY(!v->banner()->isHidden());
    // Destroys the widget while the rest of the TreeView is still alive. No check follows, as a
    // crash would be the failure.
    v->widget.reset();
    // Carries out pending deleteLater() calls now, which would otherwise wait for an event loop
    // and fall outside this test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

// A tree shown in a view, grabbed the way a person would see it.
class TreeViewPictureTest : public QObject {
  Q_OBJECT
 private slots:
  void grabShowsTheGraph() {
    for (const QString theme : {"dark", "light"}) {
      viewtest::clearSettings();
      QSettings().setValue("Settings::node_editor_theme", theme);
      // The theme is stored before the style is applied, and an empty error text means it was
      // applied.
      QCOMPARE(applyEditorStyle(true).error, QString());
      TreeView v;
      v.widget->resize(1000, 640);
      v.load();
      QVERIFY(v.show());
      v.widget->onStyleUpdated();
      v.widget->zoomToFit();
      // Gives pending layout and paint events time to run before the grab.
      QTest::qWait(50);
      QVERIFY(v.banner()->isHidden());
      const QImage plain = v.widget->grab().toImage();
      QVERIFY(!plain.isNull());
      // Not one colour: nodes and connections are drawn over the canvas.
      QSet<QRgb> colours;
      // Samples every seventh pixel both ways, which is enough to count colours: a 1000 by 640
      // picture needs 143 * 92 = 13156 reads instead of 640000.
      for (int y = 0; y < plain.height(); y += 7)
        for (int x = 0; x < plain.width(); x += 7) colours.insert(plain.pixel(x, y));
      QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));

      v.widget->addTreeError(TreeError::NodesNotConnected);
      v.widget->addTreeError(TreeError::CircularDependency);
      const QImage withBanner = v.widget->grab().toImage();
      const QPoint inBanner = v.banner()->geometry().center();
      // A second pixel two rows lower is tried as well, since a single one might have the same
      // colour with and without the banner.
      QVERIFY(withBanner.pixel(inBanner) != plain.pixel(inBanner) ||
              withBanner.pixel(inBanner + QPoint(0, 2)) != plain.pixel(inBanner + QPoint(0, 2)));
      // The tree's own picture, as the Save Image action writes it: three pixels per scene unit.
      const QString exported = kxtest::tempDir() + "/tree_" + theme + ".png";
      {
        // Answers the file dialog with the path queued below, so the action runs without anybody
        // at the screen.
        kxtest::ScriptedQuestionsScope questions;
        questions->fileAnswers.push_back(exported);
        v.action("&Save Image")->trigger();
      }
      const QImage picture(exported);
      // The bounding rectangle is rounded to whole units before it is tripled: 400 by 250 units
      // make 1200 by 750 pixels. A file that was not written loads as a null image of size zero
      // and fails here.
      QCOMPARE(picture.size(), v.scene()->itemsBoundingRect().toRect().size() * 3);
      // Keeps the pictures for a look by eye when the variable is set. The directory must exist
      // already, as saving does not create it, and a failed save does not fail the test.
      if (qEnvironmentVariableIsSet("KX_PICTURE_DIR")) {
        plain.save(qEnvironmentVariable("KX_PICTURE_DIR") + "/tree_view_" + theme + ".png");
        withBanner.save(qEnvironmentVariable("KX_PICTURE_DIR") + "/tree_view_banner_" + theme + ".png");
        picture.save(qEnvironmentVariable("KX_PICTURE_DIR") + "/tree_export_" + theme + ".png");
      }
    }
  }
};

// The .moc include has to stay below the classes, because the generated code needs their full
// definitions.
KX_TEST(TreeViewActionTest)
KX_TEST(TreeViewBannerTest)
KX_TEST(TreeViewZoomTest)
KX_TEST(TreeViewWiringTest)
KX_TEST(TreeViewPictureTest)
#include "tst_graphics_widget.moc"
