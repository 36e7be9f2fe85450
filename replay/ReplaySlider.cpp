#include "replay/ReplaySlider.h"

#include <QWheelEvent>

ReplaySlider::ReplaySlider(QWidget* parent) : QSlider(parent) {
  setStyle(&positionStyle);
  setFocusPolicy(Qt::NoFocus);
}

ReplaySlider::~ReplaySlider() {
  // The style is a member and goes before the base classes; under an application style sheet the
  // widget's wrapping style would still point at it while they are torn down.
  setStyle(nullptr);
}

void ReplaySlider::wheelEvent(QWheelEvent* event) {
  event->ignore();
}
