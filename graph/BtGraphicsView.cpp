#include "graph/BtGraphicsView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "graph/BtNodeItem.h"
#include "graph/GraphicsViewStyle.h"

namespace BtGraphics {

namespace {
constexpr double kStep = 1.2;
constexpr double kFineGrid = 15.0;
constexpr double kCoarseGrid = 150.0;
constexpr double kMinGridPixels = 2.0;
// Recoloured nodes kept for one paint; more, and the scene paints them like any change.
constexpr qsizetype kMaxRecoloured = 256;
}  // namespace

BtGraphicsView::BtGraphicsView(QGraphicsScene* scene, QWidget* parent) : QGraphicsView(parent) {
  setUp();
  setScene(scene);
}

BtGraphicsView::BtGraphicsView(QWidget* parent) : QGraphicsView(parent) {
  setUp();
}

BtGraphicsView::~BtGraphicsView() = default;

void BtGraphicsView::setUp() {
  setDragMode(ScrollHandDrag);
  setRenderHint(QPainter::Antialiasing);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTransformationAnchor(AnchorUnderMouse);
  // Every zoom step would redraw a cached background in full and copy it; drawn directly, only the
  // exposed part is painted.
  setCacheMode(CacheNone);
  setViewportUpdateMode(BoundingRectViewportUpdate);
  setBackgroundBrush(defaultViewStyle().BackgroundColor);
  setSceneRect(-32767, -32767, 65534, 65534);
  // The background brush covers every exposed pixel: nothing behind the viewport needs painting
  // first, which on a big window costs more than the scene itself.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
}

void BtGraphicsView::setScaleRange(double a, double b) {
  if (a > b) std::swap(a, b);
  minScale = std::max(a, 0.0);
  maxScale = std::max(b, 0.0);
  setupScale(currentScale());
}

void BtGraphicsView::scaleRange(double& min, double& max) const {
  min = minScale;
  max = maxScale;
}

void BtGraphicsView::setupScale(double scale) {
  // A limit of 0 is no limit here as in the stepwise zoom.
  double s = scale;
  if (maxScale > 0) s = std::min(s, maxScale);
  if (minScale > 0) s = std::max(s, minScale);
  if (s <= 0 || s == currentScale()) return;
  setTransform(QTransform::fromScale(s, s));
  emit scaleChanged(s);
}

void BtGraphicsView::scaleUp() {
  const double next = transform().scale(kStep, kStep).m11();
  if (maxScale > 0 && next >= maxScale) {
    setupScale(next);
    return;
  }
  scale(kStep, kStep);
  emit scaleChanged(currentScale());
}

void BtGraphicsView::scaleDown() {
  const double next = transform().scale(1 / kStep, 1 / kStep).m11();
  if (minScale > 0 && next <= minScale) {
    setupScale(next);
    return;
  }
  scale(1 / kStep, 1 / kStep);
  emit scaleChanged(currentScale());
}

void BtGraphicsView::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  if (delta == 0) {
    event->ignore();
  } else if (delta > 0) {
    scaleUp();
  } else {
    scaleDown();
  }
}

void BtGraphicsView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Control) setDragMode(RubberBandDrag);
  QGraphicsView::keyPressEvent(event);
}

void BtGraphicsView::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Control) setDragMode(ScrollHandDrag);
  QGraphicsView::keyReleaseEvent(event);
}

void BtGraphicsView::mousePressEvent(QMouseEvent* event) {
  if (!itemAt(event->position().toPoint())) emit voidPressed();
  QGraphicsView::mousePressEvent(event);
  if (event->button() == Qt::LeftButton) pressScenePos = mapToScene(event->position().toPoint());
}

void BtGraphicsView::mouseMoveEvent(QMouseEvent* event) {
  QGraphicsView::mouseMoveEvent(event);
  if (!scene() || scene()->mouseGrabberItem()) return;
  if (event->buttons() != Qt::LeftButton || (event->modifiers() & Qt::ShiftModifier)) return;
  // While Ctrl is held the drag draws a rubber band instead.
  if (dragMode() == RubberBandDrag) return;
  const QPointF d = pressScenePos - mapToScene(event->position().toPoint());
  setSceneRect(sceneRect().translated(d));
}

void BtGraphicsView::showEvent(QShowEvent* event) {
  QGraphicsView::showEvent(event);
  // Only the first time: showing the view again (another tab, a restored window) keeps the
  // zoom and position the user chose.
  if (!scene() || fitted) return;
  fitted = true;
  scene()->setSceneRect(QRectF());
  const QRectF r = scene()->sceneRect();
  const QRect widgetRect = rect();
  if (r.width() > widgetRect.width() || r.height() > widgetRect.height()) fitInView(r, Qt::KeepAspectRatio);
  centerOn(r.center());
}

void BtGraphicsView::repaintDirtyItemsOnly() {
  if (viewportUpdateMode() != BoundingRectViewportUpdate) return;  // asked already in this round
  setViewportUpdateMode(MinimalViewportUpdate);
  // Back to the rule once the scene has handed its dirty items to the view: that hand-over was
  // queued when the first of them changed, so it runs before this.
  QMetaObject::invokeMethod(
      this, [this] { setViewportUpdateMode(BoundingRectViewportUpdate); }, Qt::QueuedConnection);
}

bool BtGraphicsView::drawsSimply(const BtNodeItem& node) const {
  const QTransform device = node.deviceTransform(viewportTransform());
  return device.type() <= QTransform::TxScale &&
         node.drawnSimply(QStyleOptionGraphicsItem::levelOfDetailFromTransform(device));
}

bool BtGraphicsView::repaintSimply(BtNodeItem& node) {
  QGraphicsScene* scene = node.scene();
  if (!scene || !node.isVisible()) return false;
  const QList<QGraphicsView*> views = scene->views();
  for (QGraphicsView* view : views) {
    auto* canvas = qobject_cast<BtGraphicsView*>(view);
    if (!canvas) return false;
    // A hidden view paints everything when it shows again.
    if (!canvas->isVisible()) continue;
    // Many at once (a whole tree recoloured) are cheaper as the scene's one repaint around them.
    if (canvas->recoloured.size() >= kMaxRecoloured) canvas->recolouredOverflow = true;
    if (canvas->recolouredOverflow || !canvas->drawsSimply(node)) return false;
  }
  for (QGraphicsView* view : views) {
    auto* canvas = static_cast<BtGraphicsView*>(view);
    if (!canvas->isVisible()) continue;
    const QRect pixels = node.simplePixels(node.deviceTransform(canvas->viewportTransform()));
    if (!pixels.intersects(canvas->viewport()->rect())) continue;
    QList<Recoloured>& list = canvas->recoloured;
    // Each recolouring step of one node asks again for the same pixels.
    if (!list.isEmpty() && list.last().node == &node && list.last().pixels == pixels) continue;
    if (list.isEmpty()) canvas->recolouredUnder = canvas->viewportTransform();
    list.append({&node, pixels});
    canvas->viewport()->update(pixels);
  }
  return true;
}

bool BtGraphicsView::paintRecolouredNodes(const QRegion& region) {
  if (!scene() || recolouredOverflow || recoloured.isEmpty() || recolouredUnder != viewportTransform()) return false;
  // Anything else asked for in this paint (a rubber band, a foreground, another item) is the
  // scene's to paint.
  if (!rubberBandRect().isNull() || foregroundBrush().style() != Qt::NoBrush ||
      scene()->foregroundBrush().style() != Qt::NoBrush)
    return false;
  QRegion asked;
  for (const Recoloured& entry : std::as_const(recoloured)) asked += entry.pixels;
  if (!region.subtracted(asked).isEmpty()) return false;

  // Within its own pixels a node drawn simply hides everything below it: only it and the nodes
  // above it that reach into those pixels need painting, each as the one rectangle it is drawn
  // as. Anything else above it (a widget, a node drawn in full) leaves the paint to the scene.
  struct Fill {
    QRect pixels;
    QColor colour;
  };
  std::vector<Fill> fills;
  for (const Recoloured& entry : std::as_const(recoloured)) {
    BtNodeItem* node = entry.node;
    if (!node || node->scene() != scene() || !node->isVisible() || node->effectiveOpacity() < 1.0 ||
        !drawsSimply(*node))
      return false;
    const QTransform device = node->deviceTransform(viewportTransform());
    if (node->simplePixels(device) != entry.pixels || node->simpleColor().alpha() != 255) return false;
    const QRectF area = mapToScene(entry.pixels.adjusted(-1, -1, 1, 1)).boundingRect();
    const QList<QGraphicsItem*> under =
        scene()->items(area, Qt::IntersectsItemBoundingRect, Qt::AscendingOrder, viewportTransform());
    const qsizetype self = under.indexOf(node);
    if (self < 0) return false;
    for (qsizetype i = self; i < under.size(); ++i) {
      QGraphicsItem* item = under[i];
      // Holders of other items (the canvas's buckets) paint nothing themselves.
      if (item->flags() & QGraphicsItem::ItemHasNoContents) continue;
      if (item->type() != BtNodeItem::Type) return false;
      auto* above = static_cast<BtNodeItem*>(item);
      if (!above->isVisible() || above->effectiveOpacity() < 1.0 || !drawsSimply(*above)) return false;
      const QRect pixels = above->simplePixels(above->deviceTransform(viewportTransform())) & entry.pixels;
      if (!pixels.isEmpty()) fills.push_back({pixels, above->simpleColor()});
    }
  }
  QPainter painter(viewport());
  painter.setRenderHints(renderHints());
  for (const Fill& fill : fills) painter.fillRect(fill.pixels, fill.colour);
  ++recolouredPaints_;
  return true;
}

void BtGraphicsView::paintEvent(QPaintEvent* event) {
  const QRectF area = mapToScene(viewport()->rect()).boundingRect();
  if (area != paintedArea) {
    paintedArea = area;
    emit visibleAreaChanged();
  }
  const bool painted = paintRecolouredNodes(event->region());
  recoloured.clear();
  recolouredOverflow = false;
  if (!painted) QGraphicsView::paintEvent(event);
}

void BtGraphicsView::drawBackground(QPainter* painter, const QRectF& rect) {
  const GraphicsViewStyle& style = defaultViewStyle();
  // A theme change takes effect here, without re-creating the view.
  if (backgroundBrush().color() != style.BackgroundColor) setBackgroundBrush(style.BackgroundColor);
  QGraphicsView::drawBackground(painter, rect);
  // Lines of the background's own opaque colour would change no pixel (the dark theme's grid).
  const auto visible = [&](const QColor& color) {
    return !(color.alpha() == 255 && color.rgb() == style.BackgroundColor.rgb()) && color.alpha() > 0;
  };
  QPen pen(style.FineGridColor, 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
  if (visible(style.FineGridColor)) {
    painter->setPen(pen);
    drawGrid(painter, kFineGrid, rect);
  }
  if (visible(style.CoarseGridColor)) {
    pen.setColor(style.CoarseGridColor);
    painter->setPen(pen);
    drawGrid(painter, kCoarseGrid, rect);
  }
}

void BtGraphicsView::drawGrid(QPainter* painter, double g, const QRectF& exposed) {
  // Far zoomed out the lines would be closer than two pixels: they add nothing visible but would
  // cost hundreds of thousands of lines per paint on a huge tree.
  if (g * std::abs(currentScale()) < kMinGridPixels) return;
  const QRectF area = mapToScene(viewport()->rect()).boundingRect().intersected(exposed);
  if (area.isEmpty()) return;
  const int left = int(std::floor(area.left() / g - 0.5));
  const int right = int(std::floor(area.right() / g + 1));
  const int top = int(std::floor(area.top() / g - 0.5));
  const int bottom = int(std::floor(area.bottom() / g + 1));
  // Each line is the rectangle its square-capped pen covers: filled, an axis-parallel rectangle
  // costs a fraction of a stroked line and looks the same.
  const QPen pen = painter->pen();
  const QBrush brush = pen.brush();
  const double w = pen.widthF();
  for (int i = left; i <= right; ++i)
    painter->fillRect(QRectF(i * g - w / 2, top * g - w / 2, w, (bottom - top) * g + w), brush);
  for (int i = top; i <= bottom; ++i)
    painter->fillRect(QRectF(left * g - w / 2, i * g - w / 2, (right - left) * g + w, w), brush);
}

}  // namespace BtGraphics
