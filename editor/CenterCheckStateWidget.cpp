/*
 * Sets one check box between two equal stretches, which centre it; the layout makes this widget
 * its parent, so both are deleted together.
 */
#include "editor/CenterCheckStateWidget.h"

#include <QCheckBox>
#include <QHBoxLayout>

CenterCheckStateWidget::CenterCheckStateWidget(bool state) : box(new QCheckBox) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addStretch();
  layout->addWidget(box);
  layout->addStretch();
  box->setChecked(state);
  box->setEnabled(state);
  setToolTip(state ? tr("Check to save file.") : tr("File is not changed!"));
}
