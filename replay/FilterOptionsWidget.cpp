/*
 * Splits a filter text into wanted and unwanted words for two line edits and joins the edited
 * fields back into one text.
 */
#include "replay/FilterOptionsWidget.h"

#include <QPushButton>

#include "replay/TransitionsFilterModel.h"
#include "ui_FilterOptionsWidget.h"

FilterOptionsWidget::FilterOptionsWidget(QWidget* parent) : QWidget(parent), ui(new Ui::FilterOptionsWidget) {
  ui->setupUi(this);
  connect(ui->buttonOk, &QPushButton::clicked, this, &FilterOptionsWidget::accepted);
  connect(ui->buttonCancel, &QPushButton::clicked, this, &FilterOptionsWidget::rejected);
}

// Defined here because unique_ptr needs the complete Ui type, which the generated header supplies,
// to delete it.
FilterOptionsWidget::~FilterOptionsWidget() = default;

void FilterOptionsWidget::setFilterText(const QString& text) {
  QStringList included;
  QStringList excluded;
  TransitionsFilterModel::parseFilterWords(text, included, excluded);
  ui->lineEditHasWords->setText(included.join(QLatin1Char(' ')));
  ui->lineEditDoesntHave->setText(excluded.join(QLatin1Char(' ')));
}

QString FilterOptionsWidget::filterText() const {
  QString text = ui->lineEditHasWords->text().split(QLatin1Char(' '), Qt::SkipEmptyParts).join(QLatin1Char(' '));
  const QStringList excluded = ui->lineEditDoesntHave->text().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  // Every excluded word gets its own minus: fields "a  b" and "c d" give "a b -c -d".
  for (const QString& word : excluded) text += QStringLiteral(" -") + word;
  return text;
}
