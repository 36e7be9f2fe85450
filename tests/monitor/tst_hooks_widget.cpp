/*
 * Drives a HooksWidget panel as a user and its caller would, and checks what comes out. Hooks go
 * in through addHook; rows, tooltips and marks are read back from hooksModel(), while QSignalSpy
 * records the requests that the buttons emit. The panel's parts are reached by object name, so
 * those names are part of what is tested. A request changes no row in these tests: the test itself
 * answers it, for example with removeHook or clearBreakpoint. QSettings is shared between the
 * tests and is cleared before each one, which makes their order irrelevant.
 */
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <random>

#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "monitor/HooksModel.h"
#include "monitor/HooksWidget.h"

using BT::NodeStatus;
using kestrix::Monitor::Hook;
using kestrix::Monitor::HookMode;

namespace {

// The defaults give a repeating interactive breakpoint, so a test spells out only the fields it
// cares about.
Hook::Ptr makeHook(std::uint16_t uid, HookMode mode = HookMode::Breakpoint, NodeStatus desired = NodeStatus::SKIPPED,
                   bool once = false) {
  auto hook = std::make_shared<Hook>(uid);
  hook->mode = mode;
  hook->desiredStatus = desired;
  hook->once = once;
  return hook;
}

// Searches the whole child tree by object name and by type; a child of another type counts as
// missing. qFatal ends the run, so callers can dereference the result without a null check.
template <typename T>
T* child(const QWidget& panel, const char* name) {
  T* found = panel.findChild<T*>(name);
  if (!found) qFatal("no child %s", name);
  return found;
}

// Gives the item in column 0. The row must exist, since callers use the pointer unchecked.
QStandardItem* rowItem(const HooksWidget& panel, int row) {
  return panel.hooksModel()->item(row);
}

QTableView* table(const HooksWidget& panel) {
  return child<QTableView>(panel, "tableView");
}

// The release buttons as the user presses them; a disabled one does nothing, as on screen.
void press(const HooksWidget& panel, const char* name) {
  child<QPushButton>(panel, name)->click();
}

// A receiver that only takes queued calls by the signal's own types.
class QueuedReceiver : public QObject {
  Q_OBJECT
 public:
  // Delivered calls in order of arrival.
  QList<QPair<kestrix::UID, NodeStatus>> calls;
 public slots:
  // The parameter types are spelled as in the SIGNAL and SLOT strings of
  // queuedReceiverGetsTheStatus. A string-based connect compares that text, so dropping a
  // namespace here would make the connect fail.
  void take(kestrix::UID uid, BT::NodeStatus status) { calls.append({uid, status}); }
};

}  // namespace

// Qt Test runs each private slot as a test, except init, which runs before every test and every
// data row, and the _data slots, which fill the table for the slot of the same name.
class HooksWidgetTest : public QObject {
  Q_OBJECT
 private slots:
  // Every test starts from the program's defaults; a destroyed panel stores its auto-zoom state.
  void init() { QSettings().clear(); }

  void form() {
    HooksWidget panel;
    QCOMPARE(panel.size(), QSize(398, 328));
    const QList<std::pair<const char*, const char*>> widgets{
        {"frame", "QFrame"},
        {"label", "QLabel"},
        {"buttonLoadHooks", "QPushButton"},
        {"buttonSaveHooks", "QPushButton"},
        {"buttonRemoveSelection", "QPushButton"},
        {"buttonRemoveAll", "QPushButton"},
        {"label_3", "QLabel"},
        {"breakpointButtonsFrame", "QFrame"},
        {"buttonContinue", "QPushButton"},
        {"buttonSuccess", "QPushButton"},
        {"buttonFailure", "QPushButton"},
        {"label_2", "QLabel"},
        {"buttonAutoZoom", "QPushButton"},
        {"tableView", "QTableView"},
    };
    // inherits() also accepts subclasses, so a widget may be replaced by a more specialised one
    // without failing here.
    for (const auto& [name, className] : widgets) {
      const QWidget* widget = panel.findChild<QWidget*>(name);
      QVERIFY2(widget, name);
      QVERIFY2(widget->inherits(className), name);
    }
    // Layouts are not widgets, so the loop above cannot find them and they are looked up as
    // QLayout.
    for (const char* name : {"verticalLayout", "horizontalLayout", "spacer", "horizontalLayout_4", "horizontalLayout_5",
                             "horizontalLayout_3"})
      QVERIFY2(panel.findChild<QLayout*>(name), name);
    QCOMPARE(child<QLabel>(panel, "label")->text(), QStringLiteral("Breakpoints"));
    QCOMPARE(child<QPushButton>(panel, "buttonLoadHooks")->toolTip(), QStringLiteral("Load queries from file"));
    QCOMPARE(child<QPushButton>(panel, "buttonSaveHooks")->toolTip(), QStringLiteral("Save queries to file"));
    QCOMPARE(child<QPushButton>(panel, "buttonContinue")->text(), QStringLiteral("C"));
    QCOMPARE(child<QPushButton>(panel, "buttonSuccess")->text(), QStringLiteral("S"));
    QCOMPARE(child<QPushButton>(panel, "buttonFailure")->text(), QStringLiteral("F"));
    QVERIFY(!child<QPushButton>(panel, "buttonAutoZoom")->icon().isNull());
    // With the settings cleared by init, this is the default: auto-zoom on.
    QVERIFY(child<QPushButton>(panel, "buttonAutoZoom")->isChecked());
    // No rows, no selection and no reached breakpoint, so the buttons that depend on them start
    // disabled.
    QVERIFY(!child<QPushButton>(panel, "buttonRemoveSelection")->isEnabled());
    QVERIFY(!child<QPushButton>(panel, "buttonRemoveAll")->isEnabled());
    QVERIFY(!child<QFrame>(panel, "breakpointButtonsFrame")->isEnabled());
    QTableView* view = table(panel);
    QVERIFY(view->horizontalHeader()->isHidden());
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(view->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(panel.hooksModel()->columnCount(), 1);
  }

  // The column types must match the QFETCH types in rows() exactly, which is why uid is an int
  // here and is narrowed only when the hook is made. String literals are stored as QString by the
  // stream operator.
  void rows_data() {
    QTest::addColumn<int>("uid");
    QTest::addColumn<HookMode>("mode");
    QTest::addColumn<NodeStatus>("desired");
    QTest::addColumn<bool>("once");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("toolTip");
    QTest::newRow("breakpoint") << 1005 << HookMode::Breakpoint << NodeStatus::SKIPPED << false << "OpenDoor"
                                << "MainTree/OpenDoor\nuid: 1005\nMode:Interactive\nRepeat:Always";
    QTest::newRow("forced failure once") << 1005 << HookMode::Replace << NodeStatus::FAILURE << true << "OpenDoor"
                                         << "MainTree/OpenDoor\nuid: 1005\nMode:Force Failure\nRepeat:Once";
    QTest::newRow("forced success") << 7 << HookMode::Replace << NodeStatus::SUCCESS << false << "Grasp"
                                    << "MainTree/Grasp\nuid: 7\nMode:Force Success\nRepeat:Always";
    // In Replace mode SUCCESS alone reads as Force Success; SKIPPED falls to Force Failure.
    QTest::newRow("replace, any other status") << 7 << HookMode::Replace << NodeStatus::SKIPPED << false << "Grasp"
                                               << "MainTree/Grasp\nuid: 7\nMode:Force Failure\nRepeat:Always";
    // Outside Replace the desired status is ignored: SUCCESS still reads as Interactive.
    QTest::newRow("none") << 7 << HookMode::None << NodeStatus::SUCCESS << true << "Grasp"
                          << "MainTree/Grasp\nuid: 7\nMode:Interactive\nRepeat:Once";
    // A mode given as a bare number must not break the tooltip; it falls back to Interactive.
    QTest::newRow("mode from a file") << 7 << HookMode(9) << NodeStatus::SUCCESS << false << "Grasp"
                                      << "MainTree/Grasp\nuid: 7\nMode:Interactive\nRepeat:Always";
    // Names are text, never placeholders: no value of the hook may land inside them.
    QTest::newRow("placeholders in the name") << 65535 << HookMode::Replace << NodeStatus::SUCCESS << true << "a%1b"
                                              << "MainTree/a%1b\nuid: 65535\nMode:Force Success\nRepeat:Once";
    // If the tooltip were built with chained QString::arg calls, the name would go in first and
    // the next call would put 12 into a marker inside the name.
    QTest::newRow("more placeholders") << 12 << HookMode::Breakpoint << NodeStatus::SKIPPED << false << "%0%2%4 %L1"
                                       << "MainTree/%0%2%4 %L1\nuid: 12\nMode:Interactive\nRepeat:Always";
  }
  void rows() {
    QFETCH(int, uid);
    QFETCH(HookMode, mode);
    QFETCH(NodeStatus, desired);
    QFETCH(bool, once);
    QFETCH(QString, node);
    QFETCH(QString, toolTip);
    HooksWidget panel;
    // The cast loses nothing for the uids in the table; 65535 is the largest value that 16 bits
    // hold.
    panel.addHook(makeHook(std::uint16_t(uid), mode, desired, once), "MainTree", node);
    QCOMPARE(panel.hooksModel()->rowCount(), 1);
    const QStandardItem* item = rowItem(panel, 0);
    QCOMPARE(item->text(), "MainTree/" + node);
    // The item carries its uid under Qt::UserRole, which is what ties a row to its hook.
    QCOMPARE(item->data(Qt::UserRole).toUInt(), uint(uid));
    QCOMPARE(item->toolTip(), toolTip);
    // A row has no decoration until its breakpoint is reached.
    QVERIFY(!item->data(Qt::DecorationRole).isValid());
  }

  void sameUidUpdatesInPlace() {
    HooksWidget panel;
    panel.addHook(makeHook(1005), "MainTree", "OpenDoor");
    panel.addHook(makeHook(40000), "MainTree", "Grasp");  // above the signed 16-bit range
    // Same uid with another tree, name, mode and repeat: all of the visible text must change while
    // the row keeps its place.
    panel.addHook(makeHook(1005, HookMode::Replace, NodeStatus::SUCCESS, true), "Other", "Door");
    panel.addHook(makeHook(40000, HookMode::Replace, NodeStatus::FAILURE), "MainTree", "Grasp");
    QCOMPARE(panel.hooksModel()->rowCount(), 2);
    QCOMPARE(rowItem(panel, 0)->text(), QStringLiteral("Other/Door"));
    QCOMPARE(rowItem(panel, 0)->toolTip(), QStringLiteral("Other/Door\nuid: 1005\nMode:Force Success\nRepeat:Once"));
    QCOMPARE(rowItem(panel, 1)->toolTip(),
             QStringLiteral("MainTree/Grasp\nuid: 40000\nMode:Force Failure\nRepeat:Always"));
    // Kept in a signed 16-bit type, 40000 would turn into -25536 and this lookup would miss its
    // row.
    QCOMPARE(panel.findRow(40000), 1);
    QCOMPARE(panel.findRow(1005), 0);
    // -1 means that no row has the uid.
    QCOMPARE(panel.findRow(1006), -1);
    // A row keeps its reached mark when its hook is updated.
    panel.setBreakpointReached(40000);
    panel.addHook(makeHook(40000), "MainTree", "Grasp");
    QCOMPARE(rowItem(panel, 1)->data(Qt::DecorationRole).value<QColor>(), QColor(Qt::red));
    panel.removeHook(40000);
    QCOMPARE(panel.hooksModel()->rowCount(), 1);
    panel.removeHook(40000);  // none left: nothing
    panel.addHook(nullptr, "MainTree", "Nothing");
    // The null hook added no row, so the one for 1005 is still alone.
    QCOMPARE(panel.hooksModel()->rowCount(), 1);
  }

  // The rows are found through an index of uids; a scan of the rows from the top is its reference,
  // after random additions, updates, removals of hooks one by one and many at once, removals of
  // rows and clears.
  void findRowKeepsToTheRows_data() {
    QTest::addColumn<unsigned>("seed");
    // Fixed seeds make a failing step repeatable, as std::mt19937 yields the same sequence
    // everywhere.
    for (unsigned seed : {1u, 59u, 4242u}) QTest::addRow("seed %u", seed) << seed;
  }
  void findRowKeepsToTheRows() {
    QFETCH(unsigned, seed);
    std::mt19937 random(seed);
    HooksWidget panel;
    // Some steps below change the model directly, behind the panel's back, so the index has to
    // follow the model and not just the panel's own methods.
    QStandardItemModel& model = *panel.hooksModel();
    // Returns the topmost match, or -1 as findRow does, so the two results compare directly.
    const auto scan = [&](kestrix::UID uid) {
      for (int row = 0; row < model.rowCount(); ++row)
        if (model.item(row)->data(Qt::UserRole).toUInt() == uid) return row;
      return -1;
    };
    constexpr int kUids = 40;  // few, so that uids come back often
    for (int step = 0; step < 3000; ++step) {
      const auto uid = std::uint16_t(random() % kUids);
      // Of 20 equally likely draws, 12 add or update (8 to 19), 3 remove one hook, 2 remove a run
      // of rows, and clear, model reset and bulk removal get 1 each. Additions dominate, so the
      // table fills up again after being emptied.
      switch (random() % 20) {
        case 0:
          panel.clear();
          break;
        case 1:
          model.clear();  // a reset of the model
          break;
        case 2:
        case 3:
          if (model.rowCount() > 0) {
            const int first = int(random() % std::uint32_t(model.rowCount()));
            // Keeps the range inside the model: with 10 rows and first at 7, the count is 1 to 3.
            // The check for an empty model also prevents a modulo by zero.
            model.removeRows(first, 1 + int(random() % std::uint32_t(model.rowCount() - first)));
          }
          break;
        case 4: {
          std::vector<kestrix::UID> some;
          // Takes about a third of the uids whether or not they have a row, so removeHooks also
          // has to cope with absent ones.
          for (kestrix::UID u = 0; u < kUids; ++u)
            if (random() % 3 == 0) some.push_back(u);
          panel.removeHooks(some);
          break;
        }
        case 5:
        case 6:
        case 7:
          panel.removeHook(uid);
          break;
        default:
          // The step number serves as the name, so an update of an existing uid really changes its
          // row.
          panel.addHook(makeHook(uid), "T", QString::number(step));
      }
      // Runs one past the last uid: 40 is never added, so its answer must be -1 at every step.
      for (kestrix::UID u = 0; u <= kUids; ++u)
        QVERIFY2(panel.findRow(u) == scan(u), qPrintable(QString("step %1, uid %2").arg(step).arg(u)));
      // No uid twice: an update never adds a row.
      QSet<uint> uids;
      // The set merges equal uids, so a duplicate row would make it smaller than the row count.
      for (int row = 0; row < model.rowCount(); ++row) uids.insert(model.item(row)->data(Qt::UserRole).toUInt());
      QCOMPARE(uids.size(), model.rowCount());
    }
  }

  void removeButtons() {
    HooksWidget panel;
    auto* removeSelection = child<QPushButton>(panel, "buttonRemoveSelection");
    auto* removeAll = child<QPushButton>(panel, "buttonRemoveAll");
    QSignalSpy removeOne(&panel, &HooksWidget::removeHookRequested);
    QSignalSpy removeEvery(&panel, &HooksWidget::removeAllHooksRequested);
    panel.addHook(makeHook(1005), "MainTree", "OpenDoor");
    QVERIFY(removeAll->isEnabled());
    panel.addHook(makeHook(1006), "MainTree", "CloseDoor");
    // Adding hooks selects nothing.
    QVERIFY(!removeSelection->isEnabled());

    table(panel)->selectRow(1);
    QVERIFY(removeSelection->isEnabled());
    removeSelection->click();
    QCOMPARE(removeOne.size(), 1);
    // The request carries the uid of the selected row, not its number: row 1 holds 1006.
    QCOMPARE(removeOne.takeFirst().at(0).value<kestrix::UID>(), 1006u);
    // The manager answers by removing the hook; the view selects the row that moved up.
    panel.removeHook(1006);
    QItemSelectionModel* selection = table(panel)->selectionModel();
    // Whether the view keeps a selection after the removal is left open; the button only has to
    // agree with it.
    QCOMPARE(removeSelection->isEnabled(), selection->hasSelection());
    QVERIFY(removeAll->isEnabled());
    if (removeSelection->isEnabled()) {
      removeSelection->click();
      QCOMPARE(removeOne.takeFirst().at(0).value<kestrix::UID>(), 1005u);
    }
    selection->clear();
    QVERIFY(!removeSelection->isEnabled());
    // A click on a disabled button emits nothing, so no request with a missing uid can go out.
    removeSelection->click();
    QCOMPARE(removeOne.size(), 0);

    removeAll->click();
    QCOMPARE(removeEvery.size(), 1);
    // Removing the last hook one by one must disable the button just as clear() does further down.
    panel.removeHook(1005);
    QVERIFY(!removeAll->isEnabled());
    panel.addHook(makeHook(1005), "MainTree", "OpenDoor");
    QVERIFY(removeAll->isEnabled());
    panel.clear();
    QCOMPARE(panel.hooksModel()->rowCount(), 0);
    QVERIFY(!removeAll->isEnabled());
  }

  void breakpointReached() {
    HooksWidget panel;
    panel.addHook(makeHook(1005), "MainTree", "OpenDoor");
    panel.addHook(makeHook(1006), "MainTree", "CloseDoor");
    QSignalSpy pushed(&panel, &HooksWidget::breakpointButtonPushed);
    QSignalSpy focus(&panel, &HooksWidget::focusOnNodeRequested);
    auto* frame = child<QFrame>(panel, "breakpointButtonsFrame");

    press(panel, "buttonContinue");  // idle: the buttons do nothing
    QCOMPARE(pushed.size(), 0);

    // One call does three things: it marks the row, enables the release buttons and asks for focus
    // on the node.
    panel.setBreakpointReached(1005);
    QCOMPARE(rowItem(panel, 0)->data(Qt::DecorationRole).value<QColor>(), QColor(Qt::red));
    QVERIFY(!rowItem(panel, 1)->data(Qt::DecorationRole).isValid());
    QVERIFY(frame->isEnabled());
    QCOMPARE(focus.size(), 1);
    QCOMPARE(focus.takeFirst().at(0).value<kestrix::UID>(), 1005u);

    // A press does not end the breakpoint by itself: three in a row each emit for 1005, since
    // clearBreakpoint has not been called.
    press(panel, "buttonContinue");
    press(panel, "buttonSuccess");
    press(panel, "buttonFailure");
    QCOMPARE(pushed.size(), 3);
    const QList<std::pair<kestrix::UID, NodeStatus>> expected{
        {1005, NodeStatus::SKIPPED}, {1005, NodeStatus::SUCCESS}, {1005, NodeStatus::FAILURE}};
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(pushed.at(i).at(0).value<kestrix::UID>(), expected[i].first);
      QCOMPARE(pushed.at(i).at(1).value<NodeStatus>(), expected[i].second);
    }
    // Pins the number behind SKIPPED, so a renumbered enum fails here even though the names still
    // match.
    QCOMPARE(int(expected[0].second), 4);
    pushed.clear();

    // A second breakpoint takes over; the first row stays marked until the release.
    panel.setBreakpointReached(1006);
    press(panel, "buttonSuccess");
    QCOMPARE(pushed.takeFirst().at(0).value<kestrix::UID>(), 1006u);
    QCOMPARE(rowItem(panel, 0)->data(Qt::DecorationRole).value<QColor>(), QColor(Qt::red));

    // Clears the mark of 1005 too, although 1006 had taken over as the current breakpoint.
    panel.clearBreakpoint();
    QVERIFY(!rowItem(panel, 0)->data(Qt::DecorationRole).isValid());
    QVERIFY(!rowItem(panel, 1)->data(Qt::DecorationRole).isValid());
    QVERIFY(!frame->isEnabled());
    press(panel, "buttonFailure");
    QCOMPARE(pushed.size(), 0);

    // No row for the uid: the buttons and the focus still work.
    focus.clear();
    panel.setBreakpointReached(77);
    QVERIFY(frame->isEnabled());
    // The request made for 1006 was dropped by the clear above, so this one belongs to 77.
    QCOMPARE(focus.size(), 1);
    QCOMPARE(focus.takeFirst().at(0).value<kestrix::UID>(), 77u);
    press(panel, "buttonFailure");
    QCOMPARE(pushed.takeFirst().at(1).value<NodeStatus>(), NodeStatus::FAILURE);
  }

  void autoZoomOffOnlyMarks() {
    HooksWidget panel;
    panel.addHook(makeHook(1005), "MainTree", "OpenDoor");
    QSignalSpy focus(&panel, &HooksWidget::focusOnNodeRequested);
    // The button starts checked, so one click turns auto-zoom off.
    child<QPushButton>(panel, "buttonAutoZoom")->click();
    panel.setBreakpointReached(1005);
    QCOMPARE(focus.size(), 0);
    QCOMPARE(rowItem(panel, 0)->data(Qt::DecorationRole).value<QColor>(), QColor(Qt::red));
    QVERIFY(child<QFrame>(panel, "breakpointButtonsFrame")->isEnabled());
  }

  void autoZoomRemembered() {
    {
      HooksWidget panel;
      QVERIFY(child<QPushButton>(panel, "buttonAutoZoom")->isChecked());
      // The state is stored when the panel is destroyed, so the inner scope must close before the
      // settings are read.
      child<QPushButton>(panel, "buttonAutoZoom")->click();
    }
    QSettings settings;
    // Brings the settings and their file into step before the file is read directly.
    settings.sync();
    QFile file(settings.fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Checks the raw text, so the key and its format stay readable across runs. The INI format
    // writes each colon of a key as %3A, hence %3A%3A for the double colon.
    QVERIFY2(file.readAll().contains("HooksWidget%3A%3Aautozoom=false"), qPrintable(settings.fileName()));

    HooksWidget again;
    QVERIFY(!child<QPushButton>(again, "buttonAutoZoom")->isChecked());
    QSignalSpy focus(&again, &HooksWidget::focusOnNodeRequested);
    // There is no row for 1005 here, but a missing row does not suppress the focus request, as
    // breakpointReached shows. The zero below therefore comes from the remembered setting.
    again.setBreakpointReached(1005);
    QCOMPARE(focus.size(), 0);
  }

  void doubleClickFocuses() {
    HooksWidget panel;
    panel.addHook(makeHook(1005), "MainTree", "OpenDoor");
    panel.addHook(makeHook(40000), "MainTree", "Grasp");
    panel.show();
    // The view needs a shown, laid-out window before its row rectangles and mouse events mean
    // anything.
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy focus(&panel, &HooksWidget::focusOnNodeRequested);
    QTableView* view = table(panel);
    // visualRect is in viewport coordinates, so the clicks go to the viewport and not to the view.
    const QPoint at = view->visualRect(panel.hooksModel()->index(1, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    // One request for the whole sequence: the single click before the double click must not ask
    // for focus.
    QCOMPARE(focus.size(), 1);
    QCOMPARE(focus.takeFirst().at(0).value<kestrix::UID>(), 40000u);
  }

  void queuedReceiverGetsTheStatus() {
    HooksWidget panel;
    QueuedReceiver receiver;
    // A queued call stores copies of its arguments by meta-type, so the status type has to be
    // known under this name.
    QVERIFY(QMetaType::fromName("BT::NodeStatus").isValid());
    QVERIFY(connect(&panel, SIGNAL(breakpointButtonPushed(kestrix::UID, BT::NodeStatus)), &receiver,
                    SLOT(take(kestrix::UID, BT::NodeStatus)), Qt::QueuedConnection));
    panel.setBreakpointReached(1005);
    press(panel, "buttonFailure");
    // Still zero: the queued call waits for the event loop, which QTRY_COMPARE then runs until the
    // call arrives or time runs out.
    QCOMPARE(receiver.calls.size(), 0);
    QTRY_COMPARE(receiver.calls.size(), 1);
    QCOMPARE(receiver.calls.first().first, 1005u);
    QCOMPARE(receiver.calls.first().second, NodeStatus::FAILURE);
  }

  void hookFiles() {
    // Answers the file dialogs from a list and records the folder each one starts in; with no
    // answers given, a dialog counts as cancelled.
    kxtest::ScriptedQuestionsScope questions;
    HooksWidget panel;
    QSignalSpy load(&panel, &HooksWidget::loadHooksRequest);
    QSignalSpy save(&panel, &HooksWidget::saveHooksRequest);
    auto* loadButton = child<QPushButton>(panel, "buttonLoadHooks");
    auto* saveButton = child<QPushButton>(panel, "buttonSaveHooks");
    const QString folder = QDir(kxtest::tempDir()).filePath("hooks");

    loadButton->click();  // cancelled
    saveButton->click();
    QCOMPARE(load.size() + save.size(), 0);
    // The first dialogs start in the current folder; a cancel remembers nothing.
    QCOMPARE(questions->foldersSeen, QStringList({QDir::currentPath(), QDir::currentPath()}));

    // Used up in order: one for the load, then one for each save.
    questions->fileAnswers = {folder + "/door.bthooks", folder + "/run", folder + "/run.BTHOOKS"};
    loadButton->click();
    saveButton->click();
    saveButton->click();
    QCOMPARE(load.size(), 1);
    QCOMPARE(load.at(0).at(0).toString(), folder + "/door.bthooks");
    QCOMPARE(save.size(), 2);
    // A save adds the suffix when it is absent, and the comparison is case-sensitive: run.BTHOOKS
    // gains a second ending below. The loaded path is passed on unchanged.
    QCOMPARE(save.at(0).at(0).toString(), folder + "/run.bthooks");
    QCOMPARE(save.at(1).at(0).toString(), folder + "/run.BTHOOKS.bthooks");
    // Later dialogs start in the folder of the last file chosen, kept under the panel's key.
    QCOMPARE(questions->foldersSeen.mid(2), QStringList({QDir::currentPath(), folder, folder}));
    // The folder is stored, not the file's path.
    QCOMPARE(QSettings().value("HooksWidget::Hooks").toString(), folder);
  }
};

// Both Q_OBJECT classes are defined in this source file, so the moc output has to be included
// after them.
KX_TEST(HooksWidgetTest)
#include "tst_hooks_widget.moc"
