#include "editor/EditorMode.h"

#include <tinyxml2.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QStringListModel>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/Questions.h"
#include "app/message_boxes.h"
#include "app/settings_table.h"
#include "editor/DataController.h"
#include "editor/EditorPanelAdapter.h"
#include "editor/EditorPanelLink.h"
#include "editor/EditorViewsLink.h"
#include "editor/ExportProjectDialog.h"
#include "editor/ModelCheckpoint.h"
#include "editor/ProjectRecord.h"
#include "editor/SaveProjectDialog.h"
#include "editor/ViewControllerAdapter.h"
#include "editor/XMLPreviewDialog.h"
#include "editor/blackboard_keys.h"
#include "editor/project_files.h"
#include "editor/recent_files_menu.h"
#include "editor/tree_ranges.h"
#include "model/subtree_cycles.h"
#include "model/validators.h"
#include "panels/GraphicNodeConfig.h"
#include "panels/NodeModelEditorDialog.h"
#include "panels/NodeModelsPopup.h"
#include "panels/NodeModelsWidget.h"
#include "panels/NodesTreeModel.h"
#include "ui_EditorPanelWidget.h"
#include "ui_EditorWelcome.h"
#include "views/ViewController.h"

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

// ---- Construction ----

EditorMode::BulkUpdate::BulkUpdate(EditorMode& editor) : editor(editor) {
  ++editor.bulkDepth;
}

EditorMode::BulkUpdate::~BulkUpdate() {
  if (--editor.bulkDepth > 0) return;
  if (!editor.keysBeforeBulk.empty()) editor.settleBulkKeys();
  if (std::exchange(editor.keysModelPending, false)) editor.updateBlackboardKeysModel();
  if (std::exchange(editor.projectMarkPending, false)) editor.refreshProjectMark();
}

EditorMode::PaletteBatch::PaletteBatch(EditorMode& editor) : editor(editor), outer(editor.paletteBatch) {
  editor.paletteBatch = &models;
}

EditorMode::PaletteBatch::~PaletteBatch() {
  editor.paletteBatch = outer;
  if (!models.empty()) editor.panel().addPaletteModels(models);
}

EditorMode::EditorMode(DataController* data, ViewController* view, QObject* parent)
    : QObject(parent), ModeAbstract(data, view) {
  panelWidget = new QWidget;
  welcomePage = new QWidget;
  panelUi = std::make_unique<Ui::EditorPanelWidget>();
  welcomeUi = std::make_unique<Ui::EditorWelcome>();

  projectWidget = new ProjectWidget(panelWidget);
  nodesModel = new NodesTreeModel(this);
  modelsWidget = new NodeModelsWidget(nodesModel, panelWidget);
  modelsWidget->connectSignals();
  modelsPopup = new NodeModelsPopup(nodesModel, panelWidget);
  defaultPanel = std::make_unique<EditorPanelAdapter>(projectWidget, nodesModel, modelsWidget);
  panelLink = defaultPanel.get();
  // Without a view controller (a headless editor) there are no views to tell.
  defaultViews = view ? std::make_unique<ViewControllerAdapter>(view) : std::make_unique<EditorViewsLink>();
  viewsLink = defaultViews.get();
  record = std::make_unique<ProjectRecord>(data, [this](const QString& file) { return panel().mainTree(file); });
  record->reset();

  panelUi->setupUi(panelWidget);
  panelUi->fInstances->layout()->addWidget(projectWidget);
  panelUi->fModels->layout()->addWidget(modelsWidget);

  panelWidget->setObjectName(QStringLiteral("editorPanel"));
  welcomePage->setObjectName(QStringLiteral("editorWelcome"));
  projectWidget->setObjectName(QStringLiteral("projectWidget"));
  modelsWidget->setObjectName(QStringLiteral("modelsWidget"));

  flags |= ModeFlags::CopyPasteDelete | ModeFlags::UndoRedoWriteBack | ModeFlags::DropModels | ModeFlags::ContextMenus;
  subtreeCheckBatch = new kestrix::DebouncedBatch<QString>(
      50,
      [this](const std::set<QString>& files) {
        for (const QString& file : files) checkSubtreeCycles(file);
      },
      this);
  setupWelcome();
  createActions();
  connectPanel();
  connectViews();
}

EditorMode::~EditorMode() {
  // Their refreshes call the editor.
  for (const auto& [path, window] : std::exchange(previewDialogs, {})) delete window.data();
  // Widgets never handed to a main window are still ours.
  if (panelWidget && !panelWidget->parent()) delete panelWidget;
  if (welcomePage && !welcomePage->parent()) delete welcomePage;
}

void EditorMode::createActions() {
  actionReorder = new QAction(QCoreApplication::translate("MainWindow", "Reorder"), this);
  actionReorder->setObjectName(QStringLiteral("actionReorder"));
  actionReorder->setToolTip(QStringLiteral("Auto-arrange the nodes (Ctrl+A)"));
  connect(actionReorder, &QAction::triggered, this, [this] { views().reorderCurrentView(); });

  actionSaveCurrentFile = new QAction(QCoreApplication::translate("MainWindow", "Save Current File"), this);
  actionSaveCurrentFile->setObjectName(QStringLiteral("actionSaveCurrentFile"));
  actionSaveCurrentFile->setShortcut(QKeySequence::Save);
  connect(actionSaveCurrentFile, &QAction::triggered, this, [this] {
    const QString file = views().currentTreeId().file;
    if (!file.isEmpty()) onFileSaveRequested(file, false);
  });

  actionClearRecentFiles = new QAction(QCoreApplication::translate("MainWindow", "Clear"), this);
  actionClearRecentFiles->setObjectName(QStringLiteral("actionClearRecentFiles"));
  connect(actionClearRecentFiles, &QAction::triggered, this, &EditorMode::onClearRecentFiles);

  menuRecentFiles = new QMenu(QCoreApplication::translate("MainWindow", "Recent files ..."), panelWidget);
  menuRecentFiles->setObjectName(QStringLiteral("menuRecentFiles"));
  menuRecentFiles->addSeparator();
  menuRecentFiles->addAction(actionClearRecentFiles);
  panelUi->buttonRecent->setMenu(menuRecentFiles);
}

void EditorMode::connectPanel() {
  const QString singleXml = QStringLiteral("Single XML (*.xml)");
  connect(panelUi->buttonLoad, &QPushButton::clicked, this, &EditorMode::onLoadRequested);
  connect(panelUi->buttonSave, &QPushButton::clicked, this, [this] { saveProject(); });
  connect(panelUi->buttonExport, &QPushButton::clicked, this, [this] { exportProject(); });
  connect(panelUi->buttonClose, &QPushButton::clicked, this, &EditorMode::closeProjectRequested);

  connect(modelsWidget, &NodeModelsWidget::editModelRequested, this, &EditorMode::handleEditModel);
  connect(modelsWidget, &NodeModelsWidget::viewModelRequested, this, &EditorMode::handleViewModel);
  connect(modelsWidget, &NodeModelsWidget::removeModelRequested, this, &EditorMode::onRemoveModelRequested);
  connect(modelsWidget, &NodeModelsWidget::cloneModelRequested, this, &EditorMode::handleCloneModel);
  connect(modelsWidget, &NodeModelsWidget::createCustomModelRequested, this, &EditorMode::handleCreateModel);
  connect(modelsWidget, &NodeModelsWidget::importModelRequested, this,
          [this, singleXml] { askLoadFile(&singleXml, true); });
  connect(modelsWidget, &NodeModelsWidget::removeSubtreeOrphansRequested, this, &EditorMode::onRemoveSubtreeOrphans);

  connect(projectWidget, &ProjectWidget::fileRemoved, this, &EditorMode::handleFileRemoved);
  connect(projectWidget, &ProjectWidget::treeRemoved, this, &EditorMode::handleTreeRemoved);
  connect(projectWidget, &ProjectWidget::treeAddRequested, this, &EditorMode::onTreeAddRequested);
  connect(projectWidget, &ProjectWidget::treeMovedBetweenFiles, this, &EditorMode::handleTreeMovedBetweenFiles);
  connect(projectWidget, &ProjectWidget::projectRenamed, this, &EditorMode::handleProjectRenamed);
  connect(projectWidget, &ProjectWidget::treeReloadRequested, this, &EditorMode::handleTreeReload);
  connect(projectWidget, &ProjectWidget::treeRenameRequested, this, &EditorMode::handleTreeRename);
  connect(projectWidget, &ProjectWidget::fileSaveRequest, this, &EditorMode::onFileSaveRequested);
  connect(projectWidget, &ProjectWidget::fileReloadRequest, this, &EditorMode::handleFileReload);
  connect(projectWidget, &ProjectWidget::showXMLPreview, this, &EditorMode::onShowPreviewXML);
  connect(projectWidget, &ProjectWidget::fileStateChanged, this, &EditorMode::markPreviewStale);
  connect(projectWidget, &ProjectWidget::addFileRequested, this, [this, singleXml] { askLoadFile(&singleXml, false); });
  connect(projectWidget, &ProjectWidget::openIncludeRequested, this, [this](const QString& path) { openFile(path); });
  connect(projectWidget, &ProjectWidget::fileIncludesChanged, this, &EditorMode::handleIncludesChanged);
  connect(projectWidget, &ProjectWidget::addEmptyFileRequested, this, &EditorMode::onEmptyFileRequested);
  connect(projectWidget, &ProjectWidget::projectCloseRequest, this, &EditorMode::closeProjectRequested);
  connect(projectWidget, &ProjectWidget::projectReloadRequest, this,
          [this] { loadProject(panel().projectPath(), false); });
  connect(projectWidget, &ProjectWidget::projectSaveRequested, this, [this] { saveProject(); });
  connect(projectWidget, &ProjectWidget::projectExportRequested, this, [this] { exportProject(); });
  connect(projectWidget, &ProjectWidget::projectCanBeClosed, panelUi->buttonClose, &QWidget::setEnabled);

  connect(data, &DataController::modelAdded, this, &EditorMode::handleModelAdded);
  connect(data, &DataController::modelUpdated, this, &EditorMode::handleModelUpdated);
  connect(data, &DataController::modelRemoved, this, &EditorMode::handleModelRemoved);
}

// The form's widgets go with the panel, which the main window may destroy before the editor.
void EditorMode::connectViews() {
  if (!view) return;
  connect(view, &ViewController::treeUpdated, this, &EditorMode::onTreeUpdated);
  connect(projectWidget, &ProjectWidget::treeShowRequested, view, &ViewController::onTreeShowRequested);
  connect(view, &ViewController::validityChanged, this, &EditorMode::handleValidityChanged);
  connect(view, &ViewController::nodeAdded, this, &EditorMode::handleNodeAdded);
  connect(view, &ViewController::nodeDeletedInTree, this, &EditorMode::handleNodeDeleted);
  connect(view, &ViewController::treeIsShown, this, &EditorMode::handleTreeShown);
  connect(view, &ViewController::createSubtreeRequested, this, &EditorMode::onSubtreeRequested);
  connect(view, &ViewController::openFileRequested, this, [this](const QString& path) { openFile(path); });
  // The preferences decide how a tree file is printed.
  connect(view, &ViewController::settingsUpdated, this, [this] { markPreviewStale(QString()); });
}

QString EditorMode::closeButtonToolTip() const {
  return panelWidget ? panelUi->buttonClose->toolTip() : QString();
}

void EditorMode::setCloseToolTip(const QString& text) {
  if (panelWidget) panelUi->buttonClose->setToolTip(text);
}

void EditorMode::setPanelLink(EditorPanelLink* link) {
  panelLink = link ? link : defaultPanel.get();
}

void EditorMode::setViewsLink(EditorViewsLink* link) {
  viewsLink = link ? link : defaultViews.get();
}

EditorPanelLink& EditorMode::panel() const {
  return *panelLink;
}

EditorViewsLink& EditorMode::views() const {
  return *viewsLink;
}

// ---- Mode interface ----

QString EditorMode::name() const {
  return QStringLiteral("Editor");
}

QString EditorMode::iconPath() const {
  return QStringLiteral(":/resources/icons_svg/edit-mode.svg");
}

void EditorMode::init() {
  updateRecentFiles(settings::value(settings::kEditorRecentFiles).toStringList());
}

bool EditorMode::canLeave(bool ask) {
  views().flushPendingEdits();  // the question, and the log of what is lost, count the last edit
  if (ask) return confirmUnsavedChanges();
  if (record->isModified()) logDiscardedChanges();
  return true;
}

QWidget* EditorMode::sideWidget() {
  return panelWidget;
}

QWidget* EditorMode::welcomeWidget() {
  return welcomePage;
}

void EditorMode::activate() {
  data->clearProject(false);
  dropLostTreeKeys();
  actionReorder->setEnabled(true);
  disconnectModeConnections();  // a second activation must not double them
  if (!view) return;
  modeConnections = {
      connect(view, &ViewController::nodeConfigRequested, this,
              [this](TreeID treeId, NodeId nodeId, kestrix::NodeInstance::Ptr instance, BtGraphics::ClickedArea section,
                     int index) {
                static_cast<ModeAbstract*>(this)->onNodeConfigRequested(treeId, nodeId, instance, section, index);
              }),
      connect(view, &ViewController::insertNodePopupRequested, modelsPopup, &NodeModelsPopup::popup),
      connect(modelsPopup, &NodeModelsPopup::nodeRequested, view, &ViewController::insertNodeRequested),
  };
}

void EditorMode::deactivate() {
  clearProject(true, false);
  actionReorder->setEnabled(false);
  disconnectModeConnections();
}

void EditorMode::disconnectModeConnections() {
  for (const QMetaObject::Connection& connection : modeConnections) disconnect(connection);
  modeConnections.clear();
}

QList<ToolButtonInfo> EditorMode::toolButtons() {
  ToolButtonInfo reorder;
  reorder.placement = 1;
  reorder.darkIconPath = QStringLiteral(":/resources/icons_svg/magic-wand-green.svg");
  reorder.lightIconPath = QStringLiteral(":/resources/icons_svg/magic-wand.svg");
  reorder.action = actionReorder;
  reorder.inLeftBar = false;
  return {reorder};
}

QList<QAction*> EditorMode::actions() {
  return {menuRecentFiles->menuAction(), actionSaveCurrentFile};
}

void EditorMode::onNodeConfigRequested(TreeID treeId, NodeId nodeId, kestrix::NodeInstance::Ptr instance,
                                       BtGraphics::ClickedArea section, int index) {
  if (!instance) return;
  GraphicNodeConfig dialog(instance, DataController::format() == BT::BTFormat::V3, nullptr);
  dialog.focusSection(section, index);
  if (Questions::current().execDialog(dialog) == QDialog::Accepted) views().nodeInstanceUpdated(treeId, nodeId);
}

void EditorMode::clearProject(bool closeTabs, bool askCustomModels) {
  // Without closeTabs the panel drops its files silently; no preview may outlive its file.
  closePreviews();
  setCloseToolTip(tr("Clear Project"));
  panel().clear(closeTabs);
  data->clearProject(askCustomModels);
  dropLostTreeKeys();
  record->reset();
  refreshProjectMark();
  views().stateChanged(0);
}

void EditorMode::refreshProjectMark() {
  if (bulkDepth > 0) {
    projectMarkPending = true;
    return;
  }
  panel().setProjectModified(record->isProjectModified());
}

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
  if (models && !data->loadModels(models, false, IsHeadless(), &*checkpoint))
    return abandon("Couldn't parse the models");
  DataController::TreeSet trees;
  const bool parsed = data->parseTrees(root, trees);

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

  panel().onFileRemoved(path, false);
  data->removeFileTrees(path);
  record->removeFile(path);
  if (fromTemplate) path = untitledPath(path);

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
    mainTree = QString::fromUtf8(attribute);
    panel().setMainTree(path, mainTree);
  } else if (names.size() == 1) {
    mainTree = names.front();
  } else if (!report.mainTree.empty() && report.selfReferences.empty() && report.treesOnCycle.empty()) {
    mainTree = QString::fromStdString(report.mainTree);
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
  if (again->isChecked()) settings::setValue(settings::kAutoloadIncludes, QStringLiteral("always"));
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
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    WarningMessage(panelWidget, tr("Error parsing file"), file.errorString());
    return false;
  }
  const auto bytes = readDocumentFile(file);
  if (!bytes) {
    WarningMessage(panelWidget, tr("Error opening the file"), QString::fromStdString(bytes.error()));
    return false;
  }
  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  if (document.Parse(bytes->constData()) != tinyxml2::XML_SUCCESS) {
    WarningMessage(panelWidget, tr("Error parsing file"),
                   tr("Not a valid XML file:\n%0").arg(QString::fromUtf8(document.ErrorStr())));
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
  const QString projectName = nameAttribute ? QString::fromUtf8(nameAttribute) : QString();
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

  BulkUpdate bulk(*this);
  clearProject(false, false);
  if (const auto* models = root->FirstChildElement("TreeNodesModel")) data->loadModels(models, false, false);

  const QDir folder = QFileInfo(path).absoluteDir();
  QStringList loaded;
  std::set<QString> pending;
  for (auto* include = root->FirstChildElement("include"); include; include = include->NextSiblingElement("include")) {
    const char* member = include->Attribute("path");
    if (!member) {
      WarningMessage(panelWidget, tr("Error parsing file"), tr("Missing attribute [path] in <include>"));
      return false;
    }
    const QString resolved = QDir::cleanPath(folder.absoluteFilePath(QDir::cleanPath(QString::fromUtf8(member))));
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
  const QString id = QString::fromStdString(model->registrationId);
  const QString type = QString::fromLatin1(toStr(model->type));
  if (!data->addModel(model)) {
    qWarning() << "Model not added, its ID is taken:" << type << id;
    return;
  }
  PaletteEntry entry{id, type, model->hasFlag(NodeModel::BuiltIn), model->hasFlag(NodeModel::Editable)};
  if (paletteBatch)
    paletteBatch->push_back(std::move(entry));
  else
    panel().addPaletteModel(entry.name, entry.category, entry.builtin, entry.editable);
  refreshProjectMark();
}

void EditorMode::onEmptyFileRequested() {
  const QString suffix = DataController::format() == BT::BTFormat::V3 ? QStringLiteral("_v3") : QString();
  loadFile(tr(":/resources/untitled%1.xml").arg(suffix), QString::fromLatin1(kAllTrees));
}

// ---- Tree updates ----

void EditorMode::onTreeUpdated(TreeID treeId) {
  panel().setTreeModified(treeId, record->isTreeModified(treeId));
  panel().setFileModified(treeId.file, record->isFileModified(treeId.file));
  updateTreeBlackboardKeys(treeId);
  updateBlackboardKeysModel();
  views().onTreeUpdated(treeId);
  markPreviewStale(treeId.file);
}

void EditorMode::onTreeMoved(TreeID oldId, TreeID newId) {
  try {
    if (data->moveTree(oldId, newId)) record->moveTreeHash(oldId, newId);
  } catch (const std::exception& error) {
    reportMoveFailure(error);
  }
}

void EditorMode::onTreeRenamed(TreeID oldId, TreeID newId) {
  panel().renameTree(oldId, newId.name);
  // Files that still hold a tree of the old name keep their SubTree nodes on it.
  const std::set<QString> keptFiles = data->filesWithTree(oldId.name);
  const auto oldModel = data->getModel(oldId.name);
  if (keptFiles.empty()) {
    QString anyType;
    removeModel(oldId.name, anyType);
  }
  const NodeModel::Ptr newModel = ensureSubTreeModel(newId.name, oldModel ? *oldModel : nullptr);
  for (const ModelUsage& usage : data->treesUsingModel(oldId.name)) {
    if (keptFiles.contains(usage.tree.file)) continue;
    for (const kestrix::NodeInstance::Ptr& node : usage.nodes) node->setModel(newModel);
  }
  treeValueCounts.clear();  // stored nodes changed their values in place
  views().onTreeRenamed(oldId.name, QString::fromStdString(newModel->registrationId), keptFiles);
  markPreviewStale(QString());  // SubTree nodes of other files name the tree anew
}

void EditorMode::onTreeAddRequested(TreeID treeId) {
  if (!data->isTreeNameAvailable(treeId)) return;
  const auto rootModel = data->getModel("AlwaysSuccess");
  if (!rootModel) {
    WarningMessage(panelWidget, tr("Error"), tr("Model not found."));
    return;
  }
  auto tree = std::make_shared<TreeInstance>();
  tree->treeId = treeId.name.toStdString();
  tree->models = data->modelLibrary();
  tree->nodes.push_back(std::make_shared<kestrix::NodeInstance>(*rootModel));
  registerTree(treeId, tree);
  panel().addTree(treeId);
  panel().setFileModified(treeId.file, record->isFileModified(treeId.file));
}

void EditorMode::onSubtreeRequested(TreeID treeId, NodeId rootNode,
                                    std::vector<kestrix::NodeInstance::Ptr> subtreeNodes) {
  // A subtree needs a root; an empty selection would make a tree that cannot be saved or shown.
  if (subtreeNodes.empty() || !subtreeNodes.front()) return;
  const QString name = Questions::current()
                           .text(panelWidget, tr("Create Subtree"), tr("Name:"), QStringLiteral("Subtree"))
                           .value_or(QString());
  if (name.isEmpty()) return;
  const TreeID subtreeId(treeId.file, name);
  if (!data->isTreeNameAvailable(subtreeId)) return;
  auto tree = std::make_shared<TreeInstance>();
  tree->treeId = name.toStdString();
  tree->models = data->modelLibrary();
  tree->nodes = std::move(subtreeNodes);  // the same node objects as in the tree they were selected in
  registerTree(subtreeId, tree);
  panel().addTree(subtreeId);
  updateBlackboardKeysModel();
  views().onSubtreeCreated(treeId, rootNode, subtreeId);
  panel().setFileModified(treeId.file, record->isFileModified(treeId.file));
}

namespace {

// The completion-list form of a value: no line breaks.
QString completionKey(const QString& value) {
  if (!value.contains(QLatin1Char('\n'))) return value;
  QString key = value;
  return key.remove(QLatin1Char('\n'));
}

std::set<QString> completionKeys(const std::set<QString>& values) {
  std::set<QString> keys;
  for (const QString& value : values) keys.insert(completionKey(value));
  return keys;
}

}  // namespace

void EditorMode::updateTreeBlackboardKeys(const TreeID& treeId) {
  const TreeInstance::Ptr tree = data->getTree(treeId, true);
  const auto entry = treeBlackboardKeys.find(treeId);
  std::set<QString> values;
  if (tree) {
    // A tree written back after an edit is counted again only where its nodes changed; the same
    // distinct values give the same keys.
    if (!treeValueCounts[treeId].update(*tree) && entry != treeBlackboardKeys.end()) return;
    values = treeValueCounts[treeId].validValues();
  } else {
    treeValueCounts.erase(treeId);
  }
  if (entry == treeBlackboardKeys.end() ? !tree : tree && entry->second == values) return;  // nothing to change
  std::set<QString> oldKeys = entry != treeBlackboardKeys.end() ? completionKeys(entry->second) : std::set<QString>();
  if (tree)
    treeBlackboardKeys[treeId] = std::move(values);
  else
    treeBlackboardKeys.erase(treeId);
  blackboardKeysChanged = true;
  if (bulkDepth > 0) {
    // The keys the tree gave before the bulk are what the owners still hold for it.
    keysBeforeBulk.try_emplace(treeId, std::move(oldKeys));
    return;
  }
  moveTreeKeys(treeId, oldKeys);
}

void EditorMode::dropLostTreeKeys(const std::optional<QString>& file) {
  std::vector<TreeID> lost;
  auto it = file ? treeBlackboardKeys.lower_bound(TreeID(*file, QString())) : treeBlackboardKeys.begin();
  for (; it != treeBlackboardKeys.end() && (!file || it->first.file == *file); ++it)
    if (!data->getTree(it->first, true)) lost.push_back(it->first);
  for (const TreeID& id : lost) updateTreeBlackboardKeys(id);
  if (!lost.empty()) updateBlackboardKeysModel();
}

void EditorMode::moveTreeKeys(const TreeID& treeId, const std::set<QString>& oldKeys) {
  const auto current = treeBlackboardKeys.find(treeId);
  const std::set<QString> newKeys =
      current != treeBlackboardKeys.end() ? completionKeys(current->second) : std::set<QString>();

  // Each key is listed by the first tree (in TreeID order) that holds it. Only the trees that
  // held that place for a key that came or went need their share of the list rebuilt.
  std::set<TreeID> affected{treeId};
  for (const QString& key : oldKeys) {
    if (newKeys.contains(key)) continue;
    const auto owners = keyOwners.find(key);
    if (owners == keyOwners.end()) continue;
    owners->erase(treeId);
    if (owners->empty())
      keyOwners.erase(owners);
    else
      affected.insert(*owners->begin());
  }
  for (const QString& key : newKeys) {
    if (oldKeys.contains(key)) continue;
    std::set<TreeID>& owners = keyOwners[key];
    if (!owners.empty()) affected.insert(*owners.begin());
    owners.insert(treeId);
  }
  for (const TreeID& id : affected) {
    const auto holder = treeBlackboardKeys.find(id);
    if (holder == treeBlackboardKeys.end()) {
      keyShares.erase(id);
      continue;
    }
    QStringList& share = keyShares[id];
    share.clear();
    std::set<QString> taken;  // two values may differ only in their line breaks
    for (const QString& value : holder->second) {
      const QString key = completionKey(value);
      const auto owners = keyOwners.constFind(key);
      if (owners != keyOwners.cend() && *owners->begin() == id && taken.insert(key).second) share << key;
    }
  }
}

void EditorMode::settleBulkKeys() {
  const std::map<TreeID, std::set<QString>> changed = std::exchange(keysBeforeBulk, {});
  // Few trees changed, as when a file joins a big project: only their keys move. Otherwise all
  // owners and shares are made again in one walk in TreeID order, which appends every owner at
  // the end of its set instead of searching for its place.
  if (changed.size() * 4 < treeBlackboardKeys.size()) {
    for (const auto& [id, oldKeys] : changed) moveTreeKeys(id, oldKeys);
    return;
  }
  keyOwners.clear();
  keyShares.clear();
  for (const auto& [id, values] : treeBlackboardKeys) {
    QStringList& share = keyShares[id];
    for (const QString& value : values) {
      const QString key = completionKey(value);
      std::set<TreeID>& owners = keyOwners[key];
      if (owners.empty()) share << key;  // the first tree that gives the key lists it, once
      if (owners.empty() || *owners.rbegin() != id) owners.insert(owners.end(), id);
    }
  }
}

void EditorMode::updateBlackboardKeysModel() {
  if (bulkDepth > 0) {
    keysModelPending = true;
    return;
  }
  // Most tree updates move or rewire nodes and leave every value as it was; the list this editor
  // set last is then still current.
  QStringListModel* model = blackboardKeysModel();
  if (!blackboardKeysChanged && model->stringList().isSharedWith(lastBlackboardKeys)) return;
  qsizetype size = 0;
  for (const auto& [id, share] : keyShares) size += share.size();
  QStringList list;
  list.reserve(size);
  for (const auto& [id, share] : keyShares) list << share;
  model->setStringList(list);
  lastBlackboardKeys = model->stringList();
  blackboardKeysChanged = false;
}

// ---- Saving ----

bool EditorMode::confirmUnsavedChanges() {
  views().flushPendingEdits();
  if (!record->isModified()) return true;
  if (IsHeadless()) {
    logDiscardedChanges();
    return true;
  }
  switch (ask(panelWidget, QMessageBox::Warning, tr("Unsaved changes!"),
              tr("If you continue, any modification will be lost.\nDo you want to save changes?"),
              QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel)) {
    case QMessageBox::Save:
      return saveProject();
    case QMessageBox::Discard:
      return true;
    default:
      return false;
  }
}

void EditorMode::logDiscardedChanges() const {
  QStringList lost;
  for (const auto& [file, modified] : record->fileModifiedMap())
    if (modified) lost << file;
  if (!record->path.isEmpty() && record->isProjectModified()) lost << record->path;
  qWarning() << "Unsaved changes discarded:" << lost;
}

void EditorMode::onFileSaveRequested(QString filePath, bool saveAs) {
  const QFileInfo info(filePath);
  QString target = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".xml");
  if (saveAs) target = Questions::current().saveFileName(panelWidget, tr("Save file as..."), target, tr("XML(*.xml)"));
  if (target.isEmpty()) return;
  if (target == filePath || confirmOverwrite(target)) saveFile(filePath, target, false);
}

kestrix::Result<QByteArray> EditorMode::buildTreeXml(const QString& filePath) const {
  return buildTreeXml(filePath, record->includes(filePath));
}

kestrix::Result<QByteArray> EditorMode::buildTreeXml(const QString& filePath, const QStringList& includes) const {
  return treeFileXml(data->trees(), filePath, includes, panel().mainTree(filePath), treeFileOptionsFromSettings());
}

QStringList EditorMode::includesOutside(const std::set<QString>& files) const {
  QStringList outside;
  for (const QString& file : files)
    for (const QString& include : record->includes(file))
      if (!include.isEmpty() && !files.contains(ProjectData::resolveInclude(file, include)))
        outside << QFileInfo(file).fileName() + QStringLiteral(": ") + include;
  return outside;
}

bool EditorMode::writeTreeFile(const QString& path, const kestrix::Result<QByteArray>& text) {
  const auto written = text ? writeFileAtomically(path, *text) : kestrix::Result<void>(kestrix::Error(text.error()));
  if (written) return true;
  WarningMessage(
      panelWidget, tr("Error in save to file"),
      tr("Error happend during save the tree into %0\n%1").arg(path, QString::fromStdString(written.error())));
  return false;
}

bool EditorMode::saveFile(const QString& oldPath, const QString& newPath, bool copyOnly) {
  views().flushPendingEdits();
  const QStringList names = data->treeNames(oldPath);
  if (!writeTreeFile(newPath, buildTreeXml(oldPath))) return false;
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
  record->markFileSaved(oldPath, newPath);
  panel().updateSavedFile(oldPath, newPath);
  refreshProjectMark();
  return true;
}

bool EditorMode::writeProjectFile(const QString& name, QString& path, const std::set<QString>& files) {
  path = projectFilePath(path);
  const auto text = projectFileXml(name, path, files, *data->modelLibrary());
  if (!text || !writeFileAtomically(path, *text)) {
    WarningMessage(panelWidget, tr("Error"), tr("Can't save project file."));
    return false;
  }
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
  for (const QString& file : dialog.filesToSave()) saveFile(file, file, false);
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

  QString projectPath = dialog.projectFilePath();
  const bool openCopy = dialog.openAfterExport();
  const std::set<std::pair<QString, QString>> mapping = dialog.fileMapping();
  const std::map<QString, QString> copyOf(mapping.cbegin(), mapping.cend());
  std::set<QString> copies;
  for (const auto& [source, target] : mapping) {
    // An include of a copied file names its copy: the copy opens alone as the original does.
    const QStringList includes = includesOfCopy(source, target, record->includes(source), copyOf);
    // A project file listing a copy that was never written would open as a broken project.
    if (!writeTreeFile(target, buildTreeXml(source, includes))) return false;
    copies.insert(target);
  }
  if (!writeProjectFile(record->name, projectPath, copies)) return false;
  settings::setValue(settings::kExportProjectDir, QFileInfo(projectPath).absolutePath());
  // Asks about unsaved work first; a cancel keeps the open project, the copy stays on disk.
  if (openCopy) loadProject(projectPath, false);
  return true;
}

// ---- XML preview ----

QString EditorMode::previewText(const QString& filePath) const {
  const auto xml = buildTreeXml(filePath);
  return xml ? QString::fromUtf8(*xml) : QString::fromStdString(xml.error());
}

void EditorMode::onShowPreviewXML(QString filePath) {
  if (previewDialogs.contains(filePath) || !panelWidget) return;
  views().flushPendingEdits();
  auto* window = new XMLPreviewDialog(filePath, panelWidget);
  window->onSetXML(previewText(filePath));
  window->show();
  previewDialogs[filePath] = window;

  connect(window, &XMLPreviewDialog::closedEvent, this, [this, filePath, window] { forgetPreview(filePath, window); });
  // Destroyed without a close when the panel goes first.
  connect(window, &QObject::destroyed, this, [this, filePath, window] { forgetPreview(filePath, window); });
  connect(projectWidget, &ProjectWidget::fileRemoved, window, [window](const QString& file) {
    if (file == window->path()) window->close();
  });
}

void EditorMode::markPreviewStale(const QString& filePath) {
  if (filePath.isEmpty()) {
    for (const auto& [path, window] : previewDialogs) stalePreviews.insert(path);
  } else if (previewDialogs.contains(filePath)) {
    stalePreviews.insert(filePath);
  }
  if (stalePreviews.empty() || std::exchange(previewRefreshPosted, true)) return;
  QMetaObject::invokeMethod(this, &EditorMode::refreshStalePreviews, Qt::QueuedConnection);
}

void EditorMode::refreshStalePreviews() {
  // No flush here: a waiting write-back announces its tree when it runs, and the preview follows
  // then; flushing at every refresh would undo the throttle of a drag.
  previewRefreshPosted = false;
  for (const QString& path : std::exchange(stalePreviews, {})) {
    const auto entry = previewDialogs.find(path);
    if (entry == previewDialogs.end() || !entry->second) continue;
    try {
      entry->second->onSetXML(previewText(path));
    } catch (const std::exception& error) {
      qWarning() << "XML preview of" << path << "not refreshed:" << error.what();
    }
  }
}

void EditorMode::forgetPreview(const QString& filePath, const XMLPreviewDialog* window) {
  const auto entry = previewDialogs.find(filePath);
  if (entry != previewDialogs.end() && (entry->second.isNull() || entry->second.data() == window))
    previewDialogs.erase(entry);
}

void EditorMode::closePreviews() {
  const auto windows = previewDialogs;  // each close erases its entry
  for (const auto& [path, window] : windows)
    if (window) window->close();
  previewDialogs.clear();
}

// ---- Subtree-cycle check ----

void EditorMode::checkSubtreeCycles(const QString& filePath) {
  kestrix::SubtreeGraph graph;
  for (const auto& [id, tree] : treesOfFile(data->trees(), filePath)) {
    std::unordered_set<std::string> uses;
    if (views().isTreeLoaded(id)) {
      uses = views().getSubtreeReferencesFromGraphModel(id);  // unsaved edits count
    } else {
      for (const kestrix::NodeInstance::Ptr& node : tree->nodes)
        if (node->model && node->model->type == BT::NodeType::SubTree) uses.insert(node->model->registrationId);
    }
    graph[id.name.toStdString()] = std::move(uses);
  }
  record->setTreeErrors(filePath, kestrix::CheckSubtreeCycles(graph));
  showTreeErrors(filePath);
}

void EditorMode::showTreeErrors(const QString& filePath) {
  for (const auto& [id, tree] : treesOfFile(data->trees(), filePath)) {
    views().removeTreeError(id, ProjectRecord::SelfReference);
    views().removeTreeError(id, ProjectRecord::CircularDependency);
    const std::set<int> errors = record->treeErrors(id);
    for (int error : errors) views().addTreeError(id, error);
    panel().setTreeHierarchyError(id, !errors.empty());
  }
}

// ---- Handlers ----

void EditorMode::forgetFile(const QString& filePath) {
  data->removeFileTrees(filePath);
  dropLostTreeKeys(filePath);
  record->removeFile(filePath);
}

void EditorMode::handleFileRemoved(const QString& filePath) {
  forgetFile(filePath);
  refreshProjectMark();
}

void EditorMode::handleTreeRemoved(const TreeID& treeId) {
  data->removeTree(treeId);
  record->savedTreeHashes.erase(treeId);
  onTreeUpdated(treeId);
}

void EditorMode::reportMoveFailure(const std::exception& error) {
  qCritical() << "Tree not moved:" << error.what();
  WarningMessage(panelWidget, tr("Error"), QString::fromUtf8(error.what()));
}

void EditorMode::handleTreeMovedBetweenFiles(const QString& prevFile, const QString& newFile,
                                             const QString& instanceName) {
  const TreeID oldId(prevFile, instanceName);
  const TreeID newId(newFile, instanceName);
  try {
    if (data->moveTree(oldId, newId)) record->moveTreeHash(oldId, newId);
  } catch (const std::exception& error) {
    reportMoveFailure(error);
    return;
  }
  onTreeUpdated(oldId);
  panel().setFileModified(newFile, record->isFileModified(newFile));
}

void EditorMode::handleProjectRenamed(const QString& projectName) {
  record->name = projectName;
  refreshProjectMark();
}

void EditorMode::handleTreeReload(const TreeID& treeId) {
  if (!loadFile(treeId.file, treeId.name))
    WarningMessage(panelWidget, tr("Error"), tr("Could not find '%0' in \"%1\".").arg(treeId.name, treeId.file));
}

void EditorMode::handleTreeRename(const QString& filePath, const QString& oldName, const QString& newName) {
  const TreeID newId(filePath, newName);
  if (!data->isTreeNameAvailable(newId)) return;
  const TreeID oldId(filePath, oldName);
  try {
    if (data->moveTree(oldId, newId)) record->moveTreeHash(oldId, newId);
  } catch (const std::exception& error) {
    reportMoveFailure(error);
    return;
  }
  onTreeRenamed(oldId, newId);
  onTreeUpdated(newId);
}

void EditorMode::handleFileReload(const QString& filePath) {
  if (const auto includes = loadFile(filePath, QString())) autoloadIncludes(*includes, false);
}

void EditorMode::handleIncludesChanged(const QString& filePath, const QStringList& fileIncludes) {
  data->projectData().setIncludes(filePath, fileIncludes);
  panel().setFileModified(filePath, record->isFileModified(filePath));
}

void EditorMode::handleValidityChanged(const TreeID& treeId, bool valid) {
  panel().onValidationChanged(treeId, valid);
  updateProjectButtons();
  subtreeCheckBatch->add(treeId.file);
}

void EditorMode::updateProjectButtons() {
  if (!panelWidget) return;
  const bool invalid = panel().hasInvalidTrees();
  panelUi->buttonExport->setEnabled(!invalid);
  panelUi->buttonSave->setEnabled(!invalid);
}

void EditorMode::handleNodeAdded(const TreeID& treeId, NodeId, const kestrix::NodeInstance::Ptr& instance) {
  if (instance && instance->model && instance->model->type == BT::NodeType::SubTree)
    subtreeCheckBatch->add(treeId.file);
}

void EditorMode::handleNodeDeleted(const TreeID& treeId, kestrix::UID, BT::NodeType nodeType) {
  if (nodeType == BT::NodeType::SubTree) subtreeCheckBatch->add(treeId.file);
}

void EditorMode::handleTreeShown(const TreeID& treeId) {
  subtreeCheckBatch->add(treeId.file);
}

void EditorMode::handleModelAdded(const QString& name) {
  const auto model = data->getModel(name);
  if (!model) return;
  panel().addPaletteModel(QString::fromStdString((*model)->registrationId), QString::fromLatin1(toStr((*model)->type)),
                          (*model)->hasFlag(NodeModel::BuiltIn), (*model)->hasFlag(NodeModel::Editable));
  refreshProjectMark();
}

void EditorMode::handleModelUpdated(const QString& name, const QString& type) {
  treeValueCounts.clear();  // the nodes of the model were given it in place, values re-mapped
  const auto model = data->getModel(name);
  if (!model) return;
  const QString id = QString::fromStdString((*model)->registrationId);
  panel().removePaletteModel(id, type);
  panel().addPaletteModel(id, QString::fromLatin1(toStr((*model)->type)), (*model)->hasFlag(NodeModel::BuiltIn),
                          (*model)->hasFlag(NodeModel::Editable));
  refreshProjectMark();
  markPreviewStale(QString());  // the files whose trees use the model describe it anew
}

void EditorMode::handleModelRemoved(const QString& name, const QString& type) {
  panel().removePaletteModel(name, type);
}

void EditorMode::handleEditModel(const QString& modelName) {
  NodeModelEditorDialog dialog(data->modelLibrary(), modelName, false, panelWidget.data());
  editModel(dialog, modelName);
}

void EditorMode::handleViewModel(const QString& modelName) {
  NodeModelEditorDialog dialog(data->modelLibrary(), modelName, false, panelWidget.data());
  dialog.setReadOnly();
  editModel(dialog, modelName);
}

void EditorMode::handleCloneModel(const QString& modelName) {
  NodeModelEditorDialog dialog(data->modelLibrary(), modelName, true, panelWidget.data());
  createModel(dialog);
}

void EditorMode::handleCreateModel(const QString& type) {
  NodeModelEditorDialog dialog(data->modelLibrary(), type, panelWidget.data());
  createModel(dialog);
}

// ---- Node models ----

void EditorMode::createModel(NodeModelEditorDialog& dialog) {
  // The controller adds the model (an ID it holds already keeps its model) and announces it;
  // the palette row and the project mark follow from that announcement.
  if (Questions::current().execDialog(dialog) == QDialog::Accepted) data->onNodeModelNeeded(dialog.nodeModel());
}

namespace {

// "file.xml/tree" of each user, in TreeID order.
QStringList usageNames(const std::vector<ModelUsage>& users) {
  QStringList names;
  for (const ModelUsage& usage : users)
    names << QFileInfo(usage.tree.file).fileName() + QLatin1Char('/') + usage.tree.name;
  return names;
}

}  // namespace

void EditorMode::editModel(NodeModelEditorDialog& dialog, const QString& modelName) {
  const std::vector<ModelUsage> users = data->treesUsingModel(modelName);
  QStringList invalidTabs;
  const std::vector<TreeID> openTrees = views().treesUsingModel(modelName, invalidTabs);
  if (!invalidTabs.isEmpty()) {
    WarningMessage(panelWidget, tr("Can't modify Model"),
                   tr("The following tabs are in an invalid state. Fix them before modifying the model:\n\n") +
                       invalidTabs.join(QLatin1Char('\n')),
                   QMessageBox::Cancel, QMessageBox::Ok);
    return;
  }
  const QString usersText = usageNames(users).join(QLatin1Char('\n'));
  if (!usersText.isEmpty()) dialog.setWarning(tr("Model being used in the following trees:\n\n") + usersText);
  if (Questions::current().execDialog(dialog) != QDialog::Accepted) return;

  const NodeModel definition = dialog.nodeModel();
  const auto current = data->getModel(modelName);
  if (!current || **current == definition) return;
  const QString newId = QString::fromStdString(definition.registrationId);
  // An ID another model holds would cost the old model and then find no place for the new one.
  if (newId != modelName && data->getModel(newId)) {
    WarningMessage(panelWidget, tr("Can't modify Model"), tr("A model with the ID '%1' already exists.").arg(newId));
    return;
  }
  if (!views().confirmModelUpdate(**current, definition, usersText)) return;

  auto shared = std::make_shared<NodeModel>(definition);
  if (newId != modelName || definition.type != (*current)->type) {
    QString anyType;
    removeModel(modelName, anyType);
    addModel(shared);
    panel().selectPaletteModel(newId);
  } else {
    (*data->modelLibrary())[modelName.toStdString()] = shared;
    refreshProjectMark();
  }
  for (const ModelUsage& usage : users)
    for (const kestrix::NodeInstance::Ptr& node : usage.nodes) node->setModel(shared);
  treeValueCounts.clear();  // stored nodes changed their values in place
  for (const TreeID& tree : openTrees) views().updateModelInTree(tree, modelName, shared);
  markPreviewStale(QString());  // the files whose trees use the model describe it anew
}

bool EditorMode::removeModel(const QString& name, QString& type) {
  if (!data->removeModel(name, type)) return false;
  panel().removePaletteModel(name, type);
  refreshProjectMark();
  return true;
}

void EditorMode::onRemoveModelRequested(QString modelName) {
  const std::vector<ModelUsage> users = data->treesUsingModel(modelName);
  if (users.empty()) {
    QString anyType;
    removeModel(modelName, anyType);
    return;
  }
  QString list;
  for (const QString& user : usageNames(users)) list += user + QLatin1Char('\n');
  WarningMessage(panelWidget, tr("Can't delete the model"),
                 tr("The model can't be removed, because it is still used by following trees:\n\n%1").arg(list),
                 QMessageBox::Cancel, QMessageBox::Ok);
}

void EditorMode::onRemoveSubtreeOrphans() {
  const std::set<QString> inUse = data->treeNamesInUse();
  // The palette's SubTree category, read from the library it shows.
  std::set<QString> subtreeModels;
  for (const auto& [id, model] : *data->modelLibrary())
    if (model && model->type == BT::NodeType::SubTree && !model->hasFlag(NodeModel::BuiltIn))
      subtreeModels.insert(QString::fromStdString(id));
  for (const QString& name : subtreeModels) {
    if (inUse.contains(name)) continue;
    QString type = QStringLiteral("SubTree");
    removeModel(name, type);
  }
}

// ---- Welcome page and recent files ----

namespace {

constexpr int kProjectLabelWidth = 200;
constexpr char kPrevProjectProperty[] = "Editor::prevLoadedProject";

}  // namespace

void EditorMode::setupWelcome() {
  welcomeUi->setupUi(welcomePage);
  const std::initializer_list<QPushButton*> tiles{welcomeUi->buttonWelcomeEmpty, welcomeUi->buttonWelcomeLoad,
                                                  welcomeUi->buttonTutorials, welcomeUi->buttonWelcomeReload};
  // A click on a tile's icon or text belongs to the tile.
  for (QPushButton* tile : tiles)
    for (QLabel* label : tile->findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
  // A path is shown as it is, never read as markup.
  welcomeUi->recentProjectLabel->setTextFormat(Qt::PlainText);

  connect(welcomeUi->buttonWelcomeEmpty, &QPushButton::clicked, this, &EditorMode::onEmptyFileRequested);
  connect(welcomeUi->buttonWelcomeLoad, &QPushButton::clicked, this, [this] { askLoadFile(nullptr, false); });
  connect(welcomeUi->buttonTutorials, &QPushButton::clicked, this, [this] {
    loadProject(QCoreApplication::applicationDirPath() +
                    QStringLiteral("/samples_v%1").arg(int(DataController::format())) +
                    QStringLiteral("/tutorials.btproj"),
                false);
  });
  connect(welcomeUi->buttonWelcomeReload, &QPushButton::clicked, this, [this] {
    if (welcomePage) loadProject(welcomeUi->buttonWelcomeReload->property(kPrevProjectProperty).toString(), false);
  });
  updatePreviousProject();
}

void EditorMode::updatePreviousProject() {
  if (!welcomePage) return;
  const QString path = settings::value(settings::kPrevLoadedProject).toString();
  QLabel* label = welcomeUi->recentProjectLabel;
  QPushButton* tile = welcomeUi->buttonWelcomeReload;
  if (path.isEmpty()) {
    label->setText(QCoreApplication::translate("EditorWelcome", "No recent project"));
  } else {
    QString shown = QDir::toNativeSeparators(path);
    const QString home = QDir::toNativeSeparators(QDir::homePath());
    if (shown.startsWith(home)) shown = QLatin1Char('~') + shown.mid(home.size());
    label->setText(QFontMetrics(label->font()).elidedText(shown, Qt::ElideLeft, kProjectLabelWidth));
    tile->setToolTip(path);
    tile->setProperty(kPrevProjectProperty, path);
  }
  tile->setEnabled(!path.isEmpty());
}

void EditorMode::updateRecentFiles(const QStringList& paths) {
  // The menu lives with the side panel, which the main window may have destroyed already.
  if (!panelWidget) return;
  const QStringList list =
      fillRecentFilesMenu(*menuRecentFiles, paths, this, [this](const QString& path) { openFile(path); });
  settings::setValue(settings::kEditorRecentFiles, list);
  panelUi->buttonRecent->setEnabled(!list.isEmpty());
}

void EditorMode::onClearRecentFiles() {
  if (!panelWidget) return;
  clearRecentFilesMenu(*menuRecentFiles);
  updateRecentFiles({});
}
