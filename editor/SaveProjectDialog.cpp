/*
 * Lets the user choose a project path and tick the modified files to write with it; the caller
 * does the saving. Each change of the path text runs on_lineEditPath_textChanged, which leaves its
 * verdict in the field's "error" and "warning" properties and its tool tip. When "error" ends up
 * false the tool tip is the full project path, otherwise it is the reason for the refusal. The
 * constructor and on_lineEditPath_editingFinished rely on that to put the full path into the
 * field.
 */
#include "editor/SaveProjectDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryFile>

#include "app/file_dialogs.h"
#include "app/settings_table.h"
#include "editor/CenterCheckStateWidget.h"
#include "editor/project_files.h"
#include "ui_SaveProjectDialog.h"

namespace {

constexpr char kGeometryKey[] = "SaveProjectDialog::geometry";

}  // namespace

SaveProjectDialog::SaveProjectDialog(const QString& projectPath, const QString& projectName, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::SaveProjectDialog>()) {
  // Also connects the on_... slots by name, so it must come before the first setText for that text
  // to be checked.
  ui->setupUi(this);
  ui->tableFiles->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
  setPathState(false, false);
  // A project with no path yet offers its name, which is resolved like a typed relative path.
  const QString initial = projectPath.isEmpty() ? projectName : projectPath;
  ui->lineEditPath->setText(initial);
  if (initial.isEmpty()) on_lineEditPath_textChanged(initial);  // no change signal for an empty text
  if (!ui->lineEditPath->property("error").toBool()) ui->lineEditPath->setText(ui->lineEditPath->toolTip());
  restoreGeometry(kestrix::settings::value(kGeometryKey).toByteArray());
}

SaveProjectDialog::~SaveProjectDialog() {
  kestrix::settings::setValue(kGeometryKey, saveGeometry());
}

void SaveProjectDialog::setFiles(const std::map<QString, bool>& modifiedByFile) {
  QTableWidget* table = ui->tableFiles;
  table->setRowCount(0);
  for (const auto& [file, modified] : modifiedByFile) {
    const int row = table->rowCount();
    table->insertRow(row);
    if (modified) {
      // The table owns the widget. Only modified rows have one, which is how filesToSave tells
      // them apart.
      table->setCellWidget(row, 0, new CenterCheckStateWidget(true));
    } else {
      auto* unchanged = new QTableWidgetItem(tr("n/a"));
      unchanged->setTextAlignment(Qt::AlignCenter);
      unchanged->setFlags(Qt::NoItemFlags);
      table->setItem(row, 0, unchanged);
    }
    auto* name = new QTableWidgetItem(QFileInfo(file).fileName());
    // Holds the full key for filesToSave: a/main.xml and b/main.xml both show main.xml but stay
    // distinct.
    name->setToolTip(file);
    name->setFlags(modified ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags);
    table->setItem(row, 1, name);
  }
  table->setCurrentCell(-1, -1);
}

std::set<QString> SaveProjectDialog::filesToSave() const {
  std::set<QString> files;
  const QTableWidget* table = ui->tableFiles;
  for (int row = 0; row < table->rowCount(); ++row) {
    const auto* cell = qobject_cast<const CenterCheckStateWidget*>(table->cellWidget(row, 0));
    if (cell && cell->checkBox()->isChecked()) files.insert(table->item(row, 1)->toolTip());
  }
  return files;
}

QString SaveProjectDialog::projectPath() const {
  return ui->lineEditPath->text();
}

void SaveProjectDialog::on_buttonBrowse_clicked() {
  const QString path = AskSaveFile(this, tr("Save BehaviorTree Project file"), tr("BT Project XML file (*.btproj)"),
                                   kestrix::settings::kLoadFileFolder, QStringLiteral("btproj"));
  if (!path.isEmpty()) ui->lineEditPath->setText(path);
}

void SaveProjectDialog::on_lineEditPath_textChanged(const QString& text) {
  QPushButton* ok = ui->buttonBox->button(QDialogButtonBox::Ok);
  ok->setEnabled(false);
  // The early returns below leave this refusal standing. It also clears the previous text's
  // warning, so the last line reads only what this run set.
  setPathState(false, true);

  // Relative text starts from this folder: with /work, demo becomes /work/demo. Absolute text
  // ignores it, and empty text yields the folder itself, refused below if it exists.
  const QString base = kestrix::settings::value(kestrix::settings::kLoadFileFolder, QDir::currentPath()).toString();
  const QFileInfo resolved(QDir(base).absoluteFilePath(text));
  if (resolved.isDir()) {
    ui->lineEditPath->setToolTip(tr("Set the filename"));
    return;
  }
  if (!resolved.absoluteDir().exists()) {
    ui->lineEditPath->setToolTip(tr("Folder '%0' doesn't exist.").arg(resolved.absolutePath()));
    return;
  }
  const QString path = projectFilePath(resolved.absoluteFilePath());
  if (QFileInfo::exists(path)) {
    setPathState(true, true);  // it will be overwritten
  } else if (QTemporaryFile probe(path); !probe.open()) {
    ui->lineEditPath->setToolTip(tr("'%0' is not valid.").arg(path));
    return;
  }
  ui->lineEditPath->setToolTip(path);
  ok->setEnabled(true);
  setPathState(ui->lineEditPath->property("warning").toBool(), false);
}

void SaveProjectDialog::on_lineEditPath_editingFinished() {
  if (!ui->lineEditPath->property("error").toBool()) ui->lineEditPath->setText(ui->lineEditPath->toolTip());
}

void SaveProjectDialog::setPathState(bool warning, bool error) {
  QLineEdit* edit = ui->lineEditPath;
  edit->setProperty("warning", warning);
  edit->setProperty("error", error);
  // The style sheet picks its colour from the properties only when the style is applied again.
  edit->style()->unpolish(edit);
  edit->style()->polish(edit);
}
