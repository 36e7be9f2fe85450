#pragma once
#include <QList>
#include <QPersistentModelIndex>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "replay/LogQuery.h"

namespace Ui {
class QueryBuilderWidget;
}
class QueriesModel;

// The query panel of Log-replay mode: composes a query from the filter line and asks for it
// (queryRequested); lists the queries that Log-replay mode accepted with their visibility, type,
// filter and colour; removes and reorders them; saves and loads query files and exports the
// statistics file, after which Log-replay mode adds the timeline's picture beside it.
//
// Every write is atomic, and a failed one is reported with "Error writing file"; a failed
// statistics export asks for no picture.
class QueryBuilderWidget : public QWidget {
  Q_OBJECT
 public:
  explicit QueryBuilderWidget(QWidget* parent = nullptr);
  ~QueryBuilderWidget() override;

  // Lists an accepted query: a palette colour when it has none, its row and colour button; clears
  // the filter line.
  void addQuery(kestrix::LogQuery::Ptr query);
  // Empties the filter line and the table; emits nothing.
  void clear();
  // The instance text when "Instance Name" is chosen, else the model text.
  void setFilterFromNode(const QString& instanceText, const QString& modelText);

  // The work of the slots, without their file dialogs. Each reports its own failures and
  // returns whether it succeeded.
  bool saveQueries(const QString& path);
  bool loadQueries(const QString& path);
  bool exportStatistics(const QString& path);

  // The listed queries in row order.
  std::vector<kestrix::LogQuery::Ptr> queries() const;
  QueriesModel* model() const { return queriesModel; }

 signals:
  void queryRequested(kestrix::LogQuery::Ptr query);
  void queryRemoved(int uid);
  void changed();
  void queryStatisticsExportRequested(QString path);

 public slots:
  void onQueryAddRequested();
  void onSaveRequested();
  void onLoadRequested();
  void onExportStatisticsRequested();

 private:
  void addColorButton(int row, const kestrix::LogQuery::Ptr& query);
  // Gives the rows in view, and a few around them, their colour buttons and takes them from the
  // others. Queued, once for any number of calls before it runs.
  void placeColorButtonsLater();
  void placeColorButtons();
  int selectedRow() const;  // the one selected row, else -1
  void warn(const QString& title, const QString& text);

  std::unique_ptr<Ui::QueryBuilderWidget> ui;
  QueriesModel* queriesModel;
  // The cells (column 3) that hold a colour button. Only rows near the view have one: every
  // layout of the table goes over each index widget, and with one widget per row of a file of
  // thousands of queries each of those steps would go over all the others.
  QList<QPersistentModelIndex> buttonCells;
  bool placementQueued = false;
};
