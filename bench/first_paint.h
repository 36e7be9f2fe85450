#pragma once
// Waiting for a widget's first paint, the end point of the benchmarks that show a tree.
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace graphbench {

// Notes the first paint event that reaches the watched viewport.
class PaintWatch : public QObject {
 public:
  bool painted = false;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return false;
  }
};

// Runs the event loop until the viewport has handled its first paint event.
inline void untilFirstPaint(QWidget* viewport) {
  PaintWatch watch;
  viewport->installEventFilter(&watch);
  while (!watch.painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // processEvents returns only after the paint handler itself has run.
  viewport->removeEventFilter(&watch);
}

}  // namespace graphbench
