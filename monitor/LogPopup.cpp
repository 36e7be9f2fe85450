/*
 * Builds the log window around a TransitionsWidget and its model, and turns the recording's start
 * text into the number rowTime adds to each transition. The geometry is restored at the end of
 * construction and saved in the destructor, so it is kept whether the window is closed or deleted
 * directly.
 */
#include "monitor/LogPopup.h"

#include <QVBoxLayout>
#include <charconv>
#include <limits>

#include "app/settings_table.h"
#include "replay/TransitionsModel.h"
#include "replay/TransitionsWidget.h"

namespace settings = kestrix::settings;

MonitorMode::LogPopup::LogPopup(DataController* data, const QString& start)
    : QDialog(nullptr, Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  setAutoFillBackground(true);
  setWindowTitle(tr("Monitor Log"));
  startTime = readStartTime(start);

  model = new TransitionsModel(data, this);
  transitionsWidget = new TransitionsWidget;
  transitionsWidget->setObjectName(QStringLiteral("transitionsWidget"));
  transitionsWidget->setRangeControlsVisible(false);
  // From here on the panel owns the model; the window only appends to it.
  transitionsWidget->setModel(model, 0, 0);
  // Adding the widget to this layout makes it a child of the window, which then deletes it.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(transitionsWidget);

  restoreGeometry(settings::value(settings::kLogPopupGeometry).toByteArray());
}

MonitorMode::LogPopup::~LogPopup() {
  settings::setValue(settings::kLogPopupGeometry, saveGeometry());
}

std::uint64_t MonitorMode::LogPopup::readStartTime(const QString& text) {
  const QByteArray digits = text.toLatin1();
  if (digits.isEmpty() || text.size() != digits.size()) return 0;
  for (const char c : digits)
    if (c < '0' || c > '9') return 0;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.constData(), digits.constData() + digits.size(), value);
  // from_chars reports a number too large for 64 bits here; the next line also turns
  // 9223372036854775808, one above the signed maximum, into 0.
  if (error != std::errc() || end != digits.constData() + digits.size()) return 0;
  return value > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? 0 : value;
}
