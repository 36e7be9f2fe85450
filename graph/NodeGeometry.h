#pragma once
#include <QFontMetrics>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>
#include <algorithm>

#include "model/canvas_types.h"

namespace BtGraphics {

// Size of a node and where its ports, caption and embedded widget sit, in item coordinates with
// (0, 0) at the top-left corner. Also answers port hit tests.
class NodeGeometry {
 public:
  explicit NodeGeometry(PortLayout layout);

  PortLayout layout;
  QSize size;  // invalid until recalculateSize
  bool hasIn = false;
  bool hasOut = false;
  QString caption;
  QPointer<QWidget> widget;  // not owned; the proxy item owns it
  QSize content;             // what stands in for the widget while there is none
  int fontHeight = 20;
  int spacing = 4;
  QFontMetrics normalMetrics;
  QFontMetrics boldMetrics;

  // The embedded widget's size, or without a widget the size of what is drawn in its place.
  void recalculateSize(bool hasIn, bool hasOut, const QString& caption, QWidget* widget, QSize content = QSize());

  // Port centre; (0, 0) for anything that is not a port.
  QPointF portPosition(PortType port) const;
  // Baseline point of the caption text.
  QPointF captionPosition() const;
  QPointF widgetPosition() const;
  // Bounding rectangle of the caption in bold, empty without a caption.
  QRectF captionRect() const;
  // True when the point lies within twice the process-wide port diameter of a port the node shows.
  bool portHit(PortType port, QPointF point) const;

  int width() const { return std::max(size.width(), 0); }
  int height() const { return std::max(size.height(), 0); }

 private:
  mutable QString measuredCaption;
  mutable QRectF measuredCaptionRect;
};

}  // namespace BtGraphics
