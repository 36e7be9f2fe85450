#pragma once
#include <QHash>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "views/TreeID.h"

class FilterModel;
class ProjectTreeModel;
class QMenu;
class QStandardItem;

namespace Ui {
class ProjectWidget;
}

// The editor's "Trees" panel: a filter field over the project, its tree files and their trees,
// with the include list of the selected file underneath. It mirrors what the editor tells it and
// asks the editor to act through its signals; it never reads or writes a file.
class ProjectWidget : public QWidget {
  Q_OBJECT
 public:
  explicit ProjectWidget(QWidget* parent = nullptr);
  ~ProjectWidget() override;

  // As tall as it always was where there is room; on a small screen it gives way down to the
  // form's least height.
  QSize sizeHint() const override;

  ProjectTreeModel* treeModel() const { return model; }

  void addTree(const TreeID& tree);
  // Removes every file (with the removal signals when closeTabs) and returns to a new project.
  void clear(bool closeTabs);
  // After the editor wrote a file: the same path clears its marks, a new one drops the old entry.
  void updateSavedFile(const QString& oldPath, const QString& newPath);
  QString mainTree(const QString& filePath) const;
  // Toggles the named tree as the file's main tree; every other tree of the file loses the mark.
  void setMainTree(const QString& filePath, const QString& treeName);
  bool hasInvalidTrees() const;
  // The trees marked invalid, by file path and then by name.
  QList<TreeID> invalidTrees() const;
  void setFileModified(const QString& filePath, bool modified);
  void setTreeModified(const TreeID& tree, bool modified);
  void renameTree(const TreeID& tree, const QString& newName);
  void setProjectModified(bool modified);
  void setProjectName(const QString& name);
  void setProjectPath(const QString& path);
  QString projectName() const;
  QString projectPath() const;
  void removeFileItem(QStandardItem* fileItem, bool withSignals);
  // While held, files listed stay in the order they came (a sorted insertion moves every
  // expanded row below it); releasing sorts every level once.
  void holdOrder(bool held);

  // The context menu of a row of the view (an index of the view's model), or null for no row.
  // Its actions act on the values read now; onCustomMenu only places it and runs it through
  // the questions seam.
  std::unique_ptr<QMenu> contextMenu(const QModelIndex& viewIndex);
  // Asks before unsaved changes of the file item are dropped (it is modified, or a tree of it is
  // shown in an invalid state); yes at once when it has none.
  bool confirmDiscardChanges(QWidget* parent, QStandardItem* item);

 public slots:
  void onFileLoaded(const QString& filePath, const QStringList& instanceNames);
  void onFileRemoved(const QString& filePath, bool closeTabs = false);
  void setFileIncludes(const QString& filePath, const QStringList& includes);
  void onValidationChanged(const TreeID& treeid, bool valid);
  void setTreeHierarchyError(const TreeID& treeId, bool hasError);
  void on_treeView_doubleClicked(const QModelIndex& index);
  void on_leFilter_textChanged(const QString& text);
  void onItemSelectionChanged(const QModelIndex& current, const QModelIndex& previous);
  void onCustomMenu(const QPoint& pos);

 signals:
  void treeShowRequested(TreeID treeId);
  void treeReloadRequested(TreeID treeId);
  void treeRemoved(TreeID treeId);
  void fileRemoved(QString filePath);
  void treeAddRequested(TreeID treeId);
  void treeMovedBetweenFiles(QString prevFile, QString newFile, QString instanceName);
  void treeRenameRequested(QString filePath, QString oldName, QString newName);
  void fileSaveRequest(QString filePath, bool saveAs);
  void fileReloadRequest(QString filePath);
  void fileIncludesChanged(QString filePath, QStringList fileIncludes);
  void openIncludeRequested(QString filePath);
  void projectSaveRequested();    // for the editor's own actions; the panel has no entry for it
  void projectExportRequested();  // likewise
  void projectCloseRequest();
  void projectReloadRequest();
  void projectRenamed(QString projectName);
  void addFileRequested();
  void addEmptyFileRequested();
  void showXMLPreview(QString filepath);
  void fileStateChanged(QString filepath);
  void projectCanBeClosed(bool canBeClosed);

 private slots:
  void onItemChanged(QStandardItem* item);

 private:
  QStandardItem* treeItem(const TreeID& tree) const;
  std::unique_ptr<QMenu> projectMenu(const QModelIndex& viewIndex, QStandardItem* item);
  std::unique_ptr<QMenu> fileMenu(QStandardItem* item);
  std::unique_ptr<QMenu> treeMenu(const QModelIndex& viewIndex, QStandardItem* item);
  void startRenaming(const QModelIndex& viewIndex);
  void askNewTree(const QString& filePath);
  void clearIncludePanel();
  void expandEveryRow(QStandardItem* newFile);

  std::unique_ptr<Ui::ProjectWidget> ui;
  ProjectTreeModel* model = nullptr;
  FilterModel* filter = nullptr;
  QHash<QString, QStandardItem*> fileItemsByPath;
  QSet<QPersistentModelIndex> collapsedRows;  // rows of the model the user collapsed (project and files)
  bool orderHeld = false;
  bool listedWhileHeld = false;  // files listed while the order was held, their rows not yet expanded
  bool renamingProject = false;
  bool renamingTree = false;
};
