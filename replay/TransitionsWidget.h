#pragma once
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

#include "model/log_types.h"
#include "replay/TransitionsFilterModel.h"

class QAbstractItemModel;
class QModelIndex;
class QResizeEvent;
class QToolButton;
class TransitionsModel;

namespace Ui {
class TransitionsWidget;
}

// The transitions panel: a table of a TransitionsModel through its filter, with the filter line
// and its options popup, a collapsible time-range section and a collapsible preferences section.
// It follows the replay (the current transition's row is selected and kept in view) and asks for
// seeks and ranges by signal; its user answers. Log replay hands it whole tables; the monitor's
// log popup hides the range controls and appends rows one at a time.
//
// Built for tables of millions of rows: apart from the filter's own pass, nothing here visits
// every row.
class TransitionsWidget : public QWidget {
  Q_OBJECT
 public:
  explicit TransitionsWidget(QWidget* parent = nullptr);
  // Writes the six check states to the settings.
  ~TransitionsWidget() override;

  // Shows a new model and takes it (the panel becomes its Qt parent); the previous model and its
  // filter are deleted once control returns to the event loop. The model must live on the GUI
  // thread. The range test starts off; the user follows with setTimeRange.
  void setModel(TransitionsModel* model, Microseconds logStart, Microseconds logDuration);
  // The same with a filter already made over the model and prepared with filterOptions() (on
  // another thread, before both were moved to the GUI thread): the panel takes both, and the rows
  // are not filtered again.
  void setModel(TransitionsModel* model, TransitionsFilterModel* preparedFilter, Microseconds logStart,
                Microseconds logDuration);
  // Readies the table for a model of about `rows` rows that another thread is still making: the
  // table's row header keeps an entry per row and makes them now, while this thread would only wait,
  // instead of in setModel (tens of milliseconds for millions of rows). Nothing shown changes; the
  // next setModel or clear ends it.
  void expectRows(int rows);
  // What the panel's controls ask of a filter now.
  TransitionsFilterModel::Options filterOptions() const;
  // The range the panel's user settled on; the whole log turns the range test off.
  void setTimeRange(Microseconds start, Microseconds duration);
  // The time-range section and "Focus on Double click" (hidden in the monitor's log popup).
  void setRangeControlsVisible(bool visible);
  void scrollToBottom();
  bool isHideIdleChecked() const;
  // Empties the filter line without applying it and removes every row of the current model.
  void clear();

 signals:
  // A row was double-clicked; the uid only while "Focus on Double click" is checked.
  void seekRequested(Microseconds timestamp, std::optional<std::uint16_t> node_uid);
  void timeRangeChangeRequested(Microseconds start, Microseconds duration);

 public slots:
  void onRangeApplied();
  // transitionRow: the model row of the replay's current transition, -1 for none.
  void onPositionUpdated(Microseconds position, int transitionRow);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateTable();
  void applyOptions();
  // Gives the row header the table's own model again if expectRows left it on its stand-in.
  void dropRowStandIn();
  // A new row header in place of the table's: an emptied header keeps the storage of an entry for
  // every row it ever had, over a hundred megabytes after a log of millions of transitions.
  void renewRowHeader();
  void resetRangeControls();
  void showFilterOptions();
  void onDoubleClicked(const QModelIndex& index);
  void setSectionExpanded(bool expanded, QWidget* frame, QToolButton* button);
  void layOutRange();
  // -1: the log start; the row count: the log end; else the row's timestamp.
  Microseconds timeOfRow(int row) const;
  // What the range controls show for a time: its whole milliseconds after the log start, in seconds.
  double secondsOf(Microseconds time) const;

  std::unique_ptr<Ui::TransitionsWidget> ui;
  QPointer<TransitionsModel> model;
  TransitionsFilterModel* filter = nullptr;
  std::unique_ptr<QAbstractItemModel> rowStandIn;  // the row header's model between expectRows and setModel
  Microseconds rangeStart = 0;
  Microseconds rangeDuration = 0;
  Microseconds position = 0;
  Microseconds logStart = 0;
  Microseconds logDuration = 0;
  bool rangeControlsShown = true;
};
