#pragma once
#include <QHash>
#include <QIcon>
#include <QMimeData>
#include <QPointer>
#include <QStandardItemModel>

class ProjectWidget;

// Items of the "Trees" panel: one project item, a file item per tree file under it and a tree
// item per behavior tree under its file. It mirrors names, paths and states that the panel and
// the editor push into it and holds no tree data itself. A tree dragged onto another file moves
// there (the panel is told through its signals).
class ProjectTreeModel : public QStandardItemModel {
  Q_OBJECT
 public:
  enum Role {
    KindRole = Qt::UserRole,                 // 1 file, 2 tree; unset on the project item
    FilePathRole = Qt::UserRole + 1,         // project file, tree file (":..." for an unsaved new file), tree's file
    NameRole = Qt::UserRole + 3,             // project name or tree ID
    ValidRole = Qt::UserRole + 4,            // tree passes validation
    ModifiedRole = Qt::UserRole + 5,         // unsaved changes
    HasIncludesRole = Qt::UserRole + 14,     // file has includes
    IncludesRole = Qt::UserRole + 15,        // file's include paths (QStringList)
    MainTreeRole = Qt::UserRole + 16,        // tree is its file's "main_tree_to_execute"
    HierarchyErrorRole = Qt::UserRole + 17,  // tree is part of a subtree-hierarchy error
  };
  static constexpr int kFileKind = 1;
  static constexpr int kTreeKind = 2;

  // The parent is the panel whose signals the model emits after a move.
  explicit ProjectTreeModel(QObject* parent = nullptr);

  // The file's row with a row for each of its trees (a name given twice gets one).
  QStandardItem* addFile(const QString& filePath, const QStringList& treeNames = {});
  // Null when the file already holds a tree of that name (exact, case-sensitive).
  QStandardItem* addTreeItem(QStandardItem* fileItem, const QString& name);
  QList<QStandardItem*> fileItems() const;
  QStandardItem* findTreeItem(QStandardItem* fileItem, const QString& name) const;
  bool containsName(const QModelIndex& parent, const QString& name) const;
  // True for a file without trees.
  bool allTreesValid(QStandardItem* fileItem) const;

  void setProjectName(const QString& name);
  void setProjectPath(const QString& path);
  void updateProjectToolTip();
  QString projectName() const;
  QString projectPath() const;
  void setProjectModified(bool modified);
  bool isProjectModified() const;

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                       const QModelIndex& parent) const override;
  bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                    const QModelIndex& parent) override;

 private:
  bool isFileIndex(const QModelIndex& index) const;
  QStandardItem* makeTreeItem(const QString& filePath, const QString& name) const;

  ProjectWidget* parentPanel = nullptr;
  QStandardItem* projectItem = nullptr;
  // The payload of the drag this model started last, while the drag holds it. Only that payload
  // is read back on a drop: one from elsewhere (another program) is refused unread, as Qt's
  // stream reader reserves whatever count a hostile payload claims.
  mutable QPointer<QMimeData> ownDrag;
  QIcon includeIcon;
  QIcon starIcon;
  // Tree items of a file by name, made on the first look-up in the file since rows came, went or
  // moved or a name changed anywhere.
  mutable QHash<const QStandardItem*, QHash<QString, QStandardItem*>> treesByName;
};
