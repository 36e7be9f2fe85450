#pragma once
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QString>
#include <QWidget>
#include <memory>

#include "views/TreeID.h"

namespace Ui {
class TreesWidget;
}
class QStandardItem;
class TreeModel;

// The "Trees" panel of Monitor mode and Log-replay mode: the source being shown as a bold row and
// its trees below it, a tree that another one uses as a SubTree under that tree. A double click
// asks for a tree to be shown, a drag carries its identity onto the tree views, and the optional
// check column lets the user tick trees (Monitor mode fetches the blackboards of those).
//
// The identity of a tree is {source text + "/" + key, key}, the one under which both modes
// register their trees in the project data. The panel asks for nothing by itself.
class TreesWidget : public QWidget {
  Q_OBJECT
 public:
  explicit TreesWidget(bool withCheckColumn = true, QWidget* parent = nullptr);
  ~TreesWidget() override;

  // As tall as it always was where there is room; on a small screen it gives way down to the
  // form's least height.
  QSize sizeHint() const override;

  // Adds the row of the source; the trees added afterwards go below it.
  void addFile(const QString& path);
  // Adds one tree below the tree of parentKey, or below the file row when that key is unknown or
  // empty; a key added before is ignored. Expands every row.
  void addTree(const QString& name, const QString& key, const QString& parentKey);
  void clear();
  // The keys of the ticked trees in pre-order.
  QList<QString> selectedTrees() const;
  void showCheckColumn(bool show);

  TreeModel* treeModel() const { return model; }

 signals:
  void treeShowRequested(TreeID treeId);
  void selectedTreesChanged();

 public slots:
  void on_treeView_doubleClicked(const QModelIndex& index);

 private:
  std::unique_ptr<Ui::TreesWidget> ui;
  TreeModel* model;
  QMap<QString, QStandardItem*> items;  // first cell of every tree row, by key
  bool rowsCollapsed = false;           // a row was collapsed since the last tree was added
};
