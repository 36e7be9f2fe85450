/*
 * Tests the node-model popup by opening its menu for real and feeding it synthetic keys and
 * clicks. Opening the menu blocks, so runPopup() queues the script on a timer first; the script
 * then runs while the menu is open, and play() sends its steps to whatever has the focus. Focus
 * and selection have to be read inside that script, while requests are compared after runPopup()
 * returns, against the text insert() builds. A second class deletes popup, parent and menu in
 * different orders and watches the others through QPointer.
 */
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <QWidgetAction>
#include <functional>

#include "kx_test.h"
#include "model_panel_host.h"

using BT::NodeType;
using modelhost::child;
using modelhost::Host;
using modelhost::treeOf;

namespace {

// These three values are the defaults of both runPopup() and insert(), so a test that names no
// context opens the popup with the same values it expects back.
const TreeID kTree{"a.xml", "Main"};
const QPoint kPos(300, 200);
constexpr NodeId kOutNode = 7;

QLineEdit* filterOf(NodeModelsPopup* popup) {
  return child<QLineEdit>(popup, "leFilter");
}

// Where the keyboard goes while the menu is open: the focused widget inside the popup.
QWidget* keyTarget() {
  // When the focus is outside the popup, or nowhere, the keys go to the popup itself. With no
  // popup open the result is null, which play() takes as the end of the script.
  QWidget* focus = QApplication::focusWidget();
  QWidget* popup = QApplication::activePopupWidget();
  return focus && popup && popup->isAncestorOf(focus) ? focus : popup;
}

// Plays "type:text" or a key name ("Enter", "Return", "Up", "Down", "Escape") while the menu is open.
void play(const QStringList& script) {
  for (const QString& step : script) {
    // Looked up again for each step, because a step can move the focus: after "type:seq" the
    // filter has it, after "Enter" the list does.
    QWidget* target = keyTarget();
    if (!target) return;  // the menu closed
    // The prefix is five characters long, so mid(5) turns "type:seq" into "seq". A misspelt step
    // reaches qFatal() and aborts the run instead of being skipped.
    if (step.startsWith("type:"))
      QTest::keyClicks(target, step.mid(5));
    else if (step == "Enter")
      QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
    else if (step == "Return")
      QTest::keyClick(target, Qt::Key_Return);
    else if (step == "Up")
      QTest::keyClick(target, Qt::Key_Up);
    else if (step == "Down")
      QTest::keyClick(target, Qt::Key_Down);
    else if (step == "Escape")
      QTest::keyClick(target, Qt::Key_Escape);
    else
      qFatal("unknown step %s", qPrintable(step));
  }
}

struct Run {
  bool opened = false;           // the popup's menu was the active popup
  bool openAfterScript = false;  // still open when the script ended
};

// Runs popup() and, once its menu is open, the script; returns when popup() has returned.
// A menu the script left open is closed, so a test never waits for a person.
Run runPopup(NodeModelsPopup* popup, const std::function<void()>& script, const TreeID& tree = kTree,
             const QPoint& pos = kPos, NodeId outNode = kOutNode) {
  Run run;
  // The timer has to be queued before popup(), which does not return while the menu is open. The
  // lambda captures locals by reference and relies on that: it runs inside popup(), while this
  // frame is still alive. With popup as its context object, the call is dropped if the popup is
  // destroyed first.
  QTimer::singleShot(0, popup, [&] {
    run.opened = QApplication::activePopupWidget() == popup->popupMenu();
    if (run.opened) script();
    run.openAfterScript = popup->popupMenu()->isVisible();
    if (run.openAfterScript) popup->popupMenu()->close();
  });
  popup->popup(tree, pos, outNode);
  return run;
}

QStringList selectedRows(NodeModelsPopup* popup) {
  QStringList rows;
  // A selected model reads "Control/Sequence". A selected category would come out as "/Control",
  // since its parent index is invalid and has no text, so it cannot be mistaken for an empty
  // selection.
  for (const QModelIndex& index : treeOf(popup)->selectionModel()->selectedIndexes())
    rows << index.parent().data().toString() + "/" + index.data().toString();
  return rows;
}

QString focusName(NodeModelsPopup* popup) {
  QWidget* focus = QApplication::focusWidget();
  if (focus == filterOf(popup)) return "filter";
  if (focus == treeOf(popup)) return "tree";
  return focus ? focus->objectName() : "none";
}

// Builds the text expected in host.requests for one insertion: insert("MoveBase") gives
// "insert(a.xml,Main,MoveBase,300,200,7)". Order and separators must match what the host records.
QString insert(const QString& name, const TreeID& tree = kTree, const QPoint& pos = kPos, NodeId out = kOutNode) {
  return QString("insert(%1,%2,%3,%4,%5,%6)").arg(tree.file, tree.name, name).arg(pos.x()).arg(pos.y()).arg(out);
}

}  // namespace

class NodeModelsPopupTest : public QObject {
  Q_OBJECT
 private slots:
  void form() {
    Host host;
    NodeModelsPopup* popup = host.popup;
    QVERIFY(!child<QWidget>(popup, "editorFrame")->isVisibleTo(popup));
    QCOMPARE(treeOf(popup)->contextMenuPolicy(), Qt::NoContextMenu);
    QVERIFY(!treeOf(popup)->dragEnabled());
    QCOMPARE(treeOf(popup)->model()->rowCount(), 5);
    QVERIFY(treeOf(popup)->model() != child<QTreeView>(host.palette, "treeView")->model());  // a filter of its own
    const QList<QAction*> actions = popup->popupMenu()->actions();
    QCOMPARE(actions.size(), 1);
    QVERIFY(qobject_cast<QWidgetAction*>(actions.first()));
    // The popup sits inside its own menu, so the menu is its parent widget, not the widget it was
    // created with. The lifetime tests below build on this.
    QCOMPARE(popup->parentWidget(), popup->popupMenu());
  }

  void keySequences_data() {
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("focus");  // after the script, while the menu may still be open
    QTest::addColumn<bool>("open");
    QTest::addColumn<QStringList>("requests");
    const QStringList none;
    // Matching ignores case and keeps the order of the list, so "seq" finds ReactiveSequence
    // before Sequence. The first Enter moves from the filter to that match without inserting it.
    QTest::newRow("typed, Enter selects the first match")
        << QStringList{"type:seq", "Enter"} << QStringList{"Control/ReactiveSequence"} << "tree" << true << none;
    QTest::newRow("second Enter inserts")
        << QStringList{"type:seq", "Enter", "Enter"} << QStringList{"Control/ReactiveSequence"} << "none" << false
        << QStringList{insert("ReactiveSequence")};
    QTest::newRow("Return works as Enter")
        << QStringList{"type:seq", "Return", "Return"} << QStringList{"Control/ReactiveSequence"} << "none" << false
        << QStringList{insert("ReactiveSequence")};
    QTest::newRow("Enter on an unfiltered list")
        << QStringList{"Enter"} << QStringList{"Action/AlwaysSuccess"} << "tree" << true << none;
    QTest::newRow("Escape closes") << QStringList{"Escape"} << none << "none" << false << none;
    QTest::newRow("Escape after a selection") << QStringList{"type:seq", "Enter", "Escape"}
                                              << QStringList{"Control/ReactiveSequence"} << "none" << false << none;
    QTest::newRow("Down in the filter selects the first model")
        << QStringList{"Down"} << QStringList{"Action/AlwaysSuccess"} << "tree" << true << none;
    QTest::newRow("Up in the filter selects the last model")
        << QStringList{"Up"} << QStringList{"SubTree/Patrol"} << "tree" << true << none;
    // "ba" is in MoveBase, IsBatteryOk and Fallback, which leaves Decorator and SubTree empty, so
    // Up has to skip both to reach Fallback.
    QTest::newRow("Up, filtered: last model of the last non-empty category")
        << QStringList{"type:ba", "Up"} << QStringList{"Control/Fallback"} << "tree" << true << none;
    QTest::newRow("Down then moves in the list")
        << QStringList{"type:seq", "Down", "Down"} << QStringList{"Control/Sequence"} << "tree" << true << none;
    // Down selects AlwaysSuccess, the first Up moves to the Action category above it, which leaves
    // nothing selected, and the second Up leaves the list for the filter.
    QTest::newRow("Up past the top row goes back to the filter")
        << QStringList{"Down", "Up", "Up"} << none << "filter" << true << none;
    // The category row is still current on return, so the last Down only hands over the focus and
    // does not select the first model as it does in a fresh list.
    QTest::newRow("Down in the filter with a current row keeps the selection")
        << QStringList{"Down", "Up", "Up", "Down"} << none << "tree" << true << none;
    QTest::newRow("no match: Enter does nothing")
        << QStringList{"type:zzz", "Enter"} << none << "filter" << true << none;
    QTest::newRow("no match: Down does nothing")
        << QStringList{"type:zzz", "Down", "Enter"} << none << "filter" << true << none;
    // "decorator" is in no model name, only in the category's, whose models Inverter and Repeat
    // both show. Enter selects Inverter, Down moves to Repeat and Return inserts it.
    QTest::newRow("a category's name shows its models")
        << QStringList{"type:decorator", "Enter", "Down", "Return"} << QStringList{"Decorator/Repeat"} << "none"
        << false << QStringList{insert("Repeat")};
  }
  void keySequences() {
    QFETCH(QStringList, script);
    QFETCH(QStringList, selected);
    QFETCH(QString, focus);
    QFETCH(bool, open);
    QFETCH(QStringList, requests);
    Host host;
    host.addAll(modelhost::smallLibrary());
    QStringList selectedSeen;
    QString focusSeen;
    // Selection and focus are captured before popup() returns, because runPopup() closes a menu
    // left open and the focus would be lost with it.
    const Run run = runPopup(host.popup, [&] {
      play(script);
      selectedSeen = selectedRows(host.popup);
      focusSeen = host.popup->popupMenu()->isVisible() ? focusName(host.popup) : "none";
    });
    QVERIFY(run.opened);
    QCOMPARE(selectedSeen, selected);
    QCOMPARE(focusSeen, focus);
    QCOMPARE(run.openAfterScript, open);
    QCOMPARE(host.requests, requests);
  }

  // The menu is closed before any later receiver hears of the request.
  void requestClosesTheMenuFirst() {
    Host host;
    host.addAll(modelhost::smallLibrary());
    QList<bool> menuOpen;
    connect(host.popup, &NodeModelsPopup::nodeRequested, this,
            [&] { menuOpen << host.popup->popupMenu()->isVisible(); });
    runPopup(host.popup, [] { play({"type:move", "Enter", "Enter"}); });
    // A list with a single false proves two things: the signal came once, and the menu was already
    // hidden by then.
    QCOMPARE(menuOpen, QList<bool>{false});
    QCOMPARE(host.requests, QStringList{insert("MoveBase")});
  }

  // Each request carries the context of the last popup(), whatever came before.
  void requestCarriesTheLastContext() {
    Host host;
    host.addAll(modelhost::smallLibrary());
    runPopup(
        host.popup, [] { play({"Escape"}); }, TreeID{"b.xml", "Other"}, QPoint(10, 20), 3);
    const TreeID tree{"c.xml", "Third"};
    runPopup(
        host.popup,
        [] {
          play({"type:inv", "Enter", "Enter"});
        },
        tree, QPoint(-40, 900), InvalidNodeId);
    // Nothing of the first, escaped popup may show here. The negative coordinate and InvalidNodeId
    // must come through unchanged, neither clamped nor replaced by a default.
    QCOMPARE(host.requests, QStringList{insert("Inverter", tree, QPoint(-40, 900), InvalidNodeId)});
  }

  void doubleClick_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QStringList>("requests");
    QTest::newRow("model") << "IsBatteryOk" << false << QStringList{insert("IsBatteryOk")};
    QTest::newRow("category") << "Condition" << true << QStringList{};
  }
  void doubleClick() {
    QFETCH(QString, row);
    QFETCH(bool, open);
    QFETCH(QStringList, requests);
    Host host;
    host.addAll(modelhost::smallLibrary());
    const Run run = runPopup(host.popup, [&] {
      QTreeView* tree = treeOf(host.popup);
      const QModelIndexList found = tree->model()->match(tree->model()->index(0, 0), Qt::DisplayRole, row, 1,
                                                         Qt::MatchExactly | Qt::MatchRecursive);
      // Inside a lambda a failed QCOMPARE returns from the lambda only, so runPopup() still closes
      // the menu.
      QCOMPARE(found.size(), 1);
      const QPoint pos = tree->visualRect(found.first()).center();
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, pos);
      QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, pos);
    });
    QVERIFY(run.opened);
    QCOMPARE(run.openAfterScript, open);
    QCOMPARE(host.requests, requests);
  }

  // Opened again, the popup shows the whole list from the top, nothing selected, the cursor in
  // the filter.
  void reopenedPopupStartsAfresh() {
    Host host;
    host.addAll(modelhost::smallLibrary());
    for (int i = 0; i < 40; ++i) host.add({QString("Step%1").arg(i, 2, 10, QChar('0')), NodeType::Action, false, true});
    int scrolledTo = 0;
    runPopup(host.popup, [&] {
      QCOMPARE(focusName(host.popup), QString("filter"));  // the first time as well
      play({"type:e", "Up"});
      scrolledTo = treeOf(host.popup)->verticalScrollBar()->value();
      play({"Escape"});
    });
    QVERIFY2(scrolledTo > 0, "the list must have been scrolled for this test to mean anything");

    // The starting values differ from the expected ones, so a script that did not run cannot pass.
    QString filterText = "unset";
    QStringList selected{"unset"};
    int scroll = -1;
    QString topRow;
    QString focus;
    int rows = 0;
    runPopup(host.popup, [&] {
      QTreeView* tree = treeOf(host.popup);
      filterText = filterOf(host.popup)->text();
      selected = selectedRows(host.popup);
      scroll = tree->verticalScrollBar()->value();
      topRow = tree->indexAt(QPoint(5, 2)).data().toString();
      focus = focusName(host.popup);
      for (int c = 0; c < tree->model()->rowCount(); ++c) rows += tree->model()->rowCount(tree->model()->index(c, 0));
    });
    QCOMPARE(filterText, QString());
    QCOMPARE(selected, QStringList{});
    QCOMPARE(scroll, 0);
    QCOMPARE(topRow, QString("Action"));
    QCOMPARE(focus, QString("filter"));
    // The 11 models of the small library plus the 40 added above; categories are not counted.
    QCOMPARE(rows, 51);
    QVERIFY(host.requests.isEmpty());
  }

  // The popup and the palette share the items, each with a filter of its own.
  void paletteFilterIsNotThePopups() {
    Host host;
    host.addAll(modelhost::smallLibrary());
    child<QLineEdit>(host.palette, "leFilter")->setText("zzz");
    runPopup(host.popup, [&] { play({"Down", "Return"}); });
    QCOMPARE(host.requests, QStringList{insert("AlwaysSuccess")});
    QCOMPARE(child<QLineEdit>(host.palette, "leFilter")->text(), QString("zzz"));
  }
};

// The popup, its menu and the menu's action are each destroyed exactly once, whichever goes
// first; a sanitizer build checks the "exactly".
class NodeModelsPopupLifetimeTest : public QObject {
  Q_OBJECT
 private slots:
  void destroyedOnce_data() {
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("first");  // what is deleted first: "popup", "parent" or "menu"
    for (const bool shown : {false, true})
      for (const char* first : {"popup", "parent", "menu"})
        QTest::newRow(qPrintable(QString("%1, %2 first").arg(shown ? "shown" : "never shown", first)))
            << shown << first;
  }
  void destroyedOnce() {
    QFETCH(bool, shown);
    QFETCH(QString, first);
    NodesTreeModel model;
    model.addModel("MoveBase", "Action", false, true);
    auto* panel = new QWidget;
    // QPointer turns null when its object is destroyed, which is how the checks below see the
    // deletions that follow from another. The model lives on the stack and outlasts the panel,
    // which each branch deletes.
    QPointer<NodeModelsPopup> popup = new NodeModelsPopup(&model, panel);
    QPointer<QMenu> menu = popup->popupMenu();
    QPointer<QAction> action = menu->actions().first();
    // The script leaves the menu open with "mo" in the filter; runPopup() closes it, so the
    // deletions start from a closed menu.
    if (shown) QVERIFY(runPopup(popup, [] { play({"type:mo", "Down"}); }).opened);

    if (first == "popup") {
      delete popup.data();
      QVERIFY(!menu);
      QVERIFY(!action);
      delete panel;
    } else if (first == "parent") {
      delete panel;
      QVERIFY(!popup);
      QVERIFY(!menu);
      QVERIFY(!action);
    } else {
      delete menu.data();
      QVERIFY(popup);  // handed back, still whole
      QVERIFY(!action);
      // After losing the menu the popup has no parent widget, yet deleting the panel below must
      // still destroy it, so the tie to the panel cannot be the widget parent.
      QCOMPARE(popup->parentWidget(), nullptr);
      // Closing the menu does not clear the filter; the text is reset when the popup is opened
      // again.
      QCOMPARE(filterOf(popup)->text(), shown ? QString("mo") : QString());
      delete panel;
      QVERIFY(!popup);
    }
  }

  // A popup without a parent lives until it is deleted.
  void withoutParent() {
    NodesTreeModel model;
    QPointer<NodeModelsPopup> popup = new NodeModelsPopup(&model, nullptr);
    QPointer<QMenu> menu = popup->popupMenu();
    QVERIFY(runPopup(popup, [] { play({"Escape"}); }).opened);
    QVERIFY(popup);
    delete popup.data();
    QVERIFY(!menu);
  }
};

KX_TEST(NodeModelsPopupTest)
KX_TEST(NodeModelsPopupLifetimeTest)
#include "tst_node_models_popup.moc"
