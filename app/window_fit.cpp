#include "app/window_fit.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace {

// One axis of a rectangle: where it starts and how long it is.
struct Span {
  int start;
  int length;
  int end() const { return start + length; }
};

Span horizontal(const QRect& r) {
  return {r.left(), r.width()};
}
Span vertical(const QRect& r) {
  return {r.top(), r.height()};
}

// FitFrame on one axis.
Span fitSpan(Span room, Span span, int least) {
  if (span.length > room.length) span.length = std::max(room.length, least);
  // The end first: a span longer than the room keeps its start (the title bar) in it.
  if (span.end() > room.end()) span.start = room.end() - span.length;
  if (span.start < room.start) span.start = room.start;
  return span;
}

// How much of `span` lies in [from, to).
int overlap(Span span, int from, int to) {
  return std::max(0, std::min(span.end(), to) - std::max(span.start, from));
}

// AfterAreaChange on one axis, for a window that reaches into what the area gave up.
Span spanAfterChange(Span before, Span after, Span span, int least) {
  // Whole on this axis before: whole after, as at any fit.
  if (span.start >= before.start && span.end() <= before.end()) return fitSpan(after, span, least);
  // Partly past an edge, where the user put it: it moves away from each side that gave way by the
  // part of it the change covered there, no further, and keeps its start in the area if it had it.
  const int fromStart = overlap(span, before.start, std::min(after.start, before.end()));
  const int fromEnd = overlap(span, std::max(after.end(), before.start), before.end());
  Span moved{span.start + fromStart - fromEnd, span.length};
  if (span.start >= before.start && moved.start < after.start) moved.start = after.start;
  return moved;
}

QRect rectOf(Span x, Span y) {
  return {x.start, y.start, x.length, y.length};
}

}  // namespace

QRect FitFrame(const QRect& area, QRect outer, QSize least) {
  return rectOf(fitSpan(horizontal(area), horizontal(outer), least.width()),
                fitSpan(vertical(area), vertical(outer), least.height()));
}

QRect AfterAreaChange(const QRect& before, const QRect& after, const QRect& outer, QSize least) {
  // Only what the change put out of reach is corrected: a window clear of what the area gave up
  // stays where it is.
  if (!QRegion(before).subtracted(after).intersects(outer)) return outer;
  return rectOf(spanAfterChange(horizontal(before), horizontal(after), horizontal(outer), least.width()),
                spanAfterChange(vertical(before), vertical(after), vertical(outer), least.height()));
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

bool screensSeen() {
  return ScreensSeen(QGuiApplication::platformName());
}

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

bool fixedSize(const QWidget& widget) {
  return widget.minimumSize() == widget.maximumSize();
}

// A top-level widget's position is that of its frame.
void setFrame(QWidget& widget, const QRect& outer, const QMargins& frame) {
  widget.resize(outer.size().shrunkBy(frame));
  widget.move(outer.topLeft());
}

void placeIn(QWidget& widget, const QRect& area, QSize wanted, const QMargins& frame) {
  setFrame(widget, StartFrame(area, wanted, frame, leastSize(widget)), frame);
}

constexpr char kWindowFitName[] = "windowFit";
constexpr char kScrollName[] = "windowFitScroll";

// Moves what a dialog's box layout holds before its button box into a scroll area, in the same
// order and with the same stretch, so that the dialog can be smaller than its contents' least size
// with its buttons in reach. Null for any other layout, and for a dialog that scrolls already.
QScrollArea* scrollContents(QWidget& window) {
  auto* top = qobject_cast<QBoxLayout*>(window.layout());
  if (!top || window.findChild<QScrollArea*>(QLatin1String(kScrollName), Qt::FindDirectChildrenOnly)) return nullptr;
  int buttons = -1;
  for (int i = 0; i < top->count(); ++i)
    if (qobject_cast<QDialogButtonBox*>(top->itemAt(i)->widget())) buttons = i;
  if (buttons <= 0) return nullptr;

  auto* contents = new QWidget;
  auto* inner = new QBoxLayout(top->direction(), contents);
  inner->setContentsMargins(0, 0, 0, 0);
  inner->setSpacing(top->spacing());
  for (int i = 0; i < buttons; ++i) {
    const int stretch = top->stretch(0);
    QLayoutItem* item = top->takeAt(0);
    if (QWidget* widget = item->widget()) {
      inner->addWidget(widget, stretch, item->alignment());
      delete item;
    } else if (QLayout* layout = item->layout()) {
      inner->addLayout(layout, stretch);
    } else {
      inner->addItem(item);
      inner->setStretch(inner->count() - 1, stretch);
    }
  }
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QLatin1String(kScrollName));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(contents);
  top->insertWidget(0, scroll, 1);
  // A layout leaves out what is hidden, and a widget added to a shown window shows only later.
  if (window.isVisible()) scroll->show();
  top->activate();
  return scroll;
}

// Fits its window into the screen it is on: at each show, when a window manager has framed it, and
// when its screen goes away or its screen's area changes.
class WindowFit : public QObject {
 public:
  explicit WindowFit(QWidget& window) : QObject(&window), window(window) {
    setObjectName(QLatin1String(kWindowFitName));
    window.installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == handle && event->type() == QEvent::Show) {
      // The native window is shown after the widget's own show event, in which Qt places a
      // dialog, and before it appears.
      if (std::exchange(fitAtShow, false)) fitShown();
      return false;
    }
    if (watched != &window) return false;
    switch (event->type()) {
      case QEvent::Show:
        // A window brought back from the task bar shows where the user left it.
        if (!event->spontaneous() && screensSeen()) {
          giveBackFixedSize();
          watch(window.windowHandle());
          if (handle && handle->isVisible())
            fitShown();
          else
            fitAtShow = true;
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
        fitAtShow = false;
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

  void fitShown() {
    fit(frameMargins(window));
    framePending = true;
    painted = false;
  }

  // Fits the window's frame, or the frame it had at `from` (where it stood before its screen went
  // away), into the area of its screen.
  void fit(const QMargins& frame, std::optional<QRect> from = {}) {
    if (window.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    // A window of fixed size stays fixed, only smaller where the screen has no room for it: its
    // layout still holds the contents.
    const bool fixed = fixedSize(window);
    const auto least = [&] {
      return (fixed ? window.minimumSizeHint() : leastSize(window)).expandedTo(QSize(0, 0)).grownBy(frame);
    };
    const QRect outer = window.geometry().marginsAdded(frame);
    QRect wanted = from.value_or(window.geometry()).marginsAdded(frame);
    // The platform may have made the window smaller than it can be (a window manager's placing
    // after a change of screens); it grows back to that size when it is set.
    wanted.setSize(wanted.size().expandedTo(window.minimumSize().grownBy(frame)));
    const QRect room = area(wanted);
    if (const QSize needed = least(); needed.width() > room.width() || needed.height() > room.height()) {
      if (const QScrollArea* scroll = scrollContents(window); scroll && !fixed) {
        // The contents keep their size beside the scroll bars where there is room for them; the
        // frame grows on both sides, so that it stays centred where Qt put it.
        const int wider = needed.height() > room.height() ? scroll->verticalScrollBar()->sizeHint().width() : 0;
        const int taller = needed.width() > room.width() ? scroll->horizontalScrollBar()->sizeHint().height() : 0;
        wanted.adjust(-wider / 2, -taller / 2, wider - wider / 2, taller - taller / 2);
      }
    }
    const QRect fitted = FitFrame(room, wanted, least());
    if (fitted == outer) return;
    if (fixed) {
      const QSize cutTo = fitted.size().shrunkBy(frame);
      if (!cut) cut = {window.size(), cutTo};
      cut->second = cutTo;
      window.setFixedSize(cutTo);
    }
    // Qt centres a dialog at each show unless it was placed on purpose: a fit is no such place.
    const bool moved = window.testAttribute(Qt::WA_Moved);
    setFrame(window, fitted, frame);
    window.setAttribute(Qt::WA_Moved, moved);
  }

  // The frame a window manager has drawn around the window, null before.
  QMargins managerFrame() const {
    if (!handle) return {};
    QMargins frame = handle->frameMargins();
    // The frame comes in whole logical pixels, rounded: on a screen scaled by a fraction its
    // borders may be part of a pixel wider than that.
    if (const qreal ratio = handle->devicePixelRatio(); !frame.isNull() && ratio != std::floor(ratio)) {
      const auto wider = [](int side) { return side > 0 ? side + 1 : side; };
      frame = {wider(frame.left()), wider(frame.top()), wider(frame.right()), wider(frame.bottom())};
    }
    return frame;
  }

  void fitFramed() {
    const QMargins frame = managerFrame();
    if (frame.isNull()) return;
    framePending = false;
    const QRect framed = handle->frameGeometry();
    if (area(framed).contains(framed)) return;
    fit(frame);
  }

  // A size cut to a small screen is given back at the next show, for a larger one.
  void giveBackFixedSize() {
    if (cut && fixedSize(window) && window.size() == cut->second) window.setFixedSize(cut->first);
    cut.reset();
  }

  // Follows the native window the widget has now, and the screen it is on.
  void watch(QWindow* now) {
    if (!now || now == handle) return;
    if (handle) handle->removeEventFilter(this);
    disconnect(screenChange);
    handle = now;
    handle->installEventFilter(this);
    screenChange = connect(handle, &QWindow::screenChanged, this, &WindowFit::screenChanged);
    track(handle->screen());
  }

  void screenChanged(QScreen* now) {
    // Qt moves the windows of a screen that goes away to another, but leaves them where they
    // were: outside it. A window moved by the user to another screen is left alone.
    const bool lost = !screen || !QGuiApplication::screens().contains(screen.data());
    track(now);
    if (!lost) return;
    // Its size on the new screen, where a window manager may place it before the fit, is that of
    // its native window in the new scale: what the user had is its geometry now.
    if (!before) before = window.geometry();
    refitSoon();
  }

  void track(QScreen* now) {
    disconnect(areaChange);
    screen = now;
    if (now) areaChange = connect(now, &QScreen::availableGeometryChanged, this, &WindowFit::refitSoon);
  }

  // Once the platform has done with the change of screens.
  void refitSoon() {
    if (std::exchange(refitQueued, true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
          refitQueued = false;
          refit();
        },
        Qt::QueuedConnection);
  }

  void refit() {
    const std::optional<QRect> from = std::exchange(before, std::nullopt);
    if (!window.isVisible() || !handle || !screensSeen()) return;
    const QMargins frame = managerFrame();
    fit(frame.isNull() ? frameMargins(window) : frame, from);
    // On a screen of another scale the native window keeps its size in device pixels, which the
    // widget does not follow: both are given the widget's geometry.
    if (handle->geometry() != window.geometry()) handle->setGeometry(window.geometry());
    // A window manager may still be placing it on the new screen.
    framePending = painted = true;
  }

  QWidget& window;
  QPointer<QWindow> handle;
  QPointer<QScreen> screen;
  QMetaObject::Connection screenChange;
  QMetaObject::Connection areaChange;
  // The size of a fixed window before a cut, and the size it was cut to.
  std::optional<std::pair<QSize, QSize>> cut;
  // The window's geometry when its screen went away, until it is fitted.
  std::optional<QRect> before;
  // Shown, and not yet fitted: the native window is shown next.
  bool fitAtShow = false;
  // Shown, and not yet seen framed by a window manager.
  bool framePending = false;
  // Painted since the show: mapped by the window manager, so framed by now if at all. Before that
  // the frame it is building may be seen half made.
  bool painted = false;
  bool refitQueued = false;
};

}  // namespace

void KeepOnScreen(QWidget& window) {
  if (!window.findChild<QObject*>(QLatin1String(kWindowFitName), Qt::FindDirectChildrenOnly)) new WindowFit(window);
}

void RestoreGeometry(QWidget& window, const QByteArray& geometry) {
  window.restoreGeometry(geometry);
  KeepOnScreen(window);
}

void OpenOver(QWidget& window, const QWidget& owner) {
  if (window.parentWidget() || !screensSeen()) return;
  QWindow* ownerHandle = owner.window()->windowHandle();
  if (!ownerHandle) return;
  // Qt centres a dialog without a parent widget on the screen of its transient parent, which only
  // a native window holds.
  window.winId();
  window.windowHandle()->setTransientParent(ownerHandle);
}

void CentreOnScreen(QWidget& widget, const QScreen* screen) {
  if (!screen) return;
  placeIn(widget, screen->availableGeometry(), widget.size(), frameMargins(widget));
}

void PlaceOnScreen(QWidget& window, const QScreen* screen, QSize wanted) {
  if (!screen) {
    window.resize(wanted);
  } else if (screensSeen()) {
    placeIn(window, screen->availableGeometry(), wanted, frameMargins(window));
  } else {
    // No one sees this screen: the window keeps its size, whatever the placeholder's.
    const QMargins frame = frameMargins(window);
    QRect outer(QPoint(0, 0), wanted.grownBy(frame));
    outer.moveCenter(screen->availableGeometry().center());
    setFrame(window, outer, frame);
  }
}
