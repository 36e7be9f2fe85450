#include "replay/QueryBuilderWidget.h"

#include <QColor>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTableView>
#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "app/Questions.h"
#include "app/file_dialogs.h"
#include "app/message_boxes.h"
#include "app/settings_table.h"
#include "model/atomic_write.h"
#include "replay/QueriesModel.h"
#include "replay/query_files.h"
#include "ui_QueryBuilderWidget.h"
#include "views/line_fields.h"

namespace {

const std::array<const char*, 5>& queryPalette() {
  static const std::array<const char*, 5> colors{"#ef2929", "#8ae234", "#729fcf", "#ad7fa8", "#fcaf3e"};
  return colors;
}

// Shared by every panel of the process, and never reset: it advances only when a query without a
// colour receives one. GUI thread only.
std::uint64_t paletteCounter = 0;

// "border:none" as well: with a background colour alone the style draws its own button face over
// it, and the button would not show its colour.
QString buttonStyle(const std::string& color) {
  return QStringLiteral("QPushButton{background-color:%0;border:none}").arg(QString::fromStdString(color));
}

const QString kQueryFilter = QStringLiteral("BT Queries JSON file (*.btquery)");

// Colour buttons beyond the rows in view, above and below: a scroll of a few rows finds them
// there. Added queries get one at once while fewer than kDirectButtons cells hold one.
constexpr int kButtonMargin = 16;
constexpr qsizetype kDirectButtons = 64;

}  // namespace

QueryBuilderWidget::QueryBuilderWidget(QWidget* parent)
    : QWidget(parent), ui(new Ui::QueryBuilderWidget), queriesModel(new QueriesModel(this)) {
  ui->setupUi(this);
  ui->tableView->setModel(queriesModel);
  QHeaderView* header = ui->tableView->horizontalHeader();
  for (int column : {0, 1, 3}) {
    header->setSectionResizeMode(column, QHeaderView::Fixed);
    header->resizeSection(column, 20);
  }
  header->setSectionResizeMode(2, QHeaderView::Stretch);
  ui->tableView->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

  connect(ui->lineEditFilter, &QLineEdit::textChanged, this,
          [this](const QString& text) { ui->buttonAddFilter->setEnabled(!text.isEmpty()); });
  connect(ui->buttonAddFilter, &QPushButton::clicked, this, &QueryBuilderWidget::onQueryAddRequested);
  connect(ui->tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            if (selected.isEmpty() && deselected.isEmpty()) return;
            const bool any = !selected.isEmpty();
            ui->buttonRemoveFilter->setEnabled(any);
            ui->buttonMoveDown->setEnabled(any);
            ui->buttonMoveUp->setEnabled(any);
          });
  connect(ui->buttonRemoveFilter, &QPushButton::clicked, this, [this] {
    const int row = selectedRow();
    if (row < 0) return;
    const int id = queriesModel->removeQuery(queriesModel->index(row, 0));
    emit queryRemoved(id);
  });
  // Moving the neighbour onto the selected row's place moves the selected query; the selection
  // follows it. On the last (first) row the neighbour does not exist and nothing moves.
  connect(ui->buttonMoveDown, &QPushButton::clicked, this, [this] {
    if (const int row = selectedRow(); row >= 0) queriesModel->moveQuery(row + 1, row);
  });
  connect(ui->buttonMoveUp, &QPushButton::clicked, this, [this] {
    if (const int row = selectedRow(); row >= 0) queriesModel->moveQuery(row - 1, row);
  });
  connect(ui->buttonLoadQueries, &QPushButton::clicked, this, &QueryBuilderWidget::onLoadRequested);
  connect(ui->buttonSaveQueries, &QPushButton::clicked, this, &QueryBuilderWidget::onSaveRequested);
  connect(ui->buttonExportStatistics, &QPushButton::clicked, this, &QueryBuilderWidget::onExportStatisticsRequested);
  connect(queriesModel, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
            if (roles.contains(Qt::CheckStateRole)) emit changed();
          });
  connect(queriesModel, &QAbstractItemModel::rowsMoved, this, [this] { emit changed(); });
  // Rows come into view by scrolling, resizing and by rows going or moving above them.
  connect(ui->tableView->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &QueryBuilderWidget::placeColorButtonsLater);
  connect(ui->tableView->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          &QueryBuilderWidget::placeColorButtonsLater);
  connect(queriesModel, &QAbstractItemModel::rowsRemoved, this, &QueryBuilderWidget::placeColorButtonsLater);
  connect(queriesModel, &QAbstractItemModel::rowsMoved, this, &QueryBuilderWidget::placeColorButtonsLater);
  connect(queriesModel, &QAbstractItemModel::modelReset, this, &QueryBuilderWidget::placeColorButtonsLater);
}

QueryBuilderWidget::~QueryBuilderWidget() = default;

int QueryBuilderWidget::selectedRow() const {
  const QModelIndexList rows = ui->tableView->selectionModel()->selectedRows();
  return rows.size() == 1 ? rows.first().row() : -1;
}

void QueryBuilderWidget::warn(const QString& title, const QString& text) {
  WarningMessage(this, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QueryBuilderWidget::addQuery(kestrix::LogQuery::Ptr query) {
  if (!query) return;
  if (query->color.empty()) query->color = queryPalette()[paletteCounter++ % queryPalette().size()];
  const int row = queriesModel->addQuery(query);
  // The first rows of a table are in view; past those, whether a row is needs the table's layout.
  buttonCells.removeIf([](const QPersistentModelIndex& cell) { return !cell.isValid(); });
  if (buttonCells.size() < kDirectButtons)
    addColorButton(row, query);
  else
    placeColorButtonsLater();
  ui->lineEditFilter->clear();
}

void QueryBuilderWidget::placeColorButtonsLater() {
  if (std::exchange(placementQueued, true)) return;
  QMetaObject::invokeMethod(this, &QueryBuilderWidget::placeColorButtons, Qt::QueuedConnection);
}

void QueryBuilderWidget::placeColorButtons() {
  placementQueued = false;
  QTableView* table = ui->tableView;
  const int rows = queriesModel->rowCount();
  const int top = std::max(table->rowAt(0), 0);
  const int shownLast = table->rowAt(table->viewport()->height() - 1);
  const int first = std::max(top - kButtonMargin, 0);
  const int last = std::min((shownLast < 0 ? rows - 1 : shownLast) + kButtonMargin, rows - 1);
  buttonCells.removeIf([&](const QPersistentModelIndex& cell) {
    if (cell.isValid() && cell.row() >= first && cell.row() <= last) return false;
    if (cell.isValid()) table->setIndexWidget(cell, nullptr);  // deleted by the table
    return true;
  });
  for (int row = first; row <= last; ++row)
    if (!table->indexWidget(queriesModel->index(row, 3)))
      addColorButton(row, queriesModel->queryAt(queriesModel->index(row, 0)));
}

void QueryBuilderWidget::addColorButton(int row, const kestrix::LogQuery::Ptr& query) {
  auto* holder = new QWidget;
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* button = new QPushButton(holder);
  button->setMaximumHeight(20);
  button->setFlat(true);
  button->setToolTip(QStringLiteral("Click to choose another color"));
  button->setStyleSheet(buttonStyle(query->color));
  layout->addWidget(button);
  // The table keeps the widget at the row's index: it moves with the row and goes with it.
  const QModelIndex cell = queriesModel->index(row, 3);
  ui->tableView->setIndexWidget(cell, holder);
  buttonCells << cell;
  emit changed();

  const std::weak_ptr<kestrix::LogQuery> weak = query;
  connect(button, &QPushButton::clicked, this, [this, weak, button = QPointer<QPushButton>(button)] {
    const kestrix::LogQuery::Ptr shown = weak.lock();
    if (!shown) return;
    const QColor chosen =
        Questions::current().color(nullptr, QColor::fromString(QString::fromStdString(shown->color)), QString());
    if (!chosen.isValid() || !button) return;  // cancelled, or the row went while the dialog was open
    shown->color = chosen.name().toStdString();
    button->setStyleSheet(buttonStyle(shown->color));
    emit changed();
  });
}

void QueryBuilderWidget::clear() {
  ui->lineEditFilter->clear();
  queriesModel->clear();
}

void QueryBuilderWidget::setFilterFromNode(const QString& instanceText, const QString& modelText) {
  // A name read from the log stays whole, however long: a query on a cut name would find nothing.
  line_fields::setWholeText(ui->lineEditFilter, ui->rbName->isChecked() ? instanceText : modelText);
}

std::vector<kestrix::LogQuery::Ptr> QueryBuilderWidget::queries() const {
  std::vector<kestrix::LogQuery::Ptr> listed;
  listed.reserve(std::size_t(queriesModel->rowCount()));
  for (int row = 0; row < queriesModel->rowCount(); ++row)
    listed.push_back(queriesModel->queryAt(queriesModel->index(row, 0)));
  return listed;
}

void QueryBuilderWidget::onQueryAddRequested() {
  const std::string filter = ui->lineEditFilter->text().toStdString();
  if (filter.empty()) {
    warn(QStringLiteral("Error in filtering..."), QStringLiteral("The filter is empty, can't create a query."));
    return;
  }
  auto query = kestrix::LogQuery::create();
  query->filter = filter;
  query->type = ui->rbName->isChecked() ? kestrix::LogQuery::InstanceName : kestrix::LogQuery::NodeType;
  // The filter line keeps its text until Log-replay mode lists the query.
  emit queryRequested(query);
}

void QueryBuilderWidget::onSaveRequested() {
  const QString path =
      AskSaveFile(this, QStringLiteral("Save Queries"), kQueryFilter,
                  QString::fromLatin1(kestrix::settings::kQueryBuilderQueries), QStringLiteral("btquery"));
  if (!path.isEmpty()) saveQueries(path);
}

void QueryBuilderWidget::onLoadRequested() {
  const QString path = AskOpenFile(this, QStringLiteral("Load Queries"), kQueryFilter,
                                   QString::fromLatin1(kestrix::settings::kQueryBuilderQueries));
  if (!path.isEmpty()) loadQueries(path);
}

void QueryBuilderWidget::onExportStatisticsRequested() {
  const QString path = AskSaveFile(
      this, QStringLiteral("Export Queries Statistics"), QStringLiteral("BT Queries Export JSON file (*.btstats)"),
      QString::fromLatin1(kestrix::settings::kQueryBuilderQueriesExport), QStringLiteral("btstats"));
  if (!path.isEmpty()) exportStatistics(path);
}

bool QueryBuilderWidget::saveQueries(const QString& path) {
  const auto written = kestrix::writeFileAtomically(path, kestrix::queryFileBytes(queries()));
  if (!written) warn(QStringLiteral("Error writing file"), QString::fromStdString(written.error()));
  return written.has_value();
}

bool QueryBuilderWidget::loadQueries(const QString& path) {
  const kestrix::QueryFileContent content = kestrix::readQueryFile(path);
  if (!content) {
    warn(content.error().title, content.error().text);
    return false;
  }
  // Each entry is run (and perhaps refused with a message) before the next one is read; the
  // messages of the refused ones make one box.
  const NoticeGathering notices(this, QFileInfo(path).fileName());
  // A shown table lays out and measures every row again for each row added; hidden while the
  // file's queries are listed, it does so once when it is shown again.
  QTableView* table = ui->tableView;
  const bool shown = !table->isHidden();
  const bool focused = table->hasFocus();
  table->hide();
  const auto showAgain = qScopeGuard([=] {
    table->setVisible(shown);
    if (focused) table->setFocus();
  });
  for (const kestrix::QueryFileEntry& entry : *content) {
    if (entry.skipped) {
      warn(entry.skipped->title, entry.skipped->text);
      continue;
    }
    auto query = kestrix::LogQuery::create();
    query->type = entry.type;
    query->filter = entry.filter;
    if (entry.color) query->color = *entry.color;
    if (entry.visible) query->visible = *entry.visible;
    emit queryRequested(query);
  }
  return true;
}

bool QueryBuilderWidget::exportStatistics(const QString& path) {
  const std::vector<kestrix::LogQuery::Ptr> listed = queries();
  const auto written =
      kestrix::writeFileAtomically(path, [&](QIODevice& device) { return kestrix::writeStatistics(device, listed); });
  if (!written) {
    // No picture beside a file that is not there.
    warn(QStringLiteral("Error writing file"), QString::fromStdString(written.error()));
    return false;
  }
  emit queryStatisticsExportRequested(path);
  return true;
}
