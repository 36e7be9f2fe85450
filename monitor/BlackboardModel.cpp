#include "monitor/BlackboardModel.h"

#include <QFont>
#include <QHash>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "monitor/BlackboardRow.h"

namespace {

constexpr int kPointSize = 10;

QStandardItem* newItem(const QString& text) {
  auto* item = new QStandardItem(text);
  item->setToolTip(text);
  item->setFlags(item->flags() & ~(Qt::ItemIsDragEnabled | Qt::ItemIsEditable));
  return item;
}

// Sets only what differs: an unchanged refresh then emits no data change at all.
void setTextAndTip(QStandardItem* item, const QString& text) {
  if (item->text() != text) item->setText(text);
  if (item->toolTip() != text) item->setToolTip(text);
}

void setItalic(QStandardItem* item, bool italic) {
  QFont font = item->font();
  if (font.italic() == italic) return;
  font.setItalic(italic);
  item->setFont(font);
}

void setValue(QStandardItem* item, const BlackboardRow& row) {
  if (row.typed && !row.typeText.isEmpty()) {
    setTextAndTip(item, row.typeText);
    setItalic(item, true);
  } else if (!row.valueText.isEmpty()) {
    setTextAndTip(item, row.valueText);
    setItalic(item, false);
  } else {
    setTextAndTip(item, QString());
  }
}

QFont rowFont(bool bold) {
  QFont font;
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  font.setItalic(false);
  font.setPointSize(kPointSize);
  return font;
}

// The fonts of new rows: the blackboards' rows bold, the others normal weight.
struct RowFonts {
  QFont bold = rowFont(true);
  QFont normal = rowFont(false);
};

// A new row comes with its whole subtree, built before it joins the model: one insertion for the
// views instead of one per item.
QList<QStandardItem*> newRow(const BlackboardRow& row, const RowFonts& fonts) {
  QStandardItem* keyItem = newItem(row.key);
  QStandardItem* valueItem = newItem(QString());
  const QFont& font = row.bold ? fonts.bold : fonts.normal;
  keyItem->setFont(font);
  valueItem->setFont(font);
  setValue(valueItem, row);
  for (const BlackboardRow& child : row.children) keyItem->appendRow(newRow(child, fonts));
  return {keyItem, valueItem};
}

}  // namespace

BlackboardModel::BlackboardModel(QObject* parent) : QStandardItemModel(0, 2, parent) {
  setHorizontalHeaderLabels({tr("Key"), tr("value")});
  rootItem = newItem(QString());
  rootItem->setToolTip(QString());
  appendRow(rootItem);
}

BlackboardModel::~BlackboardModel() = default;

void BlackboardModel::updateBlackboards(const kestrix::Monitor::Blackboard& blackboards) {
  // Everything read from the value is read here, before the first item changes.
  BlackboardRow top;
  top.bold = true;
  top.fillChildren(blackboards, true, false);
  syncItems(rootItem, top);
}

void BlackboardModel::syncItems(QStandardItem* parent, const BlackboardRow& row) {
  const int existing = parent->rowCount();
  if (row.children.empty()) {
    if (existing > 0) parent->removeRows(0, existing);
    return;
  }

  // Pair each child with its row by key and bring the row up to date on the spot, walking the
  // rows in their order. Rows keep their places and new ones are appended in the value's order,
  // so row i usually still holds child i. From the first row that does not, an index from key
  // text to child, built once for this parent, pairs each remaining row with its child: one pass
  // over the rows, no search.
  const auto& children = row.children;
  const int count = int(children.size());
  std::vector<char> paired(count, 0);
  std::vector<char> kept(existing, 0);
  const auto update = [&](int child, int r) {
    paired[child] = 1;
    kept[r] = 1;
    setValue(parent->child(r, 1), children[child]);
    syncItems(parent->child(r, 0), children[child]);
  };
  int same = 0;
  while (same < count && same < existing && parent->child(same, 0)->text() == children[same].key) {
    update(same, same);
    ++same;
  }
  if (same < existing && same < count) {
    // The children's keys live until the update ends: the index holds views of them.
    QHash<QStringView, int> index;
    index.reserve(count - same);
    for (int i = same; i < count; ++i) index.insert(children[i].key, i);
    for (int r = same; r < existing; ++r) {
      const QString key = parent->child(r, 0)->text();
      const auto it = index.constFind(key);
      // A second row of a key (never made here) is not kept.
      if (it != index.constEnd() && !paired[*it]) update(*it, r);
    }
  }

  // Rows whose key vanished go, the highest first, a run of neighbours at a time.
  for (int r = existing - 1; r >= 0;) {
    if (kept[r]) {
      --r;
      continue;
    }
    int first = r;
    while (first > 0 && !kept[first - 1]) --first;
    parent->removeRows(first, r - first + 1);
    r = first - 1;
  }

  // New keys get rows at the end, in the value's order.
  std::optional<RowFonts> fonts;
  for (int i = 0; i < count; ++i) {
    if (paired[i]) continue;
    if (!fonts) fonts.emplace();
    parent->appendRow(newRow(children[i], *fonts));
  }
}
