/*
 * Checks the widget that paints query results as stacked lanes of bars and marks, and the index
 * that finds the events meeting a time window. Painting is judged by rendering the widget into an
 * image and comparing either runs of one colour in a pixel row or the whole picture with a plain
 * reference painter. Tooltips and clicks are sent as events, and the SVG export is read back from
 * disk. The index is compared with a linear filter over random events, both in one go and in
 * pieces.
 */
#include <QDir>
#include <QFile>
#include <QVBoxLayout>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QSvgRenderer>
#include <QToolTip>
#include <QXmlStreamReader>
#include <algorithm>
#include <tuple>

#include "kx_replay_workload.h"
#include "kx_test.h"
#include "kx_timeline_reference.h"
#include "replay/LogPlayer.h"
#include "replay/TimelineLaneIndex.h"
#include "replay/TimelineWidget.h"
#include "replay_fixtures.h"

using kestrix::LogQuery;
using S = BT::NodeStatus;

namespace {

// One event in the brace lists of the tests. A RUNNING event with a duration becomes a bar;
// SUCCESS and FAILURE become marks and are given duration 0.
struct Ev {
  Microseconds time;
  Microseconds duration;
  S status;
};

// Builds a query without a player. The running time and the two counters are summed from the same
// events, because the tooltip prints these totals and they have to agree with what is painted.
LogQuery::Ptr lane(std::int32_t order, const char* color, std::initializer_list<Ev> events) {
  auto query = LogQuery::create();
  query->order = order;
  query->color = color;
  for (const Ev& e : events) {
    query->results.events.push_back(QueryEvent{{e.time, 7, e.status}, e.duration});
    if (e.status == S::RUNNING) query->results.runningTime += e.duration;
    if (e.status == S::SUCCESS) ++query->results.successCount;
    if (e.status == S::FAILURE) ++query->results.failureCount;
  }
  return query;
}

// Neither the white of the lane area nor the black of the frame, so a pixel the widget leaves
// unpainted stands out.
constexpr QRgb kBackground = 0xff404040;

// The widget as it paints itself, without a window background.
QImage picture(TimelineWidget& timeline) {
  QImage image(timeline.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(kBackground);
  // The default flags would draw the window background and child widgets as well; empty flags
  // leave the grey fill visible wherever the widget itself paints nothing.
  timeline.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  return image;
}

// Margin, range and lanes are taken from the widget itself, so a comparison with this picture
// tests the painting alone. A wrong margin or lane order would appear in both pictures;
// sliderMargin() and lanesFollowOrder() check those.
QImage reference(const TimelineWidget& timeline) {
  QImage image(timeline.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(kBackground);
  QPainter painter(&image);
  kxtest::replay::paintTimelineReference(painter, timeline.size(), timeline.sliderMargin(), timeline.rangeStart(),
                                         timeline.rangeDuration(), timeline.visibleQueries());
  return image;
}

// Empty when both match; else the first pixel that differs.
QString firstDifference(const QImage& got, const QImage& expected) {
  // Reading pixels by the size of one image would run outside a smaller one, so sizes are settled
  // first. The returned text names the place and both colours in hex, which a bare comparison of
  // two images would not.
  if (got.size() != expected.size()) return QStringLiteral("sizes differ");
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < got.width(); ++x)
      if (got.pixel(x, y) != expected.pixel(x, y))
        return QStringLiteral("(%1, %2): %3 instead of %4")
            .arg(x)
            .arg(y)
            .arg(got.pixel(x, y), 8, 16)
            .arg(expected.pixel(x, y), 8, 16);
  return {};
}

// The columns of row y that have the colour, as "first-last" runs.
QString runsOf(const QImage& image, int y, QRgb color) {
  QStringList runs;
  int first = -1;
  // Runs one column past the image, where "has" is false, to close a run that touches the right
  // edge. In an image 1000 wide, white from 901 on is closed at x = 1000 as "901-999". The width
  // test comes first so that pixel() is not asked for that extra column.
  for (int x = 0; x <= image.width(); ++x) {
    const bool has = x < image.width() && image.pixel(x, y) == color;
    if (has && first < 0) first = x;
    if (!has && first >= 0) {
      runs << QStringLiteral("%1-%2").arg(first).arg(x - 1);
      first = -1;
    }
  }
  return runs.join(QLatin1Char(' '));
}

// Saved under $KX_GRAB_DIR when that is set, so a person can look.
void keep(const QImage& image, const QString& fileName) {
  if (const QString dir = qEnvironmentVariable("KX_GRAB_DIR"); !dir.isEmpty()) image.save(QDir(dir).filePath(fileName));
}

// Sends the event directly, without the hover delay. The result is what the widget's event
// handling returned: false means it had no tooltip for that position.
bool toolTipHandled(TimelineWidget& timeline, QPoint position) {
  QHelpEvent help(QEvent::ToolTip, position, timeline.mapToGlobal(position));
  return QCoreApplication::sendEvent(&timeline, &help);
}

}  // namespace

// Rendering works on a widget that was never shown, so the painting tests mostly skip show().
// Tests that expect a tooltip or a click to arrive show the widget and wait until it is exposed.
class TimelineWidgetTest : public QObject {
  Q_OBJECT
 private slots:
  // The tooltip belongs to the whole application, so one left open would still be there in the
  // next test.
  void cleanup() { QToolTip::hideText(); }

  // Range start 0, duration 1001 µs, a lane area 1000 px wide: a time t lies at x = t.
  void barsAndMarks() {
    TimelineWidget timeline;
    timeline.resize(1000, 42);  // no slider: the lane area is 1000 x 40 from (0, 1)
    // The scale runs over duration - 1, so 1001 gives (1001 - 1) / 1000 = 1 µs per column.
    timeline.setTimeRange(0, 1001);
    timeline.addQuery(lane(0, "#729fcf",
                           {{500, 250, S::RUNNING}, {800, 0, S::SUCCESS}, {900, 0, S::FAILURE}, {100, 0, S::RUNNING}}));
    QCOMPARE(timeline.laneArea(), QRect(0, 1, 1000, 40));
    const QImage image = picture(timeline);
    const QRgb color = QColor("#729fcf").rgb();
    const QRgb mark = QColor("#729fcf").darker(200).rgb();
    // First, middle and last row of the lane area. The bar from 500 lasting 250 fills 500 to 749,
    // and the mark at 800 fills three columns, 798 to 800. The RUNNING event of duration 0 at 100
    // leaves no trace: white runs unbroken from 0 to 499.
    for (int y : {1, 20, 40}) {
      QCOMPARE(runsOf(image, y, color), QStringLiteral("500-749"));
      QCOMPARE(runsOf(image, y, mark), QStringLiteral("798-800 898-900"));
      QCOMPARE(runsOf(image, y, qRgb(255, 255, 255)), QStringLiteral("0-499 750-797 801-897 901-999"));
    }
    // The frame: black top and bottom lines (its sides lie outside a widget without slider).
    QCOMPARE(runsOf(image, 0, qRgb(0, 0, 0)), QStringLiteral("0-999"));
    QCOMPARE(runsOf(image, 41, qRgb(0, 0, 0)), QStringLiteral("0-999"));
  }

  void lanesFollowOrder() {
    TimelineWidget timeline;
    timeline.resize(100, 22);  // lane area 20 px high: two lanes of 10
    timeline.setTimeRange(0, 101);
    auto second = lane(2, "#ef2929", {{0, 50, S::RUNNING}});
    auto first = lane(0, "#8ae234", {{50, 50, S::RUNNING}});  // listed later: a higher id
    timeline.addQuery(second);
    timeline.addQuery(first);
    // The order field decides, not the sequence of adding nor the id: "second" was both created
    // and added first, yet comes last.
    QCOMPARE(timeline.visibleQueries(), (std::vector<LogQuery::Ptr>{first, second}));
    // Two lanes at 8 px each plus 2 px for the frame make 18.
    QCOMPARE(timeline.minimumSizeHint(), QSize(100, 18));
    QImage image = picture(timeline);
    QCOMPARE(runsOf(image, 1, QColor("#8ae234").rgb()), QStringLiteral("50-99"));
    // Row 11 is the first row of the lower lane: the area starts at row 1 and the upper lane takes
    // 10 rows.
    QCOMPARE(runsOf(image, 11, QColor("#ef2929").rgb()), QStringLiteral("0-49"));

    // Hidden: the other lane takes the whole height and the minimum height drops by 8.
    first->visible = false;
    // The flag was changed on the shared query directly, which the widget cannot notice by itself.
    timeline.refresh();
    QCOMPARE(timeline.minimumSizeHint(), QSize(100, 10));
    image = picture(timeline);
    QCOMPARE(runsOf(image, 1, QColor("#ef2929").rgb()), QStringLiteral("0-49"));
    QCOMPARE(runsOf(image, 20, QColor("#ef2929").rgb()), QStringLiteral("0-49"));
    second->visible = false;
    timeline.refresh();
    // With no lane left, the 2 px of the frame are dropped too, so the height is 0 and not 2. A
    // widget that still has a size goes on painting an empty white area.
    QCOMPARE(timeline.minimumSizeHint(), QSize(100, 0));
    QCOMPARE(timeline.sizeHint(), QSize(0, 0));
    image = picture(timeline);
    QCOMPARE(runsOf(image, 10, qRgb(255, 255, 255)), QStringLiteral("0-99"));
  }

  void addReplacesRemoveErases() {
    TimelineWidget timeline;
    auto query = lane(0, "#ef2929", {});
    timeline.addQuery(query);
    // Copying a query copies its id, and lanes are told apart by id. Adding the copy therefore
    // replaces the first lane instead of making a second, and removing by the id of the original
    // takes the copy away.
    auto same = std::make_shared<LogQuery>(*query);  // the same id
    same->order = 5;
    timeline.addQuery(same);
    QCOMPARE(timeline.visibleQueries(), std::vector<LogQuery::Ptr>{same});
    timeline.removeQuery(query->id + 1000);  // no such lane
    QCOMPARE(timeline.visibleQueries().size(), std::size_t(1));
    timeline.removeQuery(query->id);
    QVERIFY(timeline.visibleQueries().empty());
    timeline.addQuery(same);
    timeline.setTimeRange(5, 5000);
    timeline.clear();
    QVERIFY(timeline.visibleQueries().empty());
    QCOMPARE(timeline.rangeStart(), Microseconds(0));
    QCOMPARE(timeline.rangeDuration(), Microseconds(0));
  }

  // Without a scale (duration at most 1) only the frame is drawn, and nothing divides by zero.
  void onlyTheFrameWithoutScale_data() {
    QTest::addColumn<qint64>("duration");
    QTest::newRow("no log") << qint64(0);
    // The painting scale divides by duration - 1, which is 0 here.
    QTest::newRow("1 µs") << qint64(1);
    QTest::newRow("negative") << qint64(-10);
  }
  void onlyTheFrameWithoutScale() {
    QFETCH(qint64, duration);
    TimelineWidget timeline;
    timeline.resize(50, 12);
    timeline.setTimeRange(10, duration);
    timeline.addQuery(lane(0, "#ef2929", {{10, 1, S::RUNNING}, {10, 0, S::SUCCESS}, {11, 0, S::FAILURE}}));
    const QImage image = picture(timeline);
    // The three events lie at or next to the range start, so an unbroken white row shows that they
    // were skipped rather than placed outside the widget.
    for (int y = 1; y <= 10; ++y) QCOMPARE(runsOf(image, y, qRgb(255, 255, 255)), QStringLiteral("0-49"));
  }

  void toolTips() {
    TimelineWidget timeline;
    timeline.resize(100, 12);  // lane area 10 px high
    timeline.setTimeRange(0, 1000);
    QVERIFY(!toolTipHandled(timeline, {10, 5}));  // no lane
    // The 2500 µs of running time appear as 2 Milliseconds in the text below: whole milliseconds
    // without a fraction.
    auto query = lane(0, "#ef2929", {{0, 2500, S::RUNNING}, {2500, 0, S::SUCCESS}, {900, 0, S::FAILURE}});
    query->type = LogQuery::InstanceName;
    query->filter = "Main*/Move*";
    timeline.addQuery(query);
    timeline.show();
    QVERIFY(QTest::qWaitForWindowExposed(&timeline));
    QVERIFY(toolTipHandled(timeline, {10, 5}));
    QCOMPARE(QToolTip::text(), QStringLiteral("- Type: Instance Name\n- Filter: Main*/Move*\n"
                                              "- Total Time in RUNNING state: 2 Milliseconds\n"
                                              "- Number of Successes: 1\n- Number of Failures: 1"));
    QVERIFY(!toolTipHandled(timeline, {10, 0}));   // on the frame, outside the lane area
    QVERIFY(!toolTipHandled(timeline, {10, 11}));  // below it

    // Three lanes of 3 px in 10: the last row lies below the last lane.
    timeline.addQuery(lane(1, "#8ae234", {}));
    timeline.addQuery(lane(2, "#729fcf", {}));
    QVERIFY(toolTipHandled(timeline, {10, 9}));  // row 8 of the area: lane 2
    QVERIFY(!toolTipHandled(timeline, {10, 10}));
  }

  // More lanes than pixel rows: lanes of height 0 show no tooltip and draw nothing.
  void thirtyLanesInTwentyPixels() {
    TimelineWidget timeline;
    timeline.resize(200, 20);
    timeline.setTimeRange(0, 1000);
    // The area has 20 - 2 = 18 rows, and 18 / 30 is 0 in whole pixels. The minimum height of 30 x
    // 8 + 2 = 242 does not prevent this, as resize() does not enforce a size hint; only layouts
    // look at it.
    for (int k = 0; k < 30; ++k) timeline.addQuery(lane(k, "#ef2929", {{0, 999, S::RUNNING}, {500, 0, S::SUCCESS}}));
    QCOMPARE(timeline.minimumSizeHint(), QSize(100, 242));
    for (int y = 0; y < 20; ++y) QVERIFY(!toolTipHandled(timeline, {50, y}));
    const QImage image = picture(timeline);
    for (int y = 1; y <= 18; ++y) QCOMPARE(runsOf(image, y, qRgb(255, 255, 255)), QStringLiteral("0-199"));
  }

  void clicks_data() {
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<qint64>("expected");  // -1: no seek
    // Far beyond 32 bits, so a seek position squeezed through an int or a float would miss the
    // expected value.
    const qint64 start = 1'700'000'000'000'000;
    QTest::newRow("left edge") << qint64(1'000'000) << QPoint(0, 5) << start;
    QTest::newRow("middle") << qint64(1'000'000) << QPoint(100, 5) << start + 500'000;
    QTest::newRow("halves away from zero") << qint64(3) << QPoint(1, 5) << start + 0;  // 3 x 1 / 200 rounds to 0
    QTest::newRow("a third") << qint64(1000) << QPoint(67, 5) << start + 335;  // 1000 x 67 / 200 = 335
    // A click scales by the full duration, unlike the painting with its duration - 1: 1 x 100 /
    // 200 = 0.5 becomes 1, where duration - 1 would give 0. A range too short to paint can thus
    // still be clicked.
    QTest::newRow("one half up") << qint64(1) << QPoint(100, 5) << start + 1;  // 0.5 rounds away from zero
    QTest::newRow("on the frame") << qint64(1'000'000) << QPoint(100, 0) << qint64(-1);
    QTest::newRow("below the area") << qint64(1'000'000) << QPoint(100, 11) << qint64(-1);
    QTest::newRow("no range") << qint64(0) << QPoint(100, 5) << qint64(-1);
  }
  void clicks() {
    QFETCH(qint64, duration);
    QFETCH(QPoint, position);
    QFETCH(qint64, expected);
    TimelineWidget timeline;
    timeline.resize(200, 12);
    timeline.setTimeRange(1'700'000'000'000'000, duration);
    timeline.show();
    QVERIFY(QTest::qWaitForWindowExposed(&timeline));
    QSignalSpy seeks(&timeline, &TimelineWidget::seekRequested);
    QTest::mouseClick(&timeline, Qt::RightButton, {}, position);  // any button
    if (expected < 0) {
      QCOMPARE(seeks.size(), 0);
    } else {
      QCOMPARE(seeks.size(), 1);
      QCOMPARE(seeks[0][0].value<Microseconds>(), Microseconds(expected));
    }
  }

  void sliderMargin() {
    // Locals are destroyed in reverse order, so the slider declared first outlives the timeline
    // that refers to it.
    QSlider slider(Qt::Horizontal);
    slider.resize(300, 20);
    TimelineWidget timeline;
    timeline.resize(300, 22);
    QCOMPARE(timeline.sliderMargin(), 0);
    timeline.setSlider(&slider);
    QStyleOptionSlider option;
    option.initFrom(&slider);
    const int handle =
        slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider).width();
    QVERIFY(handle > 0);
    // Half the handle, rounded up: a handle of 15 px gives m = 8, and the lane area is 300 - 16 =
    // 284 wide.
    const int m = (handle + 1) / 2;
    QCOMPARE(timeline.sliderMargin(), m);
    QCOMPARE(timeline.laneArea(), QRect(m, 1, 300 - 2 * m, 20));
    // One pixel outside the lane area on each side. A rectangle outlined with a one-pixel pen
    // covers one column and one row more than its size, so for m = 8 the frame of width 285
    // reaches from column 7 to 292 around an area of 8 to 291.
    QCOMPARE(timeline.laneFrame(), QRect(m - 1, 0, 300 - 2 * m + 1, 21));
  }

  // The culled and merged painting against every event drawn one by one.
  void samePixelsAsThePlainLoop_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("from");  // the range as fractions of the log's span
    QTest::addColumn<double>("length");
    QTest::addColumn<bool>("slider");
    QTest::addColumn<QString>("thirdColor");
    QTest::addColumn<int>("transitions");
    const QSize wide(1000, 42);
    QTest::newRow("whole log") << wide << 0.0 << 1.0 << false << "#729fcf" << 20000;
    QTest::newRow("whole log, slider margin") << wide << 0.0 << 1.0 << true << "#729fcf" << 20000;
    QTest::newRow("mid-log window") << wide << 0.5 << 0.01 << false << "#729fcf" << 20000;
    QTest::newRow("narrow window") << wide << 0.37 << 0.0007 << false << "#729fcf" << 20000;
    // 0.995 + 0.05 goes past the log, so the right part of the picture has no events from it.
    QTest::newRow("window at the log's end") << wide << 0.995 << 0.05 << true << "#729fcf" << 20000;
    QTest::newRow("window before the log") << wide << -0.2 << 0.25 << false << "#729fcf" << 20000;
    QTest::newRow("range past both ends") << wide << -0.5 << 2.0 << false << "#729fcf" << 20000;
    QTest::newRow("small widget") << QSize(333, 17) << 0.2 << 0.1 << false << "#729fcf" << 20000;
    QTest::newRow("tall lanes") << QSize(57, 91) << 0.6 << 0.003 << true << "#729fcf" << 20000;
    QTest::newRow("full HD width") << QSize(1920, 30) << 0.1 << 0.8 << false << "#729fcf" << 20000;
    QTest::newRow("lanes of one pixel") << QSize(400, 5) << 0.0 << 1.0 << false << "#729fcf" << 20000;
    // The margins on both sides can use up the 12 columns and leave a lane area without any width.
    QTest::newRow("narrower than the slider handle") << QSize(12, 20) << 0.0 << 1.0 << true << "#729fcf" << 20000;
    // With a translucent colour, each further bar over a column changes its pixel again. Merged
    // painting must therefore keep how many bars cover a column, not just whether one does.
    QTest::newRow("translucent lane") << wide << 0.4 << 0.02 << false << "#80ff0000" << 20000;
    QTest::newRow("translucent lane, whole log") << QSize(300, 22) << 0.0 << 1.0 << false << "#40ad7fa8" << 20000;
    QTest::newRow("colour name") << wide << 0.3 << 0.05 << false << "darkorange" << 20000;
    // Enough events in the window that a lane is counted in pieces on several threads.
    QTest::newRow("long log, whole") << wide << 0.0 << 1.0 << true << "#729fcf" << 300000;
    QTest::newRow("long log, most of it") << QSize(1920, 30) << 0.05 << 0.9 << false << "#729fcf" << 300000;
    // Both painters have to treat a colour that does not parse in the same way.
    QTest::newRow("invalid colour") << wide << 0.3 << 0.05 << false << "not a colour" << 20000;
  }
  void samePixelsAsThePlainLoop() {
    QFETCH(QSize, size);
    QFETCH(double, from);
    QFETCH(double, length);
    QFETCH(bool, slider);
    QFETCH(QString, thirdColor);
    QFETCH(int, transitions);
    // 20,000 transitions (300,000 in the long rows) over 60 nodes: many overlapping spells per pixel column when the whole
    // log shows, spells that start long before a narrow window and end inside or after it.
    kxtest::replay::WorkloadShape shape;
    shape.mainTreeNodes = 60;
    shape.armTreeNodes = 0;
    shape.transitions = std::size_t(transitions);
    shape.strangerUids = 0;
    shape.firstTime = 5'000'000;
    LogPlayer player;
    player.load(kxtest::replay::makeLog(shape));
    const Microseconds first = player.rangeStart();
    const Microseconds span = player.rangeDuration();

    std::vector<std::uint16_t> many;
    // Forty nodes in one lane give dense overlaps; the lane of three nodes further down is the
    // sparse counterpart.
    for (std::uint16_t uid = 1; uid <= 40; ++uid) many.push_back(uid);
    auto big = lane(0, "#ef2929", {});
    big->results = player.queryStatistics(many);
    auto few = lane(1, "#8ae234", {});
    few->results = player.queryStatistics({41, 42, 43});
    QSlider handle(Qt::Horizontal);
    TimelineWidget timeline;
    if (slider) timeline.setSlider(&handle);
    timeline.resize(size);
    const Microseconds start = first + Microseconds(from * double(span));
    // 2 is the shortest duration that has a scale. With 1 only the frame would be drawn, and the
    // comparison would prove nothing about the lanes.
    const Microseconds duration = std::max<Microseconds>(2, Microseconds(length * double(span)));
    timeline.setTimeRange(start, duration);

    // A spell over the whole log, one of a single microsecond, a mark at each end of the log, and
    // marks and spell ends a fraction of a pixel to a few pixels outside each end of the range.
    auto third = lane(2, thirdColor.toUtf8().constData(),
                      {{first, span, S::RUNNING}, {first + span / 3, 1, S::RUNNING},
                       {first, 0, S::SUCCESS}, {first + span, 0, S::FAILURE}});
    // Microseconds per pixel column. The lane area can have no width when the widget is narrower
    // than its margins, hence the lower bound of 1.
    const double perPixel = double(duration - 1) / std::max(1, timeline.laneArea().width());
    // The values lie on both sides of half a pixel, where rounding turns, and reach beyond the
    // width of a mark. An event just outside the range can still colour a column inside it, so
    // culling too tightly shows up here.
    for (double pixels : {0.0, 0.3, 0.49, 0.51, 0.7, 1.5, 2.5, 3.4, 4.6}) {
      const auto offset = Microseconds(pixels * perPixel);
      for (Microseconds t : {start - offset, start + duration - 1 + offset}) {
        third->results.events.push_back(QueryEvent{{t, 44, S::SUCCESS}, 0});
        // The spell ends exactly at t. With 100 µs per pixel and 1.5 pixels the offset is 150:
        // left of the range it runs from start - 451 for 301 µs and ends at start - 150. At the
        // right end it begins 151 µs before the last microsecond of the range and ends 150 µs
        // after it.
        third->results.events.push_back(QueryEvent{{t - 2 * offset - 1, 44, S::RUNNING}, 2 * offset + 1});
      }
    }
    third->results.merge(player.queryStatistics({44}));
    // Added out of turn; the order values 0, 1 and 2 still stack the lanes as big, few, third.
    for (const auto& query : {third, big, few}) timeline.addQuery(query);

    const QImage got = picture(timeline);
    const QImage expected = reference(timeline);
    QCOMPARE(firstDifference(got, expected), QString());
    QVERIFY(got != QImage(size, QImage::Format_ARGB32_Premultiplied));  // something was drawn
  }

  // The timeline above a slider as the replay controls hold it: three lanes of a generated log,
  // the whole log and a zoomed second.
  void grabbed() {
    kxtest::replay::WorkloadShape shape;
    shape.mainTreeNodes = 300;
    shape.armTreeNodes = 0;
    shape.transitions = 200'000;
    LogPlayer player;
    player.load(kxtest::replay::makeLog(shape));
    std::vector<std::uint16_t> many;
    for (std::uint16_t uid = 1; uid <= 30; ++uid) many.push_back(uid);
    auto a = lane(0, "#ef2929", {});
    a->results = player.queryStatistics(many);
    auto b = lane(1, "#8ae234", {});
    b->results = player.queryStatistics({31, 32});
    auto c = lane(2, "#729fcf", {});
    c->results = player.queryStatistics({33});

    // Owns the timeline and the slider as their parent, so neither is deleted by hand.
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    layout->setSpacing(0);
    auto* timeline = new TimelineWidget(&frame);
    timeline->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* slider = new QSlider(Qt::Horizontal, &frame);
    layout->addWidget(timeline);
    layout->addWidget(slider);
    timeline->setSlider(slider);
    for (const auto& query : {a, b, c}) timeline->addQuery(query);
    frame.resize(1000, 80);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QCOMPARE(timeline->height(), timeline->minimumSizeHint().height());  // 8 px a lane and the frame
    // The whole log first, then 1,000,000 µs from its middle.
    for (const auto& [name, start, duration] :
         {std::tuple{"timeline_whole.png", player.rangeStart(), player.rangeDuration()},
          std::tuple{"timeline_second.png", player.rangeStart() + player.rangeDuration() / 2, Microseconds(1'000'000)}}) {
      timeline->setTimeRange(start, duration);
      const QImage image = frame.grab().toImage();
      keep(image, QString::fromLatin1(name));
      if (const QString dir = qEnvironmentVariable("KX_GRAB_DIR"); !dir.isEmpty())
        QVERIFY(timeline->exportSvg(QDir(dir).filePath(QString::fromLatin1(name))));
      // The grabbed image includes the slider, which the reference painter does not know, so the
      // timeline is rendered again on its own.
      QCOMPARE(firstDifference(picture(*timeline), reference(*timeline)), QString());
    }
    frame.resize(1000, 200);  // taller lanes
    // Lets the pending layout and resize events run, so the picture shows the new geometry.
    QTest::qWait(0);
    keep(frame.grab().toImage(), QStringLiteral("timeline_tall.png"));
  }

  void svgExport() {
    TimelineWidget timeline;
    timeline.resize(300, 30);
    timeline.setTimeRange(0, 1001);
    timeline.addQuery(lane(0, "#ef2929", {{100, 200, S::RUNNING}, {300, 0, S::SUCCESS}}));
    const QString path = kxtest::tempDir() + "/a.btstats";
    const auto written = timeline.exportSvg(path);
    // error() may be called only when there is no value, so the message has to be chosen by a
    // condition even though it is needed just on failure.
    QVERIFY2(written.has_value(), qPrintable(written ? QString() : written.error()));
    QVERIFY(!QFile::exists(path));  // only the picture: the statistics are the panel's
    // The suffix is appended to the given name and does not replace its own: a.btstats becomes
    // a.btstats.svg.
    QFile file(path + ".svg");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray svg = file.readAll();
    QXmlStreamReader reader(svg);
    QVERIFY(reader.readNextStartElement());
    QCOMPARE(reader.name(), QStringLiteral("svg"));
    // Five times the widget's size at 320 dots per inch, given in millimetres.
    const auto millimetres = [](int pixels) { return QString::number(pixels * 25.4 / 320.0); };
    // 300 x 5 = 1500 dots, and 1500 x 25.4 / 320 = 119.0625 mm. QString::number rounds to six
    // significant digits, and the attribute must carry the same rounded text.
    QCOMPARE(reader.attributes().value("width").toString(), millimetres(1500) + "mm");
    QCOMPARE(reader.attributes().value("height").toString(), millimetres(150) + "mm");
    // The frame rectangle of a 300 x 30 widget without slider: x = 0 - 1, width 300 + 1, height 30
    // - 1.
    QCOMPARE(reader.attributes().value("viewBox").toString(), QStringLiteral("-1 0 301 29"));
    QSvgRenderer renderer(svg);
    QVERIFY(renderer.isValid());
    QCOMPARE(renderer.viewBox(), QRect(-1, 0, 301, 29));
    QVERIFY(svg.contains("#ef2929"));
  }

  void svgExportFails() {
    // A plain file where a folder is needed makes the export fail for every user, whereas a
    // write-protected folder would not stop root.
    const QString blocker = kxtest::tempDir() + "/not-a-folder";
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    TimelineWidget timeline;
    timeline.resize(100, 12);
    const auto written = timeline.exportSvg(blocker + "/b.btstats");
    QVERIFY(!written.has_value());
    QVERIFY(!written.error().isEmpty());
    QVERIFY(!QFile::exists(blocker + "/b.btstats.svg"));
  }
};

// The index must hand a paint exactly the events that meet its window.
class TimelineLaneIndexTest : public QObject {
  Q_OBJECT
 private slots:
  void sameAsAFilter_data() {
    QTest::addColumn<int>("events");
    QTest::addColumn<int>("longSpells");  // per mille of the events that last about half the time
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("one") << 1 << 0;
    QTest::newRow("less than a block") << 20 << 100;
    QTest::newRow("short spells") << 3000 << 0;
    QTest::newRow("some long spells") << 3000 << 5;
    QTest::newRow("many long spells") << 1000 << 300;
  }
  void sameAsAFilter() {
    QFETCH(int, events);
    QFETCH(int, longSpells);
    // Seeded from the row's own numbers, so a failing row repeats exactly while rows differ: 3000
    // x 31 + 5 = 93005 against 93000 without long spells.
    kxtest::replay::Random random(std::uint64_t(events * 31 + longSpells));
    QueryStatistics statistics;
    const Microseconds horizon = 1'000'000;
    for (int i = 0; i < events; ++i) {
      const Microseconds time = Microseconds(random.next() % horizon);
      // Long spells last up to half the horizon. They can begin far ahead of a window and still
      // reach into it, which a search by start time alone would miss.
      Microseconds duration = random.below(1000) < longSpells ? Microseconds(random.next() % (horizon / 2))
                                                               : Microseconds(random.below(2000));
      S status = S::RUNNING;
      // About a third of the events become marks, which have no length.
      if (random.below(3) == 0) {
        status = random.below(2) ? S::SUCCESS : S::FAILURE;
        duration = 0;
      }
      statistics.events.push_back(QueryEvent{{time, std::uint16_t(i), status}, duration});
    }
    const TimelineLaneIndex index(statistics);
    QCOMPARE(index.size(), statistics.events.size());
    for (int window = 0; window < 200; ++window) {
      // Windows start from 10,000 before time 0 to almost 10,000 past the horizon, so some meet
      // few events or none. Every fourth may be nearly as long as the horizon; the others stay
      // below 3000 and can shrink to a single instant.
      const Microseconds from = Microseconds(random.next() % (horizon + 20'000)) - 10'000;
      const Microseconds to = from + Microseconds(random.next() % (window % 4 == 0 ? horizon : 3000));
      std::vector<std::tuple<Microseconds, Microseconds, bool>> expected;
      // Both ends count: an event at 100 lasting 50 meets a window from 150, and so does one that
      // starts exactly at the window's end.
      for (const QueryEvent& e : statistics.events)
        if (e.transition.timestamp <= to && e.transition.timestamp + e.duration >= from)
          expected.emplace_back(e.transition.timestamp, e.duration, e.transition.status != S::RUNNING);
      std::vector<std::tuple<Microseconds, Microseconds, bool>> visited;
      index.forEachMeeting(
          from, to, [&](const TimelineLaneIndex::Event& e) { visited.emplace_back(e.time, e.duration, e.mark); });
      // The index promises no order of visits, so both lists are sorted. Comparing them whole also
      // catches an event visited twice.
      std::sort(expected.begin(), expected.end());
      std::sort(visited.begin(), visited.end());
      QCOMPARE(visited, expected);
      // The same events in pieces, as a paint of many events visits them from several threads.
      const std::size_t parts = 2 + std::size_t(window % 7);
      std::vector<std::tuple<Microseconds, Microseconds, bool>> pieces;
      for (std::size_t part = 0; part < parts; ++part)
        index.forEachMeetingPart(from, to, part, parts, [&](const TimelineLaneIndex::Event& e) {
          pieces.emplace_back(e.time, e.duration, e.mark);
        });
      std::sort(pieces.begin(), pieces.end());
      QCOMPARE(pieces, expected);
    }
  }
};

KX_TEST(TimelineWidgetTest)
KX_TEST(TimelineLaneIndexTest)
#include "tst_timeline.moc"
