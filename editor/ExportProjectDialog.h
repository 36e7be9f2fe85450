#pragma once
#include <QDialog>
#include <QDir>
#include <QModelIndex>
#include <QString>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace Ui {
class ExportProjectDialog;
}

// Asks where a self-contained copy of the project goes: the folder, the name of the new project
// file and, per tree file, the name of its copy. Nothing reaches the editor before it is
// accepted, and it can be accepted only with a writable folder and unique names.
class ExportProjectDialog : public QDialog {
  Q_OBJECT
 public:
  // Roles of the "Exported Name" items.
  enum Role : int {
    TargetExistsRole = Qt::UserRole,  // the copy would overwrite a file
    NameSharedRole,                   // another row has the same name
    SourcePathRole,                   // on the "File Name" items: the tree file copied
  };

  // An empty projectPath is a project never saved: its name is proposed, in the last export folder.
  ExportProjectDialog(const QString& projectPath, const QString& projectName, QWidget* parent = nullptr);
  ~ExportProjectDialog() override;

  // One row per file; true when some file has unsaved changes.
  bool setFiles(const std::map<QString, bool>& modifiedByFile);
  QString projectFilePath() const;
  bool openAfterExport() const;
  // (source, target) per row.
  std::set<std::pair<QString, QString>> fileMapping() const;

 public slots:
  // Takes the folder as typed even when its editing was never finished.
  void accept() override;

 private slots:
  void on_buttonBrowse_clicked();
  void on_lineEditPath_textChanged(const QString& text);
  void on_lineEditPath_editingFinished();
  void on_lineEditName_editingFinished();

 private:
  // The line edit's text resolved against the folder that relative paths start from.
  QString resolvedPath(const QString& text) const;
  void takeFolder(const QString& folder);
  void validateRow(int row);
  void validateNames();
  void validateProjectName();
  void validateAllRows();
  void updateState();
  void colourName(int row);
  void onTableEdited(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);

  std::unique_ptr<Ui::ExportProjectDialog> ui;
  bool handleEdits = true;
  bool namesUnique = true;
  bool directoryValid = false;
  QDir exportDir;
  // Where a relative folder starts: the last export folder, then the last folder taken here.
  QString baseDir;
};
