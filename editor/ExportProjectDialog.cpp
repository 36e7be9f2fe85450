/*
 * Collects the folder, project name and copy names of a project export and checks them while they
 * are edited. A typed or browsed folder ends in takeFolder, which settles directoryValid, then
 * exportDir, then rechecks the rows and the project name, because those checks read the first two.
 * Rows keep their check results in item roles, from which colourName picks one colour. The
 * dialog's own writes to the table raise the same signal as the user's edits, so they run with
 * handleEdits false. OK depends on directoryValid and namesUnique alone; files that would be
 * overwritten are only marked.
 */
#include "editor/ExportProjectDialog.h"

#include <QFileInfo>
#include <QIcon>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTemporaryFile>

#include "app/file_dialogs.h"
#include "app/settings_table.h"
#include "ui_ExportProjectDialog.h"

namespace settings = kestrix::settings;

namespace {

const QColor kOverwriteColour(200, 90, 0);

// The style sheet picks its colour from the property only when the style is applied again.
void setFlag(QLineEdit* edit, const char* name, bool on) {
  if (edit->property(name).toBool() == on) return;
  edit->setProperty(name, on);
  edit->style()->unpolish(edit);
  edit->style()->polish(edit);
}

// A file made from a template has a resource path; the user knows it by its name.
QString shownSource(const QString& path) {
  return path.startsWith(QLatin1Char(':')) ? QFileInfo(path).completeBaseName() : path;
}

}  // namespace

ExportProjectDialog::ExportProjectDialog(const QString& projectPath, const QString& projectName, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::ExportProjectDialog>()) {
  // Set before any text is, since the text slot resolves against it.
  baseDir = settings::value(settings::kExportProjectDir, QDir::currentPath()).toString();
  ui->setupUi(this);
  if (projectPath.isEmpty()) {
    on_lineEditPath_textChanged(QString());  // no change signal for an empty text
    ui->lineEditName->setText(projectName + QStringLiteral(".btproj"));
  } else {
    const QFileInfo project(projectPath);
    ui->lineEditPath->setText(project.absolutePath());
    ui->lineEditName->setText(project.fileName());
  }
  // An empty text resolves to baseDir itself, so this call fills in the last export folder for a
  // project never saved.
  on_lineEditPath_editingFinished();
  connect(ui->tableFiles->model(), &QAbstractItemModel::dataChanged, this, &ExportProjectDialog::onTableEdited);
  restoreGeometry(settings::value(settings::kExportProjectDialogGeometry).toByteArray());
}

ExportProjectDialog::~ExportProjectDialog() {
  settings::setValue(settings::kExportProjectDialogGeometry, saveGeometry());
}

bool ExportProjectDialog::setFiles(const std::map<QString, bool>& modifiedByFile) {
  // Files of the same name take their folder's name as a prefix, once; what still clashes is
  // for the user to settle.
  std::map<QString, int> nameCount;
  // With "/p/a/main.xml" and "/p/b/main.xml" the count for "main.xml" is 2, so the rows become
  // "a_main.xml" and "b_main.xml".
  for (const auto& [file, modified] : modifiedByFile) ++nameCount[QFileInfo(file).fileName()];

  QTableWidget* table = ui->tableFiles;
  bool anyModified = false;
  {
    const QScopedValueRollback<bool> quiet(handleEdits, false);
    table->setRowCount(0);
    for (const auto& [file, modified] : modifiedByFile) {
      const QFileInfo info(file);
      QString name = info.fileName();
      if (nameCount[name] > 1) name = info.dir().dirName() + QLatin1Char('_') + name;

      const int row = table->rowCount();
      table->insertRow(row);
      auto* source = new QTableWidgetItem(shownSource(file));
      source->setToolTip(source->text());
      source->setData(SourcePathRole, file);
      source->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
      if (modified) source->setIcon(QIcon(QStringLiteral(":/resources/icons_svg/asterisk.svg")));
      table->setItem(row, 0, new QTableWidgetItem(name));
      table->setItem(row, 1, source);
      anyModified = anyModified || modified;
      validateRow(row);
    }
  }
  validateNames();
  table->sortItems(0, Qt::AscendingOrder);
  table->setCurrentCell(-1, -1);
  return anyModified;
}

QString ExportProjectDialog::projectFilePath() const {
  // exportDir is the last folder found valid, which may differ from the text being typed until
  // accept takes it.
  return exportDir.filePath(ui->lineEditName->text());
}

bool ExportProjectDialog::openAfterExport() const {
  return ui->checkBoxOpen->isChecked();
}

std::set<std::pair<QString, QString>> ExportProjectDialog::fileMapping() const {
  std::set<std::pair<QString, QString>> mapping;
  const QTableWidget* table = ui->tableFiles;
  for (int row = 0; row < table->rowCount(); ++row)
    mapping.emplace(table->item(row, 1)->data(SourcePathRole).toString(),
                    exportDir.filePath(table->item(row, 0)->text()));
  return mapping;
}

void ExportProjectDialog::accept() {
  // The folder is probed again at this moment, since it may have vanished or become read-only
  // while OK stayed enabled.
  on_lineEditPath_editingFinished();
  if (!ui->lineEditName->text().endsWith(QLatin1String(".btproj"))) on_lineEditName_editingFinished();
  if (!directoryValid || !namesUnique) return;
  QDialog::accept();
}

// ---- Folder and project name ----

QString ExportProjectDialog::resolvedPath(const QString& text) const {
  // With baseDir "/data/exports", the text "../old/" gives "/data/old"; an absolute text ignores
  // baseDir.
  return QDir::cleanPath(QDir(baseDir).absoluteFilePath(text));
}

void ExportProjectDialog::on_lineEditPath_textChanged(const QString& text) {
  const QString path = resolvedPath(text);
  QLineEdit* edit = ui->lineEditPath;
  // An empty text would resolve to baseDir, which may well be a real folder, so it is refused
  // before the folder check.
  if (text.isEmpty()) {
    directoryValid = false;
    edit->setToolTip(path);
  } else if (QFileInfo(path).isDir()) {
    // Write access is tested by creating a file, which QTemporaryFile deletes when probe leaves
    // this block.
    QTemporaryFile probe(path + QStringLiteral("/testXXXXXX"));
    directoryValid = probe.open();
    edit->setToolTip(directoryValid ? path : tr("'%0' is not valid.").arg(path));
  } else {
    directoryValid = false;
    edit->setToolTip(tr("Directory '%0' does not exists.").arg(path));
  }
  updateState();
}

void ExportProjectDialog::on_lineEditPath_editingFinished() {
  // Resolved before baseDir moves: with baseDir "/a" the text "sub" gives "/a/sub", but after the
  // move it would give "/a/sub/sub". takeFolder then writes the absolute path into the edit, which
  // no longer depends on baseDir.
  const QString folder = resolvedPath(ui->lineEditPath->text());
  // Remembered for this dialog only: the export stores the folder once the copy is complete.
  if (directoryValid) baseDir = folder;
  takeFolder(folder);
}

void ExportProjectDialog::on_buttonBrowse_clicked() {
  const QString folder =
      AskDirectory(this, tr("Save BehaviorTree Project file"), settings::kExportProjectDir, &baseDir);
  if (folder.isEmpty()) return;
  takeFolder(folder);
  if (directoryValid) baseDir = exportDir.absolutePath();
}

void ExportProjectDialog::takeFolder(const QString& folder) {
  QLineEdit* edit = ui->lineEditPath;
  // Checked again even when the text stays: the folder may have changed meanwhile.
  if (edit->text() == folder)
    on_lineEditPath_textChanged(folder);
  else
    edit->setText(folder);
  // setText has run the text slot through its change signal by now, so directoryValid speaks for
  // folder in both branches. An invalid folder leaves exportDir on the last valid one.
  if (directoryValid) exportDir = QDir(folder);
  validateAllRows();
  validateProjectName();
}

void ExportProjectDialog::on_lineEditName_editingFinished() {
  QLineEdit* edit = ui->lineEditName;
  if (!edit->text().endsWith(QLatin1String(".btproj"))) edit->setText(edit->text() + QStringLiteral(".btproj"));
  validateProjectName();
}

void ExportProjectDialog::validateProjectName() {
  QLineEdit* edit = ui->lineEditName;
  // exportDir may still name an earlier folder here, so a target built from it would mislead.
  if (!directoryValid) {
    edit->setToolTip(QString());
    setFlag(edit, "warning", false);
    return;
  }
  const QString target = exportDir.filePath(edit->text());
  edit->setToolTip(target);
  setFlag(edit, "warning", QFileInfo::exists(target));  // it will be overwritten
}

void ExportProjectDialog::updateState() {
  setFlag(ui->lineEditPath, "error", !directoryValid);
  ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(directoryValid && namesUnique);
}

// ---- Exported names ----

void ExportProjectDialog::validateRow(int row) {
  // The previous value comes back at the end, not simply true, so inside onTableEdited edits stay
  // ignored after this call.
  const QScopedValueRollback<bool> quiet(handleEdits, false);
  QTableWidgetItem* item = ui->tableFiles->item(row, 0);
  const QString target = directoryValid ? exportDir.filePath(item->text()) : QString();
  item->setToolTip(target);
  item->setData(TargetExistsRole, !target.isEmpty() && QFileInfo::exists(target));
  colourName(row);
}

void ExportProjectDialog::validateAllRows() {
  for (int row = 0; row < ui->tableFiles->rowCount(); ++row) validateRow(row);
}

void ExportProjectDialog::validateNames() {
  const QScopedValueRollback<bool> quiet(handleEdits, false);
  QTableWidget* table = ui->tableFiles;
  std::map<QString, int> count;
  for (int row = 0; row < table->rowCount(); ++row) ++count[table->item(row, 0)->text()];
  // All rows are judged again, because renaming one can free another: of "a.xml", "a.xml" and
  // "b.xml" the first two are shared, and changing one to "c.xml" clears both.
  namesUnique = true;
  for (int row = 0; row < table->rowCount(); ++row) {
    const bool shared = count[table->item(row, 0)->text()] > 1;
    namesUnique = namesUnique && !shared;
    table->item(row, 0)->setData(NameSharedRole, shared);
    colourName(row);
  }
  updateState();
}

void ExportProjectDialog::colourName(int row) {
  // A clash blocks the export, so it hides the overwrite colour. setForeground raises dataChanged
  // as well, so callers hold handleEdits false.
  QTableWidgetItem* item = ui->tableFiles->item(row, 0);
  if (item->data(NameSharedRole).toBool())
    item->setForeground(QColor(Qt::red));
  else if (item->data(TargetExistsRole).toBool())
    item->setForeground(kOverwriteColour);
  else
    item->setForeground(QColor(Qt::black));
}

void ExportProjectDialog::onTableEdited(const QModelIndex& topLeft, const QModelIndex&, const QList<int>& roles) {
  if (!handleEdits) return;
  {
    const QScopedValueRollback<bool> quiet(handleEdits, false);
    const bool textChanged = roles.isEmpty() || roles.contains(Qt::DisplayRole) || roles.contains(Qt::EditRole);
    if (textChanged && topLeft.column() == 0) {
      QTableWidgetItem* item = ui->tableFiles->item(topLeft.row(), 0);
      if (!item->text().endsWith(QLatin1String(".xml"))) item->setText(item->text() + QStringLiteral(".xml"));
      validateRow(topLeft.row());
      validateNames();
    }
  }
  // Sorted last, as it moves rows and the row number used above could then name another one. Whole
  // rows move, so each name stays beside its source.
  ui->tableFiles->sortItems(0, Qt::AscendingOrder);
}
