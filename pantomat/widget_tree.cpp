/*
 * Walks the widget tree with widgets embedded in graphics scenes attached to the view that shows
 * them. Going down, a parent's ordinary children come first and its embedded widgets after them;
 * going up, an embedded widget leads to its view. Both directions choose that view through one
 * helper, so they agree on where a widget belongs. Nothing is cached: each call asks Qt for the
 * current state.
 */
#include "pantomat/widget_tree.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QWidget>
#include <algorithm>

namespace pantomat {

namespace {

// The view an embedded widget is reached through: the first view of its proxy's scene.
QGraphicsView* viewOf(const QWidget* embedded) {
  const QGraphicsProxyWidget* proxy = embedded->graphicsProxyWidget();
  const QGraphicsScene* scene = proxy ? proxy->scene() : nullptr;
  if (!scene) return nullptr;
  // A scene may have several views; taking only the first keeps an embedded widget from appearing
  // in the tree more than once.
  const QList<QGraphicsView*> views = scene->views();
  return views.isEmpty() ? nullptr : views.first();
}

void appendDescendants(const QWidget* parent, QList<QWidget*>& into) {
  // Straight over children(): no list per widget on the way.
  for (QObject* child : parent->children()) {
    if (!child->isWidgetType()) continue;
    auto* widget = static_cast<QWidget*>(child);
    into.append(widget);
    appendDescendants(widget, into);
  }
  for (QWidget* widget : embeddedWidgets(parent)) {
    into.append(widget);
    appendDescendants(widget, into);
  }
}

}  // namespace

QList<QWidget*> windows() {
  QList<QWidget*> tops = QApplication::topLevelWidgets();
  tops.removeIf([](const QWidget* top) { return top->graphicsProxyWidget() != nullptr; });
  return tops;
}

QWidget* firstVisibleWindow() {
  const QList<QWidget*> tops = windows();
  const auto visible = std::ranges::find_if(tops, [](const QWidget* top) { return top->isVisible(); });
  return visible == tops.cend() ? nullptr : *visible;
}

QWidget* defaultWindow() {
  if (QWidget* visible = firstVisibleWindow()) return visible;
  const QList<QWidget*> tops = windows();
  return tops.isEmpty() ? nullptr : tops.first();
}

QList<QWidget*> embeddedWidgets(const QWidget* parent) {
  const auto* view = qobject_cast<const QGraphicsView*>(parent);
  if (!view || !view->scene()) return {};
  QList<QWidget*> embedded;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->graphicsProxyWidget() && viewOf(top) == view) embedded.append(top);
  const auto place = [](const QWidget* widget) { return widget->graphicsProxyWidget()->scenePos(); };
  // Height decides first: (50, 10) comes before (0, 20), and (0, 20) before (30, 20). Widgets at
  // the same place keep Qt's order.
  std::ranges::stable_sort(embedded, [&](const QWidget* a, const QWidget* b) {
    const QPointF pa = place(a);
    const QPointF pb = place(b);
    return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
  });
  return embedded;
}

QList<QWidget*> childWidgets(const QWidget* parent) {
  return parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly) + embeddedWidgets(parent);
}

QList<QWidget*> descendantWidgets(const QWidget* root) {
  QList<QWidget*> all;
  appendDescendants(root, all);
  return all;
}

QWidget* parentWidgetOf(const QWidget* widget) {
  if (QWidget* parent = widget->parentWidget()) return parent;
  return widget->graphicsProxyWidget() ? viewOf(widget) : nullptr;
}

bool isOwnWindow(const QWidget* widget) {
  return widget->isWindow() && !widget->graphicsProxyWidget();
}

std::optional<QRect> rectIn(const QWidget* widget, const QWidget* ancestor) {
  // Starts in the widget's own coordinates and is moved outwards one parent at a time. A button at
  // (10, 5) in a panel at (20, 30) of the window ends at (30, 35).
  QRectF rect(QPointF(0, 0), widget->size());
  for (const QWidget* current = widget; current != ancestor;) {
    if (!current->isWindow()) {
      rect.translate(current->pos());
      current = current->parentWidget();
      continue;
    }
    // A window is passed only when it is embedded: from its proxy to the scene to the view.
    const QGraphicsProxyWidget* proxy = current->graphicsProxyWidget();
    QGraphicsView* view = proxy ? viewOf(current) : nullptr;
    // Either a window of its own was reached without meeting the ancestor, or the scene has no
    // view to go on through.
    if (!view) return std::nullopt;
    rect = view->viewportTransform().mapRect(proxy->mapRectToScene(rect));
    // The transform yields viewport coordinates, so the walk resumes at the viewport, whose own
    // offset inside the view is added on the next pass.
    current = view->viewport();
  }
  // Scaling can leave fractions; the result is the smallest whole-number rectangle that covers
  // them.
  return rect.toAlignedRect();
}

QWidget* windowOf(QWidget* widget) {
  QWidget* window = widget->window();
  // Each pass leaves one level of embedding, as a view may itself sit in another scene. Without a
  // view to leave through, the embedded top-level widget itself is returned.
  while (!isOwnWindow(window)) {
    QWidget* outer = parentWidgetOf(window);
    if (!outer) break;
    window = outer->window();
  }
  return window;
}

}  // namespace pantomat
