#include "app/window_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>

QRect FitFrame(const QRect& area, QRect outer, QSize least) {
  if (outer.width() > area.width()) outer.setWidth(std::max(area.width(), least.width()));
  if (outer.height() > area.height()) outer.setHeight(std::max(area.height(), least.height()));
  // The right and bottom edges first: a frame larger than the area keeps its top-left corner in it.
  if (outer.right() > area.right()) outer.moveRight(area.right());
  if (outer.bottom() > area.bottom()) outer.moveBottom(area.bottom());
  if (outer.left() < area.left()) outer.moveLeft(area.left());
  if (outer.top() < area.top()) outer.moveTop(area.top());
  return outer;
}

QRect StartFrame(const QRect& area, QSize wanted, const QMargins& frame, QSize minimum) {
  QRect outer(QPoint(0, 0), wanted.grownBy(frame));
  outer.moveCenter(area.center());
  return FitFrame(area, outer, minimum.expandedTo(QSize(0, 0)).grownBy(frame));
}

bool ScreensSeen(QStringView platformName) {
  return platformName != u"offscreen" && platformName != u"minimal";
}

namespace {

// Before the first show this is what the widget knows of its frame: nothing, on most systems.
QMargins frameMargins(const QWidget& widget) {
  const QRect outer = widget.frameGeometry();
  const QRect inner = widget.geometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

QSize leastSize(const QWidget& widget) {
  return widget.minimumSizeHint().expandedTo(widget.minimumSize());
}

// A top-level widget's position is that of its frame.
void setFrame(QWidget& widget, const QRect& outer, const QMargins& frame) {
  widget.resize(outer.size().shrunkBy(frame));
  widget.move(outer.topLeft());
}

void placeIn(QWidget& widget, const QRect& area, QSize wanted, const QMargins& frame) {
  setFrame(widget, StartFrame(area, wanted, frame, leastSize(widget)), frame);
}

constexpr char kScreenFitName[] = "screenFit";

// Fits its window into the screen it opens on at each show, and once more when a window manager
// has framed it, which it does after the show: the frame is looked at from the first paint on,
// which follows the window manager's map, and at each move or resize after it.
class ScreenFit : public QObject {
 public:
  explicit ScreenFit(QWidget& window) : QObject(&window), window(window) {
    setObjectName(QLatin1String(kScreenFitName));
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window) return false;
    switch (event->type()) {
      case QEvent::Show:
        // A window brought back from the task bar shows where the user left it.
        if (!event->spontaneous() && ScreensSeen(QGuiApplication::platformName())) {
          fit(frameMargins(window));
          framePending = true;
          painted = false;
        }
        break;
      case QEvent::Paint:
        painted = true;
        [[fallthrough]];
      case QEvent::Move:
      case QEvent::Resize:
        if (framePending && painted) fitFramed();
        break;
      case QEvent::Hide:
        framePending = false;
        break;
      default:
        break;
    }
    return false;
  }

 private:
  // The available area of the screen that holds the frame's centre, else of the window's screen.
  QRect area(const QRect& outer) const {
    const QScreen* screen = QGuiApplication::screenAt(outer.center());
    if (!screen) screen = window.screen();
    return screen ? screen->availableGeometry() : outer;
  }

  void fit(const QMargins& frame) {
    if (window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    // A window of fixed size stays fixed, only smaller where the screen has no room for it: its
    // layout still holds the contents.
    const bool fixed = window.minimumSize() == window.maximumSize();
    const QSize least = fixed ? window.minimumSizeHint() : leastSize(window);
    const QRect outer = window.geometry().marginsAdded(frame);
    const QRect fitted = FitFrame(area(outer), outer, least.expandedTo(QSize(0, 0)).grownBy(frame));
    if (fitted == outer) return;
    if (fixed) window.setFixedSize(fitted.size().shrunkBy(frame));
    setFrame(window, fitted, frame);
  }

  void fitFramed() {
    const QWindow* handle = window.windowHandle();
    if (!handle) return;
    QMargins frame = handle->frameMargins();
    if (frame.isNull()) return;
    framePending = false;
    const QRect framed = handle->frameGeometry();
    if (area(framed).contains(framed)) return;
    // The frame comes in whole logical pixels, rounded: on a screen scaled by a fraction its
    // borders may be part of a pixel wider than that.
    if (const qreal ratio = handle->devicePixelRatio(); ratio != std::floor(ratio)) {
      const auto wider = [](int side) { return side > 0 ? side + 1 : side; };
      frame = {wider(frame.left()), wider(frame.top()), wider(frame.right()), wider(frame.bottom())};
    }
    fit(frame);
  }

  QWidget& window;
  // Shown, and not yet seen framed by a window manager.
  bool framePending = false;
  // Painted since the show: mapped by the window manager, so framed by now if at all. Before that
  // the frame it is building may be seen half made.
  bool painted = false;
};

}  // namespace

void KeepOnScreen(QWidget& window) {
  if (!window.findChild<QObject*>(QLatin1String(kScreenFitName), Qt::FindDirectChildrenOnly)) new ScreenFit(window);
}

void RestoreGeometry(QWidget& window, const QByteArray& geometry) {
  window.restoreGeometry(geometry);
  KeepOnScreen(window);
}

void CentreOnScreen(QWidget& widget, const QScreen* screen) {
  if (!screen) return;
  placeIn(widget, screen->availableGeometry(), widget.size(), frameMargins(widget));
}

void PlaceOnScreen(QWidget& window, const QScreen* screen, QSize wanted) {
  if (!screen) {
    window.resize(wanted);
  } else if (ScreensSeen(QGuiApplication::platformName())) {
    placeIn(window, screen->availableGeometry(), wanted, frameMargins(window));
  } else {
    // No one sees this screen: the window keeps its size, whatever the placeholder's.
    const QMargins frame = frameMargins(window);
    QRect outer(QPoint(0, 0), wanted.grownBy(frame));
    outer.moveCenter(screen->availableGeometry().center());
    setFrame(window, outer, frame);
  }
}
