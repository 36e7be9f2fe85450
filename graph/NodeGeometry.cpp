#include "graph/NodeGeometry.h"

#include <QFont>
#include <QLineF>
#include <algorithm>

#include "graph/NodeStyle.h"

namespace BtGraphics {

namespace {

// Every node measures with the same two fonts; sharing them lets Qt reuse one font engine and its
// caches instead of setting up a private bold font per node.
const QFont& boldFont() {
  static QFont base;
  static QFont bold = [] {
    QFont font;
    font.setWeight(QFont::Bold);
    return font;
  }();
  const QFont current;
  // A default QFont follows the application font, so a change of that font shows up here and the
  // bold copy is made again.
  if (!(current == base)) {
    base = current;
    bold = current;
    bold.setWeight(QFont::Bold);
  }
  return bold;
}

bool expandsVertically(const QWidget* widget) {
  return widget->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag;
}

}  // namespace

NodeGeometry::NodeGeometry(PortLayout layout) : layout(layout), normalMetrics(QFont()), boldMetrics(boldFont()) {
  fontHeight = normalMetrics.height();
}

QRectF NodeGeometry::captionRect() const {
  if (caption.isEmpty()) return QRectF(0, 0, 0, 0);
  // Text measuring is slow and the caption rarely changes; paint asks for it every time.
  if (caption != measuredCaption) {
    measuredCaption = caption;
    measuredCaptionRect = QRectF(boldMetrics.boundingRect(caption));
  }
  return measuredCaptionRect;
}

void NodeGeometry::recalculateSize(bool in, bool out, const QString& text, QWidget* embedded, QSize drawn) {
  hasIn = in;
  hasOut = out;
  caption = text;
  widget = embedded;
  content = embedded ? QSize() : drawn;
  const QRectF captionBox = captionRect();
  const int captionW = int(captionBox.width());
  const int captionH = int(captionBox.height());
  const QSize inner = embedded ? embedded->size() : content;
  const int widgetW = inner.isValid() ? std::max(inner.width(), 0) : 0;
  const int widgetH = inner.isValid() ? std::max(inner.height(), 0) : 0;
  const int s = spacing;
  if (layout == PortLayout::Horizontal) {
    const int portsRow = (hasIn || hasOut) ? fontHeight + s : 0;
    // With spacing 4, font height 20, a port, a 100x30 widget and a 60x15 caption this gives
    // max(116, 68) = 116 by max(24, 30) + 8 + 15 = 53.
    size = QSize(std::max(4 * s + widgetW, captionW + 2 * s), std::max(portsRow, widgetH) + 2 * s + captionH);
  } else {
    size = QSize(std::max(widgetW, captionW) + 2 * s, std::max(s, widgetH) + 2 * s + captionH);
  }
}

QPointF NodeGeometry::portPosition(PortType port) const {
  const double w = size.width();
  const double h = size.height();
  const bool vertical = layout == PortLayout::Vertical;
  switch (port) {
    case PortType::In:
      return vertical ? QPointF(w / 2, 0) : QPointF(0, h / 2);
    case PortType::Out:
      return vertical ? QPointF(w / 2, h) : QPointF(w, h / 2);
    default:
      return QPointF(0, 0);
  }
}

QPointF NodeGeometry::captionPosition() const {
  const QRectF box = captionRect();
  const double x = (size.width() - box.width()) / 2;
  const double y = box.height() + (layout == PortLayout::Vertical ? spacing : spacing / 2.0);
  return QPointF(x, y);
}

QPointF NodeGeometry::widgetPosition() const {
  const double captionH = captionRect().height();
  // The QPointer turns null when the widget is destroyed, so this branch also covers a widget that
  // has gone since the last recalculateSize.
  if (!widget) {
    if (!content.isValid()) return QPointF(0, 0);
    return QPointF(spacing, (size.height() + captionH - content.height()) / 2);
  }
  if (expandsVertically(widget)) return QPointF(spacing, captionH);
  // Centred in the space below the caption: (53 + 15 - 30) / 2 = 19 leaves 4 above the widget and
  // 4 below it.
  return QPointF(spacing, (size.height() + captionH - widget->height()) / 2);
}

bool NodeGeometry::portHit(PortType port, QPointF point) const {
  if (port == PortType::In) {
    if (!hasIn) return false;
  } else if (port == PortType::Out) {
    if (!hasOut) return false;
  } else {
    return false;
  }
  // With the default diameter of 8 a point hits when it is less than 16 from the port's centre.
  return QLineF(portPosition(port), point).length() < 2 * defaultNodeStyle().ConnectionPointDiameter;
}

}  // namespace BtGraphics
