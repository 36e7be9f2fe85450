#pragma once
#include <QList>
#include <QStandardItemModel>
#include <QString>

// Rows of the trees panel: a bold row for the source being shown (a log file or a monitor
// endpoint) and below it the source's trees as a hierarchy. With the check column each row has a
// second, text-less cell whose check box ticks the tree.
//
// Every tree identity the model hands out (drag data, the tick walk) is built from the file row
// added last, so a second file row without a clear takes over from the first.
class TreeModel : public QStandardItemModel {
 public:
  enum Role {
    IsTreeRole = Qt::UserRole,       // true on both cells of a tree row; unset on file rows
    KeyRole = Qt::UserRole + 1,      // the whole source text on a file row, the tree's key on a tree row
    NameRole = Qt::UserRole + 2,     // the tree's name (its ID)
    CheckedRole = Qt::UserRole + 3,  // check cell of a tree row: the last check state stored
  };

  TreeModel(bool withCheckColumn, QObject* parent = nullptr);
  ~TreeModel() override;

  // Appends a file row and makes it the current one. Its text is the file name when the path names
  // an existing regular file, else the whole text (an endpoint stays whole).
  void addFile(const QString& path);
  // Appends a tree row as the last child of parent: of the current file row when parent is null,
  // and at the top level when there is no file row either. Returns the row's first cell.
  QStandardItem* addTree(QStandardItem* parent, const QString& name, const QString& key);
  // Forgets the current file row; the caller removes the rows.
  void forgetFileRow() { fileItem = nullptr; }

  // The source text of the current file row; empty without one.
  QString sourceText() const;
  bool isTree(const QModelIndex& index) const;
  // The keys of the ticked trees under the current file row, in pre-order; empty without a file row.
  QList<QString> selectedTrees() const;

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  // The standard drag data, plus "kestrix/TreeID" for a tree row: file source + "/" + key, name key.
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  bool isCheckCell(const QModelIndex& index) const;
  void collectTicked(const QStandardItem* item, QList<QString>& keys) const;

  QStandardItem* fileItem = nullptr;
};
