#pragma once
#include <QSize>
#include <QWidget>

#include "model/log_types.h"

// The lane strip above the replay slider: it spans the replay's time range and aligns with the
// slider's groove. Without lanes it takes no height.
class TimelineWidget : public QWidget {
  Q_OBJECT
 public:
  explicit TimelineWidget(QWidget* parent = nullptr);
  ~TimelineWidget() override;

  // No time range (no log).
  void clear();
  void setTimeRange(Microseconds start, Microseconds duration);
  // The slider whose handle sets the horizontal margin; not owned.
  void setSlider(QWidget* slider);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void seekRequested(Microseconds time);
  void timeRangeChangeRequested(Microseconds start, Microseconds duration);

 private:
  Microseconds start = 0;
  Microseconds duration = 0;
  QWidget* slider = nullptr;
};
