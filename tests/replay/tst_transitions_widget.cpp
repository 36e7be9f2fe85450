/*
 * Drives the whole transitions panel through its visible controls and checks the table, the
 * signals it sends and the settings it leaves behind. A Panel object brings a loaded project, a
 * shown widget and helpers that translate table rows back to source rows. Most small cases live in
 * a list of named lambdas, each run on a panel of its own. The other tests cover destruction with
 * the focus inside, row counts announced ahead of a model, appended rows, check states that
 * outlive a panel, and the filter popup, both scripted and real.
 */
#include <QAbstractProxyModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <optional>

#include "app/settings_table.h"
#include "editor/DataController.h"
#include "kx_replay_project.h"
#include "kx_replay_workload.h"
#include "kx_scripted_questions.h"
#include "kx_test.h"
#include "replay/FilterOptionsWidget.h"
#include "replay/TransitionsModel.h"
#include "replay/TransitionsWidget.h"

namespace {

using Uid = std::optional<std::uint16_t>;

constexpr Microseconds kSecond = 1'000'000;
// The log does not start at 0, so a test notices when a time since the log start is mixed up with
// an absolute one.
constexpr Microseconds kLogStart = kSecond;
// Not a whole number of milliseconds: the last 600 µs are finer than the three decimals of the
// range boxes.
constexpr Microseconds kLogDuration = 12'345'600;  // 12.3456 s

// One row of a test log. The time is relative; Project::model() adds the log start to it.
struct RowSpec {
  Microseconds time;  // after the log start
  std::uint16_t uid;
  int status;
  int previous;
};

// Uids 1..6 are MainTree's nodes, 7..12 Arm's.
const QList<RowSpec> kRows = {
    {0, 2, 1, 0},       {500'000, 8, 1, 0},   {1'000'000, 2, 2, 1},    {2'000'000, 2, 0, 2},
    {3'000'000, 8, 3, 1}, {4'000'000, 8, 0, 3}, {kLogDuration, 3, 1, 0},
};

// A project of MainTree and Arm, six nodes each, loaded as Log replay loads a log's trees.
struct Project {
  DataController data;
  Project() {
    // Six nodes per tree give MainTree the uids 1 to 6 and Arm 7 to 12, which the tests rely on
    // when they name expected rows.
    kxtest::replay::WorkloadShape shape;
    shape.mainTreeNodes = 6;
    shape.armTreeNodes = 6;
    data.setFormat(BT::BTFormat::V4);
    if (!kxtest::replay::loadProject(data, "/logs/run.btlog", kxtest::replay::projectXml(shape)))
      qFatal("project not loaded");
  }
  // A parentless model of the rows, as the replay hands one over.
  TransitionsModel* model(const QList<RowSpec>& rows = kRows, Microseconds start = kLogStart) {
    // The caller owns the result until it passes it to the panel's setModel, which becomes its
    // parent. The model keeps a pointer to this project's data and must not outlive it.
    auto* m = new TransitionsModel(&data);
    // Rows are added silently, which is fine as no view is attached yet.
    for (const RowSpec& r : rows) m->addTransition(start + r.time, r.uid, data.nodeName(r.uid), r.status, r.previous, false);
    return m;
  }
  // count rows over uids 1..12; every third row IDLE.
  TransitionsModel* longModel(int count) {
    QList<RowSpec> rows;
    // Uids run 1 to 12 and repeat, rows are 10 ms apart and the statuses go 1, 2, 0. Of 600 rows
    // 200 are IDLE, so 400 remain when IDLE is hidden.
    for (int i = 0; i < count; ++i)
      rows.push_back({Microseconds(i) * 10'000, std::uint16_t(1 + i % 12), i % 3 == 2 ? 0 : 1 + i % 3, 0});
    return model(rows);
  }
};

// Every panel writes its check states when it goes; a test starts from the defaults unless it
// checks what an earlier panel left.
struct Settings {
  // With fresh set, the six stored keys are removed and the defaults apply. Pass false to let a
  // new panel see what the last one stored.
  explicit Settings(bool fresh) {
    using namespace kestrix::settings;
    if (fresh)
      for (const char* key : {kTransitionsHideIdle, kTransitionsHidePrevious, kTransitionsShowFullName,
                              kTransitionsFocusNode, kTransitionsOptions, kTransitionsRange})
        QSettings().remove(QString::fromLatin1(key));
  }
};

// A shown panel and its form's widgets.
struct Panel : Settings, Project {
  // The base classes are built first, so the settings are reset before the widget reads them. On
  // the way out the widget goes before the bases, so the models it owns are gone before the
  // project data they point to.
  TransitionsWidget widget;
  // Belongs to the widget; kept here only as a shortcut.
  QTableView* table;
  explicit Panel(bool freshSettings = true) : Settings(freshSettings) {
    // Wider than 300 px, so the start and end boxes of the range stand side by side at first.
    widget.resize(400, 800);
    widget.show();
    table = child<QTableView>("tableView");
    if (!QTest::qWaitForWindowExposed(&widget)) qWarning("panel not exposed");
  }
  template <typename T>
  T* child(const char* name) const {
    // Finds a control by its object name at any depth. A missing one stops the program with its
    // name, so callers may use the result without a null check.
    T* found = widget.findChild<T*>(name);
    if (!found) qFatal("no %s", name);
    return found;
  }
  // The proxy that the table currently shows. Setting a model puts a new proxy in place, so the
  // pointer should be asked for again after each setModel.
  QAbstractItemModel* shown() const { return table->model(); }
  // The source rows the table shows, in order.
  QList<int> shownRows() const {
    QList<int> rows;
    auto* proxy = qobject_cast<QAbstractProxyModel*>(table->model());
    for (int row = 0; row < proxy->rowCount(); ++row) rows << proxy->mapToSource(proxy->index(row, 0)).row();
    return rows;
  }
  int currentSourceRow() const {
    auto* proxy = qobject_cast<QAbstractProxyModel*>(table->model());
    return proxy->mapToSource(table->currentIndex()).row();
  }
  // True if the whole name of the matter, the cell in column 0, lies inside the viewport. A row
  // that is filtered out has no proxy index and counts as not in view.
  bool inView(int sourceRow) const {
    auto* proxy = qobject_cast<QAbstractProxyModel*>(table->model());
    const QModelIndex index = proxy->mapFromSource(proxy->sourceModel()->index(sourceRow, 0));
    return index.isValid() && table->viewport()->rect().contains(table->visualRect(index));
  }
  // Setting the text from code does not finish an edit, so the signal that applies the filter is
  // sent by hand, as Enter or leaving the field would do.
  void filterBy(const QString& text) {
    child<QLineEdit>("lineEditFilter")->setText(text);
    emit child<QLineEdit>("lineEditFilter")->editingFinished();
  }
  // Sends a real mouse click, so the button has to be visible and enabled to react, as for a user.
  void click(const char* button) { QTest::mouseClick(child<QAbstractButton>(button), Qt::LeftButton); }
};

using Scenario = std::function<void(Panel&)>;

// A named scenario. A failing QCOMPARE inside the lambda marks the running test as failed but
// returns from the lambda alone.
struct Case {
  const char* name;
  Scenario run;
};

// The panel's edge cases, each on a fresh panel.
const QList<Case>& edgeCases() {
  // Built on the first call and kept, so the data function and the test function index the same
  // list.
  static const QList<Case> cases = {
      {"headers before any model",
       [](Panel& p) {
         // The table must have its four headers even before a model is given, so an empty panel
         // does not look broken.
         QCOMPARE(p.shown()->rowCount(), 0);
         QStringList headers;
         for (int c = 0; c < p.shown()->columnCount(); ++c) headers << p.shown()->headerData(c, Qt::Horizontal).toString();
         QCOMPARE(headers, (QStringList{"Time", "Node Name", "Prev", "Status"}));
       }},
      {"column modes of an empty model, then of a filled one",
       [](Panel& p) {
         QHeaderView* header = p.table->horizontalHeader();
         // An empty model has no last row to measure, so the columns follow their contents, with
         // the name column taking the rest.
         p.widget.setModel(new TransitionsModel(nullptr), 0, 0);
         QCOMPARE(header->sectionResizeMode(0), QHeaderView::ResizeToContents);
         QCOMPARE(header->sectionResizeMode(1), QHeaderView::Stretch);
         QCOMPARE(header->sectionResizeMode(2), QHeaderView::ResizeToContents);
         QCOMPARE(header->sectionResizeMode(3), QHeaderView::ResizeToContents);
         p.widget.setModel(p.model(), kLogStart, kLogDuration);
         const QFontMetrics metrics(p.table->font());
         // For a filled model the widths are computed once: the text of the last, longest time
         // plus 10 px, and at least 60.
         const int timeWidth = metrics.boundingRect(QStringLiteral("12.345")).width() + 10;  // the last row's time
         const int statusWidth = metrics.boundingRect(QStringLiteral("RUNNING")).width() + 10;
         QCOMPARE(header->sectionResizeMode(0), QHeaderView::Fixed);
         QCOMPARE(header->sectionResizeMode(1), QHeaderView::Stretch);
         QCOMPARE(header->sectionResizeMode(2), QHeaderView::Fixed);
         QCOMPARE(header->sectionResizeMode(3), QHeaderView::Fixed);
         // The floor of 60 matters with small fonts, where the measured text may be narrower; the
         // test takes the larger of both.
         QCOMPARE(header->sectionSize(0), std::max(timeWidth, 60));
         QCOMPARE(header->sectionSize(2), std::max(statusWidth, 60));
         QCOMPARE(header->sectionSize(3), std::max(statusWidth, 60));
         QCOMPARE(p.table->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
         QCOMPARE(p.table->verticalHeader()->sectionSize(0), metrics.boundingRect(QStringLiteral("RUNNING")).height() + 6);
       }},
      {"a second model deletes the first and its proxy",
       [](Panel& p) {
         // A QPointer turns null when its object is deleted, which is how the test sees the
         // deletions.
         QPointer<TransitionsModel> first = p.model();
         p.widget.setModel(first, kLogStart, kLogDuration);
         QCOMPARE(first->parent(), &p.widget);
         QPointer<QAbstractItemModel> firstProxy = p.shown();
         TransitionsModel* second = p.model({{0, 3, 1, 0}});
         p.widget.setModel(second, kLogStart, 0);
         QVERIFY(p.shown() != firstProxy);
         QCOMPARE(p.shown()->rowCount(), 1);
         // Objects given to deleteLater are not removed by ordinary event processing outside a
         // running event loop, so their delete events are delivered explicitly.
         QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
         QVERIFY(first.isNull());
         QVERIFY(firstProxy.isNull());
         // The model given again keeps living; only its old proxy goes.
         QPointer<QAbstractItemModel> secondProxy = p.shown();
         // Giving the same model again must not delete it as "the old one"; the name read below
         // would then come from freed memory.
         p.widget.setModel(second, kLogStart, 0);
         QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
         QVERIFY(secondProxy.isNull());
         QCOMPARE(p.shown()->rowCount(), 1);
         QCOMPARE(p.shown()->index(0, 1).data().toString(), p.data.nodeName(3));
       }},
      {"a duration of 12.3456 s offers 0 to 12.345",
       [](Panel& p) {
         p.widget.setModel(p.model(), kLogStart, kLogDuration);
         for (const char* name : {"spinStart", "spinEnd"}) {
           QCOMPARE(p.child<QDoubleSpinBox>(name)->minimum(), 0.0);
           // The limit is cut to whole milliseconds. Rounding 12.3456 would give 12.346, a time
           // past the end of the log.
           QCOMPARE(p.child<QDoubleSpinBox>(name)->maximum(), 12.345);
           QCOMPARE(p.child<QDoubleSpinBox>(name)->decimals(), 3);
         }
         QCOMPARE(p.child<QDoubleSpinBox>("spinStart")->value(), 0.0);
         QCOMPARE(p.child<QDoubleSpinBox>("spinEnd")->value(), 12.345);
       }},
      {"start 5 and end 2 ask for 2 s after the log start, 3 s long",
       [](Panel& p) {
         p.widget.setModel(p.model(), kLogStart, kLogDuration);
         QSignalSpy spy(&p.widget, &TransitionsWidget::timeRangeChangeRequested);
         // The values are entered in the wrong order on purpose; the panel has to sort them before
         // it asks.
         p.child<QDoubleSpinBox>("spinStart")->setValue(5);
         p.child<QDoubleSpinBox>("spinEnd")->setValue(2);
         p.click("buttonApplyRange");
         QCOMPARE(spy.size(), 1);
         // The two equal numbers mean different things: the start is the log start of 1 s plus 2
         // s, the duration is 5 s minus 2 s.
         QCOMPARE(spy.front().at(0).value<Microseconds>(), Microseconds(3'000'000));
         QCOMPARE(spy.front().at(1).value<Microseconds>(), Microseconds(3'000'000));
         QCOMPARE(p.shownRows().size(), kRows.size());  // only a request: nothing is cut yet
       }},
      {"the reset button and the whole-log range",
       [](Panel& p) {
         // A log of whole milliseconds: the reset asks for exactly the whole log.
         QList<RowSpec> rows = kRows;
         // Replaces the last row's time, so that the spin box can express the end of the log
         // without loss.
         rows.back().time = 12'345'000;
         p.widget.setModel(p.model(rows), kLogStart, 12'345'000);
         p.widget.setTimeRange(kLogStart + 500'000, 1'500'000);
         // The range runs from 0.5 to 2.0 s after the log start and holds the rows at 0.5, 1 and 2
         // s; the next is at 3 s.
         QCOMPARE(p.shownRows(), (QList<int>{1, 2, 3}));
         QCOMPARE(p.child<QDoubleSpinBox>("spinStart")->value(), 0.5);
         QCOMPARE(p.child<QDoubleSpinBox>("spinEnd")->value(), 2.0);
         // Created after setTimeRange, so the spy counts just what the button asks for.
         QSignalSpy spy(&p.widget, &TransitionsWidget::timeRangeChangeRequested);
         p.click("buttonRemoveRange");
         QCOMPARE(p.child<QDoubleSpinBox>("spinStart")->value(), 0.0);
         QCOMPARE(p.child<QDoubleSpinBox>("spinEnd")->value(), 12.345);
         QCOMPARE(spy.size(), 1);
         const auto start = spy.front().at(0).value<Microseconds>();
         const auto duration = spy.front().at(1).value<Microseconds>();
         QCOMPARE(start, kLogStart);
         QCOMPARE(duration, Microseconds(12'345'000));
         p.widget.setTimeRange(start, duration);  // the user's answer: the whole log, no range
         QCOMPARE(p.shownRows().size(), rows.size());
         // The same range as before the reset. It must cut the rows again, though its numbers were
         // seen earlier.
         p.widget.setTimeRange(kLogStart + 500'000, 1'500'000);
         QCOMPARE(p.shownRows(), (QList<int>{1, 2, 3}));
       }},
      {"a double click seeks to the row, naming its node only with focus on",
       [](Panel& p) {
         p.widget.setModel(p.model(), kLogStart, kLogDuration);
         // Runs with the box off, then on. A new spy per round keeps the counts apart.
         for (bool focus : {false, true}) {
           p.child<QCheckBox>("checkBoxFocusNode")->setChecked(focus);
           QSignalSpy spy(&p.widget, &TransitionsWidget::seekRequested);
           // Source row 4 is uid 8 at 3 s after the log start; no filter is on, so the table row
           // has the same number.
           const QRect row = p.table->visualRect(p.shown()->index(4, 1));
           // As the window system delivers it: a click, then the press that becomes the double click.
           QTest::mouseClick(p.table->viewport(), Qt::LeftButton, {}, row.center());
           QTest::mouseDClick(p.table->viewport(), Qt::LeftButton, {}, row.center());
           // One signal for the whole sequence: the first, single click must not seek.
           QCOMPARE(spy.size(), 1);
           QCOMPARE(spy.front().at(0).value<Microseconds>(), kLogStart + 3'000'000);
           // With focus off the second argument is an empty optional, which is different from
           // naming uid 0.
           QCOMPARE(spy.front().at(1).value<Uid>(), focus ? Uid(8) : Uid());
         }
       }},
      {"get-start before any position gives 0, then the position",
       [](Panel& p) {
         p.widget.setModel(p.model(), kLogStart, kLogDuration);
         // A value other than 0 is set first; otherwise the 0 expected below could simply be the
         // starting value.
         p.child<QDoubleSpinBox>("spinStart")->setValue(4);
         p.click("buttonGetStart");
         QCOMPARE(p.child<QDoubleSpinBox>("spinStart")->value(), 0.0);
         // 2,500,999 µs become 2.500 s: the rest below a millisecond is cut, where rounding would
         // give 2.501.
         p.widget.onPositionUpdated(kLogStart + 2'500'999, 2);
         p.click("buttonGetStart");
         p.click("buttonGetEnd");
         QCOMPARE(p.child<QDoubleSpinBox>("spinStart")->value(), 2.5);
         QCOMPARE(p.child<QDoubleSpinBox>("spinEnd")->value(), 2.5);
       }},
      {"hiding IDLE keeps the current row in view",
       [](Panel& p) {
         p.widget.setModel(p.longModel(600), kLogStart, 6 * kSecond);
         // Row 450 has status 1 and stays visible when IDLE rows go.
         p.widget.onPositionUpdated(kLogStart + 450 * 10'000, 450);
         QCOMPARE(p.currentSourceRow(), 450);
         QVERIFY(p.inView(450));
         p.child<QCheckBox>("checkBoxIdle")->setChecked(true);
         // 150 of the 200 hidden rows lie above the current one, so it moves from table row 450 to
         // 300 and the table has to scroll to keep it in view.
         QCOMPARE(p.shownRows().size(), 400);
         QCOMPARE(p.currentSourceRow(), 450);
         QVERIFY(p.inView(450));
       }},
      {"a position whose row is filtered out keeps the selection",
       [](Panel& p) {
         p.widget.setModel(p.model(), kLogStart, kLogDuration);
         p.child<QCheckBox>("checkBoxIdle")->setChecked(true);
         p.widget.onPositionUpdated(kLogStart + 1'000'000, 2);
         QCOMPARE(p.currentSourceRow(), 2);
         // Row 3 is hidden at this moment. There is nothing to select, and the last visible
         // position stays marked.
         p.widget.onPositionUpdated(kLogStart + 2'000'000, 3);  // an IDLE row
         QCOMPARE(p.currentSourceRow(), 2);
         QCOMPARE(p.table->selectionModel()->selectedRows().size(), 1);
         // -1 and 99 name no row of a seven-row model; both must be ignored without losing the
         // selection.
         p.widget.onPositionUpdated(kLogStart, -1);
         p.widget.onPositionUpdated(kLogStart, 99);
         QCOMPARE(p.currentSourceRow(), 2);
       }},
      {"hide previous status hides the Prev column",
       [](Panel& p) {
         p.widget.setModel(p.model(), kLogStart, kLogDuration);
         p.child<QCheckBox>("checkBoxPrevious")->setChecked(true);
         QVERIFY(p.table->isColumnHidden(2));
         QCOMPARE(p.shownRows().size(), kRows.size());
         // A new model brings a new proxy and new header sections, so the hidden column has to be
         // applied once more.
         p.widget.setModel(p.model(), kLogStart, kLogDuration);  // a new model keeps it hidden
         QVERIFY(p.table->isColumnHidden(2));
         p.child<QCheckBox>("checkBoxPrevious")->setChecked(false);
         QVERIFY(!p.table->isColumnHidden(2));
       }},
      {"the full-name toggle renames every row and re-applies the words",
       [](Panel& p) {
         p.widget.setModel(p.model(), kLogStart, kLogDuration);
         p.filterBy(QStringLiteral("MainTree/"));
         QCOMPARE(p.shownRows(), QList<int>{});
         p.child<QCheckBox>("checkBoxFullname")->setChecked(true);
         // Uid 2 is in rows 0, 2 and 3 and uid 3 in row 6, all MainTree's. The remaining rows
         // belong to uid 8 in Arm.
         QCOMPARE(p.shownRows(), (QList<int>{0, 2, 3, 6}));
         QCOMPARE(p.shown()->index(0, 1).data().toString(), "MainTree/" + p.data.nodeName(2));
         p.child<QCheckBox>("checkBoxFullname")->setChecked(false);
         QCOMPARE(p.shownRows(), QList<int>{});
       }},
      {"start and end side by side above 300 px",
       [](Panel& p) {
         // The range section has to be open, as a hidden frame gets no layout to check.
         p.child<QToolButton>("toolButtonRange")->setChecked(true);
         // The two widths lie on either side of the limit: 301 puts the frames next to each other,
         // 300 stacks them.
         for (int width : {301, 300}) {
           p.widget.resize(width, 800);
           // The layout is brought up to date by pending events, so the geometry is read after
           // they ran.
           QCoreApplication::processEvents();
           QCOMPARE(p.widget.width(), width);
           auto* box = p.widget.findChild<QBoxLayout*>("layoutRange");
           const QRect start = p.child<QFrame>("frameStart")->geometry();
           const QRect end = p.child<QFrame>("frameEnd")->geometry();
           if (width > 300) {
             QCOMPARE(box->direction(), QBoxLayout::LeftToRight);
             QVERIFY(end.left() > start.right());
           } else {
             QCOMPARE(box->direction(), QBoxLayout::TopToBottom);
             QVERIFY(end.top() > start.bottom());
           }
         }
       }},
      {"the monitor's variant: no range section, no focus box",
       [](Panel& p) {
         // Opened first, so the call below has to hide an open frame and not just its button.
         p.child<QToolButton>("toolButtonRange")->setChecked(true);
         p.widget.setRangeControlsVisible(false);
         QVERIFY(!p.child<QToolButton>("toolButtonRange")->isVisible());
         QVERIFY(!p.child<QFrame>("frameRange")->isVisible());
         QVERIFY(!p.child<QCheckBox>("checkBoxFocusNode")->isVisible());
         // The options section has to keep working while the range controls are gone, first opened
         // and then closed by its button.
         p.click("toolButtonOptions");
         QVERIFY(p.child<QFrame>("frameOptions")->isVisible());
         QVERIFY(p.child<QCheckBox>("checkBoxIdle")->isVisible());
         p.click("toolButtonOptions");
         QVERIFY(!p.child<QFrame>("frameOptions")->isVisible());
         // Shown again, the range frame follows its section button.
         p.child<QToolButton>("toolButtonRange")->setChecked(false);
         p.widget.setRangeControlsVisible(true);
         QVERIFY(p.child<QToolButton>("toolButtonRange")->isVisible());
         QVERIFY(!p.child<QFrame>("frameRange")->isVisible());
         p.click("toolButtonRange");
         QVERIFY(p.child<QFrame>("frameRange")->isVisible());
       }},
      {"clear empties the filter line without applying it and removes the rows",
       [](Panel& p) {
         p.widget.setModel(p.model(), kLogStart, kLogDuration);
         p.filterBy(p.data.nodeName(8));
         // Node 8 is in rows 1, 4 and 5. This shows that the filter was in force before it is
         // cleared.
         QCOMPARE(p.shownRows(), (QList<int>{1, 4, 5}));
         p.widget.clear();
         QVERIFY(p.child<QLineEdit>("lineEditFilter")->text().isEmpty());
         QCOMPARE(p.shown()->rowCount(), 0);
         // clear() empties the source model and keeps it, so rows can be added to it afterwards.
         // They are announced here, as the proxy is already attached.
         auto* model = qobject_cast<TransitionsModel*>(qobject_cast<QAbstractProxyModel*>(p.shown())->sourceModel());
         model->addTransition(kLogStart, 8, p.data.nodeName(8), 1, 0, true);
         model->addTransition(kLogStart, 2, p.data.nodeName(2), 1, 0, true);
         QCOMPARE(p.shownRows(), QList<int>{0});  // the old words still hold
       }},
  };
  return cases;
}

// Two icons cannot be compared with each other, so they are drawn at 16 x 16 and compared as
// images.
QImage iconImage(const QIcon& icon) {
  return icon.pixmap(16, 16).toImage();
}

QImage caret(const char* which) {
  return iconImage(QIcon(QStringLiteral(":/resources/icons_svg/caret-%1.svg").arg(which)));
}

}  // namespace

class TransitionsWidgetTest : public QObject {
  Q_OBJECT
 private slots:
  void edgeCase_data() {
    QTest::addColumn<int>("which");
    // The index travels through the data table and the case's name labels the result, so a failure
    // names its scenario.
    for (int i = 0; i < edgeCases().size(); ++i) QTest::newRow(edgeCases()[i].name) << i;
  }
  void edgeCase() {
    QFETCH(int, which);
    Panel panel;
    edgeCases()[which].run(panel);
  }

  // Closing a shown panel takes the focus from its filter line, which then finishes its edit:
  // nothing of the panel may answer that once it is being destroyed.
  void destroyedWithTheFilterLineFocused() {
    // Held by pointer so that the panel can be destroyed in the middle of the test, while the spy
    // still exists.
    auto p = std::make_unique<Panel>();
    p->widget.setModel(p->model(), kLogStart, kLogDuration);
    p->widget.activateWindow();
    // Keyboard focus needs an active window; without this the focus check below would depend on
    // timing.
    QVERIFY(QTest::qWaitForWindowActive(&p->widget));
    auto* line = p->child<QLineEdit>("lineEditFilter");
    line->setFocus();
    // Typed but not confirmed, so the line has an unfinished edit when the panel goes.
    QTest::keyClicks(line, QStringLiteral("grasp"));
    QCOMPARE(QApplication::focusWidget(), line);
    QSignalSpy finished(line, &QLineEdit::editingFinished);
    // Checked while the line is being destroyed: losing the focus may finish the edit once, not
    // more often.
    QObject::connect(line, &QObject::destroyed, [&] { QVERIFY(finished.size() <= 1); });
    // The actual test: an answer to the finished edit from a half-destroyed panel would crash
    // here.
    p.reset();
  }

  // Log replay readies the table for the log's row count while the table is made elsewhere; what
  // then comes (or a failed load's clear) decides the rows, and the row header follows the table.
  void rowsExpectedBeforeTheModel_data() {
    QTest::addColumn<QList<int>>("expected");  // the counts given to expectRows, in order
    QTest::addColumn<int>("rows");             // rows of the model that comes; -1: the load fails
    QTest::addColumn<bool>("hideIdle");
    QTest::addColumn<int>("shown");
    QTest::newRow("as many as come") << QList<int>{300} << 300 << false << 300;
    QTest::newRow("the filter lets fewer through") << QList<int>{300} << 300 << true << 200;
    QTest::newRow("more come than expected") << QList<int>{100} << 300 << false << 300;
    // The later count replaces the earlier one, so 240 rows have to be taken back before the model
    // comes.
    QTest::newRow("expected twice") << QList<int>{300, 60} << 60 << false << 60;
    QTest::newRow("none expected") << QList<int>{0} << 30 << false << 30;
    QTest::newRow("the load fails") << QList<int>{300} << -1 << false << 0;
  }
  void rowsExpectedBeforeTheModel() {
    QFETCH(QList<int>, expected);
    QFETCH(int, rows);
    QFETCH(bool, hideIdle);
    QFETCH(int, shown);
    // Qt prints a warning with this name when a selection model belongs to another model than the
    // view's. Here that warning counts as a failure.
    QTest::failOnWarning(QRegularExpression("setSelectionModel"));
    Panel p;
    p.widget.setModel(p.longModel(20), kLogStart, kLogDuration);  // a log shown before
    // Set before the rows are announced: the expected count is that of the log, while the filter
    // may let fewer through.
    p.child<QCheckBox>("checkBoxIdle")->setChecked(hideIdle);
    p.widget.clear();
    for (int count : expected) p.widget.expectRows(count);
    if (rows >= 0)
      p.widget.setModel(p.longModel(rows), kLogStart, Microseconds(rows) * 10'000);
    else
      p.widget.clear();
    QHeaderView* header = p.table->verticalHeader();
    QCOMPARE(p.shown()->rowCount(), shown);
    // Row count, model, selection model and total height must all belong to the final table.
    // Sections left over from the expected count would show in count() or length().
    QCOMPARE(header->count(), shown);
    QCOMPARE(header->model(), p.shown());
    QCOMPARE(header->selectionModel(), p.table->selectionModel());
    QCOMPARE(header->length(), shown * header->defaultSectionSize());
    if (shown == 0) return;
    // The replay's current row is selected and kept in view, the last one too.
    for (int source : {rows / 2, rows - 1}) {
      // Every third row is IDLE and hidden in that case, so the row before it is followed: with
      // 300 rows, 298 in place of 299.
      const int followed = hideIdle && source % 3 == 2 ? source - 1 : source;
      p.widget.onPositionUpdated(kLogStart + Microseconds(followed) * 10'000, followed);
      QCOMPARE(p.currentSourceRow(), followed);
      QVERIFY2(p.inView(followed), qPrintable(QString::number(followed)));
    }
  }

  // The monitor's log popup: no range controls, an empty model, rows appended one at a time.
  void monitorAppendsThroughTheFilter() {
    Panel p;
    // Low enough that the 50 matching rows cannot all fit, which the last check needs.
    p.widget.resize(400, 300);
    p.widget.setRangeControlsVisible(false);
    auto* model = new TransitionsModel(nullptr);
    p.widget.setModel(model, 0, 0);
    p.child<QCheckBox>("checkBoxIdle")->setChecked(true);
    p.filterBy(QStringLiteral("grasp"));
    QList<int> expected;
    for (int i = 0; i < 200; ++i) {
      const bool grasp = i % 2 == 0;
      const int status = i % 4 < 2 ? 1 : 0;  // RUNNING, RUNNING, IDLE, IDLE
      // Names are passed directly, as the model has no controller. Each row is announced and has
      // to pass the filter as it arrives.
      model->addTransition(Microseconds(i) * 1000, std::uint16_t(grasp ? 3 : 4), grasp ? "Grasp_3" : "Release_4",
                           status, 0, true);
      // Called after each append, also when the new row was filtered out and the table did not
      // grow.
      p.widget.scrollToBottom();
      // Even rows are the grasping ones and of those each second is IDLE, which leaves 0, 4, 8 and
      // so on to 196.
      if (grasp && status != 0) expected << i;
    }
    QCOMPARE(p.shownRows(), expected);
    QVERIFY(p.inView(expected.back()));
    QVERIFY(!p.inView(expected.front()));
  }
};

// The six check states live in the settings: read by every new panel, written when one goes.
class TransitionsSettingsTest : public QObject {
  Q_OBJECT
 private slots:
  void defaultsStartCollapsed() {
    Panel p;
    // Reads the table of defaults, not the stored values, so the result does not depend on what
    // another test saved.
    for (const char* key : {kestrix::settings::kTransitionsHideIdle, kestrix::settings::kTransitionsHidePrevious,
                            kestrix::settings::kTransitionsShowFullName, kestrix::settings::kTransitionsFocusNode,
                            kestrix::settings::kTransitionsOptions, kestrix::settings::kTransitionsRange})
      QCOMPARE(kestrix::settings::defaultValue(key), QVariant(false));
    for (const char* section : {"toolButtonRange", "toolButtonOptions"}) {
      QVERIFY(!p.child<QToolButton>(section)->isChecked());
      // The arrow is part of the section's state: it points right while closed and down once
      // opened.
      QCOMPARE(iconImage(p.child<QToolButton>(section)->icon()), caret("right"));
    }
    QVERIFY(!p.child<QFrame>("frameRange")->isVisible());
    QVERIFY(!p.child<QFrame>("frameOptions")->isVisible());
    p.click("toolButtonOptions");
    QVERIFY(p.child<QFrame>("frameOptions")->isVisible());
    QCOMPARE(iconImage(p.child<QToolButton>("toolButtonOptions")->icon()), caret("bottom"));
  }

  void stateSurvivesThePanel_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("control");
    using namespace kestrix::settings;
    QTest::newRow("hide idle") << kTransitionsHideIdle << "checkBoxIdle";
    QTest::newRow("hide previous") << kTransitionsHidePrevious << "checkBoxPrevious";
    QTest::newRow("full name") << kTransitionsShowFullName << "checkBoxFullname";
    QTest::newRow("focus node") << kTransitionsFocusNode << "checkBoxFocusNode";
    QTest::newRow("preferences section") << kTransitionsOptions << "toolButtonOptions";
    QTest::newRow("range section") << kTransitionsRange << "toolButtonRange";
  }
  void stateSurvivesThePanel() {
    QFETCH(QString, key);
    QFETCH(QString, control);
    // Kept in a variable because child() takes a plain character pointer, which must stay valid
    // for each use below.
    const QByteArray name = control.toLatin1();
    {
      // The inner scope ends the panel's life before the stored value is read, since its
      // destruction is what writes the settings.
      Panel p;
      QVERIFY(!p.child<QAbstractButton>(name)->isChecked());
      p.child<QAbstractButton>(name)->setChecked(true);
      QCOMPARE(kestrix::settings::value(key), QVariant(false));  // written only when the panel goes
    }
    QCOMPARE(kestrix::settings::value(key).toBool(), true);
    {
      // Not fresh: this panel must find the value that the one before has left.
      Panel p(false);
      QVERIFY(p.child<QAbstractButton>(name)->isChecked());
      // The restored state takes effect, as if the user had set it.
      p.widget.setModel(p.model(), kLogStart, kLogDuration);
      if (control == "checkBoxIdle") {
        QVERIFY(p.widget.isHideIdleChecked());
        // Rows 3 and 5 are IDLE, so hiding them was in force as soon as the model was set.
        QCOMPARE(p.shownRows(), (QList<int>{0, 1, 2, 4, 6}));
      }
      if (control == "checkBoxPrevious") QVERIFY(p.table->isColumnHidden(2));
      if (control == "checkBoxFullname")
        QCOMPARE(p.shown()->index(0, 1).data().toString(), "MainTree/" + p.data.nodeName(2));
      if (control == "toolButtonOptions") QVERIFY(p.child<QFrame>("frameOptions")->isVisible());
      if (control == "toolButtonRange") QVERIFY(p.child<QFrame>("frameRange")->isVisible());
      // Unchecked again so that the way back is tested too: an unset box has to overwrite the
      // stored true.
      p.child<QAbstractButton>(name)->setChecked(false);
    }
    QCOMPARE(kestrix::settings::value(key).toBool(), false);
  }
};

// The filter-options popup edits the filter line; only its Ok (result 2) applies the text.
class FilterPopupTest : public QObject {
  Q_OBJECT
 private slots:
  void throughTheSeam_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("applied");
    QTest::newRow("ok") << 2 << true;
    QTest::newRow("cancel") << 0 << false;
    // QDialog::Accepted is 1, so code that checks for the usual value instead of the popup's own 2
    // fails here.
    QTest::newRow("accepted is not ok") << int(QDialog::Accepted) << false;
  }
  void throughTheSeam() {
    QFETCH(int, result);
    QFETCH(bool, applied);
    // Dialogs opened within this scope are answered by the handler below instead of a user, so no
    // event loop waits for input.
    kxtest::ScriptedQuestionsScope questions;
    Panel p;
    p.widget.setModel(p.model(), kLogStart, kLogDuration);
    p.filterBy(QStringLiteral("-Grasp MoveBase"));
    // Remembered before the popup opens, to compare with after a cancel.
    const QList<int> before = p.shownRows();
    QString shownInPopup;
    Qt::WindowFlags flags;
    // Stands in for the user and returns the dialog's result. The flags and text are copied out,
    // since the checks run after the dialog has finished.
    questions->onDialog = [&](QDialog& dialog) {
      flags = dialog.windowFlags();
      auto* options = dialog.findChild<FilterOptionsWidget*>();
      // Read before the fields are changed: it has to be the text of the filter line, with the
      // wanted words put first.
      shownInPopup = options->filterText();
      options->findChild<QLineEdit*>("lineEditHasWords")->setText(p.data.nodeName(8));
      options->findChild<QLineEdit*>("lineEditDoesntHave")->setText(QStringLiteral("zzz"));
      return result;
    };
    p.click("buttonFilterOptions");
    QCOMPARE(questions->dialogCount, 1);
    QCOMPARE(shownInPopup, QStringLiteral("MoveBase -Grasp"));
    QVERIFY(flags.testFlag(Qt::Popup));
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    if (applied) {
      QCOMPARE(p.child<QLineEdit>("lineEditFilter")->text(), p.data.nodeName(8) + " -zzz");
      // Uid 8 is in rows 1, 4 and 5 and its name does not contain "zzz", so the unwanted word
      // takes none away.
      QCOMPARE(p.shownRows(), (QList<int>{1, 4, 5}));
    } else {
      // After a cancel the line keeps the user's own word order, not the regrouped one that the
      // popup showed.
      QCOMPARE(p.child<QLineEdit>("lineEditFilter")->text(), QStringLiteral("-Grasp MoveBase"));
      QCOMPARE(p.shownRows(), before);
    }
  }

  // The real popup, answered by a click on its Ok button from inside its own event loop.
  void realPopup() {
    Panel p;
    p.widget.setModel(p.model(), kLogStart, kLogDuration);
    QString popupGeometry;
    // Queued before the click, since the click does not return until the popup is closed. The
    // timer fires inside the popup's event loop.
    QTimer::singleShot(0, [&] {
      FilterOptionsWidget* options = nullptr;
      // The popup is a window of its own, so it is looked for among all visible top-level windows
      // by the form it contains.
      for (QWidget* top : QApplication::topLevelWidgets())
        if (!options && top->isVisible()) options = top->findChild<FilterOptionsWidget*>();
      if (!options) return;
      const QWidget* popup = options->window();
      const QLineEdit* line = p.child<QLineEdit>("lineEditFilter");
      // The popup's top left corner must be the bottom left corner of the filter line on the
      // screen, and both must be equally wide.
      if (popup->geometry().topLeft() == line->mapToGlobal(QPoint(0, line->height())) &&
          popup->width() == line->width())
        popupGeometry = QStringLiteral("below the line");
      options->findChild<QLineEdit*>("lineEditHasWords")->setText(p.data.nodeName(8));
      QTest::mouseClick(options->findChild<QPushButton*>("buttonOk"), Qt::LeftButton);
    });
    // Should the popup not be found, it is closed instead of blocking the test.
    QTimer::singleShot(10'000, [] {
      // Captures nothing, since the timer may fire after this test has returned.
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    // Blocks until the popup is closed, so the checks that follow see the final state.
    p.click("buttonFilterOptions");
    QCOMPARE(popupGeometry, QStringLiteral("below the line"));
    QCOMPARE(p.child<QLineEdit>("lineEditFilter")->text(), p.data.nodeName(8));
    QCOMPARE(p.shownRows(), (QList<int>{1, 4, 5}));
  }
};

// The three classes declared here need their generated meta-object code, which is included after
// them.
KX_TEST(TransitionsWidgetTest)
KX_TEST(TransitionsSettingsTest)
KX_TEST(FilterPopupTest)
#include "tst_transitions_widget.moc"
