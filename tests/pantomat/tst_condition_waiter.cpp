/*
 * Checks what ConditionWaiter reports for its waits: success, elapsed milliseconds and error text.
 * init() builds a new fixture window before each test row and cleanup() takes it down, while one
 * finder and one waiter serve the whole class. Blocking waits return their result directly; the
 * Async forms go through parked(), which turns the callback's report back into a return value, so
 * one table can cover both. A blocking wait holds the test's thread, so whatever must change
 * during it is queued beforehand with afterWaitBegins() or SlowedLoop and runs when the wait pumps
 * events.
 */
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "kx_automation_fixture.h"
#include "kx_test.h"
#include "pantomat/ConditionWaiter.h"
#include "pantomat/ElementFinder.h"

using pantomat::ConditionType;
using pantomat::ConditionWaiter;
using pantomat::WaitCondition;
using pantomat::WaitResult;

// The enum is a column type in parse_data() and is fetched again in parse(), and both go through
// Qt's meta-type system.
Q_DECLARE_METATYPE(pantomat::ConditionType)

class ConditionWaiterTest : public QObject {
  Q_OBJECT
  std::unique_ptr<kxtest::AutomationFixture> f;
  // Outlives the fixture of each row, so no wait may count on a widget that an earlier row looked
  // up.
  pantomat::ElementFinder finder;
  // Holds a pointer to `finder`, so it has to stay declared after it: members are built in
  // declaration order and destroyed in reverse.
  ConditionWaiter waiter{&finder};

  // Builds a condition from the same words a caller would write, so the waits exercise
  // parseCondition() as well. The stability time is fixed at 100 ms, which the lower bound in
  // stableNeedsTheGeometryToStay() relies on.
  static WaitCondition conditionOf(const QString& target, const QString& words, int timeoutMs, int pollMs = 10) {
    WaitCondition condition;
    condition.target = target;
    // Returns the type and fills the other two fields through references: "property:text=OK" gives
    // Property, "text" and "OK".
    condition.type = ConditionWaiter::parseCondition(words, condition.propertyName, condition.expectedValue);
    condition.timeoutMs = timeoutMs;
    condition.pollIntervalMs = pollMs;
    condition.stabilityMs = 100;
    return condition;
  }
  WaitResult waitOn(const QString& target, const QString& words, int timeoutMs, int pollMs = 10) {
    return waiter.waitFor(conditionOf(target, words, timeoutMs, pollMs));
  }

  // A parked wait, started by `start` with its context and report, followed on the event loop.
  static WaitResult parked(const std::function<void(QObject*, ConditionWaiter::Done)>& start) {
    // Lives exactly as long as this frame, like `result`, which the callback writes by reference.
    QObject context;
    std::optional<WaitResult> result;
    start(&context, [&](const WaitResult& r) { result = r; });
    // Turns the event loop until the callback has run. If it never does, the elapsed time of -1
    // and a text that no table expects make the comparison in the caller fail with a readable
    // reason.
    if (!QTest::qWaitFor([&] { return result.has_value(); }, kxtest::kStateWaitMs)) return {false, -1, "no report"};
    return *result;
  }

  // Runs `work` delayMs after the next turn of the event loop begins, so after a wait called next
  // has started its clock: a timer armed before the call may have run down in part by then.
  static void afterWaitBegins(int delayMs, QObject* context, std::function<void()> work) {
    // The outer timer of 0 ms can fire only once the loop turns, which is inside the wait, and
    // only then does the delay start to count. Both timers are bound to `context`, so they die
    // with it; after a wait that returns without turning the loop, the work may not run at all.
    QTimer::singleShot(0, context, [=] { QTimer::singleShot(delayMs, context, work); });
  }

  // A handler that holds the event loop for 150 ms at its first turn (at every turn when
  // `repeat`), as a slow handler on a crowded machine does, and then runs `then`.
  struct SlowedLoop {
    // The connection below has no receiver object, so it lasts as long as this timer; destroying
    // the struct ends the slowing.
    QTimer timer;
    SlowedLoop(bool repeat, std::function<void()> then = {}) {
      timer.setSingleShot(!repeat);
      QObject::connect(&timer, &QTimer::timeout, [then] {
        // Sleeps without processing events, so no poll or time-out of the waiter can run during
        // these 150 ms.
        QTest::qSleep(150);
        if (then) then();
      });
      // An interval of 0 makes the timer due at the next turn of the loop, so the delay falls
      // inside a wait started right afterwards.
      timer.start(0);
    }
  };

 private slots:
  // Runs before every data row. The window is activated because keyboard focus, which the
  // "focused" rows ask about, belongs to the active window.
  void init() {
    f = std::make_unique<kxtest::AutomationFixture>();
    f->activate(f.get());
  }
  // Runs after a failed row too. The active window is cleared so that the next row starts from a
  // known state.
  void cleanup() {
    f.reset();
    QApplication::setActiveWindow(nullptr);
  }

  // Besides the plain words, the table fixes the fallback: text that is not understood becomes
  // Exists with an empty name and value, and is not reported as an error.
  void parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<ConditionType>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::newRow("exists") << "exists" << ConditionType::Exists << ""
                            << "";
    QTest::newRow("not_exists") << "not_exists" << ConditionType::NotExists << ""
                                << "";
    QTest::newRow("visible") << "visible" << ConditionType::Visible << ""
                             << "";
    QTest::newRow("not_visible") << "not_visible" << ConditionType::NotVisible << ""
                                 << "";
    QTest::newRow("enabled") << "enabled" << ConditionType::Enabled << ""
                             << "";
    QTest::newRow("disabled") << "disabled" << ConditionType::Disabled << ""
                              << "";
    QTest::newRow("focused") << "focused" << ConditionType::Focused << ""
                             << "";
    QTest::newRow("stable") << "stable" << ConditionType::Stable << ""
                            << "";
    QTest::newRow("idle") << "idle" << ConditionType::Idle << ""
                          << "";
    QTest::newRow("property") << "property:text=OK" << ConditionType::Property << "text"
                              << "OK";
    // Everything after the first "=" belongs to the value, so a value may itself contain "=".
    QTest::newRow("property split at the first =") << "property:a=b=c" << ConditionType::Property << "a"
                                                   << "b=c";
    // An empty value is still a comparison, whereas a missing "=" or a missing name, in the next
    // rows, turns the condition into Exists.
    QTest::newRow("property with an empty value") << "property:text=" << ConditionType::Property << "text"
                                                  << "";
    QTest::newRow("property without =") << "property:text" << ConditionType::Exists << ""
                                        << "";
    QTest::newRow("property without a name") << "property:=x" << ConditionType::Exists << ""
                                             << "";
    QTest::newRow("case-sensitive") << "Visible" << ConditionType::Exists << ""
                                    << "";
    QTest::newRow("unknown word") << "shiny" << ConditionType::Exists << ""
                                  << "";
    QTest::newRow("empty") << "" << ConditionType::Exists << ""
                           << "";
  }
  void parse() {
    QFETCH(QString, text);
    QFETCH(ConditionType, type);
    QFETCH(QString, name);
    QFETCH(QString, value);
    QString propertyName;
    QVariant expected;
    // Both out parameters start empty, and an invalid QVariant reads as an empty string, so the
    // rows for plain words pass only if no text is left behind in either.
    QCOMPARE(ConditionWaiter::parseCondition(text, propertyName, expected), type);
    QCOMPARE(propertyName, name);
    QCOMPARE(expected.toString(), value);
    // The expected value must stay a string and not be converted to the type it looks like. The
    // "checked=true" row of conditions_data() depends on this.
    if (type == ConditionType::Property) QCOMPARE(expected.metaType(), QMetaType::fromType<QString>());
  }

  // Each condition word once where it holds and once where it never does.
  void conditions_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<bool>("holds");
    QTest::newRow("exists") << "@name:labelOk"
                            << "exists" << true;
    QTest::newRow("exists, nothing") << "@name:nothing"
                                     << "exists" << false;
    QTest::newRow("not_exists, nothing") << "@name:nothing"
                                         << "not_exists" << true;
    QTest::newRow("not_exists, there") << "@name:labelOk"
                                       << "not_exists" << false;
    QTest::newRow("visible") << "@name:labelOk"
                             << "visible" << true;
    QTest::newRow("visible, hidden") << "@name:hiddenChild"
                                     << "visible" << false;
    QTest::newRow("not_visible, hidden") << "@name:hiddenChild"
                                         << "not_visible" << true;
    // A missing widget counts as not visible, but not as disabled: the "disabled, nothing" row
    // below times out.
    QTest::newRow("not_visible, nothing") << "@name:nothing"
                                          << "not_visible" << true;
    QTest::newRow("not_visible, shown") << "@name:labelOk"
                                        << "not_visible" << false;
    QTest::newRow("enabled") << "@name:labelOk"
                             << "enabled" << true;
    // Holds false because conditions() disables this button before it waits.
    QTest::newRow("enabled, disabled") << "@name:buttonSubmit"
                                       << "enabled" << false;
    QTest::newRow("disabled") << "@name:buttonSubmit"
                              << "disabled" << true;
    QTest::newRow("disabled, nothing") << "@name:nothing"
                                       << "disabled" << false;
    QTest::newRow("focused") << "@name:lineEditName"
                             << "focused" << true;
    // conditions() gives the focus to lineEditName, so the spin box cannot have it.
    QTest::newRow("focused, elsewhere") << "@name:spinBox"
                                        << "focused" << false;
    QTest::newRow("property text") << "@name:labelOk"
                                   << "property:text=OK" << true;
    QTest::newRow("property text, other text") << "@name:labelOk"
                                               << "property:text=KO" << false;
    // The button is checked, so its property is the bool true, while the condition carries the
    // string "true". Values of different types do not compare equal, and the wait runs out.
    QTest::newRow("property of another type never equals") << "@name:buttonToggle"
                                                           << "property:checked=true" << false;
    // The words parse to Exists, so the value "x" is never compared and the label's existence is
    // enough.
    QTest::newRow("no name: exists") << "@name:labelOk"
                                     << "property:=x" << true;
    // Idle does not look at its target, so a selector that matches nothing does no harm.
    QTest::newRow("idle") << "@name:nothing"
                          << "idle" << true;
    QTest::newRow("stable, still") << "@name:labelOk"
                                   << "stable" << true;
    // Having no geometry is not the same as having a geometry that stays: without a widget the
    // wait fails.
    QTest::newRow("stable, nothing") << "@name:nothing"
                                     << "stable" << false;
  }
  void conditions() {
    QFETCH(QString, target);
    QFETCH(QString, condition);
    QFETCH(bool, holds);
    // The state below is what the table assumes. The fixture's label otherwise has a mnemonic
    // marker in its text, and "property:text=OK" compares the raw text.
    f->labelOk->setText("OK");
    f->buttonSubmit->setEnabled(false);
    f->buttonToggle->setChecked(true);
    f->lineEditName->setFocus();
    // A condition that holds gets all the time a crowded machine may need; one that never holds
    // is given up after a short limit.
    const WaitResult result = waitOn(target, condition, holds ? kxtest::kStateWaitMs : 300);
    QCOMPARE(result.success, holds);
    if (!holds) {
      // The message names the target and not the condition, so one expected text serves every
      // word.
      QCOMPARE(result.error, QString("Timeout waiting for condition on '%1'").arg(target));
      QVERIFY(result.elapsedMs >= 300);
    }
  }

  // A label that moves one pixel every 5 ms never keeps its geometry for 100 ms; once the timer
  // stops, the same selector succeeds.
  void stableNeedsTheGeometryToStay() {
    auto* mover = new QLabel("moving", f->central);
    mover->setObjectName("mover");
    mover->show();
    QTimer timer;
    // The label is the context object, so the lambda cannot run on it after it is destroyed.
    connect(&timer, &QTimer::timeout, mover, [mover] { mover->move(mover->x() + 1, mover->y()); });
    timer.start(5);
    // The limit is four times the stability time, so the failure comes from the movement and not
    // from too short a wait.
    const WaitResult moving = waitOn("@name:mover", "stable", 400);
    QVERIFY(!moving.success);
    QCOMPARE(moving.error, QString("Timeout waiting for condition on '@name:mover'"));
    timer.stop();
    const WaitResult still = waitOn("@name:mover", "stable", kxtest::kStateWaitMs);
    QVERIFY(still.success);
    QVERIFY(still.elapsedMs >= 100);  // the stability time
  }

  // Events keep running during a wait: a widget that a timer creates is seen.
  void eventsRunWhileWaiting() {
    // The widget does not exist when the wait starts, so the selector has to be looked up again
    // while polling. The explicit show() matters: a child added to a window that is already shown
    // stays hidden without it.
    afterWaitBegins(30, f.get(), [this] {
      auto* late = new QLabel("late", f->central);
      late->setObjectName("late");
      late->show();
    });
    const WaitResult result = waitOn("@name:late", "visible", kxtest::kStateWaitMs);
    QVERIFY(result.success);
    QVERIFY(result.elapsedMs >= 30);
  }

  // With no time to wait, the call must return before the event loop turns even once. The watch is
  // therefore created before the call and read after it.
  void timeoutOfZeroFailsAtOnce() {
    const kxtest::TurnWatch watch;
    // Idle needs nothing from the label, so the limit alone can be the reason for the failure, yet
    // the message still names the target.
    const WaitResult result = waitOn("@name:labelOk", "idle", 0);
    QVERIFY(!result.success);
    QCOMPARE(result.error, QString("Timeout waiting for condition on '@name:labelOk'"));
    QVERIFY(!watch.turned);
  }

  // A negative poll interval counts as 0, a huge one as the limit: neither hangs.
  void pollIntervalBounded_data() {
    QTest::addColumn<int>("poll");
    QTest::newRow("negative") << -1;
    // About 28 hours. Slept through in full, one such interval would outlast any limit on the
    // wait.
    QTest::newRow("huge") << 100'000'000;
  }
  void pollIntervalBounded() {
    QFETCH(int, poll);
    const WaitResult result = waitOn("@name:nothing", "exists", 50, poll);
    QVERIFY(!result.success);
    // Far above the 50 ms limit to leave room for a busy machine, and far below the huge interval.
    QVERIFY2(result.elapsedMs < 5000, qPrintable(QString::number(result.elapsedMs)));
  }

  // Idle is 100 ms of pumped events: a shorter limit fails even when a slow turn of the loop
  // carries the wait past 100 ms before it looks at the clock.
  void idle_data() {
    QTest::addColumn<int>("timeout");
    QTest::addColumn<bool>("slowed");
    QTest::addColumn<bool>("parked");
    QTest::addColumn<bool>("success");
    QTest::newRow("enough time") << 5000 << false << false << true;
    QTest::newRow("enough time, parked") << 5000 << false << true << true;
    QTest::newRow("enough time on a slowed loop") << 5000 << true << false << true;
    // The limit is compared with the 100 ms that idle needs, not with the clock after a slow turn:
    // here the first look comes at about 150 ms, past the limit, and the wait still succeeds.
    QTest::newRow("100 ms on a slowed loop") << 100 << true << false << true;
    QTest::newRow("50 ms") << 50 << false << false << false;
    QTest::newRow("50 ms on a slowed loop") << 50 << true << false << false;
    QTest::newRow("50 ms on a slowed loop, parked") << 50 << true << true << false;
    // One millisecond short of what idle needs, so it fails although the slow turn lets more than
    // 100 ms pass.
    QTest::newRow("99 ms on a slowed loop") << 99 << true << false << false;
    QTest::newRow("none") << 0 << false << false << false;
    QTest::newRow("none, parked") << 0 << false << true << false;
  }
  void idle() {
    QFETCH(int, timeout);
    QFETCH(bool, slowed);
    QFETCH(bool, parked);
    QFETCH(bool, success);
    // Built in place and only for the slowed rows, since its timer cannot be copied. It repeats,
    // so every turn during the wait costs 150 ms, and it stops at the end of the test.
    std::optional<SlowedLoop> slow;
    if (slowed) slow.emplace(true);
    // The fetched flag `parked` hides the static function of the same name, so the call has to be
    // qualified with the class.
    const WaitResult result =
        parked ? ConditionWaiterTest::parked([&](QObject* context, ConditionWaiter::Done done) {
          waiter.waitForIdleAsync(timeout, context, std::move(done));
        })
               : waiter.waitForIdle(timeout);
    QCOMPARE(result.success, success);
    if (success)
      QVERIFY(result.elapsedMs >= 100);
    else
      QCOMPARE(result.error, QString("Timeout waiting for idle state"));
  }

  // The leading "2" is what Qt's SIGNAL() macro puts before a signature. Without it the text is no
  // valid signal for a string-based connect.
  void signal_data() {
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<bool>("click");  // the button is clicked 20 ms after the wait begins
    QTest::addColumn<QString>("error");
    QTest::newRow("clicked in time") << QByteArray("2clicked()") << 5000 << true << "";
    QTest::newRow("not emitted") << QByteArray("2clicked()") << 50 << false << "Timeout waiting for signal";
    QTest::newRow("no signal code") << QByteArray("clicked()") << 5000 << true << "Failed to connect to signal";
    QTest::newRow("no such signal") << QByteArray("2nothing()") << 5000 << true << "Failed to connect to signal";
    // The connection is tried before the limit is looked at, so a bad signal is reported as such
    // even when there is no time to wait. The next row has a good signal and times out.
    QTest::newRow("bad signal and no time") << QByteArray("clicked()") << 0 << true << "Failed to connect to signal";
    QTest::newRow("no time") << QByteArray("2clicked()") << 0 << true << "Timeout waiting for signal";
    QTest::newRow("negative time") << QByteArray("2clicked()") << -1 << true << "Timeout waiting for signal";
  }
  void signal() {
    QFETCH(QByteArray, signal);
    QFETCH(int, timeout);
    QFETCH(bool, click);
    QFETCH(QString, error);
    // The click can happen only when the wait pumps events, so in the rows with no time it cannot
    // rescue the wait.
    if (click) afterWaitBegins(20, f->buttonSubmit, [this] { f->buttonSubmit->click(); });
    // Qt prints a warning when a string-based connect fails. Announcing it keeps the log quiet and
    // also makes the row fail if the warning does not come.
    if (error == "Failed to connect to signal")
      QTest::ignoreMessage(QtWarningMsg, QRegularExpression("QObject::connect"));
    const kxtest::TurnWatch watch;
    const WaitResult result = waiter.waitForSignal(f->buttonSubmit, signal.constData(), timeout);
    QCOMPARE(result.success, error.isEmpty());
    QCOMPARE(result.error, error);
    // The bound lies 5 ms below the delay of the click, which leaves room for timer rounding.
    if (error.isEmpty()) QVERIFY(result.elapsedMs >= 15);
    if (error == "Failed to connect to signal") QCOMPARE(result.elapsedMs, 0);
    if (timeout <= 0) QVERIFY(!watch.turned);
    // One millisecond of slack for rounding: a limit of 50 must give at least 49.
    if (error == "Timeout waiting for signal" && timeout > 0) QVERIFY(result.elapsedMs >= timeout - 1);
  }

  // On a slowed loop the widget appears, or the signal comes, only after the first turn of 150 ms:
  // past a limit of 50 ms that is a time-out, though nothing looked at the clock in between.
  void slowedLoop_data() {
    QTest::addColumn<QString>("wait");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<bool>("parked");
    QTest::addColumn<QString>("error");
    const QString conditionTimeout = "Timeout waiting for condition on '@name:hiddenChild'";
    // The widget is already visible when the waiter first looks, but that is at about 150 ms, so
    // the limit of 50 ms decides.
    QTest::newRow("condition after the limit") << "condition" << 50 << false << conditionTimeout;
    QTest::newRow("condition after the limit, parked") << "condition" << 50 << true << conditionTimeout;
    QTest::newRow("condition in time") << "condition" << 5000 << false << "";
    QTest::newRow("condition in time, parked") << "condition" << 5000 << true << "";
    QTest::newRow("signal after the limit") << "signal" << 50 << false << "Timeout waiting for signal";
    QTest::newRow("signal after the limit, parked") << "signal" << 50 << true << "Timeout waiting for signal";
    QTest::newRow("signal in time") << "signal" << 5000 << false << "";
    QTest::newRow("signal in time, parked") << "signal" << 5000 << true << "";
  }
  void slowedLoop() {
    QFETCH(QString, wait);
    QFETCH(int, timeout);
    QFETCH(bool, parked);
    QFETCH(QString, error);
    const bool onSignal = wait == "signal";
    // Fires once. The click or the show() comes at the end of the 150 ms sleep, within the same
    // turn, so the waiter has no chance to run between the two.
    SlowedLoop slow(false, [&] {
      if (onSignal)
        f->buttonSubmit->click();
      else
        f->hiddenChild->show();
    });
    const WaitCondition condition = conditionOf("@name:hiddenChild", "visible", timeout);
    // Has the signature that parked() expects. It captures by reference, which works because
    // parked() calls it before returning.
    const auto start = [&](QObject* context, ConditionWaiter::Done done) {
      if (onSignal)
        waiter.waitForSignalAsync(f->buttonSubmit, "2clicked()", timeout, context, std::move(done));
      else
        waiter.waitForAsync(condition, context, std::move(done));
    };
    // Picks among three calls; the parked form leaves the choice between signal and condition to
    // `start`.
    const WaitResult result = parked           ? ConditionWaiterTest::parked(start)
                              : onSignal       ? waiter.waitForSignal(f->buttonSubmit, "2clicked()", timeout)
                                               : waiter.waitFor(condition);
    QCOMPARE(result.error, error);
    QCOMPARE(result.success, error.isEmpty());
    // A success cannot come before the sleep of 150 ms has ended, and a time-out cannot come
    // before its own limit.
    QVERIFY2(result.elapsedMs >= (error.isEmpty() ? 150 : timeout), qPrintable(QString::number(result.elapsedMs)));
  }

  // A null object is reported at once with its own message and an elapsed time of 0, without using
  // up the 100 ms.
  void signalOfNoObject() {
    const WaitResult result = waiter.waitForSignal(nullptr, "2clicked()", 100);
    QCOMPARE(result.error, QString("Object is null"));
    QCOMPARE(result.elapsedMs, 0);
  }
};

// The class has Q_OBJECT but is defined in a .cpp file, so the .moc file has to be included after
// it.
KX_TEST(ConditionWaiterTest)
#include "tst_condition_waiter.moc"
