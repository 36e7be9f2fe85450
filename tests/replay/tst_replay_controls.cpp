/*
 * Drives the replay controls as a user and a replay engine would and checks the signals that come
 * back. Controls shows one widget and finds the parts of its form by name; the tests click and
 * press those parts, while Peer reads internal state and fires a tick without waiting for the
 * timer. No engine is connected: a tick or seek only emits an absolute time in microseconds, and
 * the test plays the engine by calling onPositionUpdated. The time range is set before any
 * position, because the widget keeps its slider time in milliseconds from the start of that range.
 */
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QWheelEvent>
#include <cstdlib>

#include "kx_replay_controls_peer.h"
#include "kx_test.h"
#include "replay/ReplayControlsWidget.h"
#include "replay/ReplaySlider.h"
#include "replay/TimelineWidget.h"

namespace {

using Peer = kxtest::ReplayControlsPeer;

// Positions, ranges and signals are in microseconds, while the slider time is in milliseconds;
// that is where the factors of 1000 in the checks come from.
constexpr Microseconds kSecond = 1'000'000;
constexpr Microseconds kHour = 3600 * kSecond;
constexpr Microseconds kDay = 24 * kHour;
constexpr Microseconds kEpochStart = 1'700'000'000'000'000;  // times counted from the epoch

// The controls shown at a usable size, with typed access to the widgets of their form.
struct Controls {
  // Owns the whole form. The pointers below refer to its children, so they are valid only as long
  // as this member.
  ReplayControlsWidget widget;
  ReplaySlider* slider;
  QLabel* label;
  QPushButton* play;
  Controls() {
    // The width matters to the mouse tests: it decides how many milliseconds one pixel of the
    // slider stands for.
    widget.resize(700, 40);
    widget.show();
    slider = widget.findChild<ReplaySlider*>("sliderTime");
    label = widget.findChild<QLabel*>("labelTime");
    play = widget.findChild<QPushButton*>("buttonPlay");
    // A missing part ends the run here, before a test can use a null pointer. A window that is not
    // exposed only warns, since tests that just call slots can do without one.
    if (!slider || !label || !play) qFatal("controls form incomplete");
    if (!QTest::qWaitForWindowExposed(&widget)) qWarning("controls not exposed");
  }
  // The spin box rounds to its decimals and clamps to its range, so a test speed has to fit both
  // or the tick is computed from another speed.
  void setSpeed(double speed) { widget.findChild<QDoubleSpinBox*>("spinBoxSpeed")->setValue(speed); }
  // Asks the style for the handle's rectangle, in slider coordinates, from an option filled by
  // hand because QSlider's own initStyleOption is protected. The answer holds only for the current
  // value and size, so call it again after the handle has moved.
  QPoint handleCentre() const {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
  }
  // Fires one tick and returns the time it asks for. No signal, or more than one, gives -1, which
  // no caller expects, so a tick that stays silent fails the comparison.
  Microseconds nextTick() {
    QSignalSpy spy(&widget, &ReplayControlsWidget::moveForward);
    Peer::tick(widget);
    return spy.size() == 1 ? spy.front().front().value<Microseconds>() : -1;
  }
};

}  // namespace

class ReplayControlsTest : public QObject {
  Q_OBJECT
 private slots:
  // The tick asks for the slider time plus the whole milliseconds of 12 x speed, in 64 bits.
  void tick_data() {
    QTest::addColumn<double>("speed");
    QTest::addColumn<Microseconds>("rangeStart");
    QTest::addColumn<Microseconds>("duration");
    QTest::addColumn<Microseconds>("position");
    QTest::addColumn<Microseconds>("expected");
    QTest::newRow("speed 0.1 at 0") << 0.1 << Microseconds(0) << 10 * kSecond << Microseconds(0) << Microseconds(1000);
    QTest::newRow("speed 1 at 0") << 1.0 << Microseconds(0) << 10 * kSecond << Microseconds(0) << Microseconds(12000);
    QTest::newRow("speed 2.5 at 0") << 2.5 << Microseconds(0) << 10 * kSecond << Microseconds(0)
                                    << Microseconds(30000);
    QTest::newRow("speed 100 at 0") << 100.0 << Microseconds(0) << 10 * kSecond << Microseconds(0)
                                    << Microseconds(1'200'000);
    // The position is 2,500.7 ms into the range; the slider time keeps 2,500, and 12 more make
    // 2,512.
    QTest::newRow("from an epoch range start, sub-ms position dropped")
        << 1.0 << kEpochStart << 10 * kSecond << kEpochStart + 2'500'700 << kEpochStart + 2'512'000;
    // Single precision would repeat 129,600,000,000 here for ever.
    QTest::newRow("36 h of 40 h, speed 0.1") << 0.1 << Microseconds(0) << 40 * kHour << 36 * kHour
                                             << Microseconds(129'600'001'000);
    // At 129,600,000 ms neighbouring floats are 8 apart, so 129,600,012 could not be held in
    // single precision either.
    QTest::newRow("36 h of 40 h, speed 1") << 1.0 << Microseconds(0) << 40 * kHour << 36 * kHour
                                           << Microseconds(129'600'012'000);
    // Beyond an int of milliseconds: the slider steps by 2 ms, the slider time stays exact.
    QTest::newRow("29 d 1 h of 30 d, speed 1") << 1.0 << Microseconds(0) << 30 * kDay << 29 * kDay + kHour
                                               << Microseconds(2'509'200'012'000);
    // An odd millisecond, which a slider stepping by 2 ms can't show. Counting from the slider's
    // value would lose it and give 2,509,200,001 ms; the expected time is 2,509,200,002.
    QTest::newRow("29 d 1 h + 1 ms of 30 d, speed 0.1")
        << 0.1 << Microseconds(0) << 30 * kDay << 29 * kDay + kHour + 1000 << Microseconds(2'509'200'002'000);
  }
  void tick() {
    QFETCH(double, speed);
    QFETCH(Microseconds, rangeStart);
    QFETCH(Microseconds, duration);
    QFETCH(Microseconds, position);
    QFETCH(Microseconds, expected);
    Controls c;
    // The range goes first: the position that follows is absolute and is turned into milliseconds
    // from this start.
    c.widget.setTimeRange(rangeStart, duration, rangeStart);
    c.setSpeed(speed);
    c.widget.onPositionUpdated(position);
    QCOMPARE(c.nextTick(), expected);
  }

  // Played for real: the timer's first tick asks for the slider time + 12 ms, and the next one
  // counts from wherever the engine's answer put the slider.
  void playTicksFromTheSlider() {
    Controls c;
    QVERIFY(!c.play->isEnabled());
    c.widget.setTimeRange(0, 10 * kSecond, 0);
    QVERIFY(c.play->isEnabled());
    QSignalSpy spy(&c.widget, &ReplayControlsWidget::moveForward);
    QTest::mouseClick(c.play, Qt::LeftButton);
    QVERIFY(Peer::timerActive(c.widget));
    // Nothing answers moveForward here, so the slider is still at 0 when the tick comes.
    QVERIFY(spy.wait(2000));
    QCOMPARE(spy.front().front().value<Microseconds>(), Microseconds(12000));
    // Stands in for the engine's answer. The 400 microseconds are dropped, so the next tick counts
    // from 3,000 ms and asks for 3,012.
    c.widget.onPositionUpdated(3 * kSecond + 400);
    // Without this the front of the spy would still be the first tick's 12,000.
    spy.clear();
    QVERIFY(spy.wait(2000));
    QCOMPARE(spy.front().front().value<Microseconds>(), 3 * kSecond + 12000);
    QTest::mouseClick(c.play, Qt::LeftButton);
    QVERIFY(!Peer::timerActive(c.widget));
  }

  // The play and pause icons are loaded once and shared by every instance.
  void iconsAreShared() {
    Controls a;
    Controls b;
    // Copies of one QIcon have the same cache key, while icons loaded separately get different
    // ones, so equal keys show that the two widgets share the icon.
    const qint64 playKey = a.play->icon().cacheKey();
    QCOMPARE(b.play->icon().cacheKey(), playKey);
    a.widget.setTimeRange(0, kSecond, 0);
    b.widget.setTimeRange(0, kSecond, 0);
    a.widget.setPlaying(true);
    b.widget.setPlaying(true);
    QCOMPARE(b.play->icon().cacheKey(), a.play->icon().cacheKey());
    QVERIFY(a.play->icon().cacheKey() != playKey);
    a.widget.setPlaying(false);
    QCOMPARE(a.play->icon().cacheKey(), playKey);
  }

  // A press on the handle pauses and seeks to it; the release resumes only what was playing.
  void pressPausesAndReleaseResumes_data() {
    QTest::addColumn<bool>("wasPlaying");
    QTest::newRow("while playing") << true;
    QTest::newRow("while paused") << false;
  }
  void pressPausesAndReleaseResumes() {
    QFETCH(bool, wasPlaying);
    Controls c;
    c.widget.setTimeRange(kEpochStart, 10 * kSecond, kEpochStart);
    // Puts the handle well away from the start, so a seek to 0 could not pass for the right one.
    c.widget.onPositionUpdated(kEpochStart + 4 * kSecond + 250'000);
    c.widget.setPlaying(wasPlaying);
    QSignalSpy seeks(&c.widget, &ReplayControlsWidget::seekTime);
    QTest::mousePress(c.slider, Qt::LeftButton, {}, c.handleCentre());
    QVERIFY(!Peer::playing(c.widget));
    // The press sets the value under the pointer: the handle's time within a pixel's worth.
    QCOMPARE(seeks.size(), 1);
    const Microseconds seek = seeks.front().front().value<Microseconds>();
    // The seek sent out and the slider time kept inside must agree to the millisecond, or the next
    // tick would start from another place than the engine.
    QCOMPARE(seek, kEpochStart + 1000 * Peer::sliderTime(c.widget));
    // 10,000 ms over less than 700 pixels is more than 14 ms a pixel, so the press can't hit 4.25
    // s exactly; 50 ms allows for a few pixels.
    QVERIFY2(std::abs(seek - (kEpochStart + 4 * kSecond + 250'000)) <= 50'000, qPrintable(QString::number(seek)));
    // The engine's answer moves the held handle; no seek goes back for it.
    c.widget.onPositionUpdated(kEpochStart + 6 * kSecond);
    QCOMPARE(seeks.size(), 1);
    // The centre is computed anew because the handle now stands at 6 s, not where it was pressed.
    QTest::mouseRelease(c.slider, Qt::LeftButton, {}, c.handleCentre());
    QCOMPARE(Peer::playing(c.widget), wasPlaying);
    QCOMPARE(Peer::timerActive(c.widget), wasPlaying);
  }

  // A left click on the groove jumps the handle there and seeks to the new value's time, in the
  // slider's steps; the wheel leaves the value alone.
  void grooveClickAndWheel_data() {
    QTest::addColumn<Microseconds>("duration");
    QTest::addColumn<qint64>("msPerStep");
    QTest::newRow("10 s") << 10 * kSecond << qint64(1);
    // 30 days are 2,592,000,000 ms, more than the 2,147,483,647 an int holds; in steps of 2 ms the
    // maximum is 1,296,000,000 and fits.
    QTest::newRow("30 days") << 30 * kDay << qint64(2);
  }
  void grooveClickAndWheel() {
    QFETCH(Microseconds, duration);
    QFETCH(qint64, msPerStep);
    Controls c;
    c.widget.setTimeRange(0, duration, 0);
    QCOMPARE(Peer::msPerStep(c.widget), msPerStep);
    QCOMPARE(c.slider->focusPolicy(), Qt::NoFocus);
    QSignalSpy seeks(&c.widget, &ReplayControlsWidget::seekTime);
    // Three quarters along, far from the handle at 0, and at the handle's height so that the click
    // lands on the groove.
    const QPoint target(c.slider->width() * 3 / 4, c.handleCentre().y());
    QTest::mouseClick(c.slider, Qt::LeftButton, {}, target);
    const int value = c.slider->value();
    QVERIFY2(value > c.slider->maximum() / 2, qPrintable(QString::number(value)));
    // Press and release together make one seek, not one each.
    QCOMPARE(seeks.size(), 1);
    // The value is widened before it is multiplied: near 972,000,000 for 30 days, it would
    // overflow an int already when doubled.
    QCOMPARE(seeks.front().front().value<Microseconds>(), Microseconds(value) * msPerStep * 1000);
    QCOMPARE(Peer::sliderTime(c.widget), qint64(value) * msPerStep);

    const QPointF at(c.handleCentre());
    // An angle of 120 is one notch of an ordinary wheel.
    QWheelEvent wheel(at, c.slider->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(c.slider, &wheel);
    QVERIFY(!wheel.isAccepted());
    QCOMPARE(c.slider->value(), value);
    QCOMPARE(seeks.size(), 1);
  }

  // The label counts from the log's first transition; its tooltip is a date for epoch logs.
  void label_data() {
    QTest::addColumn<Microseconds>("logStart");
    QTest::addColumn<Microseconds>("rangeStart");
    QTest::addColumn<Microseconds>("duration");
    QTest::addColumn<Microseconds>("position");
    QTest::addColumn<QString>("text");
    QTest::newRow("seconds") << Microseconds(0) << Microseconds(0) << kHour << 5'500'000L << "05.500";
    QTest::newRow("minutes") << Microseconds(0) << Microseconds(0) << kHour << 75'250'000L << "01:15.250";
    QTest::newRow("hours") << Microseconds(0) << Microseconds(0) << 2 * kHour << 3725 * kSecond << "01:02:05.000";
    QTest::newRow("a day") << Microseconds(0) << Microseconds(0) << 2 * kDay << 26 * kHour << "1d, 02:00:00.000";
    QTest::newRow("29 days of 30") << Microseconds(0) << Microseconds(0) << 30 * kDay << 29 * kDay + kHour
                                   << "29d, 01:00:00.000";
    // The position is 75.25 s after the log's start but only 15.25 s into the range; the label
    // must show the former.
    QTest::newRow("range after the log start") << kEpochStart << kEpochStart + 60 * kSecond << kHour
                                               << kEpochStart + 75'250'000 << "01:15.250";
  }
  void label() {
    QFETCH(Microseconds, logStart);
    QFETCH(Microseconds, rangeStart);
    QFETCH(Microseconds, duration);
    QFETCH(Microseconds, position);
    QFETCH(QString, text);
    Controls c;
    QCOMPARE(c.label->text(), QStringLiteral("00:000"));
    c.widget.setTimeRange(rangeStart, duration, logStart);
    c.widget.onPositionUpdated(position);
    QCOMPARE(c.label->text(), text);
    // Only the row starting at kEpochStart is above this limit; rows starting at 0 expect the
    // label's text again. The date is in local time, so the expected text follows the time zone of
    // the machine.
    const QString tip = logStart > 1'000'000'000'000'000
                            ? QDateTime::fromMSecsSinceEpoch(position / 1000).toString("[yyyy/MM/dd] HH:mm:ss.zzz")
                            : text;
    QCOMPARE(c.label->toolTip(), tip);
  }

  // A new range keeps the slider on the same absolute time when it holds it, and sends no seek.
  void newRange_data() {
    QTest::addColumn<Microseconds>("start");
    QTest::addColumn<Microseconds>("duration");
    QTest::addColumn<qint64>("sliderTime");  // ms from the new start
    // The slider stands at 10 s in each row. From a start of 4 s that is 6,000 ms; a range outside
    // it pulls the slider to the nearer end.
    QTest::newRow("starts before the slider") << 4 * kSecond << 50 * kSecond << qint64(6000);
    QTest::newRow("starts after it") << 20 * kSecond << 50 * kSecond << qint64(0);
    QTest::newRow("ends before it") << 2 * kSecond << 5 * kSecond << qint64(5000);
  }
  void newRange() {
    QFETCH(Microseconds, start);
    QFETCH(Microseconds, duration);
    QFETCH(qint64, sliderTime);
    Controls c;
    c.widget.setTimeRange(0, 100 * kSecond, 0);
    c.widget.onPositionUpdated(10 * kSecond);
    // Watched only from here on, so the setup above can't add to the counts.
    QSignalSpy seeks(&c.widget, &ReplayControlsWidget::seekTime);
    QSignalSpy moves(&c.widget, &ReplayControlsWidget::moveForward);
    c.widget.setTimeRange(start, duration, 0);
    QCOMPARE(seeks.size(), 0);
    QCOMPARE(moves.size(), 0);
    QCOMPARE(Peer::sliderTime(c.widget), sliderTime);
    QCOMPARE(c.slider->value(), int(sliderTime));
    QCOMPARE(c.slider->maximum(), int(duration / 1000));
    // The tick isn't held to the range: for the one from 2 s to 7 s it asks for 7.012 s.
    QCOMPARE(c.nextTick(), start + 1000 * (sliderTime + 12));
  }

  void stopAndClear() {
    Controls c;
    c.widget.setTimeRange(kSecond, 10 * kSecond, 0);
    c.widget.onPositionUpdated(5 * kSecond);
    c.widget.setPlaying(true);
    c.widget.stop();
    QVERIFY(!Peer::timerActive(c.widget));
    QCOMPARE(Peer::sliderTime(c.widget), qint64(0));
    // Stopping returns to the range's start, which lies 1 s after the log's start, and keeps the
    // range.
    QCOMPARE(c.label->text(), QStringLiteral("01.000"));
    QVERIFY(c.slider->isEnabled());

    // Moves and plays again, so that clear() has something to undo that stop() hadn't already
    // reset.
    c.widget.onPositionUpdated(3 * kSecond);
    c.widget.setPlaying(true);
    c.widget.clear();
    QVERIFY(!Peer::timerActive(c.widget));
    QCOMPARE(c.slider->value(), 0);
    QVERIFY(!c.slider->isEnabled());
    QVERIFY(!c.play->isEnabled());
    QVERIFY(c.label->toolTip().isEmpty());
    c.widget.setTimeRange(0, kSecond, 0);
    QVERIFY(c.slider->isEnabled());
    QVERIFY(c.play->isEnabled());
  }

  // A step button stops playback before it asks for the step.
  void stepStopsPlayback_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("forward");
    QTest::newRow("forward") << "buttonForward" << true;
    QTest::newRow("backward") << "buttonBackward" << false;
  }
  void stepStopsPlayback() {
    QFETCH(QString, button);
    QFETCH(bool, forward);
    Controls c;
    c.widget.setTimeRange(0, kSecond, 0);
    c.widget.setPlaying(true);
    // Starts as true so that a step sent while still playing, or not sent at all, fails the check.
    bool playingAtStep = true;
    int steps = 0;
    const auto onStep = [&] {
      // Read while the signal is being sent. A look after the click would find playback stopped
      // even if the step had gone out first.
      playingAtStep = Peer::playing(c.widget);
      ++steps;
    };
    connect(&c.widget, forward ? &ReplayControlsWidget::nextTransition : &ReplayControlsWidget::previousTransition,
            this, onStep);
    QTest::mouseClick(c.widget.findChild<QPushButton*>(button), Qt::LeftButton);
    QCOMPARE(steps, 1);
    QVERIFY(!playingAtStep);
    QVERIFY(!Peer::timerActive(c.widget));
  }

  void timelineSeeksThroughTheControls() {
    Controls c;
    QCOMPARE(c.widget.timeline(), c.widget.findChild<TimelineWidget*>("timelineWidget"));
    QSignalSpy seeks(&c.widget, &ReplayControlsWidget::seekTime);
    // Sent by hand, with no range set. The odd 123 microseconds must arrive unchanged, unlike a
    // seek from the slider, which is in whole milliseconds.
    emit c.widget.timeline()->seekRequested(kEpochStart + 123);
    QCOMPARE(seeks.size(), 1);
    QCOMPARE(seeks.front().front().value<Microseconds>(), kEpochStart + 123);
    QCOMPARE(c.widget.timeline()->minimumSizeHint(), QSize(100, 0));
  }
};

KX_TEST(ReplayControlsTest)
#include "tst_replay_controls.moc"
