#include "panels/NodesTreeModel.h"

#include <QColor>
#include <QHash>
#include <QMimeData>
#include <QtDebug>
#include <algorithm>
#include <map>
#include <utility>

#include "views/display_text.h"

namespace {

const QStringList kCategories = {"Action", "Condition", "Control", "Decorator", "SubTree"};

}  // namespace

NodesTreeModel::NodesTreeModel(QObject* parent) : QStandardItemModel(parent) {
  for (const QString& category : kCategories) {
    auto* item = new QStandardItem(category);
    QFont font = item->font();
    font.setWeight(QFont::Bold);
    font.setPointSize(10);
    item->setFont(font);
    item->setFlags(item->flags() & ~(Qt::ItemIsDragEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable));
    appendRow(item);
    categoryItems.insert(category, item);
  }
  modelFont = QStandardItem().font();
  modelFont.setWeight(QFont::Normal);
  modelFont.setPointSize(10);
  editableIcon = QIcon(":/resources/icons_svg/pencil-1.svg");
}

NodesTreeModel::~NodesTreeModel() {
  for (QStandardItem* category : std::as_const(categoryItems)) category->removeRows(0, category->rowCount());
  removeRows(0, rowCount());
}

QStandardItem* NodesTreeModel::categoryItem(const QString& modelName, const QString& category) const {
  QStandardItem* parent = categoryItems.value(category);
  if (!parent)
    qWarning().noquote()
        << QStringLiteral("Node model \"%1\" has the unknown category \"%2\"; not listed.").arg(modelName, category);
  return parent;
}

QStandardItem* NodesTreeModel::makeItem(const QString& modelName, bool builtin, bool editable) const {
  // Everything is set before the item joins the model, so no change signal goes out per role.
  auto* item = new QStandardItem(modelName);
  item->setData(modelName, NameRole);
  item->setData(editable, EditableRole);
  item->setData(builtin, BuiltinRole);
  item->setData(QColor(builtin ? Qt::black : Qt::blue), Qt::ForegroundRole);
  item->setData(editable ? editableIcon : QIcon(), Qt::DecorationRole);
  item->setFont(modelFont);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

namespace {

// The place a stable ascending sort of the display texts would give: after every equal name.
int rowAfterEqualNames(const QStandardItem& parent, const QString& modelName) {
  int low = 0;
  int high = parent.rowCount();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (QString::compare(modelName, parent.child(middle)->text(), Qt::CaseSensitive) < 0)
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

}  // namespace

void NodesTreeModel::addModel(const QString& modelName, const QString& category, bool builtin, bool editable) {
  QStandardItem* parent = categoryItem(modelName, category);
  if (!parent) return;
  parent->insertRow(rowAfterEqualNames(*parent, modelName), makeItem(modelName, builtin, editable));
}

void NodesTreeModel::addModels(const std::vector<PaletteEntry>& entries) {
  std::map<QStandardItem*, std::vector<const PaletteEntry*>> byCategory;
  for (const PaletteEntry& entry : entries)
    if (QStandardItem* parent = categoryItem(entry.name, entry.category)) byCategory[parent].push_back(&entry);
  for (auto& [parent, added] : byCategory) {
    // Equal names keep the order they came in, after the rows already there.
    std::ranges::stable_sort(added, [](const PaletteEntry* a, const PaletteEntry* b) {
      return QString::compare(a->name, b->name, Qt::CaseSensitive) < 0;
    });
    std::vector<int> places;
    places.reserve(added.size());
    for (const PaletteEntry* entry : added) places.push_back(rowAfterEqualNames(*parent, entry->name));
    // Runs from the last place to the first, so that the places still ahead do not move.
    std::size_t runEnd = added.size();
    while (runEnd > 0) {
      const int row = places[runEnd - 1];
      std::size_t runBegin = runEnd - 1;
      while (runBegin > 0 && places[runBegin - 1] == row) --runBegin;
      QList<QStandardItem*> items;
      items.reserve(qsizetype(runEnd - runBegin));
      for (std::size_t i = runBegin; i < runEnd; ++i)
        items << makeItem(added[i]->name, added[i]->builtin, added[i]->editable);
      parent->insertRows(row, items);
      runEnd = runBegin;
    }
  }
}

void NodesTreeModel::removeModel(const QString& modelName, const QString& category) {
  QStandardItem* parent = categoryItems.value(category);
  if (!parent) return;
  // The rows are in order of their names (each row shows its name): a scan for each model removed
  // would cost the square of them when a project of many subtrees goes. The scan stays for a row
  // whose shown text differs from its name.
  const auto name = [parent](int row) { return parent->child(row)->data(NameRole).toString(); };
  int low = 0;
  int high = parent->rowCount();
  while (low < high) {
    const int middle = low + (high - low) / 2;
    if (QString::compare(name(middle), modelName, Qt::CaseSensitive) < 0)
      low = middle + 1;
    else
      high = middle;
  }
  if (low < parent->rowCount() && name(low) == modelName) {
    parent->removeRow(low);
    return;
  }
  for (int row = 0; row < parent->rowCount(); ++row) {
    if (name(row) == modelName) {
      parent->removeRow(row);
      return;
    }
  }
}

void NodesTreeModel::removeModels(const std::vector<PaletteEntry>& entries) {
  std::map<QStandardItem*, std::vector<const QString*>> byCategory;
  for (const PaletteEntry& entry : entries)
    if (QStandardItem* parent = categoryItems.value(entry.category)) byCategory[parent].push_back(&entry.name);
  for (const auto& [parent, names] : byCategory) {
    // Each entry takes the first row of its name that the entries before it left, as removeModel
    // does: the rows of each name are chained once, in order.
    const int rows = parent->rowCount();
    QHash<QString, int> firstOfName;  // the first row of the name not taken yet, or -1
    std::vector<int> nextOfName(std::size_t(rows), -1);
    for (int row = rows - 1; row >= 0; --row) {
      const QString name = parent->child(row)->data(NameRole).toString();
      if (const auto first = firstOfName.find(name); first != firstOfName.end())
        nextOfName[std::size_t(row)] = std::exchange(first.value(), row);
      else
        firstOfName.insert(name, row);
    }
    std::vector<bool> taken(std::size_t(rows), false);
    for (const QString* name : names) {
      const auto first = firstOfName.find(*name);
      if (first == firstOfName.end() || first.value() < 0) continue;
      taken[std::size_t(first.value())] = true;
      first.value() = nextOfName[std::size_t(first.value())];
    }
    // Blocks from the last to the first, so that the rows still ahead do not move.
    for (int end = rows; end > 0;) {
      if (!taken[std::size_t(end - 1)]) {
        --end;
        continue;
      }
      int begin = end - 1;
      while (begin > 0 && taken[std::size_t(begin - 1)]) --begin;
      parent->removeRows(begin, end - begin);
      end = begin;
    }
  }
}

QVariant NodesTreeModel::data(const QModelIndex& index, int role) const {
  QVariant value = QStandardItemModel::data(index, role);
  if (role == Qt::DisplayRole && value.typeId() == QMetaType::QString) return displayText(value.toString());
  return value;
}

QMimeData* NodesTreeModel::mimeData(const QModelIndexList& indexes) const {
  auto* data = new QMimeData;
  if (indexes.isEmpty()) return data;
  const QModelIndex& index = indexes.first();
  if (index.model() != this || !index.parent().isValid()) return data;
  data->setData("ModelNameID", index.data(NameRole).toString().toUtf8());
  return data;
}
