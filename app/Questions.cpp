#include "app/Questions.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {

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

bool Questions::execFileDialog(QFileDialog& dialog) {
  return dialog.exec() == QDialog::Accepted;
}

std::optional<QString> Questions::text(QWidget* parent, const QString& title, const QString& label,
                                       const QString& initial) {
  bool ok = false;
  QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
  if (!ok) return std::nullopt;
  return answer;
}

QAbstractButton* Questions::execBox(QMessageBox& box) {
  box.exec();
  return box.clickedButton();
}

Questions::ModelChoice Questions::compareModels(QWidget*, const kestrix::NodeModel&, const kestrix::NodeModel&,
                                                const QString&) {
  return ModelChoice::KeepCurrent;
}

kestrix::NodeModel::Ptr Questions::modelWizard(QWidget*, const QString&) {
  return nullptr;
}

Questions& Questions::current() {
  return *installed();
}

std::unique_ptr<Questions> Questions::install(std::unique_ptr<Questions> questions) {
  if (!questions) questions = std::make_unique<Questions>();
  installed().swap(questions);
  return questions;
}
