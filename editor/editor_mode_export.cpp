#include <QFileInfo>
#include <QMessageBox>
#include <utility>
#include <vector>

#include "app/Questions.h"
#include "app/message_boxes.h"
#include "app/settings_table.h"
#include "editor/DataController.h"
#include "editor/EditorMode.h"
#include "editor/EditorPanelLink.h"
#include "editor/ExportProjectDialog.h"
#include "editor/ProjectRecord.h"
#include "editor/ViewControllerAdapter.h"
#include "editor/project_files.h"

namespace settings = kestrix::settings;

// ---- Export ----

bool EditorMode::exportProject() {
  views().flushPendingEdits();
  if (panel().hasInvalidTrees()) {
    CriticalMessage(panelWidget, tr("Can not export the project!"),
                    tr("Please check invalid files before exporting the project!"));
    return false;
  }
  ExportProjectDialog dialog(panel().projectPath(), record->name, panelWidget);
  const std::map<QString, bool> files = record->fileModifiedMap();
  if (dialog.setFiles(files) &&
      WarningMessage(panelWidget, tr("Some files are not saved"),
                     tr("There are some files that have unsaved changes.\nAll files will be saved with their "
                        "current state, Continue?"),
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
    return false;
  std::set<QString> sources;
  for (const auto& [file, modified] : files) sources.insert(file);
  if (QStringList outside = includesOutside(sources); !outside.isEmpty()) {
    constexpr qsizetype kListed = 20;  // a box of the screen's height at most
    if (outside.size() > kListed) {
      const qsizetype more = outside.size() - kListed;
      outside.resize(kListed);
      outside << tr("... and %1 more").arg(more);
    }
    if (WarningMessage(panelWidget, tr("Includes outside the project"),
                       tr("These includes name files that are not part of the project. The copies keep them as "
                          "written, so they may not be found from the export folder:\n%1\nContinue?")
                           .arg(outside.join(QLatin1Char('\n'))),
                       QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
      return false;
  }
  if (Questions::current().execDialog(dialog) != QDialog::Accepted) return false;

  const QString projectPath = projectFilePath(dialog.projectFilePath());
  const bool openCopy = dialog.openAfterExport();
  const std::set<std::pair<QString, QString>> mapping = dialog.fileMapping();
  const std::map<QString, QString> copyOf(mapping.cbegin(), mapping.cend());
  // Every copy and the project file are made before any is written: a file that cannot be written
  // as it is (its names would merge without the characters XML cannot hold) leaves the export
  // folder untouched.
  struct Copy {
    QString target;
    kestrix::Result<QByteArray> text;
    std::size_t leftOut = 0;
  };
  std::vector<Copy> made;
  std::set<QString> copies;
  for (const auto& [source, target] : mapping) {
    // An include of a copied file names its copy: the copy opens alone as the original does.
    const QStringList includes = includesOfCopy(source, target, record->includes(source), copyOf);
    Copy& copy = made.emplace_back(Copy{target, QByteArray()});
    copy.text = buildTreeXml(source, includes, nullptr, &copy.leftOut);
    if (!copy.text) {
      writeTreeFile(target, copy.text);  // tells why; nothing is written
      return false;
    }
    copies.insert(target);
  }
  std::size_t projectLeftOut = 0;
  const auto project = projectFileXml(record->name, projectPath, copies, *data->modelLibrary(), &projectLeftOut);
  if (!project) {
    writeProjectText(projectPath, project);  // tells why; nothing is written
    return false;
  }
  for (const Copy& copy : made) {
    // A project file listing a copy that was never written would open as a broken project.
    if (!writeTreeFile(copy.target, copy.text, copy.leftOut)) return false;
  }
  if (!writeProjectText(projectPath, project, projectLeftOut)) return false;
  settings::setValue(settings::kExportProjectDir, QFileInfo(projectPath).absolutePath());
  // Asks about unsaved work first; a cancel keeps the open project, the copy stays on disk.
  if (openCopy) loadProject(projectPath, false);
  return true;
}
