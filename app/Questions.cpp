/*
 * Puts each question to the user through one replaceable object. Callers fetch it with current and
 * call a virtual method, which by default runs the real Qt dialog modally and turns its outcome
 * into a plain value. Several methods test IsHeadless before they build or show anything and
 * return a fixed answer, so that they do not wait for a user who is not there. A single owning
 * pointer holds the installed object, and install swaps it.
 */
#include "app/Questions.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>

#include "app/message_boxes.h"
#include "panels/ModelWizard.h"
#include "panels/NodeModelCompareDialog.h"

namespace {

// Created on first use, so there is no dependence on the order in which static objects are
// initialised. It returns the owning pointer itself by reference, which lets install exchange the
// object in place.
std::unique_ptr<Questions>& installed() {
  static std::unique_ptr<Questions> questions = std::make_unique<Questions>();
  return questions;
}

}  // namespace

QString Questions::openFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                                QString* selectedFilter) {
  return QFileDialog::getOpenFileName(parent, caption, folder, filter, selectedFilter);
}

QString Questions::saveFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
  return QFileDialog::getSaveFileName(parent, caption, folder, filter);
}

QString Questions::existingDirectory(QWidget* parent, const QString& caption, const QString& folder) {
  return QFileDialog::getExistingDirectory(parent, caption, folder, QFileDialog::ShowDirsOnly);
}

QString Questions::saveImageFileName(QWidget* parent, const QString& caption, const QString& folder,
                                     const QString& filter) {
  if (IsHeadless()) return {};  // no one to answer: a cancel
  return QFileDialog::getSaveFileName(parent, caption, folder, filter);
}

bool Questions::execFileDialog(QFileDialog& dialog) {
  return dialog.exec() == QDialog::Accepted;
}

std::optional<QString> Questions::text(QWidget* parent, const QString& title, const QString& label,
                                       const QString& initial) {
  // The flag separates a cancelled prompt from an empty answer: OK on an empty line returns a
  // value holding an empty text, Cancel returns no value.
  bool ok = false;
  QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
  if (!ok) return std::nullopt;
  return answer;
}

QColor Questions::color(QWidget* parent, const QColor& initial, const QString& title) {
  if (IsHeadless()) return {};  // no one to choose: a cancel
  return QColorDialog::getColor(initial, parent, title);
}

int Questions::execDialog(QDialog& dialog) {
  return dialog.exec();
}

QAbstractButton* Questions::execBox(QMessageBox& box) {
  box.exec();
  // The caller may have added its own buttons, so the box is asked which button was clicked
  // instead of interpreting the number that exec returns.
  return box.clickedButton();
}

QAction* Questions::execMenu(QMenu& menu, const QPoint& globalPos) {
  if (IsHeadless()) return nullptr;  // no one to choose: the menu closes without a choice
  return menu.exec(globalPos);
}

Questions::ModelChoice Questions::compareModels(QWidget* parent, const kestrix::NodeModel& current,
                                                const kestrix::NodeModel& proposed, const QString& users) {
  if (IsHeadless()) return ModelChoice::KeepCurrent;  // the answer of the untouched dialog
  auto* dialog = new NodeModelCompareDialog(current, proposed, parent);
  dialog->setWarning(users);
  // Both answers are read before the dialog is handed to deleteLater. A closed or cancelled dialog
  // yields Rejected, whatever its choice was set to at that moment.
  const bool accepted = dialog->exec() == QDialog::Accepted;
  const bool keep = dialog->keepCurrentModel();
  dialog->deleteLater();
  if (!accepted) return ModelChoice::Rejected;
  return keep ? ModelChoice::KeepCurrent : ModelChoice::TakeNew;
}

bool Questions::confirmModelUpdate(QWidget* parent, const kestrix::NodeModel& current,
                                   const kestrix::NodeModel& proposed, const QString& users) {
  if (IsHeadless()) return false;
  NodeModelCompareDialog dialog(current, proposed, parent);
  dialog.setWarning(users);
  // With the choice hidden, accepting or rejecting the dialog is the whole answer.
  dialog.setChoiceVisible(false);
  return dialog.exec() == QDialog::Accepted;
}

kestrix::NodeModel::Ptr Questions::modelWizard(QWidget* parent, const QString& elementText) {
  if (IsHeadless()) return nullptr;  // no one to ask: the read fails without a word
  ModelWizard wizard(elementText, parent);
  // The model is fetched while the wizard still exists; it is destroyed on return.
  return wizard.exec() == QDialog::Accepted ? wizard.nodeModel() : nullptr;
}

// The reference is valid only as long as that object stays alive, so fetch it for each question
// instead of keeping it across a call to install.
Questions& Questions::current() {
  return *installed();
}

// Null is replaced by a default object before the swap, so the installed pointer is never null and
// current can dereference it unchecked. After the swap the parameter holds the previous object,
// and its ownership passes to the caller, who can install it again later to undo the change.
std::unique_ptr<Questions> Questions::install(std::unique_ptr<Questions> questions) {
  if (!questions) questions = std::make_unique<Questions>();
  installed().swap(questions);
  return questions;
}
