#include "replay/TransitionsFilterModel.h"

#include <QDebug>
#include <QElapsedTimer>
#include <algorithm>
#include <utility>

#include "replay/TransitionsModel.h"

namespace {
constexpr std::size_t kUidCount = std::size_t(1) << 16;
}

TransitionsFilterModel::TransitionsFilterModel(QAbstractItemModel* model, QObject* parent)
    : QSortFilterProxyModel(parent), verdicts(std::make_unique<Verdict[]>(kUidCount)) {
  // Changes of the source's names are re-filtered here, in one pass; the base class only forwards
  // them to the views (after the rows it had accepted, before ours re-maps). Inserted rows are
  // filtered by the base class either way.
  setDynamicSortFilter(false);
  setSourceModel(model);
  watch(model);
  setFilterKeyColumn(1);
  connect(this, &QAbstractProxyModel::sourceModelChanged, this, [this] { watch(sourceModel()); });
}

TransitionsFilterModel::~TransitionsFilterModel() = default;

void TransitionsFilterModel::watch(QAbstractItemModel* model) {
  disconnect(sourceChanges);
  source = qobject_cast<TransitionsModel*>(model);
  forgetVerdicts();
  if (source)
    sourceChanges =
        connect(source, &QAbstractItemModel::dataChanged, this, &TransitionsFilterModel::onSourceDataChanged);
}

void TransitionsFilterModel::onSourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                                 const QList<int>& roles) {
  const int key = filterKeyColumn();
  if (key < topLeft.column() || key > bottomRight.column()) return;
  if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole)) return;
  forgetVerdicts();
  if (includedWords.isEmpty() && excludedWords.isEmpty()) return;  // names decide nothing
  invalidate();
}

void TransitionsFilterModel::forgetVerdicts() const {
  std::fill_n(verdicts.get(), kUidCount, Unknown);
  verdictsForFullNames = source && source->showsFullName();
}

void TransitionsFilterModel::parseFilterWords(const QString& text, QStringList& included, QStringList& excluded) {
  // Split at the space character only: a tab belongs to its word.
  const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  for (const QString& part : parts) {
    if (part.startsWith(QLatin1Char('-')))
      excluded << part.mid(1);
    else
      included << part;
  }
}

void TransitionsFilterModel::setFilterText(const QString& text) {
  QElapsedTimer timer;
  timer.start();
  const QString old = std::exchange(filterText, text);
  if (text != old) {
    includedWords.clear();
    excludedWords.clear();
    parseFilterWords(text, includedWords, excludedWords);
    forgetVerdicts();
    invalidate();
    rowCount();  // the base class maps lazily: filter now, so the time below is the filter's
  }
  const qint64 elapsed = timer.elapsed();
  if (elapsed > 100) qInfo() << "Transition filter took: " << elapsed << "ms";
}

void TransitionsFilterModel::prepare(const Options& options) {
  if (source) source->setShowFullName(options.fullNames);
  setHideIdle(options.hideIdle);
  setFilterText(options.text);
  rowCount();
}

void TransitionsFilterModel::setHideIdle(bool hide) {
  if (hide == hideIdle) return;
  hideIdle = hide;
  invalidate();
}

void TransitionsFilterModel::setTimeRange(bool enabled, Microseconds start, Microseconds duration) {
  const bool changed = source && source->setTimeRange(start, duration);
  if (enabled == rangeEnabled && !(enabled && changed)) return;
  rangeEnabled = enabled;
  invalidate();
}

bool TransitionsFilterModel::wordsAccept(const QString& name) const {
  for (const QString& word : includedWords)
    if (!name.contains(word, Qt::CaseInsensitive)) return false;
  for (const QString& word : excludedWords)
    if (name.contains(word, Qt::CaseInsensitive)) return false;
  return true;
}

bool TransitionsFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (!source) return true;  // not a transitions table: nothing to test
  if (sourceParent.isValid() || sourceRow < 0 || sourceRow >= source->transitionCount()) return false;
  const TransitionsModel::Row& row = source->rowAt(sourceRow);
  if (hideIdle && row.status == 0) return false;
  if (rangeEnabled) {
    const auto [begin, end] = source->rangeIndices();
    if (sourceRow < begin || sourceRow >= end) return false;
  }
  if (includedWords.isEmpty() && excludedWords.isEmpty()) return true;
  // The name flag may have changed while the model had no rows to announce it for.
  if (source->showsFullName() != verdictsForFullNames) forgetVerdicts();
  Verdict& verdict = verdicts[row.uid];
  if (verdict == Unknown) verdict = wordsAccept(source->transitionAt(sourceRow).name) ? Accepted : Rejected;
  return verdict == Accepted;
}
