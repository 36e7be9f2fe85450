#include "replay/ReplaySlider.h"

#include <QWheelEvent>

ReplaySlider::ReplaySlider(QWidget* parent) : QSlider(parent) {
  setStyle(&positionStyle);
  setFocusPolicy(Qt::NoFocus);
}

ReplaySlider::~ReplaySlider() {
  // The widget would still name the style while its base class is torn down.
  setStyle(nullptr);
}

void ReplaySlider::wheelEvent(QWheelEvent* event) {
  event->ignore();
}
