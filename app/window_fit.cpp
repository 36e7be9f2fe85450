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

// Gives a top-level widget the frame `outer`, `frame` around it. Before the native window is made,
// a top-level widget's position is that of its frame; after, the widget would place its frame with
// the frame it saw last, which lags behind a change of screens of another scale: the widget itself
// is placed inside the frame it has now.
void setFrame(QWidget& widget, const QRect& outer, const QMargins& frame) {
  if (widget.testAttribute(Qt::WA_WState_Created)) {
    widget.setGeometry(outer.marginsRemoved(frame));
    return;
  }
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

// Screens in device pixels. Qt keeps a screen's top-left corner where the platform puts it and
// scales its size; a window's geometry it maps through the screen that holds its top-left corner,
// or, where none does (between screens of different scales), through the screen it takes the
// window to be on.
QRect deviceRect(const QScreen& screen) {
  const QRect g = screen.geometry();
  return {g.topLeft(), (QSizeF(g.size()) * screen.devicePixelRatio()).toSize()};
}

QRect toDevice(const QRect& r, const QScreen& screen) {
  const QPointF origin = screen.geometry().topLeft();
  const qreal scale = screen.devicePixelRatio();
  return {(origin + (QPointF(r.topLeft()) - origin) * scale).toPoint(), (QSizeF(r.size()) * scale).toSize()};
}

// The window as the platform shows it, in the scale of the screen that shows it. The widget's own
// geometry may still be in the scale of a screen it was on before: Qt sometimes takes a dialog
// opened over a window on another screen for one on the screen under the pointer, and the
// widget keeps that size however the native window is shown.
QRect shownGeometry(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  return handle ? handle->geometry() : window.geometry();
}

// The window's frame in device pixels, `screens` the screens there were.
QRect deviceFrame(const QWidget& window, const QList<const QScreen*>& screens) {
  const QWindow* handle = window.windowHandle();
  const QRect frame = handle ? handle->frameGeometry() : window.frameGeometry();
  const QPoint corner = shownGeometry(window).topLeft();
  const QScreen* mapping = window.screen();
  for (const QScreen* screen : screens)
    if (screen->geometry().contains(corner)) mapping = screen;
  return mapping ? toDevice(frame, *mapping) : frame;
}

QList<const QScreen*> screensNow() {
  const QList<QScreen*> screens = QGuiApplication::screens();
  return {screens.begin(), screens.end()};
}

// The screen a frame stands on: the one that holds its centre, else the one that holds most of it.
const QScreen* standsOn(const QRect& outer) {
  if (const QScreen* screen = QGuiApplication::screenAt(outer.center())) return screen;
  const QScreen* most = nullptr;
  qint64 held = 0;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect common = screen->geometry() & outer;
    if (const qint64 size = qint64(common.width()) * common.height(); size > held) {
      held = size;
      most = screen;
    }
  }
  return most;
}

class WindowFit;

// Every window kept on a screen, for the watch over the screens (GUI thread only).
QList<WindowFit*>& fittedWindows() {
  static QList<WindowFit*> windows;
  return windows;
}

// Fits its window into the screen it is on: at each show, when a window manager has framed it, when
// a screen it reaches onto goes away or shrinks, and when the free area of that screen changes.
class WindowFit : public QObject {
 public:
  explicit WindowFit(QWidget& window);
  ~WindowFit() override { fittedWindows().removeOne(this); }

  // Whether the window is shown reaching onto `area` (in device pixels), `screens` the screens there
  // were.
  bool reaches(const QRect& area, const QList<const QScreen*>& screens) const {
    return window.isVisible() && deviceFrame(window, screens).intersects(area);
  }

  // A screen the window reaches onto goes away or shrinks: once the platform has done with it, the
  // window is brought whole onto the screen it then stands on, from where it stood.
  void screenLost() {
    if (!before) before = shownGeometry(window);
    refitSoon();
  }

  // The free area of a screen changed from `was` to `now`.
  void areaChanged(const QRect& was, const QRect& now) {
    if (!window.isVisible() || !handle || !screensSeen()) return;
    if (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    const QMargins frame = currentFrame();
    setFitted(AfterAreaChange(was, now, window.geometry().marginsAdded(frame), least(frame)), frame);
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
      case QEvent::WindowStateChange:
        // A window minimised when its screen went away is fitted when it comes back.
        if (fitWhenRestored && !(window.windowState() & Qt::WindowMinimized)) refitSoon();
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
  // The available area of the screen the frame stands on, else of the window's screen.
  QRect area(const QRect& outer) const {
    const QScreen* screen = standsOn(outer);
    if (!screen) screen = window.screen();
    return screen ? screen->availableGeometry() : outer;
  }

  // The least size of the window's frame; a window of fixed size stays fixed, only smaller where the
  // screen has no room for it: its layout still holds the contents.
  QSize least(const QMargins& frame) const {
    return (fixedSize(window) ? window.minimumSizeHint() : leastSize(window)).expandedTo(QSize(0, 0)).grownBy(frame);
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
    QRect wanted = from.value_or(window.geometry()).marginsAdded(frame);
    // The platform may have made the window smaller than it can be (a window manager's placing
    // after a change of screens); it grows back to that size when it is set.
    wanted.setSize(wanted.size().expandedTo(window.minimumSize().grownBy(frame)));
    const QRect room = area(wanted);
    if (const QSize needed = least(frame); needed.width() > room.width() || needed.height() > room.height()) {
      if (const QScrollArea* scroll = scrollContents(window); scroll && !fixedSize(window)) {
        // The contents keep their size beside the scroll bars where there is room for them; the
        // frame grows on both sides, so that it stays centred where Qt put it.
        const int wider = needed.height() > room.height() ? scroll->verticalScrollBar()->sizeHint().width() : 0;
        const int taller = needed.width() > room.width() ? scroll->horizontalScrollBar()->sizeHint().height() : 0;
        wanted.adjust(-wider / 2, -taller / 2, wider - wider / 2, taller - taller / 2);
      }
    }
    setFitted(FitFrame(room, wanted, least(frame)), frame);
  }

  // Gives the window the frame `fitted`, `frame` around it.
  void setFitted(const QRect& fitted, const QMargins& frame) {
    if (fitted == window.geometry().marginsAdded(frame)) return;
    if (fixedSize(window)) {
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
  QMargins managerFrame() {
    if (!handle) return {};
    QMargins frame = handle->frameMargins();
    if (frame.isNull()) return frame;
    managed = true;
    // The frame comes in whole logical pixels, rounded: on a screen scaled by a fraction its
    // borders may be part of a pixel wider than that.
    if (const qreal ratio = handle->devicePixelRatio(); ratio != std::floor(ratio)) {
      const auto wider = [](int side) { return side > 0 ? side + 1 : side; };
      frame = {wider(frame.left()), wider(frame.top()), wider(frame.right()), wider(frame.bottom())};
    }
    return frame;
  }

  QMargins currentFrame() {
    const QMargins frame = managerFrame();
    return frame.isNull() ? frameMargins(window) : frame;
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

  // Follows the native window the widget has now.
  void watch(QWindow* now) {
    if (!now || now == handle) return;
    if (handle) handle->removeEventFilter(this);
    handle = now;
    handle->installEventFilter(this);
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
    if (!window.isVisible() || !handle || !screensSeen()) {
      before.reset();
      return;
    }
    const Qt::WindowStates state = window.windowState();
    fitWhenRestored = state & Qt::WindowMinimized;
    if (fitWhenRestored) return;
    const std::optional<QRect> from = std::exchange(before, std::nullopt);
    const QMargins frame = currentFrame();
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
      fill(state, frame);
    } else {
      fit(frame, from);
      // On a screen of another scale the native window keeps its size in device pixels, which the
      // widget does not follow: both are given the widget's geometry.
      if (handle->geometry() != window.geometry()) handle->setGeometry(window.geometry());
    }
    // A window manager may still be placing it on the new screen.
    framePending = painted = true;
  }

  // A maximised or full-screen window that lost its screen is so again on the screen it stands on.
  // A window manager lays it out there once it is normal for a moment at its place on that screen;
  // without one, the window is given that screen's area itself.
  void fill(Qt::WindowStates state, const QMargins& frame) {
    const QScreen* target = standsOn(window.frameGeometry());
    if (!target) target = window.screen();
    if (!target) return;
    const bool full = state & Qt::WindowFullScreen;
    const QRect room = full ? target->geometry() : target->availableGeometry();
    if (room.contains(window.frameGeometry())) return;  // laid out there already
    const QRect normal =
        FitFrame(target->availableGeometry(), window.normalGeometry().marginsAdded(frame), least(frame));
    window.setWindowState(state & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    setFrame(window, normal, frame);
    window.setWindowState(state);
    if (!managed) handle->setGeometry(full ? room : room.marginsRemoved(frame));
  }

  QWidget& window;
  QPointer<QWindow> handle;
  // The size of a fixed window before a cut, and the size it was cut to.
  std::optional<std::pair<QSize, QSize>> cut;
  // The window's geometry when a screen it reached onto went away, until it is fitted.
  std::optional<QRect> before;
  // Shown, and not yet fitted: the native window is shown next.
  bool fitAtShow = false;
  // Shown, and not yet seen framed by a window manager.
  bool framePending = false;
  // Painted since the show: mapped by the window manager, so framed by now if at all. Before that
  // the frame it is building may be seen half made.
  bool painted = false;
  bool refitQueued = false;
  // Minimised when a screen it reached onto went away.
  bool fitWhenRestored = false;
  // Framed by a window manager at some time.
  bool managed = false;
};

// Watches the screens for the windows kept on them: one that goes away or shrinks, and a change of
// the free area of one (a panel that comes, goes or grows).
class ScreenWatch : public QObject {
 public:
  static void start() {
    static QPointer<ScreenWatch> watch;
    if (!watch) watch = new ScreenWatch;
  }

 private:
  ScreenWatch() : QObject(QCoreApplication::instance()) {
    for (QScreen* screen : QGuiApplication::screens()) follow(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, &ScreenWatch::follow);
    connect(qApp, &QGuiApplication::screenRemoved, this, &ScreenWatch::gone);
  }

  struct Areas {
    QRect geometry;
    QRect available;
  };

  void follow(QScreen* screen) {
    known.insert(screen, {screen->geometry(), screen->availableGeometry()});
    connect(screen, &QScreen::geometryChanged, this, [this, screen] { changed(*screen); });
    connect(screen, &QScreen::availableGeometryChanged, this, [this, screen] { changed(*screen); });
  }

  // Qt moves the windows of a screen that goes away to another, but leaves them where they were:
  // outside it.
  void gone(QScreen* screen) {
    known.remove(screen);
    QList<const QScreen*> screens = screensNow();
    if (!screens.contains(screen)) screens.append(screen);
    lost(deviceRect(*screen), screens);
  }

  void changed(QScreen& screen) {
    const auto was = known.find(&screen);
    if (was == known.end()) return;
    const Areas now{screen.geometry(), screen.availableGeometry()};
    const Areas before = std::exchange(*was, now);
    if (!now.geometry.contains(before.geometry))
      lost(toDevice(before.geometry, screen), screensNow());
    else if (now.available != before.available)
      for (WindowFit* fit : QList(fittedWindows())) fit->areaChanged(before.available, now.available);
  }

  void lost(const QRect& device, const QList<const QScreen*>& screens) {
    for (WindowFit* fit : QList(fittedWindows()))
      if (fit->reaches(device, screens)) fit->screenLost();
  }

  QHash<const QScreen*, Areas> known;
};

WindowFit::WindowFit(QWidget& window) : QObject(&window), window(window) {
  setObjectName(QLatin1String(kWindowFitName));
  window.installEventFilter(this);
  fittedWindows().append(this);
  ScreenWatch::start();
}

// Whether the widget is a window the fitting keeps on a screen: a window or a dialog. Menus and
// other popups, tooltips and the splash stay where Qt and the start put them, and a tool window
// (laid over a part of a window) where its owner does.
bool keptOnScreen(const QWidget& widget) {
  if (!widget.isWindow() || widget.testAttribute(Qt::WA_DontShowOnScreen)) return false;
  switch (widget.windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
      return true;
    default:
      return false;
  }
}

void keepOnScreen(QWidget& window) {
  if (!window.findChild<QObject*>(QLatin1String(kWindowFitName), Qt::FindDirectChildrenOnly)) new WindowFit(window);
}

// Keeps each window on a screen from its first show on.
class ShowWatch : public QObject {
 public:
  ShowWatch() : QObject(QCoreApplication::instance()) { QCoreApplication::instance()->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Before the window's own filters see the show: the fitting's is then among them.
    if (event->type() == QEvent::Show && watched->isWidgetType())
      if (auto* widget = static_cast<QWidget*>(watched); keptOnScreen(*widget)) keepOnScreen(*widget);
    return false;
  }
};

}  // namespace

void KeepWindowsOnScreen() {
  static QPointer<ShowWatch> watch;
  if (!watch && QCoreApplication::instance() && screensSeen()) watch = new ShowWatch;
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
