#include "replay/ReplayControlsWidget.h"

#include <QDateTime>
#include <QIcon>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <limits>

#include "replay/TimelineWidget.h"
#include "ui_ReplayControlsWidget.h"

namespace {

constexpr int kTickMs = 12;
constexpr std::int64_t kMsPerDay = 86'400'000;

// Shared by every instance and never destroyed: an icon must not outlive the application's
// pixmap machinery at exit.
const QIcon& playIcon() {
  static const auto* icon = new QIcon(QStringLiteral(":/resources/icons_svg/player_play.svg"));
  return *icon;
}

const QIcon& pauseIcon() {
  static const auto* icon = new QIcon(QStringLiteral(":/resources/icons_svg/player_pause.svg"));
  return *icon;
}

// "ss.zzz", with "mm:" in front from one minute on and "hh:" from one hour on; from one day on
// "<days>d, " and the clock of the rest.
QString clockText(std::int64_t ms) {
  if (ms < 0) return QStringLiteral("-") + clockText(-ms);
  QString pattern = QStringLiteral("ss.zzz");
  if (ms >= 60'000) pattern.prepend(QStringLiteral("mm:"));
  if (ms >= 3'600'000) pattern.prepend(QStringLiteral("hh:"));
  if (ms < kMsPerDay) return QTime::fromMSecsSinceStartOfDay(int(ms)).toString(pattern);
  const QString rest = QTime::fromMSecsSinceStartOfDay(int(ms % kMsPerDay)).toString(pattern);
  return QStringLiteral("%1d, %2").arg(ms / kMsPerDay).arg(rest);
}

}  // namespace

ReplayControlsWidget::ReplayControlsWidget(QWidget* parent) : QWidget(parent), ui(new Ui::ReplayControlsWidget) {
  ui->setupUi(this);
  clear();
  ui->timelineWidget->setSlider(ui->sliderTime);
  playTimer.setInterval(kTickMs);
  updatePlayIcon();  // the shared icon from the start, not the form's own copy

  connect(&playTimer, &QTimer::timeout, this, &ReplayControlsWidget::tick);
  connect(ui->buttonPlay, &QPushButton::clicked, this, &ReplayControlsWidget::onPlayClicked);
  connect(ui->buttonBackward, &QPushButton::clicked, this, &ReplayControlsWidget::onBackwardClicked);
  connect(ui->buttonForward, &QPushButton::clicked, this, &ReplayControlsWidget::onForwardClicked);
  connect(ui->sliderTime, &QSlider::sliderMoved, this, &ReplayControlsWidget::onTimeSliderMoved);
  connect(ui->sliderTime, &QSlider::valueChanged, this, [this](int value) { onTimeChanged(value); });
  connect(ui->sliderTime, &QSlider::sliderPressed, this, &ReplayControlsWidget::onTimeSliderPressed);
  connect(ui->sliderTime, &QSlider::sliderReleased, this, &ReplayControlsWidget::onTimeSliderReleased);
  connect(ui->spinBoxSpeed, &QDoubleSpinBox::valueChanged, this, &ReplayControlsWidget::onSpeedChanged);
  connect(ui->timelineWidget, &TimelineWidget::seekRequested, this, &ReplayControlsWidget::seekTime);
}

ReplayControlsWidget::~ReplayControlsWidget() {
  // Closing the window may still make the form's widgets signal (the speed box commits its text
  // when it loses the focus): by then nothing of this widget may answer.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

TimelineWidget* ReplayControlsWidget::timeline() const {
  return ui->timelineWidget;
}

void ReplayControlsWidget::tick() {
  // Whole milliseconds per tick at this speed. The speed box has one decimal, so the speed is a
  // whole number of tenths: counting in tenths keeps 12 x 0.1 at exactly 1.
  const std::int64_t tenths = std::llround(speed * 10.0);
  const std::int64_t stepMs = tenths * kTickMs / 10;
  emit moveForward(rangeStart + 1000 * (sliderTime + stepMs));
}

void ReplayControlsWidget::setPlaying(bool play) {
  if (play == playing) return;
  playing = play;
  if (playing)
    playTimer.start();
  else
    playTimer.stop();
  updatePlayIcon();
}

void ReplayControlsWidget::updatePlayIcon() {
  ui->buttonPlay->setIcon(playing ? pauseIcon() : playIcon());
}

void ReplayControlsWidget::onPlayClicked() {
  setPlaying(!playing);
}

void ReplayControlsWidget::onBackwardClicked() {
  setPlaying(false);
  emit previousTransition();
}

void ReplayControlsWidget::onForwardClicked() {
  setPlaying(false);
  emit nextTransition();
}

std::int64_t ReplayControlsWidget::timeOfSliderValue(int value) const {
  return std::clamp<std::int64_t>(std::int64_t(value) * msPerStep, 0, rangeMs);
}

Microseconds ReplayControlsWidget::sliderAbsoluteTime() const {
  return rangeStart + 1000 * sliderTime;
}

void ReplayControlsWidget::onTimeSliderPressed() {
  ui->sliderTime->setProperty("wasPlaying", playing);
  setPlaying(false);
  emit seekTime(sliderAbsoluteTime());
}

void ReplayControlsWidget::onTimeSliderMoved(int position) {
  // While the engine's answer moves a held handle, QSlider reports that as a move too.
  if (followingEngine) return;
  sliderTime = timeOfSliderValue(position);
  emit seekTime(sliderAbsoluteTime());
}

void ReplayControlsWidget::onTimeSliderReleased() {
  setPlaying(ui->sliderTime->property("wasPlaying").toBool());
}

void ReplayControlsWidget::onStateUpdated() {
  updatePlayIcon();
}

void ReplayControlsWidget::onSpeedChanged(double speedMultiplier) {
  speed = speedMultiplier;
}

void ReplayControlsWidget::onTimeChanged(qint64 value) {
  // Values that the slider reports for itself (a click or a drag); times set here are finer than
  // a slider step and are not taken back from it.
  if (!followingEngine) sliderTime = timeOfSliderValue(int(value));
  showSliderTime();
}

void ReplayControlsWidget::onPositionUpdated(Microseconds position) {
  setSliderTime(position <= rangeStart ? 0 : (position - rangeStart) / 1000);
}

void ReplayControlsWidget::setSliderTime(std::int64_t ms) {
  sliderTime = std::clamp<std::int64_t>(ms, 0, rangeMs);
  followingEngine = true;
  ui->sliderTime->setValue(int(sliderTime / msPerStep));
  followingEngine = false;
  showSliderTime();
}

void ReplayControlsWidget::showSliderTime() {
  const Microseconds sinceLogStart = sliderAbsoluteTime() - logStart;
  const QString text = clockText(sinceLogStart / 1000);
  ui->labelTime->setText(text);
  // Times that count from the epoch read better as a date.
  if (double(logStart / 1000) > 1e12)
    ui->labelTime->setToolTip(QDateTime::fromMSecsSinceEpoch(sliderAbsoluteTime() / 1000)
                                  .toString(QStringLiteral("[yyyy/MM/dd] HH:mm:ss.zzz")));
  else
    ui->labelTime->setToolTip(text);
}

void ReplayControlsWidget::setTimeRange(Microseconds start, Microseconds duration, Microseconds firstTime) {
  const Microseconds old = sliderAbsoluteTime();
  rangeStart = start;
  logStart = firstTime;
  rangeMs = std::max<Microseconds>(duration, 0) / 1000;
  constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
  msPerStep = std::max<std::int64_t>(1, (rangeMs + kIntMax - 1) / kIntMax);
  {
    const QSignalBlocker blocker(ui->sliderTime);
    ui->sliderTime->setRange(0, int((rangeMs + msPerStep - 1) / msPerStep));
    sliderTime = old <= start ? 0 : std::min<std::int64_t>((old - start) / 1000, rangeMs);
    ui->sliderTime->setValue(int(sliderTime / msPerStep));
    ui->sliderTime->setEnabled(true);
    ui->timelineWidget->setTimeRange(start, duration);
    showSliderTime();
    ui->buttonPlay->setEnabled(true);
  }
}

void ReplayControlsWidget::clear() {
  setPlaying(false);
  // The label follows the slider's own signal: it keeps its text when the slider already stood at 0.
  sliderTime = 0;
  ui->sliderTime->setValue(0);
  ui->sliderTime->setEnabled(false);
  ui->labelTime->setToolTip(QString());
  ui->timelineWidget->clear();
  ui->buttonPlay->setEnabled(false);
}

void ReplayControlsWidget::stop() {
  setPlaying(false);
  setSliderTime(0);
}
