#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <vector>

#include "model/log_types.h"
#include "replay/LogQuery.h"

class TimelineLaneIndex;

// The lanes of the visible queries over the replay's time range, above the replay slider: bars of
// the lane colour where the query's nodes were running, 3-pixel marks in the darker colour where
// they succeeded or failed. A click asks for a seek to the time under the pointer, hovering shows
// a lane's statistics, and the picture can be written as SVG.
//
// A paint visits only the events of the time range (each lane is indexed by time when it is
// added) and draws each lane's covered pixel columns as merged runs, so its cost follows the
// width of the widget, not the number of events; the pixels are those of drawing every event.
class TimelineWidget : public QWidget {
  Q_OBJECT
 public:
  explicit TimelineWidget(QWidget* parent = nullptr);
  ~TimelineWidget() override;

  // Stores the query under its id (replacing one of the same id) and indexes its events.
  void addQuery(kestrix::LogQuery::Ptr query);
  void removeQuery(int id);
  void refresh();
  // No range, no lanes.
  void clear();
  void setTimeRange(Microseconds start, Microseconds duration);
  // The slider whose handle sets the horizontal margin, so that a time lies above its slider
  // position. Not owned.
  void setSlider(QWidget* slider);
  // Writes the picture to path + ".svg" at five times the widget's size; the file's error text on
  // failure.
  std::expected<void, QString> exportSvg(const QString& path);

  // The stored queries that are visible, by order: lane k draws the k-th.
  std::vector<kestrix::LogQuery::Ptr> visibleQueries() const;
  // Half the slider handle's width, rounded up; 0 without a slider.
  int sliderMargin() const;
  // The white frame, and the lanes' area inside it.
  QRect laneFrame() const;
  QRect laneArea() const;

  Microseconds rangeStart() const { return start; }
  Microseconds rangeDuration() const { return duration; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void seekRequested(Microseconds time);
  // For Log-replay mode's range; the timeline itself never emits it.
  void timeRangeChangeRequested(Microseconds start, Microseconds duration);

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Lane {
    kestrix::LogQuery::Ptr query;
    std::shared_ptr<const TimelineLaneIndex> index;
  };
  std::vector<const Lane*> visibleLanes() const;
  void relayout();

  Microseconds start = 0;
  Microseconds duration = 0;
  std::map<std::int32_t, Lane> lanes;
  QPointer<QWidget> slider;
};
