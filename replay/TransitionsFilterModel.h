#pragma once
#include <QMetaObject>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

#include "model/log_types.h"

class TransitionsModel;

// The proxy between a TransitionsModel and the transitions table. It hides IDLE rows when asked,
// rows outside the model's time range while the range is on, and rows whose node name lacks a
// wanted word or holds an unwanted one. The filter text is words split at single spaces; a word
// that starts with "-" is unwanted; words match anywhere in the shown name, ignoring case.
//
// Built for tables of millions of rows: the words are parsed once per text, and the word test,
// which depends only on the row's uid and the name flag, is kept per uid for the current words.
// A switch between short and full names re-filters all rows in one pass instead of the base
// class's row-by-row handling of the change, which turns quadratic when accepted rows alternate.
class TransitionsFilterModel : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  // What the transitions panel's controls ask of the filter and of the model's names.
  struct Options {
    bool hideIdle = false;
    QString text;
    bool fullNames = false;
  };

  // The source is a TransitionsModel.
  explicit TransitionsFilterModel(QAbstractItemModel* source, QObject* parent = nullptr);
  ~TransitionsFilterModel() override;

  // Re-filters only when the text changed; logs "Transition filter took: " above 100 ms.
  void setFilterText(const QString& text);
  void setHideIdle(bool hide);
  // Passes the range to the model (which keeps the last one even while the test is off) and
  // re-filters when the test is switched, or when it is on and the model's row span changed.
  void setTimeRange(bool enabled, Microseconds start, Microseconds duration);

  // Applies the options to this filter and to its source's names and maps every row now (the base
  // class maps lazily, at the first question). Log replay does this on the worker thread that fills
  // a long table, before it hands both objects to the panel.
  void prepare(const Options& options);

  // Appends the text's words to the two lists: included words, then the excluded ones without
  // their "-", each in text order, duplicates kept.
  static void parseFilterWords(const QString& text, QStringList& included, QStringList& excluded);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  enum Verdict : std::uint8_t { Unknown = 0, Accepted = 1, Rejected = 2 };

  void watch(QAbstractItemModel* source);
  void onSourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
  void forgetVerdicts() const;
  bool wordsAccept(const QString& name) const;

  TransitionsModel* source = nullptr;
  QMetaObject::Connection sourceChanges;
  bool hideIdle = false;
  QString filterText;
  QStringList includedWords;
  QStringList excludedWords;
  bool rangeEnabled = false;
  // The word test of each uid for the current words and the name flag it was taken with.
  mutable std::unique_ptr<Verdict[]> verdicts;
  mutable bool verdictsForFullNames = false;
};
