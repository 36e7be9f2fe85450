// The split view: tab texts, closing, the tab menu, splitting and merging, decorations, themed
// tool buttons; and the tab panes' drags, drops and clicks.
#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QSettings>
#include <QToolButton>

#include "kx_log_capture.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "split_view_fixture.h"
#include "views/display_text.h"

using namespace viewstest;

namespace {

// The question's title and text in the quoted form the log is searched for. The line break appears
// there as a backslash followed by n, hence the doubled backslash here. The dialog tests spell out
// the same wording with a real line break, so a change to the message must be made in both places.
QString closingWarning() {
  return QStringLiteral(
      "\"Closing invalid tree?\" : \"The tree is in an invalid state.\\nIf you close the tab, all the changes will "
      "be lost. Continue?\"");
}

// A substring match against each captured line, so whatever the log puts before or after the part
// does not matter. The first hit ends the search.
bool logged(const kxtest::LogCapture& log, const QString& part) {
  for (const QString& line : log.texts())
    if (line.contains(part)) return true;
  return false;
}

// Compares the whole text including the mnemonic, so an entry is asked for as "&Close all tabs",
// with its ampersand. Gives null when the menu has no such entry.
QAction* actionNamed(QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions())
    if (action->text() == text) return action;
  return nullptr;
}

}  // namespace

// Drives the split widget through its own calls and buttons. Each test builds its own Views, opens
// trees by id, and reads the outcome from the tab texts, the list of panes and the signals. A tree
// opened last is the current tab, and several tests rely on that.
class SplitViewTest : public QObject {
  Q_OBJECT
 private slots:
  // Two trees called Main are open, from different files, so each title gets a file prefix: a/Main
  // and b/Main. Untitled is the sole tree of its name and stays bare.
  void tabTextsAndToolTips() {
    Views v;
    v.openAll({kMainA, kMainB, kUntitled});
    QCOMPARE(v.texts(0), QStringList({"a/Main", "b/Main", "Untitled"}));
    SplitTabWidget* pane = v.pane(0);
    QCOMPARE(pane->tabToolTip(0), kFileA);
    QCOMPARE(pane->tabToolTip(2), QString("x"));  // a compiled-in template shows its name only

    QSignalSpy closed(v.split(), &SplitWidget::treeClosed);
    v.split()->closeTab(pane, 1, false);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(closed.at(0).at(0).value<TreeID>(), kMainB);
    // With b/Main closed the name Main is unique again, so the remaining tab must lose its prefix.
    // Closing one tab therefore has to refresh the titles of the others.
    QCOMPARE(v.texts(0), QStringList({"Main", "Untitled"}));
  }

  // A tab bar lays its titles out whole at every change: a tree named with megabytes is shown by a
  // title cut to a readable length, and is still found and told apart by its whole name.
  void longTreeNameShownCut() {
    Views v;
    // 1 << 20 is 1,048,576 letters, all alike, so the title alone cannot identify the tree.
    const QByteArray name(1 << 20, 'T');
    QVERIFY(graphtest::addTrees(v.dc, kFileB, tree(name, "<Say name=\"s\" text=\"t\"/>")));
    const TreeID id(kFileB, QString::fromLatin1(name));
    GraphicsWidget* view = v.open(id);
    QVERIFY(view);
    QCOMPARE(view->treeId(), id);
    const QString title = v.texts(0).value(0);
    // On failure this prints the length and not the title, which could be a megabyte long.
    QVERIFY2(title.size() <= kDisplayTextChars, qPrintable(QString::number(title.size())));
    QVERIFY(title.endsWith(QChar(0x2026)));
    QCOMPARE(v.pane(0)->tabToolTip(0), kFileB);
    // Shown again: the same tab, found by the whole name.
    v.open(kMainA);
    // Opening the id again must select its tab and not add one: the count stays at 2, for the long
    // name and Main, and the selection returns to index 0.
    v.open(id);
    QCOMPARE(v.pane(0)->count(), 2);
    QCOMPARE(v.pane(0)->currentIndex(), 0);
  }

  // Tab 1 holds the invalid tree while tab 2 is current. A refused close must leave three tabs, no
  // treeClosed signal and the earlier selection. The last argument of closeTab is what skips the
  // question.
  void closeInvalidTreeHeadless() {
    Views v;
    v.openAll({kMainA, kBadA, kOtherA});
    SplitTabWidget* pane = v.pane(0);
    QCOMPARE(pane->currentIndex(), 2);
    QSignalSpy closed(v.split(), &SplitWidget::treeClosed);
    kxtest::LogCapture log;
    v.split()->closeTab(pane, 1, false);  // headless: the default answer No
    QVERIFY(logged(log, "[headless]"));
    QVERIFY(logged(log, closingWarning()));
    QCOMPARE(pane->count(), 3);
    QCOMPARE(pane->currentIndex(), 2);
    QCOMPARE(closed.count(), 0);

    v.split()->closeTab(pane, 1, true);  // forced: no question
    QCOMPARE(pane->count(), 2);
    QCOMPARE(closed.count(), 1);
  }

  // No row removes the invalid tree, because the headless answer to its question is No. Over tab
  // 0, closing the others spares Main as the clicked tab and Bad as the refused one. Over the
  // empty part there is no tab to spare, so Main goes as well and Bad alone is left.
  void tabMenu_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("underTab");  // -1: the empty part of the tab bar
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<bool>("asked");
    QTest::newRow("close all: invalid tree asked, stays") << "&Close all tabs" << 0 << QStringList({"Bad"}) << true;
    QTest::newRow("close others: invalid tree asked, stays") << "&Close other tabs" << 0 << QStringList({"Main", "Bad"})
                                                            << true;
    QTest::newRow("close others over no tab") << "&Close other tabs" << -1 << QStringList({"Bad"}) << true;
  }
  void tabMenu() {
    QFETCH(QString, entry);
    QFETCH(int, underTab);
    QFETCH(QStringList, left);
    QFETCH(bool, asked);
    Views v;
    QVERIFY(v.showWith({kMainA, kBadA, kOtherA}));
    SplitTabWidget* pane = v.pane(0);
    // The tab bar ends at its last tab, so a point on no tab is taken 5 pixels beyond the bar's
    // right edge. The check below confirms that no tab is hit there.
    const QPoint pos = underTab >= 0 ? pane->tabBar()->tabRect(underTab).center()
                                     : QPoint(pane->tabBar()->width() + 5, pane->tabBar()->height() / 2);
    if (underTab < 0) QCOMPARE(pane->tabBar()->tabAt(pos), -1);

    kxtest::ScriptedQuestionsScope questions;
    QStringList entries;
    // Stands in for a person at the menu: it notes the entries in their order, then returns the
    // action to be taken as chosen. It refers to locals of this test, which outlive the
    // onCustomMenu call.
    questions->onMenu = [&](QMenu& menu) {
      for (QAction* action : menu.actions()) entries << action->text();
      return actionNamed(menu, entry);
    };
    QSignalSpy closed(v.split(), &SplitWidget::treeClosed);
    kxtest::LogCapture log;
    v.split()->onCustomMenu(pane, pos);
    QCOMPARE(entries, QStringList({"&Close other tabs", "&Close all tabs"}));
    QCOMPARE(v.texts(0), left);
    QCOMPARE(logged(log, closingWarning()), asked);
    // Three trees were opened, so each one missing from the bar must have been announced once:
    // with Main and Bad left, 3 - 2 = 1 signal.
    QCOMPARE(closed.count(), 3 - left.size());
  }

  // The button splits while there is one pane and merges while there are two; its tool tip tells
  // which. Splitting this way moves no tab and keeps the left pane current. With two panes neither
  // accepts a further split.
  void splitButtonAddsEmptyRightPane() {
    Views v;
    QVERIFY(v.showWith({kMainA}));
    SplitTabWidget* left = v.pane(0);
    QCOMPARE(v.split()->splitButton()->toolTip(), QString("Split"));
    v.split()->splitButton()->click();
    QCOMPARE(v.split()->tabWidgets().size(), 2);
    SplitTabWidget* right = v.pane(1);
    QCOMPARE(right->count(), 0);
    QCOMPARE(v.split()->currentTabWidget(), left);
    QVERIFY(!left->acceptSplit());
    QVERIFY(!right->acceptSplit());
    QCOMPARE(v.split()->splitButton()->toolTip(), QString("Merge"));
    // Halves of equal width, the new one on the right.
    Views::settle();
    // Both corners are mapped to the window, since a pane's own x is relative to its parent and
    // would not be a position on a common scale.
    QVERIFY(right->mapTo(&v.window, QPoint(0, 0)).x() > left->mapTo(&v.window, QPoint(0, 0)).x());
    // An odd total width cannot be halved exactly, so a difference of up to 2 pixels passes.
    QVERIFY(qAbs(left->width() - right->width()) <= 2);

    v.open(kOtherA);  // new trees keep opening in the current pane
    QCOMPARE(left->count(), 2);
    QCOMPARE(right->count(), 0);
  }

  // Starts with Main, Other and b/Main in one pane. Splitting off index 0 leaves Other and b/Main
  // on the left; the right pane then holds a/Main and gains Untitled. The merge appends those two
  // in order behind the left pane's tabs, giving four in a single pane.
  void mergeButtonMovesCurrentPaneTabs() {
    Views v;
    QVERIFY(v.showWith({kMainA, kOtherA, kMainB}));
    SplitTabWidget* left = v.pane(0);
    v.split()->onSplitRequested(left, 1, 0);  // a.xml Main to a new right pane, which becomes current
    SplitTabWidget* right = v.pane(1);
    v.split()->setCurrentTabWidget(right);
    v.open(kUntitled);
    // The prefix on a/Main remains although b/Main is in the other pane: names are told apart
    // across both panes, not within one.
    QCOMPARE(v.texts(1), QStringList({"a/Main", "Untitled"}));
    v.split()->splitButton()->click();  // merge: the current pane goes, its tabs join the other
    Views::settle();
    QCOMPARE(v.split()->tabWidgets().size(), 1);
    QCOMPARE(v.split()->currentTabWidget(), left);
    QCOMPARE(v.texts(0), QStringList({"Other", "b/Main", "a/Main", "Untitled"}));
    QVERIFY(left->acceptSplit());
    QCOMPARE(v.split()->splitButton()->toolTip(), QString("Split"));
  }

  void closingLastTabMerges_data() {
    QTest::addColumn<int>("emptied");
    QTest::newRow("left pane") << 0;
    QTest::newRow("right pane") << 1;
  }
  void closingLastTabMerges() {
    QFETCH(int, emptied);
    Views v;
    QVERIFY(v.showWith({kMainA, kOtherA}));
    v.split()->onSplitRequested(v.pane(0), 1, 1);
    QCOMPARE(v.texts(0), QStringList({"Main"}));
    QCOMPARE(v.texts(1), QStringList({"Other"}));
    // 1 - emptied is the index of the other pane: emptying 0 keeps 1, and the reverse. The pointer
    // is taken before the close because the remaining pane's index may change once the emptied one
    // is gone.
    SplitTabWidget* kept = v.pane(1 - emptied);
    v.split()->closeTab(v.pane(emptied), 0, false);
    Views::settle();
    QCOMPARE(v.split()->tabWidgets(), QList<SplitTabWidget*>({kept}));
    QCOMPARE(v.split()->currentTabWidget(), kept);
    QCOMPARE(v.split()->splitButton()->toolTip(), QString("Split"));
    QVERIFY(kept->acceptSplit());
    QCOMPARE(kept->count(), 1);
    // The split made the right pane current, so the tool widget sat in its corner. When that pane
    // is the one that goes, the widget has to move to the kept pane rather than disappear with it.
    QVERIFY(v.split()->toolWidget()->isVisible());
  }

  // An emptied pane goes only when there is another to merge into. The last pane stays with no
  // tabs, and the tool widget and the overlay are hidden as there is no view for them to act on.
  void closingOnlyTabKeepsEmptyPane() {
    Views v;
    QVERIFY(v.showWith({kMainA}));
    QVERIFY(v.split()->toolWidget()->isVisible());
    QVERIFY(v.split()->viewOverlay()->isVisible());
    v.split()->closeTab(v.pane(0), 0, false);
    QCOMPARE(v.split()->tabWidgets().size(), 1);
    QVERIFY(!v.split()->toolWidget()->isVisible());
    QVERIFY(!v.split()->viewOverlay()->isVisible());
  }

  // One tool widget and one view overlay are shared by both panes and handed to whichever is
  // current. The two views are made under different mode flags, so the undo button's visibility
  // shows whose actions it is bound to.
  void decorationsFollowCurrentPane() {
    Views v(graphtest::kEditorFlags);
    QVERIFY(v.show());
    GraphicsWidget* a = v.open(kMainA);
    v.vc->setModeFlags(graphtest::kMonitorFlags);  // views made now have no undo
    GraphicsWidget* other = v.open(kOtherA);
    v.split()->onSplitRequested(v.pane(0), 1, 1);
    SplitTabWidget* left = v.pane(0);
    SplitTabWidget* right = v.pane(1);
    QCOMPARE(v.split()->currentTabWidget(), right);
    QCOMPARE(right->cornerWidget(Qt::TopRightCorner), v.split()->toolWidget());
    QCOMPARE(v.split()->viewOverlay()->parentWidget(), right);
    QVERIFY(!v.split()->undoButton()->isVisible());
    QVERIFY(other->undoAction() == nullptr);

    // A left click in the other pane moves both decorations there.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), left->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // Sent directly to the pane and handled before the call returns, so the checks below need no
    // wait.
    QCoreApplication::sendEvent(left, &press);
    QCOMPARE(v.split()->currentTabWidget(), left);
    QCOMPARE(left->cornerWidget(Qt::TopRightCorner), v.split()->toolWidget());
    QVERIFY(right->cornerWidget(Qt::TopRightCorner) == nullptr);
    QCOMPARE(v.split()->viewOverlay()->parentWidget(), left);
    QVERIFY(v.split()->viewOverlay()->isVisible());
    QVERIFY(v.split()->undoButton()->isVisible());
    // The buttons must carry the very actions of the left pane's view, not merely be visible, or
    // undo would act on the wrong tree.
    QCOMPARE(v.split()->undoButton()->defaultAction(), a->undoAction());
    QCOMPARE(v.split()->redoButton()->defaultAction(), a->redoAction());
    QCOMPARE(v.vc->currentTreeId(), kMainA);
  }

  // Of these themes just "light" selects the light icon; "darker" and "custom" count as dark. When
  // a button has no light path, the light theme falls back to its dark icon.
  void toolButtonIcons_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<QString>("lightPath");
    QTest::addColumn<QString>("shown");  // icon path the button shows
    const QString dark = ":/resources/icons_svg/plus.svg";
    const QString light = ":/resources/icons_svg/tree_add.svg";
    QTest::newRow("dark") << "dark" << light << dark;
    QTest::newRow("darker") << "darker" << light << dark;
    QTest::newRow("custom") << "custom" << light << dark;
    QTest::newRow("light") << "light" << light << light;
    QTest::newRow("light without light icon") << "light" << QString() << dark;
  }
  void toolButtonIcons() {
    QFETCH(QString, theme);
    QFETCH(QString, lightPath);
    QFETCH(QString, shown);
    // Written before Views is built, so that the theme of this row is in force from the start.
    QSettings().setValue("Settings::node_editor_theme", theme);
    Views v;
    // Made without a parent. The style call puts the button into the overlay's layout, and Qt then
    // makes the overlay its parent and owner.
    auto* first = new QToolButton;
    first->setProperty("darkIconPath", ":/resources/icons_svg/plus.svg");
    first->setProperty("lightIconPath", lightPath);
    auto* second = new QToolButton;  // no icon paths: keeps its own icon
    second->setIcon(QIcon(":/resources/icons_svg/copy.svg"));
    // The cache key changes when an icon is replaced, so an equal key later proves that this
    // button's icon was not touched.
    const qint64 ownIcon = second->icon().cacheKey();
    v.vc->applyToolButtonStyle(first);
    v.vc->applyToolButtonStyle(second);
    QCOMPARE(iconName(first), shown);
    QCOMPARE(second->icon().cacheKey(), ownIcon);
    QCOMPARE(first->size(), QSize(32, 32));
    QCOMPARE(first->iconSize(), QSize(24, 24));
    QCOMPARE(first->styleSheet(), QString(SplitWidget::kToolButtonStyle));
    // Inserted at the front, left of the zoom button and of the earlier buttons.
    auto* layout = v.split()->viewOverlay()->layout();
    // Each button goes in at position 0 and pushes the earlier ones along, so the one styled last
    // comes first.
    QCOMPARE(layout->itemAt(0)->widget(), second);
    QCOMPARE(layout->itemAt(1)->widget(), first);
    QCOMPARE(layout->itemAt(2)->widget(), v.split()->zoomButton());

    // Switching to the opposite kind of theme swaps the icons.
    const bool dark = theme != "light";
    // The argument is true for a dark theme. In the "dark" row it is false, so the first button
    // turns to tree_add and the zoom button to magnifying-glass. In the "light" row it is true,
    // giving plus and the green magnifying glass: for the zoom button the green file is the dark
    // theme's icon.
    v.split()->updateToolIcons(!dark);
    QCOMPARE(iconName(first), dark && !lightPath.isEmpty() ? lightPath : QString(":/resources/icons_svg/plus.svg"));
    QCOMPARE(iconName(v.split()->zoomButton()), dark ? QString(":/resources/icons_svg/magnifying-glass.svg")
                                                     : QString(":/resources/icons_svg/magnifying-glass-green.svg"));
  }

 private:
  // The file a button's icon was made from. QIcon keeps no path, so the rendered pixels are
  // compared with those of each candidate.
  static QString iconName(const QToolButton* button) {
    // A button whose icon is not among these yields an empty string, so a test using a further
    // icon must add its path here. Both sides are rendered at 24 by 24, since images of different
    // sizes never compare equal.
    static const QStringList candidates = {":/resources/icons_svg/plus.svg", ":/resources/icons_svg/tree_add.svg",
                                           ":/resources/icons_svg/magnifying-glass.svg",
                                           ":/resources/icons_svg/magnifying-glass-green.svg"};
    const QImage shown = button->icon().pixmap(24, 24).toImage();
    for (const QString& path : candidates)
      if (QIcon(path).pixmap(24, 24).toImage() == shown) return path;
    return {};
  }
};

// Plays drags and clicks on the tab panes. TabDrag carries the payload of a dragged tab: moveOver
// makes the target choose a zone, and dropOn acts on it. The tests then compare the zone, the
// overlay, the signals and the resulting tab order.
class TabPaneTest : public QObject {
  Q_OBJECT
 private slots:
  // Where a dragged tab would land, by pointer position, with the overlay shown over that place.
  void zones_data() {
    QTest::addColumn<int>("tabs");
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("zone");
    QTest::addColumn<int>("insertIndex");
    // The zones are held as int because the data column is declared as int; the test casts the
    // pane's zone the same way. An insert index of -1 means that no tab is pointed at, which for
    // an insertion puts the tab at the end.
    const int none = int(SplitTabWidget::Zone::None), right = int(SplitTabWidget::Zone::Right),
              left = int(SplitTabWidget::Zone::Left), insert = int(SplitTabWidget::Zone::Insert);
    // With one tab there is nothing to split off, since the old pane would be left empty, so the
    // drag gets neither zone nor overlay.
    QTest::newRow("lone tab: no zone") << 1 << "right half" << none << -1;
    QTest::newRow("right half") << 3 << "right half" << right << -1;
    QTest::newRow("exact middle is left") << 3 << "middle" << left << -1;
    QTest::newRow("left half") << 3 << "left half" << left << -1;
    QTest::newRow("over a tab: its frame") << 3 << "tab 0" << insert << 0;
    QTest::newRow("past the last tab: insert strip") << 3 << "bar end" << insert << -1;
  }
  void zones() {
    QFETCH(int, tabs);
    QFETCH(QString, where);
    QFETCH(int, zone);
    QFETCH(int, insertIndex);
    Views v;
    QVERIFY(v.show());
    const TreeID ids[] = {kMainA, kOtherA, kMainB};
    for (int i = 0; i < tabs; ++i) v.open(ids[i]);
    SplitTabWidget* pane = v.pane(0);
    const int barHeight = pane->tabBar()->height();
    QPoint pos;
    if (where == "right half") pos = QPoint(pane->width() * 3 / 4, barHeight + 50);
    if (where == "left half") pos = QPoint(pane->width() / 4, barHeight + 50);
    if (where == "middle") pos = QPoint(pane->width() / 2, barHeight + 50);
    // A rectangle in tab bar coordinates is used as a position in the pane. This holds because the
    // bar starts at the pane's top left corner, and the expected insert frame below relies on it
    // too.
    if (where == "tab 0") pos = pane->tabBar()->tabRect(0).center();
    if (where == "bar end") pos = QPoint(pane->tabBar()->tabRect(tabs - 1).right() + 20, barHeight / 2);

    // Drags the last tab, so that with three tabs the target "tab 0" is a different tab from the
    // one dragged.
    TabDrag drag(pane, tabs - 1);
    drag.moveOver(pane, pos);
    QCOMPARE(int(pane->zone()), zone);
    QCOMPARE(pane->insertIndex(), insertIndex);
    QDialog* overlay = pane->dropOverlay();
    QCOMPARE(overlay->isVisible(), zone != int(SplitTabWidget::Zone::None));
    const QPoint origin = pane->mapToGlobal(QPoint(0, 0));
    const int half = pane->width() / 2;
    // The overlay covers the chosen half below the tab bar, one pixel in from its edges. For a
    // pane 800 wide, half is 400: the right overlay spans x 401 to 798 and the left one 1 to 398.
    // The geometry is compared in screen coordinates, hence the shift by the pane's origin.
    if (zone == int(SplitTabWidget::Zone::Right))
      QCOMPARE(overlay->geometry(), pane->rect().adjusted(half + 1, barHeight + 1, -1, -1).translated(origin));
    if (zone == int(SplitTabWidget::Zone::Left))
      QCOMPARE(overlay->geometry(), pane->rect().adjusted(1, barHeight + 1, -half - 1, -1).translated(origin));
    // An insertion over a tab is framed with 5 pixels to spare on each side. At the end of the bar
    // the index is -1 and there is no tab to measure, so that row checks the overlay's visibility
    // alone.
    if (zone == int(SplitTabWidget::Zone::Insert) && insertIndex >= 0)
      QCOMPARE(overlay->geometry(), pane->tabBar()->tabRect(insertIndex).adjusted(-5, -5, 5, 5).translated(origin));
    drag.leave(pane);
    QVERIFY(!overlay->isVisible());
    QCOMPARE(int(pane->zone()), int(SplitTabWidget::Zone::None));
  }

  // The pane does not split anything itself: the drop emits splitRequested once, and the split
  // widget answers by moving tab 1, Other, to a new pane that becomes current.
  void dropInRightHalfSplitsOffTheTab() {
    Views v;
    QVERIFY(v.showWith({kMainA, kOtherA, kMainB}));
    SplitTabWidget* pane = v.pane(0);
    QSignalSpy split(pane, &SplitTabWidget::splitRequested);
    const QPoint pos(pane->width() * 3 / 4, pane->tabBar()->height() + 40);
    TabDrag drag(pane, 1);
    drag.moveOver(pane, pos);
    drag.dropOn(pane, pos);
    QCOMPARE(split.count(), 1);
    QCOMPARE(split.at(0), QVariantList({1, 1}));
    QVERIFY(!pane->dropOverlay()->isVisible());
    QCOMPARE(v.split()->tabWidgets().size(), 2);
    QCOMPARE(v.texts(0), QStringList({"a/Main", "b/Main"}));
    QCOMPARE(v.texts(1), QStringList({"Other"}));
    QCOMPARE(v.split()->currentTabWidget(), v.pane(1));
  }

  // The dragged tab is b/Main at index 1. Over the first tab it takes that tab's place and pushes
  // it right; past the last tab it goes to the end.
  void dropWithinPaneMovesTab_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("over the first tab") << "tab 0" << QStringList({"b/Main", "a/Main", "Other"});
    QTest::newRow("past the last tab") << "bar end" << QStringList({"a/Main", "Other", "b/Main"});
  }
  void dropWithinPaneMovesTab() {
    QFETCH(QString, where);
    QFETCH(QStringList, order);
    Views v;
    QVERIFY(v.showWith({kMainA, kMainB, kOtherA}));
    SplitTabWidget* pane = v.pane(0);
    const QPoint pos = where == "tab 0" ? pane->tabBar()->tabRect(0).center()
                                        : QPoint(pane->tabBar()->tabRect(2).right() + 20, 5);
    TabDrag drag(pane, 1);
    drag.moveOver(pane, pos);
    drag.dropOn(pane, pos);
    QCOMPARE(v.texts(0), order);
  }

  void moveInternalTabsOnDemand() {
    Views v;
    QVERIFY(v.showWith({kMainA, kMainB, kOtherA}));
    SplitTabWidget* pane = v.pane(0);
    QSignalSpy changed(pane, &SplitTabWidget::move_internal_tabs_ondemandChanged);
    // setProperty returns true only for a property declared in the class, so this also checks that
    // the name is known to Qt. The setter call after it repeats the same value and must not signal
    // again, hence one change in total.
    QVERIFY(pane->setProperty("move_internal_tabs_ondemand", true));
    pane->setMoveInternalTabsOnDemand(true);
    QCOMPARE(changed.count(), 1);
    TabDrag drag(pane, 2);
    drag.moveOver(pane, pane->tabBar()->tabRect(0).center());
    // The tab follows the pointer at once and the drag carries its new position.
    QCOMPARE(v.texts(0), QStringList({"Other", "a/Main", "b/Main"}));
    // Other has moved from index 2 to 0, so the payload must now say 0. If it still said 2, the
    // next move would take hold of b/Main instead.
    QCOMPARE(drag.data->data(SplitTabWidget::kTabIndexMimeType), QByteArray("0"));
    drag.moveOver(pane, pane->tabBar()->tabRect(1).center());
    QCOMPARE(v.texts(0), QStringList({"a/Main", "Other", "b/Main"}));
    // The tab already sits where it is dropped, so the drop must not move it a second time.
    drag.dropOn(pane, pane->tabBar()->tabRect(1).center());
    QCOMPARE(v.texts(0), QStringList({"a/Main", "Other", "b/Main"}));
  }

  // While two panes exist the right one accepts no split, so even the middle of its page counts as
  // an insertion with index -1. Other, at index 0 on the left, is therefore appended behind
  // a/Main.
  void dropOnOtherPaneAppends() {
    Views v;
    QVERIFY(v.showWith({kMainA, kOtherA, kMainB}));
    v.split()->onSplitRequested(v.pane(0), 1, 0);
    SplitTabWidget* left = v.pane(0);
    SplitTabWidget* right = v.pane(1);
    QVERIFY(!right->acceptSplit());
    QSignalSpy moved(right, &SplitTabWidget::moveTabRequested);
    const QPoint page(right->width() / 2, right->tabBar()->height() + 60);
    TabDrag drag(left, 0);
    drag.moveOver(right, page);
    QCOMPARE(int(right->zone()), int(SplitTabWidget::Zone::Insert));
    QCOMPARE(right->insertIndex(), -1);
    drag.dropOn(right, page);
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved.at(0).at(2).toInt(), -1);
    QCOMPARE(v.texts(1), QStringList({"a/Main", "Other"}));
    QCOMPARE(v.texts(0), QStringList({"b/Main"}));
  }

  void middleClickClosesTab() {
    Views v;
    QVERIFY(v.showWith({kMainA, kBadA, kOtherA}));
    SplitTabWidget* pane = v.pane(0);
    QSignalSpy requested(pane, &QTabWidget::tabCloseRequested);
    kxtest::LogCapture log;
    // Closes Other at index 2 first, so the invalid tree keeps index 1 for the click that follows.
    QTest::mouseClick(pane->tabBar(), Qt::MiddleButton, {}, pane->tabBar()->tabRect(2).center());
    QCOMPARE(requested.count(), 1);
    QCOMPARE(v.texts(0), QStringList({"Main", "Bad"}));
    // The same path as the close button: an invalid tree is asked about, and headless it stays.
    QTest::mouseClick(pane->tabBar(), Qt::MiddleButton, {}, pane->tabBar()->tabRect(1).center());
    QVERIFY(logged(log, closingWarning()));
    QCOMPARE(v.texts(0), QStringList({"Main", "Bad"}));
    // Off the tabs nothing happens.
    const QPointF off(pane->tabBar()->width() + 5, 5);
    // The point lies outside the tab bar, so the release is built by hand and sent to the bar
    // directly. The count must stay at the 2 requests of the clicks above.
    QMouseEvent release(QEvent::MouseButtonRelease, off, pane->tabBar()->mapToGlobal(off), Qt::MiddleButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pane->tabBar(), &release);
    QCOMPARE(requested.count(), 2);
    QCOMPARE(pane->count(), 2);
  }

  // Uses a pane on its own, with no split widget to react to the signal. Deleting a page makes Qt
  // drop its tab; one tab is left, so nothing is signalled. Removing that one empties the pane and
  // signals once, and after a refill the next emptying must signal again.
  void mergeRequestedOncePerEmptying() {
    SplitTabWidget pane;
    QSignalSpy merge(&pane, &SplitTabWidget::mergeRequested);
    pane.addTab(new QWidget, "one");
    pane.addTab(new QWidget, "two");
    delete pane.widget(0);
    QCOMPARE(merge.count(), 0);
    pane.removeTab(0);
    QCOMPARE(merge.count(), 1);
    pane.addTab(new QWidget, "three");
    pane.removeTab(0);
    QCOMPARE(merge.count(), 2);
  }

  // The right pane starts empty and not current. The drop must make it current before the tree is
  // shown, because new trees open in the current pane.
  void treeDropShowsTreeInThatPane() {
    Views v;
    QVERIFY(v.showWith({kMainA}));
    v.split()->splitButton()->click();
    SplitTabWidget* right = v.pane(1);
    QCOMPARE(v.split()->currentTabWidget(), v.pane(0));
    QSignalSpy shown(v.vc, &ViewController::treeIsShown);

    // The drag events keep a pointer to this object and no copy, so it has to outlive both of
    // them.
    QMimeData data;
    data.setData(kTreeIdMimeType, writeTreeIdPayload(kMainB));
    QDragEnterEvent enter(QPoint(50, 80), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    deliver(right, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(50, 80), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    deliver(right, &drop);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(v.split()->currentTabWidget(), right);
    QCOMPARE(v.texts(1), QStringList({"b/Main"}));
    QVERIFY(!right->dropOverlay()->isVisible());

    // Dropped again on the left pane: the open tab is selected, nothing new is made.
    deliver(v.pane(0), &drop);
    // The count stays at 1 since no new view was made, and the right pane, which holds the tree,
    // remains current although the left one received the drop.
    QCOMPARE(shown.count(), 1);
    QCOMPARE(v.split()->currentTabWidget(), right);
  }

  // A tree dragged in from another window or program that the project does not hold opens no
  // tab: the lookup's message alone. A held tree dropped the same way opens.
  void droppedTreeMissingFromTheProject_data() {
    QTest::addColumn<bool>("onBar");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("held");
    // Each case runs for the page and for the tab bar, since a drop on either must end in the same
    // lookup. The place is part of the row name to keep the names distinct.
    for (const bool onBar : {false, true}) {
      const char* where = onBar ? "on the tab bar" : "on the page";
      QTest::addRow("same name, file of another folder, %s", where)
          << onBar << QString("/elsewhere/a.xml") << QString("Main") << false;
      QTest::addRow("name the file lacks, %s", where) << onBar << kFileA << QString("Nope") << false;
      QTest::addRow("empty file and name, %s", where) << onBar << QString() << QString() << false;
      // Berthing is in the project but not among the tabs opened at the start, so a successful
      // drop shows up as one more tab.
      QTest::addRow("held tree, %s", where) << onBar << kFileB << QString("Berthing") << true;
    }
  }
  void droppedTreeMissingFromTheProject() {
    QFETCH(bool, onBar);
    QFETCH(QString, file);
    QFETCH(QString, name);
    QFETCH(bool, held);
    Views v;
    QVERIFY(v.showWith({kMainA, kOtherA}));
    SplitTabWidget* pane = v.pane(0);
    const QStringList before = v.texts(0);
    QSignalSpy shown(v.vc, &ViewController::treeIsShown);

    QMimeData data;
    data.setData(kTreeIdMimeType, writeTreeIdPayload(TreeID(file, name)));
    const QPoint at = onBar ? QPoint(pane->tabBar()->tabRect(1).right() + 30, pane->tabBar()->height() / 2)
                            : QPoint(pane->width() / 2, pane->tabBar()->height() + 80);
    kxtest::LogCapture log;
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    deliver(pane, &enter);
    // The drag is accepted even when the tree is missing. The refusal comes as the log message,
    // counted below after both events: exactly one line, so neither step may repeat it.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    deliver(pane, &drop);

    QCOMPARE(shown.count(), held ? 1 : 0);
    QCOMPARE(v.texts(0), held ? before + QStringList{"Berthing"} : before);
    QCOMPARE(pane->count(), before.size() + (held ? 1 : 0));
    // Both values go in with a single arg call, so a percent sign in the file name is not taken
    // for the second placeholder.
    const QString missing = QString("Can't find tree with file [%1] and name [%2]").arg(file, name);
    int said = 0;
    for (const QString& line : log.texts()) said += line.contains(missing) ? 1 : 0;
    QCOMPARE(said, held ? 0 : 1);
    QVERIFY(!pane->dropOverlay()->isVisible());
  }

  // The drop lands past the last tab, where a valid drag of tab 0 would move a/Main to the end. An
  // unchanged order thus shows that the payload was refused. The text "x" is the exception: it
  // converts to 0 and really moves the first tab, giving Other, b/Main, a/Main.
  void badPayloads_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("withSource");
    QTest::addColumn<QStringList>("order");
    const QStringList unchanged({"a/Main", "Other", "b/Main"});
    QTest::newRow("tree payload of garbage") << QByteArray(kTreeIdMimeType) << QByteArray("\x01\x02junk", 6) << true
                                             << unchanged;
    QTest::newRow("tree payload of numbers") << QByteArray(kTreeIdMimeType) << numbersPayload() << true << unchanged;
    QTest::newRow("tab index past the tabs") << QByteArray(SplitTabWidget::kTabIndexMimeType) << QByteArray("7")
                                             << true << unchanged;
    QTest::newRow("negative tab index") << QByteArray(SplitTabWidget::kTabIndexMimeType) << QByteArray("-1") << true
                                        << unchanged;
    QTest::newRow("tab index not a number reads 0")
        << QByteArray(SplitTabWidget::kTabIndexMimeType) << QByteArray("x") << true
        << QStringList({"Other", "b/Main", "a/Main"});
    // The index is valid here, but the data was not made by a pane and names no source, so it must
    // not be applied to the target's own tabs.
    QTest::newRow("tab drag from outside the panes") << QByteArray(SplitTabWidget::kTabIndexMimeType)
                                                     << QByteArray("0") << false << unchanged;
    QTest::newRow("other format") << QByteArray("text/plain") << QByteArray("Main") << true << unchanged;
  }
  void badPayloads() {
    QFETCH(QByteArray, format);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, withSource);
    QFETCH(QStringList, order);
    Views v;
    QVERIFY(v.showWith({kMainA, kOtherA, kMainB}));
    SplitTabWidget* pane = v.pane(0);
    auto* data = withSource ? pane->makeTabDragData(0) : new QMimeData;
    // Takes out the genuine index 0 and leaves the rest of the pane's drag data. Otherwise the
    // rows with another format would still work as a normal tab drag.
    data->removeFormat(SplitTabWidget::kTabIndexMimeType);
    data->setData(QString::fromLatin1(format), bytes);
    TabDrag drag(data);
    QSignalSpy shown(v.vc, &ViewController::treeIsShown);
    QSignalSpy split(pane, &SplitTabWidget::splitRequested);
    const QPoint overBar(pane->tabBar()->tabRect(2).right() + 20, 5);
    drag.moveOver(pane, overBar);
    drag.dropOn(pane, overBar);
    QCOMPARE(shown.count(), 0);
    QCOMPARE(split.count(), 0);
    QCOMPARE(v.texts(0), order);
    QCOMPARE(v.split()->tabWidgets().size(), 1);
  }

  // The source pane is deleted while its drag is still under way. The target has to notice that
  // the source is gone, leave its own tabs alone and show no zone.
  void dragFromPaneGoneMeanwhile() {
    Views v;
    QVERIFY(v.showWith({kMainA, kOtherA}));
    auto* gone = new SplitTabWidget;
    gone->addTab(new QWidget, "x");
    TabDrag drag(gone, 0);
    delete gone;
    const QPoint overBar(v.pane(0)->tabBar()->tabRect(0).center());
    drag.moveOver(v.pane(0), overBar);
    drag.dropOn(v.pane(0), overBar);
    QCOMPARE(v.texts(0), QStringList({"Main", "Other"}));
    QCOMPARE(int(v.pane(0)->zone()), int(SplitTabWidget::Zone::None));
  }

  void dragPictureIsTheTab() {
    Views v;
    QVERIFY(v.showWith({kMainA}));
    SplitTabWidget* pane = v.pane(0);
    const QImage picture = pane->tabDragPicture(0);
    QCOMPARE(picture.size(), pane->tabBar()->tabRect(0).size());
    QCOMPARE(picture.format(), QImage::Format_ARGB32_Premultiplied);
    // Painted at 40 % opacity: nothing in it is fully opaque.
    int maxAlpha = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) maxAlpha = std::max(maxAlpha, qAlpha(picture.pixel(x, y)));
    QVERIFY(maxAlpha > 0);
    // 40 % of 255 is 102; one step more is allowed for rounding. The check for more than 0 rules
    // out an empty picture.
    QVERIFY(maxAlpha <= 103);
    // The drag data is handed over without a parent, so a caller that starts no drag with it has
    // to delete it.
    std::unique_ptr<QMimeData> data(pane->makeTabDragData(0));
    QCOMPARE(data->data(SplitTabWidget::kTabIndexMimeType), QByteArray("0"));
  }

 private:
  // A well-formed stream of two integers: unlike the garbage row, it can be read without error and
  // fails only by holding the wrong kind of values.
  static QByteArray numbersPayload() {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << QVariant(1) << QVariant(2);
    return bytes;
  }
};

// Both classes carry Q_OBJECT and are defined in this source file, so the moc file has to be
// included here, after their definitions.
KX_TEST(SplitViewTest)
KX_TEST(TabPaneTest)
#include "tst_split_view.moc"
