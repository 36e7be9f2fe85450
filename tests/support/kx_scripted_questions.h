#pragma once
// Scripted answers for the program's questions seam, so no modal widget blocks a test.
// Only for tests that link kestrix2_lib.
#include <QAction>
#include <QColor>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QStringList>
#include <deque>
#include <functional>

#include "app/Questions.h"

namespace kxtest {

class ScriptedQuestions : public Questions {
 public:
  // File dialogs take their answers in order; an empty or missing answer is a cancel.
  std::deque<QString> fileAnswers;
  QStringList foldersSeen;  // start folder of each file dialog asked
  QStringList filtersSeen;  // name filter of each open or save dialog asked
  std::function<bool(QFileDialog&)> onFileDialog;
  // Text prompts take their answers in order; no value or none left is a cancel.
  std::deque<std::optional<QString>> textAnswers;
  QStringList textPrompts;                              // "title|label" of each text prompt asked
  std::function<QAbstractButton*(QMessageBox&)> onBox;  // default: closes the box without a button
  std::function<int(QDialog&)> onDialog;                // default: rejects the dialog
  // Colour dialogs take their answers in order; an invalid or missing answer is a cancel.
  std::deque<QColor> colorAnswers;
  QList<QColor> colorsAsked;  // initial colour of each colour dialog asked
  int dialogCount = 0;
  int boxCount = 0;
  QStringList boxTitles;                   // of each box asked, in order
  std::function<QAction*(QMenu&)> onMenu;  // default: closes the menu without a choice
  int menuCount = 0;
  ModelChoice compareAnswer = ModelChoice::KeepCurrent;
  int compareCount = 0;
  QString compareUsers;
  std::function<kestrix::NodeModel::Ptr(const QString&)> onWizard;
  QStringList wizardTexts;

  QString openFileName(QWidget*, const QString&, const QString& folder, const QString& filter, QString*) override {
    filtersSeen << filter;
    return next(folder);
  }
  // "caption|folder|filter" of each save dialog asked.
  QStringList saveAsks;
  QString saveFileName(QWidget*, const QString& caption, const QString& folder, const QString& filter) override {
    filtersSeen << filter;
    saveAsks << caption + "|" + folder + "|" + filter;
    return next(folder);
  }
  QString existingDirectory(QWidget*, const QString&, const QString& folder) override { return next(folder); }
  // The picture save dialog answers from fileAnswers too, and keeps "caption|folder|filter" of each ask.
  QStringList saveImageAsks;
  QString saveImageFileName(QWidget*, const QString& caption, const QString& folder, const QString& filter) override {
    saveImageAsks << caption + "|" + folder + "|" + filter;
    return next(folder);
  }
  bool execFileDialog(QFileDialog& dialog) override { return onFileDialog ? onFileDialog(dialog) : false; }
  std::optional<QString> text(QWidget*, const QString& title, const QString& label, const QString&) override {
    textPrompts << title + "|" + label;
    if (textAnswers.empty()) return std::nullopt;
    std::optional<QString> answer = textAnswers.front();
    textAnswers.pop_front();
    return answer;
  }
  QColor color(QWidget*, const QColor& initial, const QString&) override {
    colorsAsked << initial;
    if (colorAnswers.empty()) return {};
    const QColor answer = colorAnswers.front();
    colorAnswers.pop_front();
    return answer;
  }
  int execDialog(QDialog& dialog) override {
    ++dialogCount;
    return onDialog ? onDialog(dialog) : int(QDialog::Rejected);
  }
  QAbstractButton* execBox(QMessageBox& box) override {
    ++boxCount;
    boxTitles << box.windowTitle();
    return onBox ? onBox(box) : nullptr;
  }
  QAction* execMenu(QMenu& menu, const QPoint&) override {
    ++menuCount;
    QAction* chosen = onMenu ? onMenu(menu) : nullptr;
    if (chosen) chosen->trigger();  // as a real menu does before it returns the choice
    return chosen;
  }
  ModelChoice compareModels(QWidget*, const kestrix::NodeModel&, const kestrix::NodeModel&,
                            const QString& users) override {
    ++compareCount;
    compareUsers = users;
    return compareAnswer;
  }
  bool confirmUpdateAnswer = false;
  int confirmUpdateCount = 0;
  QString confirmUpdateUsers;
  bool confirmModelUpdate(QWidget*, const kestrix::NodeModel&, const kestrix::NodeModel&,
                          const QString& users) override {
    ++confirmUpdateCount;
    confirmUpdateUsers = users;
    return confirmUpdateAnswer;
  }
  kestrix::NodeModel::Ptr modelWizard(QWidget*, const QString& elementText) override {
    wizardTexts << elementText;
    return onWizard ? onWizard(elementText) : nullptr;
  }

 private:
  QString next(const QString& folder) {
    foldersSeen << folder;
    if (fileAnswers.empty()) return {};
    QString answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
  }
};

// Installs a ScriptedQuestions for its lifetime and restores the previous object afterwards.
class ScriptedQuestionsScope {
 public:
  ScriptedQuestionsScope() : questions(new ScriptedQuestions) {
    previous = Questions::install(std::unique_ptr<Questions>(questions));
  }
  ~ScriptedQuestionsScope() { Questions::install(std::move(previous)); }
  ScriptedQuestions* operator->() const { return questions; }
  ScriptedQuestions& operator*() const { return *questions; }

 private:
  ScriptedQuestions* questions;
  std::unique_ptr<Questions> previous;
};

}  // namespace kxtest
