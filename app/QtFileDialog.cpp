#include "app/QtFileDialog.h"

#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>

#include "app/settings_table.h"

QtFileDialog::QtFileDialog(QWidget* parent, const QString& caption, const QString& filter, const QString& settingsKey,
                           const QString* selectedFilter, const QString* startFolder)
    : QFileDialog(parent, caption, startFolder ? *startFolder : QString(), filter) {
  setOption(QFileDialog::DontUseNativeDialog);
  restoreGeometry(kestrix::settings::value(kestrix::settings::kFileDialogGeometry).toByteArray());
  if (selectedFilter) selectNameFilter(*selectedFilter);
  if (!startFolder) setDirectory(kestrix::settings::value(settingsKey, QDir::currentPath()).toString());
  placeFileNameFrame();
}

QtFileDialog::~QtFileDialog() {
  kestrix::settings::setValue(kestrix::settings::kFileDialogGeometry, saveGeometry());
}

void QtFileDialog::addWidget(QWidget* widget) {
  fileNameFrame->layout()->addWidget(widget);
}

void QtFileDialog::placeFileNameFrame() {
  fileNameFrame = new QFrame(this);
  fileNameFrame->setFrameShape(QFrame::NoFrame);
  fileNameFrame->setFrameShadow(QFrame::Raised);
  fileNameFrame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* frameLayout = new QHBoxLayout(fileNameFrame);
  frameLayout->setContentsMargins(0, 0, 0, 0);

  // The non-native dialog keeps its file-name field in column 1 of the grid's second-to-last
  // row; other Qt versions may place it elsewhere, so fall back to the first line edit found.
  auto* mainGrid = qobject_cast<QGridLayout*>(layout());
  QLineEdit* nameEdit = nullptr;
  if (mainGrid && mainGrid->rowCount() >= 2) {
    if (QLayoutItem* item = mainGrid->itemAtPosition(mainGrid->rowCount() - 2, 1))
      nameEdit = qobject_cast<QLineEdit*>(item->widget());
  }
  if (!nameEdit) nameEdit = findChild<QLineEdit*>();

  QLayoutItem* replaced = nameEdit && layout() ? layout()->replaceWidget(nameEdit, fileNameFrame) : nullptr;
  if (replaced) {
    delete replaced;
    frameLayout->addWidget(nameEdit);
  } else if (mainGrid) {
    // No file-name field to re-home: the frame still takes the extra widgets, below the grid.
    mainGrid->addWidget(fileNameFrame, mainGrid->rowCount(), 0, 1, mainGrid->columnCount());
  } else if (layout()) {
    layout()->addWidget(fileNameFrame);
  }
}
