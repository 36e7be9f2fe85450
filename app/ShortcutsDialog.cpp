/*
 * Lays the keyboard shortcut groups out in a two-column table and fixes the dialog's size to fit
 * it. The constructor does everything in one pass: it counts the rows, fills them group by group,
 * then measures the finished table. Measuring has to come last because the column widths depend on
 * the texts.
 */
#include "app/ShortcutsDialog.h"

#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QTableWidgetItem>

#include "app/keyboard_shortcuts.h"
#include "ui_ShortcutsDialog.h"

namespace {

constexpr int kTitleRowHeight = 28;
constexpr int kEntryRowHeight = 24;

// The table is a reference: its cells take no focus, selection or edit.
QTableWidgetItem* readOnlyItem(const QString& text) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled);
  return item;
}

}  // namespace

ShortcutsDialog::ShortcutsDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::ShortcutsDialog>()) {
  ui->setupUi(this);
  QTableWidget* table = ui->tableWidget;
  // The form's third column, "Context", is not used.
  table->setColumnCount(2);
  table->setHorizontalHeaderLabels({QStringLiteral("Shortcut"), QStringLiteral("Action")});
  table->horizontalHeader()->setStretchLastSection(true);

  const auto& groups = KeyboardShortcutTable();
  int rows = 0;
  // Each group takes one title row plus one row per entry: groups of 3 and 5 entries need 4 + 6 =
  // 10 rows. The count must match the fill loop below, which sets items by row number and adds no
  // rows.
  for (const ShortcutGroup& group : groups) rows += 1 + int(group.entries.size());
  table->setRowCount(rows);
  // The rows stay in table order: a click on a header sorts nothing.
  table->setSortingEnabled(false);

  int row = 0;
  for (const ShortcutGroup& group : groups) {
    QTableWidgetItem* title = readOnlyItem(group.title);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::Bold);
    titleFont.setPointSizeF(titleFont.pointSizeF() + 1);
    title->setFont(titleFont);
    title->setBackground(QBrush(QColor(100, 100, 100, 50)));
    table->setItem(row, 0, title);
    // The title stretches over both columns, so the second cell of this row needs no item.
    table->setSpan(row, 0, 1, 2);
    table->setRowHeight(row, kTitleRowHeight);
    ++row;
    for (const auto& [keys, description] : group.entries) {
      // The leading spaces indent the keys below their group title.
      QTableWidgetItem* shortcut = readOnlyItem(QStringLiteral("    %1").arg(keys));
      QFont bold = shortcut->font();
      bold.setWeight(QFont::Bold);
      shortcut->setFont(bold);
      table->setItem(row, 0, shortcut);
      table->setItem(row, 1, readOnlyItem(description));
      table->setRowHeight(row, kEntryRowHeight);
      ++row;
    }
  }

  table->resizeColumnsToContents();
  int width = 0;
  for (int column = 0; column < table->columnCount(); ++column) width += table->columnWidth(column);
  int height = table->horizontalHeader()->sizeHint().height();
  // Two title rows and eight entries, for example, add 2 * 28 + 8 * 24 = 248 pixels to the
  // header's height. The constants added below leave room around the table.
  for (int r = 0; r < table->rowCount(); ++r) height += table->rowHeight(r);
  setFixedSize(width + 40, height + 80);
}

ShortcutsDialog::~ShortcutsDialog() = default;
