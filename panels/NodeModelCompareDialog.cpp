#include "panels/NodeModelCompareDialog.h"

#include <QScopedValueRollback>
#include <QScrollBar>
#include <exception>

#include "app/settings_table.h"
#include "model/xml_writer.h"
#include "ui_NodeModelCompareDialog.h"

namespace {

// The model's XML; a model the writer refuses (say, of an unknown type) shows the reason.
QString modelText(const kestrix::NodeModel& model) {
  try {
    return QString::fromStdString(kestrix::SaveNodeModelToText(model, true));
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
}

}  // namespace

NodeModelCompareDialog::NodeModelCompareDialog(const kestrix::NodeModel& current, const kestrix::NodeModel& proposed,
                                               QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::NodeModelCompareDialog>()) {
  ui->setupUi(this);
  ui->frameWarning->hide();

  for (XmlCodeView* view : {ui->textExisting, ui->textOverwriting}) view->setWordWrap(false);
  follow(ui->textExisting->verticalScrollBar(), ui->textOverwriting->verticalScrollBar());
  follow(ui->textOverwriting->verticalScrollBar(), ui->textExisting->verticalScrollBar());
  follow(ui->textExisting->horizontalScrollBar(), ui->textOverwriting->horizontalScrollBar());
  follow(ui->textOverwriting->horizontalScrollBar(), ui->textExisting->horizontalScrollBar());

  ui->textExisting->setText(modelText(current));
  ui->textOverwriting->setText(modelText(proposed));

  restoreGeometry(kestrix::settings::value(kestrix::settings::kNodeModelCompareDialogGeometry).toByteArray());

  ui->rbLoad->show();
  ui->rbCurrent->show();
  ui->labelRadio->show();
  ui->labelOK->hide();
}

NodeModelCompareDialog::~NodeModelCompareDialog() {
  kestrix::settings::setValue(kestrix::settings::kNodeModelCompareDialogGeometry, saveGeometry());
}

void NodeModelCompareDialog::setWarning(const QString& text) {
  ui->textWarning->setPlainText(text);  // file and tree names, never markup
  ui->frameWarning->setVisible(!text.isEmpty());
}

void NodeModelCompareDialog::setChoiceVisible(bool visible) {
  if (!visible) ui->rbLoad->setChecked(true);
  ui->rbCurrent->setVisible(visible);
  ui->rbLoad->setVisible(visible);
  ui->labelRadio->setVisible(visible);
  ui->labelOK->setVisible(!visible);
}

void NodeModelCompareDialog::on_rbCurrent_toggled(bool checked) {
  keepCurrent = checked;
}

// The views scroll together. Only the scroll the user made is passed on, once: the follower's
// value, clamped to its own range, must not come back and cut the leader short.
void NodeModelCompareDialog::follow(QScrollBar* leader, QScrollBar* follower) {
  connect(leader, &QScrollBar::valueChanged, this, [this, follower](int value) {
    if (scrolling_) return;
    QScopedValueRollback guard(scrolling_, true);
    follower->setValue(value);
  });
}
