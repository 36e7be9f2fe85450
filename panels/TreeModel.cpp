/*
 * Builds rows for a source and its trees, with the identity of each tree kept in item roles rather
 * than in the shown text. The current file row is the shared state: it is the default parent of
 * new trees, the root of the tick walk and the source part of drag data. Ticks are stored under
 * CheckedRole and translated to and from Qt's check state in data and setData.
 */
#include "panels/TreeModel.h"

#include <QFileInfo>
#include <QFont>
#include <QMimeData>

#include "views/TreeID.h"
#include "views/display_text.h"

namespace {

QFont rowFont(bool bold) {
  QFont font;
  font.setPointSize(10);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  return font;
}

// IsTreeRole stays unset, which is how isTree tells a file row from a tree row.
QStandardItem* makeFileItem() {
  auto* item = new QStandardItem;
  item->setFont(rowFont(true));
  item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsDragEnabled));
  return item;
}

// Sets no text, so that the check cell, made here too, stays blank; addTree gives the first cell
// its text.
QStandardItem* makeTreeItem(const QString& name, const QString& key) {
  auto* item = new QStandardItem;
  item->setFont(rowFont(false));
  item->setData(true, TreeModel::IsTreeRole);
  item->setData(name, TreeModel::NameRole);
  item->setData(key, TreeModel::KeyRole);
  return item;
}

}  // namespace

TreeModel::TreeModel(bool withCheckColumn, QObject* parent) : QStandardItemModel(0, withCheckColumn ? 2 : 1, parent) {}

TreeModel::~TreeModel() = default;

void TreeModel::addFile(const QString& path) {
  auto* item = makeFileItem();
  // The model owns the item, so once its row is removed forgetFileRow must run before this pointer
  // is used again.
  fileItem = item;
  const QFileInfo info(path);
  item->setText(info.isFile() ? info.fileName() : path);
  item->setToolTip(path);
  item->setData(path, KeyRole);
  QList<QStandardItem*> row{item};
  if (columnCount() > 1) row << makeFileItem();
  appendRow(row);
}

QStandardItem* TreeModel::addTree(QStandardItem* parent, const QString& name, const QString& key) {
  if (!parent) parent = fileItem ? fileItem : invisibleRootItem();
  auto* item = makeTreeItem(name, key);
  // Shows the part after the last slash: "Main/Sub" gives "Sub", and a key without a slash is
  // shown whole.
  item->setText(key.split(QLatin1Char('/')).last());
  QList<QStandardItem*> row{item};
  if (columnCount() > 1) row << makeTreeItem(name, key);
  parent->appendRow(row);
  return item;
}

QString TreeModel::sourceText() const {
  return fileItem ? fileItem->data(KeyRole).toString() : QString();
}

bool TreeModel::isTree(const QModelIndex& index) const {
  // An index of a proxy over this model fails the model check and has to be mapped to the source
  // first.
  return index.isValid() && index.model() == this && index.data(IsTreeRole).toBool();
}

bool TreeModel::isCheckCell(const QModelIndex& index) const {
  return index.column() == 1 && isTree(index);
}

QList<QString> TreeModel::selectedTrees() const {
  QList<QString> keys;
  if (fileItem) collectTicked(fileItem, keys);
  return keys;
}

void TreeModel::collectTicked(const QStandardItem* item, QList<QString>& keys) const {
  for (int row = 0; row < item->rowCount(); ++row) {
    const QStandardItem* tree = item->child(row, 0);
    if (!tree) continue;
    // A row without a check cell (the model has no check column) is simply not ticked.
    if (const QStandardItem* check = item->child(row, 1); check && check->data(CheckedRole).toBool())
      keys << tree->data(KeyRole).toString();
    // Descends whether or not the row itself is ticked, so a ticked tree below an unticked one is
    // still found.
    collectTicked(tree, keys);
  }
}

QVariant TreeModel::data(const QModelIndex& index, int role) const {
  // A cell never ticked holds no CheckedRole value, which reads as false and so still yields a
  // check state to draw.
  if (role == Qt::CheckStateRole && isCheckCell(index))
    return int(QStandardItemModel::data(index, CheckedRole).toBool() ? Qt::Checked : Qt::Unchecked);
  // Names are shown cut to a readable length; NameRole and KeyRole keep them whole.
  if (role == Qt::DisplayRole) {
    QVariant value = QStandardItemModel::data(index, role);
    return value.typeId() == QMetaType::QString ? QVariant(displayText(value.toString())) : value;
  }
  return QStandardItemModel::data(index, role);
}

bool TreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // The tick is kept under a role of its own, so the panel can tell a tick from any other change.
  // A check state may come as an enum or a number; kept as a number, so equal ticks compare equal.
  if (role == Qt::CheckStateRole && isCheckCell(index))
    return QStandardItemModel::setData(index, QVariant(value.toInt()), CheckedRole);
  return QStandardItemModel::setData(index, value, role);
}

Qt::ItemFlags TreeModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags result = QStandardItemModel::flags(index);
  // Without this flag the view would draw the box but not let the user toggle it.
  if (isCheckCell(index)) result |= Qt::ItemIsUserCheckable;
  return result;
}

QMimeData* TreeModel::mimeData(const QModelIndexList& indexes) const {
  QMimeData* mime = QStandardItemModel::mimeData(indexes);
  // Only the first index decides the payload; either cell of the row will do, as both carry the
  // key.
  if (!indexes.isEmpty() && isTree(indexes.first())) {
    if (!mime) mime = new QMimeData;
    const QString key = indexes.first().data(KeyRole).toString();
    mime->setData(QString::fromLatin1(kTreeIdMimeType), writeTreeIdPayload(TreeID(sourceText() + "/" + key, key)));
  }
  return mime;
}
