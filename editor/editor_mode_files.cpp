#include <tinyxml2.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Questions.h"
#include "app/message_boxes.h"
#include "app/settings_table.h"
#include "editor/DataController.h"
#include "editor/EditorMode.h"
#include "editor/EditorPanelLink.h"
#include "editor/ModelCheckpoint.h"
#include "editor/ProjectRecord.h"
#include "editor/SaveProjectDialog.h"
#include "editor/ViewControllerAdapter.h"
#include "editor/project_budget.h"
#include "editor/project_files.h"
#include "model/allocator.h"
#include "model/atomic_write.h"
#include "model/exact_text.h"
#include "model/regular_file.h"
#include "model/system_memory.h"
#include "model/xml_text.h"
#include "views/display_text.h"

namespace settings = kestrix::settings;
using kestrix::NodeModel;
using kestrix::TreeInstance;

namespace {

constexpr char kAllTrees[] = "***";

// A question the editor builds itself, so that it can be answered through the questions seam.
QMessageBox::StandardButton ask(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, title, text, buttons, parent);
  box.setDefaultButton(defaultButton);
  QAbstractButton* answer = Questions::current().execBox(box);
  return answer ? box.standardButton(answer) : QMessageBox::NoButton;
}

}  // namespace

// ---- Opening ----

void EditorMode::onLoadRequested() {
  askLoadFile(nullptr, false);
}

bool EditorMode::askLoadFile(const QString* selectedFilter, bool modelsOnly) {
  const QString path = views().askOpenFile(
      tr("BehaviorTree file"), settings::kEditorLoadFile,
      tr("Project or Single XML (*.xml *.btproj);;Project (*.btproj);;Single XML (*.xml)"), selectedFilter);
  if (path.isEmpty()) return false;
  if (modelsOnly) return data->loadModelsFile(path, false);
  return openFile(path);
}

bool EditorMode::openFile(const QString& path) {
  QString error;
  bool opened = false;
  if (QFileInfo(path).suffix() == QLatin1String("btproj")) {
    opened = loadProject(path, false);
    if (!opened) error = QStringLiteral("Couldn't load the project");
  } else if (!confirmOverwrite(path)) {
    error = QStringLiteral("The loaded file was kept");
  } else if (const auto loaded = loadFile(path, QString::fromLatin1(kAllTrees))) {
    autoloadIncludes(*loaded, false);
    opened = true;
  } else {
    error = QString::fromStdString(loaded.error());
  }
  if (!opened) {
    qWarning() << "Failed to open file:" << path << error;
    return false;
  }
  updateRecentFiles({path});
  return true;
}

bool EditorMode::confirmOverwrite(const QString& path) {
  if (!record->savedFileHashes.contains(QFileInfo(path).absoluteFilePath()) || IsHeadless()) return true;
  return ask(panelWidget, QMessageBox::Warning, tr("Overwrite file?"),
             tr("The file: [%1]\nis already loaded. Do you want to overwrite?").arg(QFileInfo(path).fileName()),
             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

QString EditorMode::untitledPath(const QString& templatePath) const {
  const QFileInfo info(templatePath);
  std::set<QString> taken;
  for (const auto& [file, hash] : record->savedFileHashes) taken.insert(QFileInfo(file).completeBaseName());
  const QString base = info.completeBaseName() + QStringLiteral("_%0");
  int n = 1;
  while (taken.contains(base.arg(n))) ++n;
  return info.absolutePath() + QLatin1Char('/') + base.arg(n) + QStringLiteral(".xml");
}

kestrix::Result<std::set<QString>> EditorMode::loadFile(QString path, QString treeName) {
  BulkUpdate bulk(*this);
  const bool fromTemplate = path.startsWith(QLatin1Char(':'));
  path = QFileInfo(path).absoluteFilePath();

  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  const tinyxml2::XMLElement* root = data->readFile(path, document);
  if (!root) return kestrix::Error("Couldn't open the xml file");
  // A file that is not taken leaves the library as it was: its own models and those the model
  // wizard made for it would otherwise stay in the palette and mark the project modified.
  const tinyxml2::XMLElement* models = root->FirstChildElement("TreeNodesModel");
  // Open only while the load may still be abandoned: the subtree models of the trees taken must
  // not make it copy the library.
  std::optional<ModelCheckpoint> checkpoint(std::in_place, data->projectData());
  const auto abandon = [&](const char* error) {
    data->restoreModels(*checkpoint);
    treeValueCounts.clear();  // stored nodes got their values back in place
    return kestrix::Error(error);
  };
  if (models) {
    const NoticeGathering notices(panelWidget, QFileInfo(path).fileName());
    if (!data->loadModels(models, false, IsHeadless(), &*checkpoint)) return abandon("Couldn't parse the models");
  }
  DataController::TreeSet trees;
  std::map<QString, int> repeated;
  bool parsed = false;
  {
    const NoticeGathering notices(panelWidget, QFileInfo(path).fileName());
    parsed = data->parseTrees(root, trees, &repeated);
  }

  if (!treeName.isEmpty() && treeName != QLatin1String(kAllTrees)) {
    const auto tree = trees.constFind(treeName);
    if (tree == trees.cend()) return abandon("couldn't find the tree");
    checkpoint.reset();
    const TreeID id(path, treeName);
    registerTree(id, tree.value());
    updateBlackboardKeysModel();
    views().onTreeLoaded(id);
    return std::set<QString>{};
  }
  // A file whose trees could not all be read is not taken at all: a later save would otherwise
  // write the file back without them.
  if (!parsed) return abandon("Couldn't parse the trees");
  checkpoint.reset();
  if (!repeated.empty()) {
    // The trees left behind are not in the editor, and the file's next save would not hold them.
    const QString fileName = QFileInfo(path).fileName();
    const NoticeGathering notices(panelWidget, fileName);
    for (const auto& [name, count] : repeated)
      WarningMessage(panelWidget, tr("Duplicated Behavior Tree"),
                     tr("The file \"%1\" holds %2 trees named \"%3\": only the last one is opened, and saving "
                        "the file keeps only that one.")
                         .arg(fileName)
                         .arg(count)
                         .arg(name));
  }

  panel().onFileRemoved(path, false);
  data->removeFileTrees(path);
  record->removeFile(path);
  if (fromTemplate) path = untitledPath(path);
  record->setDeclaredModels(path, declaredModelIds(models));

  const QStringList names = trees.keys();
  {
    PaletteBatch batch(*this);
    for (auto tree = trees.cbegin(); tree != trees.cend(); ++tree) registerTree(TreeID(path, tree.key()), tree.value());
  }
  dropLostTreeKeys(path);  // the trees a file read again no longer holds
  updateBlackboardKeysModel();
  const QStringList includes = readIncludePaths(root);
  data->projectData().setIncludes(path, includes);

  panel().onFileLoaded(path, names);
  panel().setFileIncludes(path, includes);
  views().onFileLoaded(path, names);
  views().onTabsChanged();

  const SubtreeCycleReport report = record->analyseFile(path);
  showTreeErrors(path);

  QString mainTree;
  if (const char* attribute = root->Attribute("main_tree_to_execute")) {
    mainTree = kestrix::fromUtf8Exactly(attribute);
    panel().setMainTree(path, mainTree);
  } else if (names.size() == 1) {
    mainTree = names.front();
  } else if (!report.mainTree.empty() && report.selfReferences.empty() && report.treesOnCycle.empty()) {
    mainTree = kestrix::fromUtf8Exactly(report.mainTree);
  }

  // Recorded only now: the main tree set above is part of the file's hash.
  record->recordFileHash(path, !fromTemplate);
  panel().setFileModified(path, record->isFileModified(path));
  refreshProjectMark();

  if (treeName == QLatin1String(kAllTrees) && !mainTree.isEmpty()) views().onTreeShowRequested(TreeID(path, mainTree));
  views().stateChanged(1);
  QTimer::singleShot(0, this, [this] { views().resetZoom(); });
  return record->includesAbsolute(path);
}

bool EditorMode::askIncludeLoading() {
  QMessageBox box(QMessageBox::Question, QString(),
                  tr("The loading file(s) contains some include tags which are not loaded yet;\nDo you want to load "
                     "them all with their nested includes?"),
                  QMessageBox::Yes | QMessageBox::No, panelWidget);
  auto* again = new QCheckBox(tr("Do not ask again."));
  again->setToolTip(tr("You can change this in Preferences."));
  box.setCheckBox(again);
  QAbstractButton* answer = Questions::current().execBox(box);
  if (!answer || box.standardButton(answer) != QMessageBox::Yes) return false;
  if (again->isChecked())
    settings::setValue(settings::kAutoloadIncludes, QStringLiteral("always"), settings::Change::User);
  return true;
}

void EditorMode::autoloadIncludes(const std::set<QString>& includes, bool nested) {
  const auto missing = [this](const std::set<QString>& paths) {
    QStringList found;
    for (const QString& path : paths) {
      const QFileInfo info(path);
      if (info.exists() && !info.isDir() && info.suffix() == QLatin1String("xml") &&
          !record->savedFileHashes.contains(path))
        found << path;
    }
    return found;
  };
  const QStringList first = missing(includes);
  if (first.isEmpty()) return;
  const QString mode = settings::value(settings::kAutoloadIncludes).toString();
  if (mode == QLatin1String("never")) return;
  if (mode == QLatin1String("ask") && !nested && !IsHeadless() && !askIncludeLoading()) return;

  BulkUpdate bulk(*this);
  PaletteBatch palette(*this);
  // Depth first, each file's own includes right after it, with a stack of our own instead of
  // recursion: include chains come from files and can be as long as anyone made them.
  struct Level {
    QStringList paths;
    qsizetype next = 0;
  };
  std::vector<Level> stack{{first}};
  while (!stack.empty()) {
    if (stack.back().next == stack.back().paths.size()) {
      stack.pop_back();
      continue;
    }
    const QString path = stack.back().paths[stack.back().next++];
    if (record->savedFileHashes.contains(path)) continue;  // a deeper include loaded it meanwhile
    const auto loaded = loadFile(path, QString());
    if (!loaded) continue;
    if (QStringList more = missing(*loaded); !more.isEmpty()) stack.push_back({std::move(more)});
  }
}

bool EditorMode::loadProject(QString path, bool skipConfirm) {
  path = QFileInfo(path).absoluteFilePath();
  if (const auto refusal = documentFileRefusal(path)) {
    WarningMessage(panelWidget, tr("Error opening the file"), *refusal);
    return false;
  }
  QFile file;
  if (const auto refused = kestrix::openRegularFile(file, path)) {
    WarningMessage(panelWidget, tr("Error parsing file"), *refused);
    return false;
  }
  const auto bytes = readDocumentFile(file);
  if (!bytes) {
    WarningMessage(panelWidget, tr("Error opening the file"), QString::fromStdString(bytes.error()));
    return false;
  }
  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  if (const auto parsed = kestrix::ParseXmlText(document, std::string_view(bytes->constData())); !parsed) {
    WarningMessage(panelWidget, tr("Error parsing file"),
                   tr("Not a valid XML file:\n%0").arg(QString::fromStdString(parsed.error())));
    return false;
  }
  const tinyxml2::XMLElement* root = document.FirstChildElement("root");
  if (!root) {
    WarningMessage(panelWidget, tr("Missing tag <root>"),
                   tr("The file does not contain the header <root>.\nIs this a Behavior Tree project file?"),
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return false;
  }
  const char* nameAttribute = root->Attribute("project_name");
  const QString projectName = nameAttribute ? kestrix::fromUtf8Exactly(nameAttribute) : QString();
  const char* formatAttribute = root->Attribute("TRLIC_format");
  if (!formatAttribute) {
    WarningMessage(panelWidget, tr("Missing format in tag <root>"),
                   tr("You should add the attribute [TRLIC_format=\"{version}\"] to the tag <root>."));
    return false;
  }
  bool isNumber = false;
  const int format = QString::fromUtf8(formatAttribute).toInt(&isNumber, 10);
  if (!data->checkFormat(isNumber ? format : 0)) return false;
  if (!skipConfirm && !confirmUnsavedChanges()) return false;

  // Memory that runs out while the files are read ends in this load's refusal, the program alive:
  // what was read goes, and the editor is left empty.
  try {
    return loadProjectFiles(path, root, projectName);
  } catch (const std::bad_alloc&) {
    clearProject(false, false);
    // What was read goes back to the system, not only to the allocator.
    kestrix::returnFreedMemory();
    settleHeldBack();
    WarningMessage(panelWidget, tr("Error opening the file"),
                   tr("The project [%1] cannot be opened: the memory ran out while its files were read.")
                       .arg(displayText(QFileInfo(path).fileName())));
    return false;
  }
}

bool EditorMode::loadProjectFiles(const QString& path, const tinyxml2::XMLElement* root, const QString& projectName) {
  BulkUpdate bulk(*this);
  // The palette hears once of the models of all files dropped and once of those of all loaded.
  PaletteBatch palette(*this);
  clearProject(false, false);

  // The files are judged together before any is read, once the project they replace is gone.
  const QDir folder = QFileInfo(path).absoluteDir();
  const auto resolve = [&folder](const char* member) {
    return QDir::cleanPath(folder.absoluteFilePath(QDir::cleanPath(kestrix::fromUtf8Exactly(member))));
  };
  qsizetype files = 0;
  std::uint64_t bytes = 0;
  for (auto* include = root->FirstChildElement("include"); include; include = include->NextSiblingElement("include")) {
    if (const char* member = include->Attribute("path")) {
      ++files;
      bytes += fileBytes(resolve(member));
    }
  }
  if (const auto atHand = kestrix::memoryAtHand()) {
    if (const auto refusal = projectRefusal(*atHand, QFileInfo(path).fileName(), files, bytes)) {
      WarningMessage(panelWidget, tr("Error opening the file"), *refusal);
      return false;
    }
  }

  if (const auto* models = root->FirstChildElement("TreeNodesModel")) {
    const NoticeGathering notices(panelWidget, QFileInfo(path).fileName());
    data->loadModels(models, false, false);
  }

  QStringList loaded;
  std::set<QString> pending;
  for (auto* include = root->FirstChildElement("include"); include; include = include->NextSiblingElement("include")) {
    const char* member = include->Attribute("path");
    if (!member) {
      WarningMessage(panelWidget, tr("Error parsing file"), tr("Missing attribute [path] in <include>"));
      return false;
    }
    const QString resolved = resolve(member);
    // Each file looked at again as it comes: the ones before may have taken more than foreseen.
    // Too little left ends the load as memory running out does.
    if (const auto atHand = kestrix::memoryAtHand(); atHand && treeFileRefusal(*atHand, resolved))
      throw std::bad_alloc();
    const auto includes = loadFile(resolved, QString());
    if (!includes) return false;
    loaded << resolved;
    pending.insert(includes->begin(), includes->end());
  }

  panel().setProjectPath(path);
  panel().setProjectName(projectName);
  views().onProjectLoaded(loaded);
  views().onTabsChanged();
  setCloseToolTip(tr("Close Project"));
  record->name = projectName;
  record->path = path;
  record->savedProjectHash = record->projectHash(false);
  autoloadIncludes(pending, false);
  refreshProjectMark();
  settings::setValue(settings::kPrevLoadedProject, path);
  updatePreviousProject();
  views().stateChanged(1);
  return true;
}

void EditorMode::registerTree(const TreeID& id, const TreeInstance::Ptr& tree) {
  data->addTree(id, tree);
  record->savedTreeHashes[id] = tree->hash();
  ensureSubTreeModel(id.name, nullptr);
  onTreeUpdated(id);
}

NodeModel::Ptr EditorMode::ensureSubTreeModel(const QString& treeName, const NodeModel::Ptr& baseModel) {
  if (auto existing = data->getModel(treeName)) return *existing;
  NodeModel::Ptr model = kestrix::makeSubTreeModel(treeName.toStdString(), baseModel);
  addModel(model);
  return model;
}

void EditorMode::addModel(const NodeModel::Ptr& model) {
  const QString id = kestrix::fromUtf8Exactly(model->registrationId);
  const QString type = QString::fromLatin1(toStr(model->type));
  if (!data->addModel(model)) {
    qWarning() << "Model not added, its ID is taken:" << type << id;
    return;
  }
  addPaletteModel({id, type, model->hasFlag(NodeModel::BuiltIn), model->hasFlag(NodeModel::Editable)});
  refreshProjectMark();
  refreshDeclaringFiles(id);
}

void EditorMode::onEmptyFileRequested() {
  const QString suffix = DataController::format() == BT::BTFormat::V3 ? QStringLiteral("_v3") : QString();
  loadFile(tr(":/resources/untitled%1.xml").arg(suffix), QString::fromLatin1(kAllTrees));
}

// ---- Saving ----

bool EditorMode::confirmUnsavedChanges() {
  views().flushPendingEdits();
  // A tree left invalid on the canvas holds work the project does not: the stored tree keeps its
  // last valid state, so the project may look unmodified while the view holds newer changes.
  const QList<TreeID> invalid = panel().invalidTrees();
  if (!record->isModified() && invalid.isEmpty()) return true;
  if (IsHeadless()) {
    logDiscardedChanges();
    return true;
  }
  QString text = tr("If you continue, any modification will be lost.\nDo you want to save changes?");
  if (!invalid.isEmpty()) text += QStringLiteral("\n\n") + invalidTreesNotice(invalid);
  switch (ask(panelWidget, QMessageBox::Warning, tr("Unsaved changes!"), text,
              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel)) {
    case QMessageBox::Save:
      return saveProject();  // refused while a tree is invalid: the caller stops
    case QMessageBox::Discard:
      return true;
    default:
      return false;
  }
}

QString EditorMode::invalidTreesNotice(const QList<TreeID>& trees) {
  constexpr qsizetype kListed = 10;
  QStringList names;
  for (const TreeID& tree : trees.mid(0, kListed))
    names << QFileInfo(tree.file).fileName() + QLatin1Char('/') + displayText(tree.name);
  if (trees.size() > kListed) names << tr("and %1 more").arg(trees.size() - kListed);
  return tr("These trees are in an invalid state. Their changes since their last valid state cannot be saved "
            "until they are valid again:\n") +
         names.join(QLatin1Char('\n'));
}

void EditorMode::logDiscardedChanges() const {
  QStringList lost;
  for (const auto& [file, modified] : record->fileModifiedMap())
    if (modified) lost << file;
  if (!record->path.isEmpty() && record->isProjectModified()) lost << record->path;
  for (const TreeID& tree : panel().invalidTrees()) lost << tree.file + QLatin1Char('/') + tree.name;
  qWarning() << "Unsaved changes discarded:" << lost;
}

void EditorMode::onFileSaveRequested(QString filePath, bool saveAs) {
  views().flushPendingEdits();  // a deletion or a connection of the last moments decides the tree's validity
  QList<TreeID> invalid = panel().invalidTrees();
  invalid.removeIf([&](const TreeID& tree) { return tree.file != filePath; });
  if (!invalid.isEmpty()) {
    // Writing the file now would save the trees' last valid states and pass for done.
    CriticalMessage(panelWidget, tr("Can not save the file!"),
                    tr("Please check invalid trees before saving the file!") + QStringLiteral("\n\n") +
                        invalidTreesNotice(invalid));
    return;
  }
  const QFileInfo info(filePath);
  QString target = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".xml");
  if (saveAs) target = Questions::current().saveFileName(panelWidget, tr("Save file as..."), target, tr("XML(*.xml)"));
  if (target.isEmpty()) return;
  if (target == filePath || confirmOverwrite(target)) saveFile(filePath, target, false);
}

kestrix::Result<QByteArray> EditorMode::buildTreeXml(const QString& filePath) const {
  return buildTreeXml(filePath, record->includes(filePath));
}

kestrix::Result<QByteArray> EditorMode::buildTreeXml(const QString& filePath, const QStringList& includes,
                                                     std::set<QString>* declared, std::size_t* leftOut) const {
  return treeFileXml(data->trees(), filePath, includes, panel().mainTree(filePath), treeFileOptionsFromSettings(),
                     data->projectData().includedTrees(filePath), declared, leftOut);
}

QStringList EditorMode::includesOutside(const std::set<QString>& files) const {
  QStringList outside;
  for (const QString& file : files)
    for (const QString& include : record->includes(file))
      if (!include.isEmpty() && !files.contains(ProjectData::resolveInclude(file, include)))
        outside << QFileInfo(file).fileName() + QStringLiteral(": ") + include;
  return outside;
}

bool EditorMode::writeTreeFile(const QString& path, const kestrix::Result<QByteArray>& text, std::size_t leftOut) {
  const auto written =
      text ? kestrix::writeFileAtomically(path, *text, QStringLiteral("Specified file can not be opened"))
           : kestrix::Result<void>(kestrix::Error(text.error()));
  if (written) {
    // The characters are invisible and nothing the user can act on: the log keeps the fact, no box.
    if (leftOut > 0) qWarning().noquote() << leftOutWarning(path, leftOut);
    return true;
  }
  WarningMessage(
      panelWidget, tr("Error in save to file"),
      tr("Error happend during save the tree into %0\n%1").arg(path, QString::fromStdString(written.error())));
  return false;
}

bool EditorMode::saveFile(const QString& oldPath, const QString& newPath, bool copyOnly) {
  views().flushPendingEdits();
  const QStringList names = data->treeNames(oldPath);
  std::set<QString> declared;
  std::size_t leftOut = 0;
  const auto text = buildTreeXml(oldPath, record->includes(oldPath), &declared, &leftOut);
  if (!writeTreeFile(newPath, text, leftOut)) return false;
  if (copyOnly) return true;

  if (newPath != oldPath) {
    const QStringList includes = data->projectData().includePaths(oldPath);
    const QString mainTree = panel().mainTree(oldPath);
    panel().onFileRemoved(newPath, true);
    forgetFile(newPath);  // whatever the panel did not announce: the file's trees must not clash below
    try {
      for (const QString& name : names) {
        const TreeID from(oldPath, name);
        const TreeID to(newPath, name);
        if (data->moveTree(from, to)) record->moveTreeHash(from, to);
      }
    } catch (const std::exception& error) {
      reportMoveFailure(error);
      return false;
    }
    data->projectData().setIncludes(newPath, includes);
    panel().onFileLoaded(newPath, names);
    panel().setFileIncludes(newPath, includes);
    // The written file names its main tree; the panel keeps it for the file's next save.
    if (!mainTree.isEmpty()) panel().setMainTree(newPath, mainTree);
  }
  record->setDeclaredModels(newPath, std::move(declared));
  record->markFileSaved(oldPath, newPath);
  panel().updateSavedFile(oldPath, newPath);
  refreshProjectMark();
  return true;
}

bool EditorMode::writeProjectFile(const QString& name, QString& path, const std::set<QString>& files) {
  path = projectFilePath(path);
  std::size_t leftOut = 0;
  const auto text = projectFileXml(name, path, files, *data->modelLibrary(), &leftOut);
  return writeProjectText(path, text, leftOut);
}

bool EditorMode::writeProjectText(const QString& path, const kestrix::Result<QByteArray>& text, std::size_t leftOut) {
  const auto written =
      text ? kestrix::writeFileAtomically(path, *text) : kestrix::Result<void>(kestrix::Error(text.error()));
  if (!written) {
    // The reason on a line of its own, as for the tree files.
    WarningMessage(panelWidget, tr("Error"),
                   tr("Can't save project file.") + u'\n' + QString::fromStdString(written.error()));
    return false;
  }
  if (leftOut > 0) qWarning().noquote() << leftOutWarning(path, leftOut);
  return true;
}

bool EditorMode::saveProject() {
  views().flushPendingEdits();  // which files are modified, and what they hold, counts the last edit
  if (panel().hasInvalidTrees()) {
    CriticalMessage(panelWidget, tr("Can not save the project!"),
                    tr("Please check invalid files before saving the project!"));
    return false;
  }
  if (!record->newFiles().empty()) {
    CriticalMessage(panelWidget, tr("Can not save the project!"),
                    tr("Please initalize all new files on the disk before saving the project!"));
    return false;
  }
  SaveProjectDialog dialog(record->path, record->name, panelWidget);
  dialog.setFiles(record->fileModifiedMap());
  if (Questions::current().execDialog(dialog) != QDialog::Accepted) return false;
  QString path = dialog.projectPath();
  if (path.isEmpty()) return false;
  // Every chosen file is tried, so that each one that can be written is safe on disk. The project
  // file is written only when all of them were: it lists the files and declares their models,
  // and must not describe a state that a file it lists does not hold. The project stays
  // modified, and the caller that asked for the save stops.
  bool filesSaved = true;
  for (const QString& file : dialog.filesToSave()) filesSaved = saveFile(file, file, false) && filesSaved;
  if (!filesSaved) return false;
  if (!writeProjectFile(record->name, path, record->loadedFiles())) return false;

  setCloseToolTip(tr("Close Project"));
  record->path = path;
  record->savedProjectHash = record->projectHash(false);
  panel().setProjectPath(path);
  panel().setProjectModified(false);
  settings::setValue(settings::kPrevLoadedProject, path);
  updatePreviousProject();
  return true;
}

void EditorMode::closeProjectRequested() {
  if (confirmUnsavedChanges()) clearProject(true, true);
}
