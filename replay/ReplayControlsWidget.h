#pragma once
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "model/log_types.h"

class TimelineWidget;

namespace Ui {
class ReplayControlsWidget;
}

namespace kxtest {
class ReplayControlsPeer;
}

// The transport bar of a replay: speed, play and pause, step buttons, the time slider with the
// timeline above it and the replay time. It knows no engine: it asks for times by signal, and its
// owner reports each new position back through onPositionUpdated.
//
// The slider time is kept as a 64-bit count of whole milliseconds from the range start; the
// QSlider shows it one to one while the range fits an int, and in coarser steps beyond that, so
// neither long logs nor slow speeds lose time.
class ReplayControlsWidget : public QWidget {
  Q_OBJECT
 public:
  explicit ReplayControlsWidget(QWidget* parent = nullptr);
  ~ReplayControlsWidget() override;

  // Starts or stops the 12 ms play timer.
  void setPlaying(bool play);
  // Adopts a new range, keeping the slider on the same absolute time when the range holds it (else
  // at the start); sends no seek, since the engine adjusts its own position.
  void setTimeRange(Microseconds start, Microseconds duration, Microseconds logStart);
  // Back to the state without a log: stopped, slider at 0 and disabled, play disabled.
  void clear();
  // Stops and puts the slider back at the range start (where the engine rewound to).
  void stop();
  TimelineWidget* timeline() const;

 signals:
  void nextTransition();
  void previousTransition();
  void moveForward(Microseconds time);
  void seekTime(Microseconds time);

 public slots:
  // The engine's new position; moves the slider without sending a seek back.
  void onPositionUpdated(Microseconds position);

 private slots:
  void onPlayClicked();
  void onBackwardClicked();
  void onForwardClicked();
  void onTimeSliderMoved(int position);
  void onTimeSliderPressed();
  void onTimeSliderReleased();
  void onStateUpdated();
  void onSpeedChanged(double speedMultiplier);
  void onTimeChanged(qint64 value);

 private:
  friend class kxtest::ReplayControlsPeer;  // drives the tick without waiting for the timer

  void tick();
  // Puts the slider on a time (whole ms from the range start, held inside the range) and shows it.
  void setSliderTime(std::int64_t ms);
  std::int64_t timeOfSliderValue(int value) const;
  Microseconds sliderAbsoluteTime() const;
  void showSliderTime();
  void updatePlayIcon();

  std::unique_ptr<Ui::ReplayControlsWidget> ui;
  bool playing = false;
  double speed = 1.0;
  Microseconds rangeStart = 0;
  Microseconds logStart = 0;
  std::int64_t rangeMs = 0;     // the range's whole milliseconds: the slider time's maximum
  std::int64_t sliderTime = 0;  // whole ms from rangeStart
  std::int64_t msPerStep = 1;   // slider time per QSlider step
  bool followingEngine = false;  // set while onPositionUpdated moves the QSlider
  QTimer playTimer;
};
