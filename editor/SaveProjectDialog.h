#pragma once
#include <QDialog>
#include <QString>
#include <map>
#include <memory>
#include <set>

namespace Ui {
class SaveProjectDialog;
}

// Asks where to save the project and which of its modified tree files to save with it.
class SaveProjectDialog : public QDialog {
  Q_OBJECT
 public:
  SaveProjectDialog(const QString& projectPath, const QString& projectName, QWidget* parent = nullptr);
  ~SaveProjectDialog() override;

  // One row per file, in path order; only modified files can be (and start) ticked.
  void setFiles(const std::map<QString, bool>& modifiedByFile);
  std::set<QString> filesToSave() const;
  QString projectPath() const;

 private slots:
  void on_buttonBrowse_clicked();
  void on_lineEditPath_textChanged(const QString& text);
  void on_lineEditPath_editingFinished();

 private:
  void setPathState(bool warning, bool error);

  std::unique_ptr<Ui::SaveProjectDialog> ui;
};
