#include "replay/TimelineWidget.h"

TimelineWidget::TimelineWidget(QWidget* parent) : QWidget(parent) {}

TimelineWidget::~TimelineWidget() = default;

void TimelineWidget::clear() {
  start = 0;
  duration = 0;
  updateGeometry();
  update();
}

void TimelineWidget::setTimeRange(Microseconds rangeStart, Microseconds rangeDuration) {
  start = rangeStart;
  duration = rangeDuration;
  updateGeometry();
  update();
}

void TimelineWidget::setSlider(QWidget* timeSlider) {
  slider = timeSlider;
}

QSize TimelineWidget::sizeHint() const {
  return {0, 0};
}

QSize TimelineWidget::minimumSizeHint() const {
  return {100, 0};
}
