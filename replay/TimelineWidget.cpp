#include "replay/TimelineWidget.h"

#include <QBuffer>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QSvgGenerator>
#include <QThread>
#include <QToolTip>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "replay/TimelineLaneIndex.h"
#include "views/tree_picture.h"

namespace {

// From this many events in the window, a lane's columns are counted on several threads.
constexpr std::size_t kSplitFrom = 65'536;

// Where times and event ends fall inside the lane area: x = W (t - start) / (duration - 1), to the
// nearest integer with halves away from zero. Only for duration > 1.
struct TimeScale {
  Microseconds start;
  double divisor;  // duration - 1
  double width;    // W

  long long x(Microseconds t) const { return std::llround(width * (double(t - start) / divisor)); }
  long long end(Microseconds t, Microseconds d) const {
    return std::llround(width * (double(d) / divisor + double(t - start) / divisor));
  }
};

bool opaque(const QColor& color) {
  return color.alpha() == 255;
}

// Fills each run of columns whose count is above 0 as one rectangle of the lane, with the edges
// a single event's rectangle would have there. steps holds the count changes, one per column and
// one past the last.
void fillRuns(QPainter& painter, const std::vector<int>& steps, int y, int h, const QColor& color) {
  int covered = 0;
  int runStart = -1;
  for (int column = 0; column < int(steps.size()); ++column) {
    covered += steps[std::size_t(column)];
    if (covered > 0 && runStart < 0) {
      runStart = column;
    } else if (covered == 0 && runStart >= 0) {
      painter.fillRect(QRectF(runStart - 0.5, y - 0.5, column - runStart, h), color);
      runStart = -1;
    }
  }
}

// Adds [first, last) clamped to [0, width) to the step counts.
void cover(std::vector<int>& steps, long long first, long long last) {
  const long long width = (long long)steps.size() - 1;
  first = std::max(first, 0LL);
  last = std::min(last, width);
  if (first >= last) return;
  ++steps[std::size_t(first)];
  --steps[std::size_t(last)];
}

}  // namespace

TimelineWidget::TimelineWidget(QWidget* parent) : QWidget(parent) {}

TimelineWidget::~TimelineWidget() = default;

void TimelineWidget::relayout() {
  updateGeometry();
  update();
}

void TimelineWidget::addQuery(kestrix::LogQuery::Ptr query) {
  if (!query) return;
  const std::int32_t id = query->id;
  auto index = std::make_shared<const TimelineLaneIndex>(query->results);
  lanes[id] = Lane{std::move(query), std::move(index)};
  relayout();
}

void TimelineWidget::removeQuery(int id) {
  lanes.erase(id);
  relayout();
}

void TimelineWidget::refresh() {
  relayout();
}

void TimelineWidget::clear() {
  start = 0;
  duration = 0;
  lanes.clear();
  relayout();
}

void TimelineWidget::setTimeRange(Microseconds rangeStart, Microseconds rangeDuration) {
  start = rangeStart;
  duration = rangeDuration;
  relayout();
}

void TimelineWidget::setSlider(QWidget* widget) {
  slider = widget;
}

std::vector<const TimelineWidget::Lane*> TimelineWidget::visibleLanes() const {
  std::vector<const Lane*> shown;
  for (const auto& [id, lane] : lanes)
    if (lane.query->visible) shown.push_back(&lane);
  std::stable_sort(shown.begin(), shown.end(),
                   [](const Lane* a, const Lane* b) { return a->query->order < b->query->order; });
  return shown;
}

std::vector<kestrix::LogQuery::Ptr> TimelineWidget::visibleQueries() const {
  std::vector<kestrix::LogQuery::Ptr> queries;
  for (const Lane* lane : visibleLanes()) queries.push_back(lane->query);
  return queries;
}

int TimelineWidget::sliderMargin() const {
  if (!slider) return 0;
  QStyleOptionSlider option;
  option.initFrom(slider);
  const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
  return (handle.width() + 1) / 2;
}

QRect TimelineWidget::laneFrame() const {
  const int m = sliderMargin();
  return rect().adjusted(m - 1, 0, -m, -1);
}

QRect TimelineWidget::laneArea() const {
  const int m = sliderMargin();
  return rect().adjusted(m, 1, -m, -1);
}

QSize TimelineWidget::sizeHint() const {
  return QSize(0, 0);
}

QSize TimelineWidget::minimumSizeHint() const {
  const int n = int(visibleLanes().size());
  return QSize(100, n == 0 ? 0 : 8 * n + 2);
}

void TimelineWidget::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  QPainter painter(this);
  const QRect frame = laneFrame();
  painter.setBrush(QBrush(QColor::fromString(u"white")));
  painter.drawRects(&frame, 1);

  const std::vector<const Lane*> shown = visibleLanes();
  // A range of at most 1 µs has no scale (its divisor, duration - 1, is not positive).
  if (shown.empty() || duration <= 1) return;
  const QRect area = laneArea();
  const int width = area.width();
  const int h = area.height() / int(shown.size());
  // A widget narrower than the slider handle has no lane area (its clip would be turned inside out);
  // lanes under a pixel high draw nothing.
  if (width <= 0 || h <= 0) return;
  painter.setClipRect(area, Qt::ReplaceClip);
  painter.translate(area.topLeft());

  const TimeScale scale{start, double(duration - 1), double(width)};
  // Events whose columns all lie more than three pixels outside the area draw nothing there (a
  // mark reaches two pixels left of its end); the window keeps a margin beyond that.
  const double perPixel = scale.divisor / scale.width;
  const Microseconds from = start - Microseconds(std::ceil(4 * perPixel)) - 1;
  const Microseconds to = start + Microseconds(std::ceil((scale.width + 4) * perPixel)) + 1;

  std::vector<int> bars;
  std::vector<int> marks;
  std::vector<long long> markEnds;
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const kestrix::LogQuery& query = *shown[k]->query;
    const TimelineLaneIndex& index = *shown[k]->index;
    const int y = int(k) * h;
    const QColor color = QColor::fromString(QString::fromStdString(query.color));
    const QColor markColor = color.darker(200);

    if (opaque(color) && opaque(markColor)) {
      // Opaque fills: a pixel painted once looks as one painted many times, so each lane draws
      // its covered columns as runs, bars first and marks over them.
      bars.assign(std::size_t(width) + 1, 0);
      marks.assign(std::size_t(width) + 1, 0);
      const auto coverPart = [&](std::size_t part, std::size_t parts, std::vector<int>& partBars,
                                 std::vector<int>& partMarks) {
        index.forEachMeetingPart(from, to, part, parts, [&](const TimelineLaneIndex::Event& e) {
          const long long x1 = scale.x(e.time);
          const long long x2 = scale.end(e.time, e.duration);
          if (x2 != x1) cover(partBars, std::min(x1, x2), std::max(x1, x2));
          if (e.mark) cover(partMarks, x2 - 2, x2 + 1);
        });
      };
      if (index.countStartingInside(from, to) < kSplitFrom) {
        coverPart(0, 1, bars, marks);
      } else {
        // A long log shown whole: the pieces of the lane are counted on the pool's threads, each
        // into counts of its own, and the counts added up (the same sums in any order).
        const std::size_t parts = std::size_t(std::clamp(QThread::idealThreadCount(), 2, 16));
        std::vector<std::size_t> pieces(parts);
        std::iota(pieces.begin(), pieces.end(), std::size_t(0));
        std::vector<std::vector<int>> pieceBars(parts, std::vector<int>(bars.size(), 0));
        std::vector<std::vector<int>> pieceMarks(parts, std::vector<int>(marks.size(), 0));
        QtConcurrent::blockingMap(
            pieces, [&](std::size_t piece) { coverPart(piece, parts, pieceBars[piece], pieceMarks[piece]); });
        for (std::size_t piece = 0; piece < parts; ++piece)
          for (std::size_t column = 0; column < bars.size(); ++column) {
            bars[column] += pieceBars[piece][column];
            marks[column] += pieceMarks[piece][column];
          }
      }
      fillRuns(painter, bars, y, h, color);
      fillRuns(painter, marks, y, h, markColor);
      continue;
    }
    // A translucent colour darkens with every fill: each event is drawn, in the clamped area.
    const auto clamp = [&](long long x) { return std::clamp<long long>(x, -1, width + 1); };
    markEnds.clear();
    index.forEachMeeting(from, to, [&](const TimelineLaneIndex::Event& e) {
      const long long x1 = scale.x(e.time);
      const long long x2 = scale.end(e.time, e.duration);
      if (x2 != x1) {
        const long long a = clamp(std::min(x1, x2));
        const long long b = clamp(std::max(x1, x2));
        if (a != b) painter.fillRect(QRectF(a - 0.5, y - 0.5, double(b - a), h), color);
      }
      if (e.mark) markEnds.push_back(x2);
    });
    for (long long x : markEnds)
      if (x >= -1 && x <= width + 2) painter.fillRect(QRectF(x - 2.5, y - 0.5, 3, h), markColor);
  }
}

void TimelineWidget::mousePressEvent(QMouseEvent* event) {
  const QRect area = laneArea();
  const QPointF position = event->position();
  if (duration > 0 && area.contains(position.toPoint())) {
    const double dx = position.x() - area.left();
    emit seekRequested(start + std::llround(double(duration) * dx / area.width()));
  }
  // Not passed on: a click on the timeline is its own.
}

bool TimelineWidget::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const std::vector<const Lane*> shown = visibleLanes();
  const QRect area = laneArea();
  if (shown.empty() || !area.contains(help->pos())) return false;
  // Lanes less than a pixel high, and the rows left below the last lane, show nothing.
  const int h = area.height() / int(shown.size());
  if (h <= 0) return false;
  const std::size_t k = std::size_t((help->pos().y() - area.top()) / h);
  if (k >= shown.size()) return false;
  const kestrix::LogQuery& query = *shown[k]->query;
  QToolTip::showText(help->globalPos(),
                     QStringLiteral("- Type: %0\n- Filter: %1\n- Total Time in RUNNING state: %2 Milliseconds\n"
                                    "- Number of Successes: %3\n- Number of Failures: %4")
                         .arg(kestrix::LogQuery::typeName(query.type), QString::fromStdString(query.filter),
                              QString::number(query.results.runningTime / 1000),
                              QString::number(query.results.successCount), QString::number(query.results.failureCount)),
                     this);
  return true;
}

std::expected<void, QString> TimelineWidget::exportSvg(const QString& path) {
  // Drawn into memory first, so the file is written in one atomic step.
  QBuffer svg;
  svg.open(QIODevice::WriteOnly);
  {
    QSvgGenerator generator;
    generator.setOutputDevice(&svg);
    generator.setViewBox(laneFrame());
    generator.setSize(QSize(int(std::lround(5.0 * width())), int(std::lround(5.0 * height()))));
    generator.setResolution(320);
    QPainter painter;
    if (!painter.begin(&generator)) return std::unexpected(QStringLiteral("The picture could not be drawn."));
    render(&painter);
    painter.end();
  }
  if (const auto written = writeSvgFile(path + QStringLiteral(".svg"), svg.data()); !written)
    return std::unexpected(QString::fromStdString(written.error()));
  return {};
}
