/*
 * Turns a click on one of three buttons into the matching signal, and turns the box between column
 * and row by moving the same buttons into a new layout.
 */
#include "monitor/GraphicsHookPrompt.h"

#include <QBoxLayout>
#include <QButtonGroup>

#include "ui_GraphicsHookPrompt.h"

GraphicsHookPrompt::GraphicsHookPrompt(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::GraphicsHookPrompt>()) {
  ui->setupUi(this);
  buttonLayout = ui->buttonLayout;
  auto* group = new QButtonGroup(this);
  for (QPushButton* button : {ui->buttonContinue, ui->buttonFailure, ui->buttonSuccess}) group->addButton(button);
  connect(group, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
    if (button == ui->buttonContinue)
      emit continueSelected();
    else if (button == ui->buttonFailure)
      emit failureSelected();
    else
      emit successSelected();
  });
  setOrientation(Qt::Vertical);
}

GraphicsHookPrompt::~GraphicsHookPrompt() = default;

void GraphicsHookPrompt::setOrientation(Qt::Orientation orientation) {
  // The member starts as Horizontal, so the constructor's call with Vertical gets past this test
  // and builds the first column.
  if (orientation == currentOrientation) return;
  currentOrientation = orientation;
  QBoxLayout* next = orientation == Qt::Horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout)
                                                   : static_cast<QBoxLayout*>(new QVBoxLayout);
  next->setContentsMargins(4, 4, 4, 4);
  next->setSpacing(4);
  // Moved over one by one from the first, so the order stays Continue, FAILURE, SUCCESS.
  while (QLayoutItem* item = buttonLayout->takeAt(0)) {
    if (QWidget* widget = item->widget()) next->addWidget(widget);
    // takeAt() gives up the layout item to the caller; deleting it leaves the button itself alive.
    delete item;
  }
  // QWidget::setLayout() does not replace a layout that is already set, so the old one goes first.
  delete buttonLayout;
  ui->frame->setLayout(next);
  buttonLayout = next;
  ui->frame->adjustSize();
  adjustSize();
}
