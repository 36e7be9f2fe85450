#pragma once
#include <QFont>
#include <QIcon>
#include <QMap>
#include <QStandardItemModel>
#include <vector>

#include "panels/PaletteEntry.h"

// The node models of the palette and of the insert-node popup: five fixed category rows
// ("Action", "Condition", "Control", "Decorator", "SubTree") with one row per model below its
// category, each category kept in case-sensitive ascending order of the names.
class NodesTreeModel : public QStandardItemModel {
 public:
  // Item roles of a model row. Code that needs a model's name reads NameRole, not the text.
  enum Role {
    NameRole = Qt::UserRole + 2,
    EditableRole = Qt::UserRole + 6,
    BuiltinRole = Qt::UserRole + 7,
  };

  explicit NodesTreeModel(QObject* parent = nullptr);
  ~NodesTreeModel() override;

  // Adds a row for the model under its category; a name added twice gives two rows, the later
  // one after the earlier. A category that is none of the five adds nothing and logs a warning.
  void addModel(const QString& modelName, const QString& category, bool builtin, bool editable);
  // The same rows as adding the entries one by one in this order, but each run of rows that
  // lands in one place goes in at once: the views and proxies hear of a run, not of every row.
  void addModels(const std::vector<PaletteEntry>& entries);
  // Removes the first row of that category whose name is modelName; anything unknown changes nothing.
  void removeModel(const QString& modelName, const QString& category);
  // The same rows as removing the entries (name and category) one by one in this order, but each
  // block of adjacent rows goes at once: the views and proxies hear of a block, not of every row.
  void removeModels(const std::vector<PaletteEntry>& entries);

  // Drag payload: the model's name as UTF-8 under "ModelNameID"; no format for a category row
  // or an empty list.
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  // Names are shown cut to a readable length (NameRole and the item's text keep them whole).
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  // The category row of a model, or null (with a warning) for a category that is none of the five.
  QStandardItem* categoryItem(const QString& modelName, const QString& category) const;
  QStandardItem* makeItem(const QString& modelName, bool builtin, bool editable) const;

  QMap<QString, QStandardItem*> categoryItems;
  QFont modelFont;
  QIcon editableIcon;
};
