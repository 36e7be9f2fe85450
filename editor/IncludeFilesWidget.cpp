/*
 * Shows the include list in a one-column table and emits the whole list on a change. A change of
 * text comes in through the model's dataChanged and is published there, while itemChanged has
 * validateItem colour the item and store its verdict in kValidRole for updateButtons. Adding and
 * removing rows changes no text, so those slots publish themselves. Relative paths are resolved
 * against the folder of filePath; a file without a real folder leaves the panel disabled.
 */
#include "editor/IncludeFilesWidget.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFocusEvent>
#include <QHeaderView>
#include <QSignalBlocker>

#include "app/QtFileDialog.h"
#include "app/file_dialogs.h"
#include "app/settings_table.h"
#include "ui_IncludeFilesWidget.h"

namespace {

constexpr int kValidRole = Qt::UserRole + 1;
constexpr int kMaximumTableHeight = 100;

}  // namespace

IncludeFilesWidget::IncludeFilesWidget(const QString& filePath, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::IncludeFilesWidget>()), filePath(filePath) {
  ui->setupUi(this);
  if (filePath.startsWith(u':')) {
    // A file made from a template has no folder yet that relative includes could refer to.
    setToolTip(tr("Please save the new file before adding includes"));
    // Returning before the connections are made means that setIncludes can still fill the table,
    // but nothing is checked or published.
    setEnabled(false);
    return;
  }
  ui->tableWidget->installEventFilter(this);
  connect(ui->tableWidget, &QTableWidget::itemSelectionChanged, this, &IncludeFilesWidget::updateButtons);
  connect(ui->tableWidget->model(), &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
            // validateItem blocks the widget's signals but not the model's, so its colours,
            // tooltip and role arrive here too; the filter keeps them from publishing.
            if (roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole)) publishIncludes();
          });
  connect(ui->tableWidget, &QTableWidget::itemChanged, this, &IncludeFilesWidget::validateItem);
  fitHeight();
}

// Defined here because the unique_ptr needs the complete Ui class to delete it.
IncludeFilesWidget::~IncludeFilesWidget() = default;

void IncludeFilesWidget::setIncludes(const QStringList& includes) {
  // clear drops the items but keeps the rows, so a second call would append below the old ones.
  ui->tableWidget->clear();
  ui->tableWidget->setColumnCount(1);
  for (const QString& include : includes) {
    const int row = appendRow();
    // Each text publishes at once: two includes emit a list of one, then a list of two.
    ui->tableWidget->item(row, 0)->setText(include);
  }
  fitHeight();
}

int IncludeFilesWidget::appendRow() {
  const int row = ui->tableWidget->rowCount();
  ui->tableWidget->insertRow(row);
  ui->tableWidget->setItem(row, 0, new QTableWidgetItem());
  return row;
}

void IncludeFilesWidget::fitHeight() {
  // With rows of 30 pixels, two give 63 and four give 123, which is capped at 100.
  const int height = ui->tableWidget->rowCount() * ui->tableWidget->verticalHeader()->defaultSectionSize() + 3;
  ui->tableWidget->setMaximumHeight(std::min(height, kMaximumTableHeight));
}

void IncludeFilesWidget::publishIncludes() {
  QStringList includes;
  for (int row = 0; row < ui->tableWidget->rowCount(); ++row) {
    const QTableWidgetItem* item = ui->tableWidget->item(row, 0);
    includes << (item ? item->text() : QString());
  }
  emit includesUpdated(includes);
}

QFileInfo IncludeFilesWidget::resolvePath(const QString& text) const {
  // With filePath "/p/trees/main.xml", the text "sub/./a.xml" gives "/p/trees/sub/a.xml"; an
  // absolute text stays absolute.
  return QFileInfo(QFileInfo(filePath).dir().absoluteFilePath(QDir::cleanPath(text)));
}

void IncludeFilesWidget::validateItem(QTableWidgetItem* item) {
  if (!item) return;
  // Without the blocker the writes below would raise itemChanged and enter this method again.
  const QSignalBlocker blocker(ui->tableWidget);
  item->setData(kValidRole, false);
  if (item->text().isEmpty()) {
    item->setToolTip(tr("Enter a absolute path or relative to ") + "`" + filePath + "`");
    // With no text to turn red, the background marks the row.
    item->setBackground(QBrush(QColor(255, 105, 55, 55)));
    return;
  }
  item->setBackground(QBrush(Qt::transparent));
  const QFileInfo resolved = resolvePath(item->text());
  item->setToolTip(resolved.absoluteFilePath());
  if (resolved.exists() && resolved.isFile() && resolved.suffix() == QLatin1String("xml")) {
    item->setData(kValidRole, true);
    item->setForeground(QBrush(Qt::black));
  } else {
    item->setForeground(QBrush(Qt::red));
  }
}

void IncludeFilesWidget::updateButtons() {
  const QList<QTableWidgetItem*> selected = ui->tableWidget->selectedItems();
  ui->toolButtonRemove->setEnabled(!selected.isEmpty());
  ui->toolButtonOpen->setEnabled(!selected.isEmpty() && selected.first()->data(kValidRole).toBool());
}

void IncludeFilesWidget::on_toolButtonAdd_clicked() {
  appendRow();
  fitHeight();
  publishIncludes();
}

void IncludeFilesWidget::on_toolButtonRemove_clicked() {
  const int row = ui->tableWidget->currentRow();
  if (row >= 0) ui->tableWidget->removeRow(row);
  fitHeight();
  publishIncludes();
}

void IncludeFilesWidget::on_toolButtonImport_clicked() {
  namespace settings = kestrix::settings;
  QtFileDialog dialog(this, tr("Select an include file"), tr("Single XML (*.xml)"), settings::kLoadFileFolder);
  auto* relative = new QCheckBox(tr("Select as relative path"));
  relative->setToolTip(tr("The selected file path will be converted to relative path with respect to the tree file."));
  relative->setFocusPolicy(Qt::NoFocus);
  relative->setChecked(settings::value(settings::kResolveBrowseToLocalInclude).toBool());
  dialog.addWidget(relative);

  const QString chosen = RunOpenFileDialog(dialog);
  if (chosen.isEmpty()) return;
  settings::setValue(settings::kResolveBrowseToLocalInclude, relative->isChecked());

  QString text = chosen;
  // For "/p/trees/main.xml", choosing "/p/lib/a.xml" gives "../lib/a.xml".
  if (relative->isChecked() && QFileInfo(chosen).isAbsolute())
    text = QFileInfo(filePath).dir().relativeFilePath(chosen);
  const QList<QTableWidgetItem*> selected = ui->tableWidget->selectedItems();
  QTableWidgetItem* target = selected.isEmpty() ? ui->tableWidget->item(appendRow(), 0) : selected.first();
  target->setText(text);
  fitHeight();
  // setText has published already if it changed the text, so receivers may get the same list
  // twice.
  publishIncludes();
  // The included file joins the project too.
  emit openIncludeRequested(chosen);
}

void IncludeFilesWidget::on_toolButtonOpen_clicked() {
  const QList<QTableWidgetItem*> selected = ui->tableWidget->selectedItems();
  if (selected.size() == 1) emit openIncludeRequested(resolvePath(selected.first()->text()).absoluteFilePath());
}

bool IncludeFilesWidget::eventFilter(QObject* watched, QEvent* event) {
  // Clicking elsewhere ends the choice of a row, so Remove and Open do not act on a stale one.
  if (watched == ui->tableWidget && event->type() == QEvent::FocusOut &&
      static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason) {
    // clear resets the current index along with the selection; Remove needs that, as it goes by
    // currentRow.
    ui->tableWidget->selectionModel()->clear();
  }
  return QWidget::eventFilter(watched, event);
}
