#pragma once
#include <QSlider>

#include "replay/SliderSetPositionStyle.h"

class QWheelEvent;

// The replay's time slider: a left click jumps straight to the clicked time, it never takes the
// keyboard focus and it leaves the mouse wheel to the widgets around it.
class ReplaySlider : public QSlider {
  Q_OBJECT
 public:
  explicit ReplaySlider(QWidget* parent = nullptr);
  ~ReplaySlider() override;

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  SliderSetPositionStyle positionStyle;
};
