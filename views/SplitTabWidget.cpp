/*
 * Turns mouse input on the tab bar into drags, close requests and drop requests for one pane. The
 * event filter posts copies of left-button events from the bar to the pane, whose mouseMoveEvent
 * starts a drag that carries the tab's position. While a tab drag is over a pane, dragMoveEvent
 * sets the zone flags and updateOverlay draws them. dropEvent reads the flags before clearing
 * them, then emits a signal or, for a tab of the same pane, moves it directly.
 */
#include "views/SplitTabWidget.h"

#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTabBar>

namespace {

// The tab bar a tab drag started from is kept in the drag data under this property as well.
constexpr char kDragSourceProperty[] = "kestrixDragSource";

int readTabIndex(const QMimeData* data) {
  // Not a number reads as 0, like the text conversion does; callers check the range.
  return QString::fromLatin1(data->data(SplitTabWidget::kTabIndexMimeType)).toInt();
}

}  // namespace

SplitTabWidget::SplitTabWidget(QWidget* parent) : QTabWidget(parent) {
  setMinimumWidth(280);
  setAcceptDrops(true);
  setTabsClosable(true);
  tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
  tabBar()->installEventFilter(this);

  // A window of its own can lie over the pages, and being transparent for input it does not catch
  // the drag meant for the pane below.
  overlay = new QDialog(this, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
  overlay->setObjectName("dropOverlay");
  overlay->setAttribute(Qt::WA_TranslucentBackground);
  auto* grid = new QGridLayout(overlay);
  grid->setContentsMargins(0, 0, 0, 0);
  auto* fill = new QWidget(overlay);
  fill->setStyleSheet("background-color: rgba(66, 133, 244, 80);");
  fill->setAutoFillBackground(true);
  grid->addWidget(fill);
  overlay->hide();
}

SplitTabWidget::~SplitTabWidget() = default;

void SplitTabWidget::setMoveInternalTabsOnDemand(bool on) {
  if (moveInternalTabsOnDemand_ == on) return;
  moveInternalTabsOnDemand_ = on;
  emit move_internal_tabs_ondemandChanged();
}

void SplitTabWidget::setAcceptSplit(bool on) {
  if (acceptSplit_ == on) return;
  acceptSplit_ = on;
  emit acceptSplitChanged();
}

SplitTabWidget::Zone SplitTabWidget::zone() const {
  if (rightZone) return Zone::Right;
  if (leftZone) return Zone::Left;
  if (insertZone) return Zone::Insert;
  return Zone::None;
}

// The caller owns the result; in mouseMoveEvent the drag takes it over.
QMimeData* SplitTabWidget::makeTabDragData(int index) const {
  auto* data = new QMimeData;
  data->setData(kTabIndexMimeType, QString::number(index).toLatin1());
  // Guarded: the data may outlive the pane it was dragged from.
  data->setProperty(kDragSourceProperty, QVariant::fromValue(QPointer<QObject>(tabBar())));
  return data;
}

// Renders the tab onto a transparent pixmap, then paints that at 40 percent opacity into the
// image. An index without a tab has an empty rectangle and gives a null image.
QImage SplitTabWidget::tabDragPicture(int index) const {
  const QRect rect = tabBar()->tabRect(index);
  if (rect.isEmpty()) return {};
  QPixmap pixmap(rect.size());
  pixmap.fill(Qt::transparent);
  tabBar()->render(&pixmap, QPoint(0, 0), QRegion(rect),
                   QWidget::RenderFlags(QWidget::DrawWindowBackground | QWidget::DrawChildren));
  QImage image(rect.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setOpacity(0.4);
  painter.drawPixmap(0, 0, pixmap);
  return image;
}

QWidget* SplitTabWidget::dragSource(const QDropEvent* event) {
  if (auto* source = qobject_cast<QWidget*>(event->source())) return source;
  const QMimeData* data = event->mimeData();
  return data ? qobject_cast<QWidget*>(data->property(kDragSourceProperty).value<QPointer<QObject>>().data()) : nullptr;
}

// A tab bar's parent is its tab widget, so a drag that started from a widget outside a pane yields
// null.
SplitTabWidget* SplitTabWidget::sourcePane(const QDropEvent* event) {
  QWidget* source = dragSource(event);
  return source ? qobject_cast<SplitTabWidget*>(source->parentWidget()) : nullptr;
}

// Copies are posted because the event queue deletes what it is given, while the original belongs
// to its sender. A left release is not forwarded, since buttons() no longer holds the button by
// then.
bool SplitTabWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched != tabBar()) return QTabWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      break;
    default:
      return false;
  }
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::MiddleButton) {
    const int index = tabBar()->tabAt(mouse->position().toPoint());
    if (index >= 0) {
      emit tabCloseRequested(index);
      return true;
    }
  }
  // The pane sees the tab bar's left-button presses and moves too: presses make it the current
  // pane, moves start tab drags.
  if (mouse->buttons() == Qt::LeftButton) QCoreApplication::postEvent(this, mouse->clone());
  return false;
}

void SplitTabWidget::mouseMoveEvent(QMouseEvent* event) {
  // The forwarded copies keep their tab-bar coordinates, so the position can be looked up in the
  // bar directly.
  const int index = tabBar()->tabAt(event->position().toPoint());
  if (index < 0) return;
  auto* drag = new QDrag(tabBar());
  drag->setMimeData(makeTabDragData(index));
  drag->setPixmap(QPixmap::fromImage(tabDragPicture(index)));
  const QPoint global = mapToGlobal(event->position().toPoint());
  drag->setHotSpot(tabBar()->mapFromGlobal(global) - tabBar()->tabRect(index).topLeft());
  // The drag may end without a drop or a leave reaching a pane (Escape, a modal box taking over,
  // the window closing, a refusal), and this pane may be gone by then.
  const QPointer<QWidget> top = window();
  drag->exec(Qt::MoveAction);
  if (!top) return;
  // Every pane of the window is reset, since the drag may have left its zone showing on a pane
  // other than this one.
  for (SplitTabWidget* pane : top->findChildren<SplitTabWidget*>()) {
    pane->clearZones();
    pane->updateOverlay();
  }
}

void SplitTabWidget::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* data = event->mimeData();
  if (data && (data->hasFormat(kTabIndexMimeType) || data->hasFormat(kTreeIdMimeType)))
    event->acceptProposedAction();
  else
    event->ignore();
}

void SplitTabWidget::dragMoveEvent(QDragMoveEvent* event) {
  SplitTabWidget* source = sourcePane(event);
  if (!source) return;  // not a tab drag: a tree from a panel needs no zones
  event->setDropAction(Qt::MoveAction);
  event->accept();
  clearZones();
  // A pane's only tab dragged over that same pane gets no zone: neither a split nor a move would
  // change anything.
  if (!(source == this && count() == 1)) {
    const QPoint pos = event->position().toPoint();
    if (acceptSplit_ && pos.y() > tabBar()->height()) {
      // In a pane 800 wide, x = 500 lies beyond 400 and marks the right half; x = 400 still marks
      // the left.
      if (pos.x() > width() / 2)
        rightZone = true;
      else
        leftZone = true;
    } else {
      const int target = tabBar()->tabAt(event->position().toPoint());
      const int from = readTabIndex(event->mimeData());
      if (source == this && target != -1 && moveInternalTabsOnDemand_) {
        // With tab 0 dragged over tab 2, the tab moves at once and the data then says 2. Without
        // that update the next move event would pick up whichever tab now sits at 0.
        if (from >= 0 && from < count()) {
          tabBar()->moveTab(from, target);
          // The rest of the drag carries the tab's new position.
          const_cast<QMimeData*>(event->mimeData())->setData(kTabIndexMimeType, QString::number(target).toLatin1());
        }
      } else {
        insertZone = true;
        // -1 stands for a place past the last tab, where updateOverlay draws a strip instead of a
        // tab frame.
        insertIndex_ = target;
      }
    }
  }
  updateOverlay();
}

void SplitTabWidget::dragLeaveEvent(QDragLeaveEvent*) {
  clearZones();
  updateOverlay();
}

void SplitTabWidget::dropEvent(QDropEvent* event) {
  const QMimeData* data = event->mimeData();
  if (!data) return;
  if (data->hasFormat(kTreeIdMimeType)) {
    // Outside input: a payload that does not read as a tree is ignored.
    if (const auto id = readTreeIdPayload(data->data(kTreeIdMimeType))) emit treeShowRequested(this, *id);
    return;
  }
  if (!data->hasFormat(kTabIndexMimeType)) return;
  SplitTabWidget* source = sourcePane(event);
  if (!source) return;  // dragged from outside the panes
  event->setDropAction(Qt::MoveAction);
  event->accept();
  const int from = readTabIndex(data);
  // The zones must be read before clearZones below wipes them. The mode is -1 for the left half
  // and 1 for the right.
  const bool split = acceptSplit_ && (rightZone || leftZone);
  const int mode = leftZone ? -1 : 1;
  clearZones();
  updateOverlay();
  if (from < 0 || from >= source->count()) return;  // stale or forged position
  if (split) {
    emit splitRequested(mode, from);
    return;
  }
  // Past the last tab the target is -1. Within the pane it becomes the last position, 2 for three
  // tabs; for another pane's tab it is passed on and means append.
  int target = tabBar()->tabAt(event->position().toPoint());
  if (source == this) {
    if (target == -1) target = count() - 1;
    tabBar()->moveTab(from, target);
  } else {
    emit moveTabRequested(source, from, target);
  }
}

// An emptied pane asks to be merged away, so taking out a last tab can set off a merge before the
// removal returns to its caller.
void SplitTabWidget::tabRemoved(int) {
  if (count() == 0) emit mergeRequested();
}

void SplitTabWidget::clearZones() {
  rightZone = leftZone = insertZone = false;
  insertIndex_ = -1;
}

// The rectangle is worked out in the pane's coordinates and shifted to global ones, as the overlay
// is a top-level window. For a width of 800, the right half spans x 401 to 798 and the left half 1
// to 398.
void SplitTabWidget::updateOverlay() {
  QRect r = rect();
  const int half = width() / 2;
  const int barHeight = tabBar()->height();
  if (rightZone) {
    r.adjust(half + 1, barHeight + 1, -1, -1);
  } else if (leftZone) {
    r.adjust(1, barHeight + 1, -half - 1, -1);
  } else if (insertZone && insertIndex_ == -1) {
    // The strip runs from just before the end of the tab bar to the pane's right edge.
    r.setBottom(tabBar()->rect().bottom() + 5);
    r.setLeft(tabBar()->rect().right() - 5);
  } else if (insertZone) {
    r = tabBar()->tabRect(insertIndex_).adjusted(-5, -5, 5, 5);
  } else {
    overlay->hide();
    return;
  }
  overlay->setGeometry(r.translated(mapToGlobal(QPoint(0, 0))));
  overlay->showNormal();
  overlay->repaint();
  overlay->update();
}
