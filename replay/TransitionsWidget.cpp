#include "replay/TransitionsWidget.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/Questions.h"
#include "app/settings_table.h"
#include "replay/FilterOptionsWidget.h"
#include "replay/TransitionsFilterModel.h"
#include "replay/TransitionsModel.h"
#include "ui_TransitionsWidget.h"

namespace {

namespace settings = kestrix::settings;

constexpr int kMinimumColumnWidth = 60;
constexpr int kPrevColumn = 2;
constexpr int kOptionsAccepted = 2;  // the popup's result when its Ok button ends it
constexpr int kSideBySideWidth = 300;  // wider panels put start and end side by side

// Rows and nothing else: with it the row header makes its entries before the real table exists.
class EmptyRows final : public QAbstractTableModel {
 public:
  explicit EmptyRows(int rows) : rows(rows) {}
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows; }
  int columnCount(const QModelIndex&) const override { return 0; }
  QVariant data(const QModelIndex&, int) const override { return {}; }

 private:
  int rows;
};

Microseconds secondsToMicroseconds(double seconds) {
  return static_cast<Microseconds>(std::llround(seconds * 1e6));  // halves away from zero
}

}  // namespace

TransitionsWidget::TransitionsWidget(QWidget* parent) : QWidget(parent), ui(new Ui::TransitionsWidget) {
  ui->setupUi(this);
  // Rows of one height, set once: the table never measures rows, however many there are, and
  // rows added later take the same mode.
  ui->tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

  // An empty table shows its headers until the first model comes.
  model = new TransitionsModel(nullptr, this);
  filter = new TransitionsFilterModel(model, this);
  ui->tableView->setModel(filter);
  updateTable();

  connect(ui->buttonApplyRange, &QPushButton::clicked, this, &TransitionsWidget::onRangeApplied);
  connect(ui->buttonRemoveRange, &QPushButton::clicked, this, [this] {
    resetRangeControls();
    onRangeApplied();
  });
  connect(ui->buttonGetStart, &QPushButton::clicked, this, [this] { ui->spinStart->setValue(secondsOf(position)); });
  connect(ui->buttonGetEnd, &QPushButton::clicked, this, [this] { ui->spinEnd->setValue(secondsOf(position)); });
  connect(ui->lineEditFilter, &QLineEdit::editingFinished, this,
          [this] { filter->setFilterText(ui->lineEditFilter->text()); });
  // The line's clear button empties it without finishing an edit.
  if (auto* clearAction = ui->lineEditFilter->findChild<QAction*>())
    connect(clearAction, &QAction::triggered, this, [this] { filter->setFilterText(QString()); });
  connect(ui->buttonFilterOptions, &QPushButton::clicked, this, &TransitionsWidget::showFilterOptions);
  connect(ui->tableView, &QTableView::doubleClicked, this, &TransitionsWidget::onDoubleClicked);
  connect(ui->checkBoxIdle, &QCheckBox::toggled, this, [this](bool checked) {
    filter->setHideIdle(checked);
    ui->tableView->scrollTo(ui->tableView->currentIndex());
  });
  connect(ui->checkBoxPrevious, &QCheckBox::toggled, this,
          [this](bool checked) { ui->tableView->setColumnHidden(kPrevColumn, checked); });
  connect(ui->checkBoxFullname, &QCheckBox::toggled, this, [this](bool checked) {
    if (model) model->setShowFullName(checked);
  });
  connect(ui->toolButtonOptions, &QToolButton::toggled, this,
          [this](bool checked) { setSectionExpanded(checked, ui->frameOptions, ui->toolButtonOptions); });
  connect(ui->toolButtonRange, &QToolButton::toggled, this,
          [this](bool checked) { setSectionExpanded(checked, ui->frameRange, ui->toolButtonRange); });

  // Restored through the connections above, so a state that differs from the form's takes effect.
  ui->checkBoxIdle->setChecked(settings::value(settings::kTransitionsHideIdle).toBool());
  ui->checkBoxPrevious->setChecked(settings::value(settings::kTransitionsHidePrevious).toBool());
  ui->checkBoxFullname->setChecked(settings::value(settings::kTransitionsShowFullName).toBool());
  ui->checkBoxFocusNode->setChecked(settings::value(settings::kTransitionsFocusNode).toBool());
  ui->toolButtonOptions->setChecked(settings::value(settings::kTransitionsOptions).toBool());
  ui->toolButtonRange->setChecked(settings::value(settings::kTransitionsRange).toBool());
  layOutRange();
}

TransitionsWidget::~TransitionsWidget() {
  settings::setValue(settings::kTransitionsHideIdle, ui->checkBoxIdle->isChecked());
  settings::setValue(settings::kTransitionsHidePrevious, ui->checkBoxPrevious->isChecked());
  settings::setValue(settings::kTransitionsShowFullName, ui->checkBoxFullname->isChecked());
  settings::setValue(settings::kTransitionsFocusNode, ui->checkBoxFocusNode->isChecked());
  settings::setValue(settings::kTransitionsOptions, ui->toolButtonOptions->isChecked());
  settings::setValue(settings::kTransitionsRange, ui->toolButtonRange->isChecked());
  // Closing the window takes the focus from the filter line, which then finishes its edit: by
  // then nothing of this panel may answer.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
}

void TransitionsWidget::setModel(TransitionsModel* newModel, Microseconds start, Microseconds duration) {
  setModel(newModel, nullptr, start, duration);
}

void TransitionsWidget::expectRows(int rows) {
  dropRowStandIn();
  if (rows <= 0) return;
  rowStandIn = std::make_unique<EmptyRows>(rows);
  QHeaderView* header = ui->tableView->verticalHeader();
  header->setModel(rowStandIn.get());
  // The rows' positions too, which the first layout of the shown table would otherwise work out.
  header->sectionPosition(rows - 1);
}

void TransitionsWidget::dropRowStandIn() {
  if (!rowStandIn) return;
  QHeaderView* rows = ui->tableView->verticalHeader();
  if (rows->model() == rowStandIn.get()) {
    // As the table set them up: its model and its selection.
    rows->setModel(ui->tableView->model());
    rows->setSelectionModel(ui->tableView->selectionModel());
  }
  rowStandIn.reset();
}

TransitionsFilterModel::Options TransitionsWidget::filterOptions() const {
  return {ui->checkBoxIdle->isChecked(), ui->lineEditFilter->text(), ui->checkBoxFullname->isChecked()};
}

void TransitionsWidget::setModel(TransitionsModel* newModel, TransitionsFilterModel* preparedFilter, Microseconds start,
                                 Microseconds duration) {
  TransitionsModel* oldModel = model;
  TransitionsFilterModel* oldFilter = filter;
  if (!newModel) newModel = new TransitionsModel(nullptr, this);
  newModel->setParent(this);  // deleted exactly once, with the panel or by the next setModel
  logStart = start;
  logDuration = duration;
  model = newModel;
  if (preparedFilter && preparedFilter->sourceModel() == model) {
    filter = preparedFilter;
    filter->setParent(this);
  } else {
    delete preparedFilter;
    filter = new TransitionsFilterModel(model, this);
  }
  applyOptions();  // before the table maps the rows, so they are filtered once (a prepared filter: no change)

  QItemSelectionModel* oldSelection = ui->tableView->selectionModel();
  // The table lets go of the old pair before it is scheduled for deletion. A row header that
  // expectRows readied keeps its entries when the row count is the same.
  ui->tableView->setModel(filter);
  delete oldSelection;
  dropRowStandIn();
  oldFilter->deleteLater();
  if (oldModel && oldModel != model) oldModel->deleteLater();

  updateTable();
  resetRangeControls();
}

void TransitionsWidget::updateTable() {
  const QFontMetrics metrics(ui->tableView->font());
  const QRect running = metrics.boundingRect(QStringLiteral("RUNNING"));
  // Changing the default size walks every section: only when the font asks for another height.
  QHeaderView* rows = ui->tableView->verticalHeader();
  if (rows->defaultSectionSize() != running.height() + 6) rows->setDefaultSectionSize(running.height() + 6);

  QHeaderView* header = ui->tableView->horizontalHeader();
  header->setSectionResizeMode(1, QHeaderView::Stretch);
  if (model && model->rowCount() > 0) {
    // The last row holds the longest time text; measured instead of sizing to the rows' contents.
    const QString lastTime = model->data(model->index(model->rowCount() - 1, 0)).toString();
    const int statusWidth = std::max(running.width() + 10, kMinimumColumnWidth);
    for (int column : {0, 2, 3}) header->setSectionResizeMode(column, QHeaderView::Fixed);
    header->resizeSection(0, std::max(metrics.boundingRect(lastTime).width() + 10, kMinimumColumnWidth));
    header->resizeSection(2, statusWidth);
    header->resizeSection(3, statusWidth);
  } else {
    for (int column : {0, 2, 3}) header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  applyOptions();
}

void TransitionsWidget::applyOptions() {
  if (model) model->setShowFullName(ui->checkBoxFullname->isChecked());
  filter->setHideIdle(ui->checkBoxIdle->isChecked());
  filter->setFilterText(ui->lineEditFilter->text());
  ui->tableView->setColumnHidden(kPrevColumn, ui->checkBoxPrevious->isChecked());
}

Microseconds TransitionsWidget::timeOfRow(int row) const {
  if (row < 0) return logStart;
  if (!model || row >= model->rowCount()) return logStart + logDuration;
  return model->data(model->index(row, 0), TransitionsModel::RawValueRole).value<Microseconds>();
}

double TransitionsWidget::secondsOf(Microseconds time) const {
  return double((time - timeOfRow(-1)) / 1000) / 1000.0;
}

void TransitionsWidget::resetRangeControls() {
  const double end = secondsOf(logStart + logDuration);
  for (QDoubleSpinBox* spin : {ui->spinStart, ui->spinEnd}) spin->setRange(0, end);
  ui->spinStart->setValue(0);
  ui->spinEnd->setValue(end);
}

void TransitionsWidget::setTimeRange(Microseconds start, Microseconds duration) {
  rangeStart = start;
  rangeDuration = duration;
  ui->spinStart->setValue(secondsOf(start));
  ui->spinEnd->setValue(secondsOf(start + duration));
  const bool wholeLog = start == logStart && duration == logDuration;
  filter->setTimeRange(!wholeLog, start, duration);
}

void TransitionsWidget::onRangeApplied() {
  const Microseconds start = secondsToMicroseconds(ui->spinStart->value());
  const Microseconds end = secondsToMicroseconds(ui->spinEnd->value());
  const auto [low, high] = std::minmax(start, end);
  emit timeRangeChangeRequested(logStart + low, high - low);
}

void TransitionsWidget::onPositionUpdated(Microseconds newPosition, int transitionRow) {
  position = newPosition;
  if (!model || transitionRow < 0 || transitionRow >= model->rowCount()) return;
  const QModelIndex row = filter->mapFromSource(model->index(transitionRow, 0));
  if (!row.isValid()) return;  // filtered out: the selection stays where it was
  ui->tableView->selectionModel()->setCurrentIndex(row,
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ui->tableView->scrollTo(row, QAbstractItemView::EnsureVisible);
}

void TransitionsWidget::onDoubleClicked(const QModelIndex& index) {
  const QModelIndex source = filter->mapToSource(index);
  if (!model || !source.isValid()) return;
  std::optional<std::uint16_t> uid;
  if (ui->checkBoxFocusNode->isChecked()) uid = model->rowAt(source.row()).uid;
  emit seekRequested(timeOfRow(source.row()), uid);
}

void TransitionsWidget::setRangeControlsVisible(bool visible) {
  rangeControlsShown = visible;
  ui->toolButtonRange->setVisible(visible);
  ui->frameRange->setVisible(visible && ui->toolButtonRange->isChecked());
  ui->checkBoxFocusNode->setVisible(visible);
}

void TransitionsWidget::setSectionExpanded(bool expanded, QWidget* frame, QToolButton* button) {
  frame->setVisible(expanded && (frame != ui->frameRange || rangeControlsShown));
  button->setIcon(
      QIcon(QStringLiteral(":/resources/icons_svg/caret-%1.svg").arg(expanded ? "bottom" : "right")));
}

void TransitionsWidget::scrollToBottom() {
  ui->tableView->scrollToBottom();
}

bool TransitionsWidget::isHideIdleChecked() const {
  return ui->checkBoxIdle->isChecked();
}

void TransitionsWidget::clear() {
  dropRowStandIn();
  ui->lineEditFilter->clear();
  const bool hadRows = model && model->rowCount() > 0;
  if (model) model->clear();
  if (hadRows) renewRowHeader();
}

void TransitionsWidget::renewRowHeader() {
  const QHeaderView* old = ui->tableView->verticalHeader();
  auto* rows = new QHeaderView(Qt::Vertical, ui->tableView);
  // As the table and the form set up the first one.
  rows->setSectionsClickable(old->sectionsClickable());
  rows->setHighlightSections(old->highlightSections());
  rows->setMinimumSectionSize(old->minimumSectionSize());
  rows->setDefaultSectionSize(old->defaultSectionSize());
  rows->setSectionResizeMode(QHeaderView::Fixed);
  const bool hidden = old->isHidden();
  ui->tableView->setVerticalHeader(rows);  // deletes the old one
  rows->setHidden(hidden);
}

void TransitionsWidget::showFilterOptions() {
  QDialog dialog(nullptr, Qt::Popup | Qt::FramelessWindowHint);
  dialog.setStyleSheet(QStringLiteral("QDialog { border: 1px solid black; }"));
  dialog.setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(&dialog);
  auto* options = new FilterOptionsWidget(&dialog);
  options->setFilterText(ui->lineEditFilter->text());
  layout->addWidget(options);
  const QPoint corner = ui->lineEditFilter->mapToGlobal(QPoint(0, ui->lineEditFilter->height()));
  dialog.setGeometry(corner.x(), corner.y(), ui->lineEditFilter->width(), dialog.sizeHint().height());
  connect(options, &FilterOptionsWidget::accepted, &dialog, [&dialog] { dialog.done(kOptionsAccepted); });
  connect(options, &FilterOptionsWidget::rejected, &dialog, [&dialog] { dialog.done(0); });
  // Cancel, Escape and a click outside the popup change nothing.
  if (Questions::current().execDialog(dialog) != kOptionsAccepted) return;
  ui->lineEditFilter->setText(options->filterText());
  emit ui->lineEditFilter->editingFinished();
}

void TransitionsWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOutRange();
}

void TransitionsWidget::layOutRange() {
  ui->layoutRange->setDirection(width() > kSideBySideWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}
