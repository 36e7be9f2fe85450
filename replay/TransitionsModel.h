#pragma once
#include <QAbstractTableModel>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/log_types.h"

class DataController;
struct NodeLocation;

// The table of recorded status changes: time (relative to the first row), node name, previous
// status, status. Log replay fills a whole table before any view sees it; the monitor's log popup
// appends rows one at a time with insert notification. Each uid's short and full names are cached
// on its first row and kept for the model's life; rows are never sorted or removed one by one, so
// a row's index is its transition's index in the caller's list.
class TransitionsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // Column 0: the timestamp as Microseconds; column 1: the short name; columns 2 and 3: the status.
  static constexpr int RawValueRole = Qt::UserRole + 1;

  struct Row {
    Microseconds timestamp = 0;
    std::uint16_t uid = 0;
    std::int32_t status = 0;
    std::int32_t previousStatus = 0;  // as the caller computed it; 0 for a node's first row
  };

  struct RowInfo {
    Microseconds timestamp;
    std::uint16_t uid;
    const QString& name;  // the full name while full names are shown, else the short name
    std::int32_t status;
  };

  // The controller resolves full names and gives the format; null for a model that gets no rows
  // (or whose full names are the names passed in).
  explicit TransitionsModel(DataController* data, QObject* parent = nullptr);
  ~TransitionsModel() override;

  // Caches the uid's names on its first row (the name of later rows is ignored), then appends the
  // row; with notify, attached views are told.
  void addTransition(Microseconds timestamp, std::uint16_t uid, const QString& name, int status, int previousStatus,
                     bool notify);
  // The same without notification, for tables of millions of rows filled before any view sees them:
  // inline, and the uid's short and full names asked of `namesOf` (a pair of QStrings) for its
  // first row only.
  template <typename NamesOf>
  void appendTransition(Microseconds timestamp, std::uint16_t uid, const NamesOf& namesOf, int status,
                        int previousStatus) {
    if (!names || !names[uid].brief) [[unlikely]] {
      auto [brief, full] = namesOf();
      storeNames(uid, std::move(brief), std::move(full));
    }
    rows.push_back(Row{timestamp, uid, status, previousStatus});
  }
  // The full name of a uid's rows: "tree/name", or "name::uid" in format 3; `name` where no tree
  // holds the uid.
  static QString fullName(std::uint16_t uid, const QString& name, const NodeLocation* location);
  // Removes every row (a model reset) and frees their storage; the name caches, the name flag and
  // the range stay.
  void clear();
  void reserve(std::size_t count);
  void setShowFullName(bool show);
  bool showsFullName() const { return showFullName; }
  // The caller guarantees a valid row. Never allocates.
  const Row& rowAt(int row) const { return rows[std::size_t(row)]; }
  int transitionCount() const { return static_cast<int>(rows.size()); }
  RowInfo transitionAt(int row) const {
    const Row& r = rows[std::size_t(row)];
    return RowInfo{r.timestamp, r.uid, *(showFullName ? names[r.uid].full : names[r.uid].brief), r.status};
  }
  // Rows in [start, start + duration], the end compared in whole milliseconds from the first row;
  // true when the row span changed.
  bool setTimeRange(Microseconds start, Microseconds duration);
  std::pair<std::int32_t, std::int32_t> rangeIndices() const { return {rangeBegin, rangeEnd}; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  // Where a cached uid's names live, looked up without hashing on the hot path; null until seen.
  struct NameSlot {
    const QString* brief = nullptr;
    const QString* full = nullptr;
  };

  void cacheNames(std::uint16_t uid, const QString& name);
  void storeNames(std::uint16_t uid, QString brief, QString full);
  QString relativeTime(Microseconds timestamp) const;
  QString timeToolTip(Microseconds timestamp) const;
  Microseconds firstTimestamp() const { return rows.empty() ? 0 : rows.front().timestamp; }

  std::unordered_map<std::uint16_t, QString> shortNames;  // node-based: the slots stay valid
  std::unordered_map<std::uint16_t, QString> fullNames;
  std::unique_ptr<NameSlot[]> names;  // 65,536 entries, by uid, made with the first row
  std::vector<Row> rows;
  bool showFullName = false;
  DataController* controller;
  std::int32_t rangeBegin = 0;
  std::int32_t rangeEnd = 0;
  Microseconds rangeStart = 0;
  Microseconds rangeDuration = 0;
  bool rangeComputed = false;
};
