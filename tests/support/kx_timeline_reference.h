#pragma once
// The timeline's picture drawn the plain way, every event of every visible lane one after the
// other: what the timeline's own painting must match pixel for pixel, and the baseline of its
// benchmark. Only for tests that link kestrix2_lib.
#include <QColor>
#include <QPainter>
#include <QRect>
#include <QSize>
#include <cmath>
#include <vector>

#include "replay/LogQuery.h"

namespace kxtest::replay {

// lanes: the visible queries in lane order. margin: the slider margin m.
inline void paintTimelineReference(QPainter& painter, QSize widget, int margin, Microseconds start,
                                   Microseconds duration, const std::vector<kestrix::LogQuery::Ptr>& lanes) {
  const QRect whole(QPoint(0, 0), widget);
  const QRect frame = whole.adjusted(margin - 1, 0, -margin, -1);
  const QRect area = whole.adjusted(margin, 1, -margin, -1);
  painter.save();
  painter.setBrush(QBrush(QColor::fromString(u"white")));
  painter.drawRects(&frame, 1);
  // Without a scale (duration - 1 is the divisor) or without a lane area (a widget narrower than
  // the slider handle) there is nothing to draw lanes into.
  if (lanes.empty() || duration <= 1 || area.width() <= 0) {
    painter.restore();
    return;
  }
  painter.setClipRect(area, Qt::ReplaceClip);
  painter.translate(area.topLeft());
  const double w = area.width();
  const double divisor = double(duration - 1);
  const int h = area.height() / int(lanes.size());
  for (std::size_t k = 0; k < lanes.size(); ++k) {
    const int y = int(k) * h;
    const QColor color = QColor::fromString(QString::fromStdString(lanes[k]->color));
    const QColor mark = color.darker(200);
    std::vector<double> marks;
    for (const QueryEvent& event : lanes[k]->results.events) {
      const Microseconds t = event.transition.timestamp;
      const double x1 = double(std::llround(w * (double(t - start) / divisor)));
      const double x2 = double(std::llround(w * (double(event.duration) / divisor + double(t - start) / divisor)));
      if (x2 != x1) painter.fillRect(QRectF(x1 - 0.5, y - 0.5, x2 - x1, h), color);
      if (event.transition.status == BT::NodeStatus::SUCCESS || event.transition.status == BT::NodeStatus::FAILURE)
        marks.push_back(x2);
    }
    for (double x : marks) painter.fillRect(QRectF(x - 2.5, y - 0.5, 3, h), mark);
  }
  painter.restore();
}

}  // namespace kxtest::replay
