/*
 * Presents the project as a Qt item model of three levels: one project row, its files, and the
 * trees of each file. State such as modified, valid or main tree is stored in item roles, and
 * data() turns it into the shown text, icon and colour. A dragged tree leaves through mimeData(),
 * is checked by canDropMimeData() and arrives in dropMimeData(), which inserts a new row from
 * rewritten role data and then signals the panel. findTreeItem() works from a name index per file,
 * which signals connected in the constructor clear.
 */
#include "editor/ProjectTreeModel.h"

#include <QDataStream>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QMimeData>
#include <QSet>
#include <optional>

#include "app/message_boxes.h"
#include "editor/ProjectWidget.h"
#include "views/TreeID.h"

namespace {

// The format in which Qt's item models write dragged rows and read dropped ones; the base class's
// drop handling needs this exact name.
const QString kItemListMimeType = QStringLiteral("application/x-qabstractitemmodeldatalist");

// One entry of Qt's item-list drag format.
struct ItemEntry {
  int row = 0;
  int column = 0;
  QMap<int, QVariant> data;
};

// The entries of the item-list format; no value when it is absent or malformed.
std::optional<QList<ItemEntry>> decodeItemList(const QMimeData* mime) {
  if (!mime || !mime->hasFormat(kItemListMimeType)) return std::nullopt;
  const QByteArray bytes = mime->data(kItemListMimeType);
  QDataStream in(bytes);
  QList<ItemEntry> entries;
  // A broken or cut-off entry makes the whole payload malformed, and the entries read before it
  // are dropped too.
  while (!in.atEnd()) {
    ItemEntry entry;
    in >> entry.row >> entry.column >> entry.data;
    if (in.status() != QDataStream::Ok) return std::nullopt;
    entries.append(std::move(entry));
  }
  return entries;
}

QByteArray encodeItemEntry(const ItemEntry& entry) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  // The field order has to match decodeItemList() and Qt's own reader: row, column, roles.
  out << entry.row << entry.column << entry.data;
  return bytes;
}

void setFontWeightAndSize(QStandardItem* item, int weight, int pointSize) {
  QFont font = item->font();
  font.setWeight(QFont::Weight(weight));
  font.setPointSize(pointSize);
  item->setFont(font);
}

}  // namespace

ProjectTreeModel::ProjectTreeModel(QObject* parent)
    : QStandardItemModel(parent),
      parentPanel(qobject_cast<ProjectWidget*>(parent)),
      includeIcon(QStringLiteral(":/resources/icons_svg/include.svg")),
      starIcon(QStringLiteral(":/resources/icons_svg/star.svg")) {
  projectItem = new QStandardItem(QStringLiteral("Project"));
  projectItem->setData(QStringLiteral("Project"), NameRole);
  setFontWeightAndSize(projectItem, 700, 10);
  // The project row cannot be selected or dragged but stays editable, as items are by default.
  projectItem->setFlags(projectItem->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsDragEnabled));
  appendRow(projectItem);
  // The look-up index of findTreeItem goes whenever the rows or the names it holds may change.
  const auto forget = [this] { treesByName.clear(); };
  connect(this, &QAbstractItemModel::rowsInserted, this, forget);
  // Cleared both before and after a removal, because a look-up made between the two signals could
  // fill the index again. It holds bare item pointers, which must not outlive the rows.
  connect(this, &QAbstractItemModel::rowsAboutToBeRemoved, this, forget);
  connect(this, &QAbstractItemModel::rowsRemoved, this, forget);
  connect(this, &QAbstractItemModel::rowsMoved, this, forget);
  connect(this, &QAbstractItemModel::modelReset, this, forget);
  connect(this, &QAbstractItemModel::layoutChanged, this, forget);
  connect(this, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
            // An empty role list means that any role may have changed. A change of ModifiedRole
            // alone keeps the index, since that holds only names.
            if (roles.isEmpty() || roles.contains(NameRole)) treesByName.clear();
          });
}

QStandardItem* ProjectTreeModel::addFile(const QString& filePath, const QStringList& treeNames) {
  const QString baseName = QFileInfo(filePath).completeBaseName();
  auto* item = new QStandardItem(baseName);
  item->setData(filePath, FilePathRole);
  item->setData(kFileKind, KindRole);
  // Paths that start with a colon are Qt resources, so the tool tip shows just the base name for
  // them.
  item->setToolTip(filePath.startsWith(u':') ? baseName : filePath);
  setFontWeightAndSize(item, 400, 11);
  item->setFlags(item->flags() & ~(Qt::ItemIsEditable | Qt::ItemIsDragEnabled));
  // The trees join the file before it joins the project: one insertion for the views and the
  // proxy instead of one per tree.
  QList<QStandardItem*> trees;
  QSet<QString> names;
  for (const QString& name : treeNames)
    if (!names.contains(name)) {
      names.insert(name);
      trees << makeTreeItem(filePath, name);
    }
  item->appendRows(trees);
  projectItem->appendRow(item);
  return item;
}

QStandardItem* ProjectTreeModel::makeTreeItem(const QString& filePath, const QString& name) const {
  auto* item = new QStandardItem(name);
  item->setData(name, NameRole);
  item->setData(filePath, FilePathRole);
  item->setData(true, ValidRole);
  item->setData(kTreeKind, KindRole);
  item->setData(false, MainTreeRole);
  // Set from the start, so that the check after a load changes nothing on a tree without errors.
  item->setData(false, HierarchyErrorRole);
  item->setToolTip(name);
  setFontWeightAndSize(item, 400, 10);
  return item;
}

QStandardItem* ProjectTreeModel::addTreeItem(QStandardItem* fileItem, const QString& name) {
  // fileItem must belong to this model: an item outside it has an invalid index, and
  // containsName() would then look at the top-level rows. A taken name adds nothing and gives
  // null.
  if (!fileItem || containsName(fileItem->index(), name)) return nullptr;
  QStandardItem* item = makeTreeItem(fileItem->data(FilePathRole).toString(), name);
  fileItem->appendRow(item);
  return item;
}

QList<QStandardItem*> ProjectTreeModel::fileItems() const {
  QList<QStandardItem*> items;
  for (int row = 0; row < projectItem->rowCount(); ++row) items.append(projectItem->child(row, 0));
  return items;
}

QStandardItem* ProjectTreeModel::findTreeItem(QStandardItem* fileItem, const QString& name) const {
  if (!fileItem) return nullptr;
  // The editor looks up every tree of a file after loading it: a scan of the file's rows for each
  // would cost the square of its trees.
  auto trees = treesByName.find(fileItem);
  // Filled at the first look-up after a change, so this const method does update treesByName;
  // later look-ups in the same file need no scan.
  if (trees == treesByName.end()) {
    QHash<QString, QStandardItem*> byName;
    byName.reserve(fileItem->rowCount());
    for (int row = fileItem->rowCount() - 1; row >= 0; --row)  // the first row of a name wins
      if (QStandardItem* child = fileItem->child(row, 0)) byName.insert(child->data(NameRole).toString(), child);
    trees = treesByName.insert(fileItem, std::move(byName));
  }
  return trees->value(name, nullptr);
}

bool ProjectTreeModel::containsName(const QModelIndex& parent, const QString& name) const {
  const QStandardItem* parentItem = parent.isValid() ? itemFromIndex(parent) : invisibleRootItem();
  if (!parentItem) return false;
  for (int row = 0; row < parentItem->rowCount(); ++row) {
    const QStandardItem* child = parentItem->child(row, 0);
    // text() comes from the item itself, not through data(), so a modified row is compared without
    // its " *".
    if (child && child->text() == name) return true;
  }
  return false;
}

// A null file or one without trees counts as valid; a tree whose ValidRole was never set does not.
bool ProjectTreeModel::allTreesValid(QStandardItem* fileItem) const {
  if (!fileItem) return true;
  for (int row = 0; row < fileItem->rowCount(); ++row) {
    const QStandardItem* child = fileItem->child(row, 0);
    if (child && !child->data(ValidRole).toBool()) return false;
  }
  return true;
}

void ProjectTreeModel::setProjectName(const QString& name) {
  projectItem->setData(name, NameRole);
  // QStandardItem keeps EditRole and DisplayRole as one value, so this changes the shown text too.
  projectItem->setData(name, Qt::EditRole);
  updateProjectToolTip();
}

void ProjectTreeModel::setProjectPath(const QString& path) {
  projectItem->setData(path, FilePathRole);
  updateProjectToolTip();
}

void ProjectTreeModel::updateProjectToolTip() {
  // Reads the name and path back from the item, so it has to run after they are stored.
  QString tip = projectName();
  if (const QString path = projectPath(); !path.isEmpty()) tip += "\n" + path;
  projectItem->setToolTip(tip);
}

QString ProjectTreeModel::projectName() const {
  return projectItem->data(NameRole).toString();
}

QString ProjectTreeModel::projectPath() const {
  return projectItem->data(FilePathRole).toString();
}

void ProjectTreeModel::setProjectModified(bool modified) {
  projectItem->setData(modified, ModifiedRole);
}

bool ProjectTreeModel::isProjectModified() const {
  return projectItem->data(ModifiedRole).toBool();
}

QVariant ProjectTreeModel::data(const QModelIndex& index, int role) const {
  const auto stored = [&](int r) { return QStandardItemModel::data(index, r); };
  switch (role) {
    case Qt::DisplayRole: {
      // Editing starts from the plain name: only the shown text carries the marker.
      const QVariant text = stored(role);
      return stored(ModifiedRole).toBool() ? QVariant(text.toString() + " *") : text;
    }
    case Qt::DecorationRole: {
      const int kind = stored(KindRole).toInt();
      if (kind == kFileKind && stored(HasIncludesRole).toBool()) return includeIcon;
      if (kind == kTreeKind && stored(MainTreeRole).toBool()) return starIcon;
      return stored(role);
    }
    case Qt::ForegroundRole: {
      // File and project rows are built without a ValidRole, and an unset value must not turn them
      // red, hence the isValid() test.
      const QVariant valid = stored(ValidRole);
      if ((valid.isValid() && !valid.toBool()) || stored(HierarchyErrorRole).toBool()) return QColor(Qt::red);
      return stored(role);
    }
    default:
      return stored(role);
  }
}

QMimeData* ProjectTreeModel::mimeData(const QModelIndexList& indexes) const {
  QMimeData* mime = QStandardItemModel::mimeData(indexes);
  if (mime && indexes.size() == 1) {
    const QModelIndex& index = indexes.first();
    mime->setData(kTreeIdMimeType,
                  writeTreeIdPayload(TreeID(data(index, FilePathRole).toString(), data(index, NameRole).toString())));
  }
  // Remembered so that canDropMimeData() can tell this model's latest drag from any other; the
  // pointer is only compared there.
  ownDrag = mime;
  return mime;
}

bool ProjectTreeModel::isFileIndex(const QModelIndex& index) const {
  // True for exactly the second level: the parent is the project row, and that has no parent.
  return index.isValid() && index.model() == this && index.parent().isValid() && !index.parent().parent().isValid();
}

bool ProjectTreeModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                       const QModelIndex& parent) const {
  // Trees are dropped on a file, never between rows, on the project or on another tree.
  if (row != -1 || !isFileIndex(parent)) return false;
  if (!data || data != ownDrag) return false;
  const std::optional<QList<ItemEntry>> entries = decodeItemList(data);
  if (!entries || entries->isEmpty()) return false;
  const QMap<int, QVariant>& dragged = entries->last().data;
  if (dragged.value(KindRole).toInt() != kTreeKind) return false;
  // A tree dropped on its own file is refused, so a drag does not reorder rows.
  return dragged.value(FilePathRole).toString() != parent.data(FilePathRole).toString();
}

bool ProjectTreeModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                    const QModelIndex& parent) {
  // Past this check the list decodes and has at least one entry, so last() below needs no test of
  // its own.
  if (!canDropMimeData(data, action, row, column, parent)) return false;
  ItemEntry entry = decodeItemList(data)->last();
  const QString previousFile = entry.data.value(FilePathRole).toString();
  QString newFile = parent.data(FilePathRole).toString();

  // A drop on a tree lands in that tree's file at that tree's row.
  QModelIndex target = parent;
  while (target.isValid() && target.parent() != projectItem->index()) {
    row = target.row();
    newFile = target.data(FilePathRole).toString();
    target = target.parent();
    column = 0;
  }

  const QString name = entry.data.value(NameRole).toString();
  // canDropMimeData() does not look at names, so a duplicate passes while hovering and is
  // explained to the user here.
  if (containsName(target, name)) {
    WarningMessage(parentPanel, tr("Duplicated Behavior Tree"),
                   tr("The same file can not contain multiple trees with the same name"), QMessageBox::Ok,
                   QMessageBox::Ok);
    return false;
  }

  // The new row takes its roles from the entry, so a path left unchanged would tie the tree to its
  // old file.
  entry.data.insert(FilePathRole, newFile);
  // A file has one main tree: a main tree moved into a file that has one loses the mark.
  if (entry.data.value(MainTreeRole).toBool()) {
    QStandardItem* targetItem = itemFromIndex(target);
    for (int r = 0; targetItem && r < targetItem->rowCount(); ++r) {
      if (targetItem->child(r, 0)->data(MainTreeRole).toBool()) {
        entry.data.insert(MainTreeRole, false);
        break;
      }
    }
  }
  // With only the item-list format in it, the base class builds a new row from these roles; a row
  // of -1 puts it after the file's last tree. The row that was dragged is not touched here.
  QMimeData rewritten;
  rewritten.setData(kItemListMimeType, encodeItemEntry(entry));
  if (!QStandardItemModel::dropMimeData(&rewritten, action, row, column, target)) return false;

  // Without a ProjectWidget as parent no signal is sent. The move is announced before the two file
  // states, so directly connected slots hear of it first.
  if (parentPanel) {
    emit parentPanel->treeMovedBetweenFiles(previousFile, newFile, name);
    emit parentPanel->fileStateChanged(previousFile);
    emit parentPanel->fileStateChanged(newFile);
  }
  return true;
}
