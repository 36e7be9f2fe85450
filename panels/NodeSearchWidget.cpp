/*
 * Turns edits and clicks in a search bar into search, step and close signals, and shows the answer
 * as a counter. A step sends the search request first, so a directly connected receiver has
 * searched the current text before it moves. The filter text also decides how the two frames share
 * the width, which is worked out again on each text change, resize and show.
 */
#include "panels/NodeSearchWidget.h"

#include <QFontMetrics>
#include <QKeyEvent>

#include "ui_NodeSearchWidget.h"

NodeSearchWidget::NodeSearchWidget(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::NodeSearchWidget>()) {
  ui->setupUi(this);

  connect(ui->lineEditFilter, &QLineEdit::textChanged, this, &NodeSearchWidget::requestSearch);
  connect(ui->buttonSearch, &QPushButton::clicked, this, &NodeSearchWidget::requestSearch);
  connect(ui->comboBoxType, &QComboBox::currentIndexChanged, this, &NodeSearchWidget::requestSearch);
  // Every step through the results first repeats the search with the current text and kind.
  connect(ui->lineEditFilter, &QLineEdit::returnPressed, this, [this] {
    requestSearch();
    emit navigateNextResult(false);
  });
  connect(ui->buttonNext, &QPushButton::clicked, this, [this] {
    requestSearch();
    emit navigateNextResult(false);
  });
  connect(ui->buttonPrev, &QPushButton::clicked, this, [this] {
    requestSearch();
    emit navigateNextResult(true);
  });
  connect(ui->buttonClose, &QPushButton::clicked, this, &NodeSearchWidget::closeRequested);
  connect(ui->lineEditFilter, &QLineEdit::textChanged, this, &NodeSearchWidget::updateSizePolicies);
}

NodeSearchWidget::~NodeSearchWidget() {
  // A filter that is already empty emits nothing here; otherwise textChanged still runs
  // requestSearch, which can read ui because it lives until this body has ended.
  ui->lineEditFilter->setText(QString());
}

void NodeSearchWidget::activate() {
  activateWindow();
  ui->lineEditFilter->setFocus(Qt::OtherFocusReason);
  updateSizePolicies();
}

void NodeSearchWidget::setResults(quint64 newTotal, quint64 current) {
  // Stored before showCounter reads it, and kept for later setCurrentResult calls.
  total = newTotal;
  showCounter(current);
}

void NodeSearchWidget::setCurrentResult(quint64 current) {
  showCounter(current);
}

void NodeSearchWidget::showCounter(quint64 current) {
  ui->labelResults->setText(QStringLiteral("%0/%1").arg(current).arg(total));
}

void NodeSearchWidget::requestSearch() {
  // The index is cast straight to the enum, so the combo box entries must follow the numeric
  // values of SearchData::Type.
  emit searchRequested(ui->lineEditFilter->text(), static_cast<SearchData::Type>(ui->comboBoxType->currentIndex()));
}

void NodeSearchWidget::updateSizePolicies() {
  // With a text 200 wide and a button of 30, needed is 280: a filter frame with a hint of 250
  // becomes Expanding, and beside frames 300 and 200 wide the results turn Preferred, as 280
  // exceeds 250.
  const int needed = QFontMetrics(ui->lineEditFilter->font()).boundingRect(ui->lineEditFilter->text()).width() +
                     ui->buttonSearch->width() + 50;

  // Policies are only written when they change: each write asks the layout for another pass,
  // which comes back here through resizeEvent.
  QSizePolicy filterPolicy = ui->frameFilter->sizePolicy();
  const auto filterWanted =
      needed < ui->frameFilter->sizeHint().width() ? QSizePolicy::Preferred : QSizePolicy::Expanding;
  if (filterPolicy.horizontalPolicy() != filterWanted) {
    filterPolicy.setHorizontalPolicy(filterWanted);
    ui->frameFilter->setSizePolicy(filterPolicy);
  }

  QSizePolicy resultsPolicy = ui->frameResults->sizePolicy();
  const auto resultsWanted = needed > (ui->frameResults->width() + ui->frameFilter->width()) / 2
                                 ? QSizePolicy::Preferred
                                 : QSizePolicy::Expanding;
  if (resultsPolicy.horizontalPolicy() != resultsWanted) {
    resultsPolicy.setHorizontalPolicy(resultsWanted);
    ui->frameResults->setSizePolicy(resultsPolicy);
  }
}

void NodeSearchWidget::keyPressEvent(QKeyEvent* event) {
  // An accepted key does not travel on to the parent widget.
  event->accept();
  // Nothing of the bar is touched after the request: its receiver may be removing the bar.
  if (event->key() == Qt::Key_Escape) emit closeRequested();
}

void NodeSearchWidget::resizeEvent(QResizeEvent*) {
  updateSizePolicies();
}

void NodeSearchWidget::showEvent(QShowEvent*) {
  activate();
}
