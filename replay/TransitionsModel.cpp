/*
 * Keeps recorded status changes as rows in the order they were added and serves them to Qt views
 * as a four-column table. Adding a row first makes sure its uid has cached names, which data()
 * later reads through an array indexed by uid. The first row's timestamp is the zero point for the
 * times shown and for the end of the time range. The range is found by binary search, so rows must
 * be added in ascending time; the result is a half-open row span for the filter to read, and no
 * row is hidden here.
 */
#include "replay/TransitionsModel.h"

#include <QColor>
#include <QDateTime>
#include <QTime>
#include <algorithm>
#include <optional>

#include "editor/DataController.h"
#include "replay/replay_time.h"
#include "views/display_text.h"

namespace {

// One slot for each value a 16-bit uid can take, so indexing by uid needs no bounds check.
constexpr std::size_t kUidCount = std::size_t(1) << 16;
constexpr int kColumns = 4;

QVariant statusName(std::int32_t status) {
  const char* name = toStr(static_cast<BT::NodeStatus>(status));
  return name ? QString::fromLatin1(name) : QString();
}

// A status outside 0 to 3 gives an invalid QVariant, which leaves the view to use its default text
// colour.
QVariant statusColour(std::int32_t status) {
  switch (status) {
    case 0:
      return QColor(222, 222, 222);
    case 1:
      return QColor(255, 140, 0);
    case 2:
      return QColor(46, 194, 126);
    case 3:
      return QColor(220, 50, 50);
    default:
      return {};
  }
}

}  // namespace

TransitionsModel::TransitionsModel(DataController* data, QObject* parent)
    : QAbstractTableModel(parent), controller(data) {}

TransitionsModel::~TransitionsModel() = default;

QString TransitionsModel::fullName(std::uint16_t uid, const QString& name, const NodeLocation* location) {
  if (!location) return name;
  const QString nodeName = QString::fromStdString(location->name);
  return DataController::format() == BT::BTFormat::V3 ? QStringLiteral("%1::%2").arg(nodeName).arg(uid)
                                                      : QStringLiteral("%1/%2").arg(location->tree.name, nodeName);
}

void TransitionsModel::cacheNames(std::uint16_t uid, const QString& name) {
  // Once per uid, on the filling thread; only reads the project.
  std::optional<NodeLocation> location;
  // Without a controller, or when no node is found for the uid, location stays empty and
  // fullName() returns the plain name, so both cached names are equal.
  if (controller) {
    if (auto found = controller->findNode(uid)) location = std::move(*found);
  }
  storeNames(uid, name, fullName(uid, name, location ? &*location : nullptr));
}

void TransitionsModel::storeNames(std::uint16_t uid, QString brief, QString full) {
  if (!names) names = std::make_unique<NameSlot[]>(kUidCount);  // a model that never gets rows needs none
  // try_emplace keeps a string already stored for the uid, so pointers handed out earlier still
  // lead to the same text.
  const QString& shortName = shortNames.try_emplace(uid, std::move(brief)).first->second;
  const QString& fullName = fullNames.try_emplace(uid, std::move(full)).first->second;
  // Both pointers are set together, which is why callers test only brief to learn whether a uid
  // has been seen.
  names[uid] = NameSlot{&shortName, &fullName};
}

void TransitionsModel::addTransition(Microseconds timestamp, std::uint16_t uid, const QString& name, int status,
                                     int previousStatus, bool notify) {
  // The names must be in place before the row is announced: a view may call data() as soon as the
  // insertion ends, and data() dereferences the slot without a null check.
  if (!names || !names[uid].brief) cacheNames(uid, name);
  const int row = static_cast<int>(rows.size());
  // Qt requires this call before the storage changes. The new row's index is the old size, so
  // first and last are the same.
  if (notify) beginInsertRows(QModelIndex(), row, row);
  rows.push_back(Row{timestamp, uid, status, previousStatus});
  if (notify) endInsertRows();
}

void TransitionsModel::clear() {
  beginResetModel();
  // The storage goes too: a closed log of millions of rows must not keep its table's memory.
  std::vector<Row>().swap(rows);
  endResetModel();
}

void TransitionsModel::reserve(std::size_t count) {
  rows.reserve(count);
}

void TransitionsModel::setShowFullName(bool show) {
  if (show == showFullName) return;
  showFullName = show;
  // Only the name column's display text depends on the flag. An empty table has no valid index to
  // announce, so the signal is skipped.
  if (!rows.empty()) emit dataChanged(index(0, 1), index(rowCount() - 1, 1), {Qt::DisplayRole});
}

bool TransitionsModel::setTimeRange(Microseconds start, Microseconds duration) {
  // rangeComputed tells a first request for start 0 and duration 0 from a repeat of the initial
  // values.
  if (rangeComputed && start == rangeStart && duration == rangeDuration) return false;
  rangeComputed = true;
  rangeStart = start;
  rangeDuration = duration;
  std::int32_t begin = 0;
  std::int32_t end = 0;
  if (!rows.empty()) {
    const Microseconds t0 = firstTimestamp();
    const auto first = std::lower_bound(rows.begin(), rows.end(), start,
                                        [](const Row& row, Microseconds t) { return row.timestamp < t; });
    // The start is compared in microseconds but the end by millisecond index, so rows that share
    // the end's millisecond are kept even if they are slightly later. Searching from first keeps
    // the span from turning negative.
    const Microseconds endMs = kestrix::millisecondIndex(kestrix::rangeEndTime(start, duration), t0);
    const auto last = std::upper_bound(first, rows.end(), endMs, [t0](Microseconds ms, const Row& row) {
      return ms < kestrix::millisecondIndex(row.timestamp, t0);
    });
    begin = static_cast<std::int32_t>(first - rows.begin());
    end = static_cast<std::int32_t>(last - rows.begin());
  }
  // A different range can cover the same rows, and the caller then need not filter again. With
  // rows at 0, 5000 and 9000 µs, moving the start from 1000 to 2000 leaves begin at 1.
  if (begin == rangeBegin && end == rangeEnd) return false;
  rangeBegin = begin;
  rangeEnd = end;
  return true;
}

int TransitionsModel::rowCount(const QModelIndex& parent) const {
  // A flat table: rows have no children, so views and proxies never look below them.
  return parent.isValid() ? 0 : static_cast<int>(rows.size());
}

int TransitionsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

// Shows only the units needed. A difference of 3,723,004,000 µs is 3,723,004 ms, 62 whole minutes
// and 1 hour, giving "01:02:03.004". A time before the first row gives an empty string.
QString TransitionsModel::relativeTime(Microseconds timestamp) const {
  const Microseconds difference = timestamp - firstTimestamp();
  if (difference < 0) return QString();
  const Microseconds ms = difference / 1000;
  const Microseconds minutes = ms / 60000;
  const Microseconds hours = minutes / 60;
  const Microseconds days = hours / 24;
  QString pattern = QStringLiteral("ss.zzz");
  // minutes and hours are totals, not remainders, so exactly one hour still counts 60 minutes and
  // keeps its "mm:" part.
  if (minutes > 0) pattern.prepend(QStringLiteral("mm:"));
  if (hours != 0) pattern.prepend(QStringLiteral("hh:"));
  // QTime holds less than one day, so whole days are taken off here and written in front.
  const QString clock = QTime::fromMSecsSinceStartOfDay(int(ms % 86'400'000)).toString(pattern);
  return days > 0 ? QStringLiteral("%1d, %2").arg(days).arg(clock) : clock;
}

// The first row's time picks the form, so all rows of a table get the same kind of tooltip. In the
// seconds form, 1,500,000 µs after the first row reads "1.500000".
QString TransitionsModel::timeToolTip(Microseconds timestamp) const {
  const Microseconds t0 = firstTimestamp();
  // Times counted from the epoch read as a date; times from the recording's start as seconds.
  if (double(t0) > 1e15)
    return QDateTime::fromMSecsSinceEpoch(timestamp / 1000).toString(QStringLiteral("ddd MMM d HH:mm:ss.zzz, yyyy"));
  return QString::number(double(timestamp - t0) * 1e-6, 'f', 6);
}

QVariant TransitionsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount() || index.column() < 0 ||
      index.column() >= kColumns)
    return {};
  const Row& row = rows[std::size_t(index.row())];
  switch (index.column()) {
    case 0:
      if (role == Qt::DisplayRole) return relativeTime(row.timestamp);
      if (role == RawValueRole) return QVariant::fromValue<Microseconds>(row.timestamp);
      if (role == Qt::ToolTipRole) return timeToolTip(row.timestamp);
      return {};
    case 1:
      // A cell lays its text out whole at every paint: a name of megabytes is shown cut.
      if (role == Qt::DisplayRole) return displayText(*(showFullName ? names[row.uid].full : names[row.uid].brief));
      // The raw value is the short name, uncut, whichever name is displayed.
      if (role == RawValueRole) return *names[row.uid].brief;
      return {};
    default: {
      // Columns 2 and 3 differ only in which status they read, so they share the text, raw value
      // and colour handling.
      const std::int32_t status = index.column() == 2 ? row.previousStatus : row.status;
      if (role == Qt::DisplayRole) return statusName(status);
      if (role == RawValueRole) return int(status);
      if (role == Qt::ForegroundRole) return statusColour(status);
      return {};
    }
  }
}

QVariant TransitionsModel::headerData(int section, Qt::Orientation, int role) const {
  static const char* const titles[kColumns] = {"Time", "Node Name", "Prev", "Status"};
  static const char* const tips[kColumns] = {"Timestamp in seconds, relative to the first transition", "Node Name",
                                             "Previous Status", "Current Status"};
  if (section < 0 || section >= kColumns) return {};
  if (role == Qt::DisplayRole) return QString::fromLatin1(titles[section]);
  if (role == Qt::ToolTipRole) return QString::fromLatin1(tips[section]);
  return {};
}
