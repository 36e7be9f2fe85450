/*
 * Joins the project store, the record of what was saved, the side panel and the tree views into
 * one editing mode. Signals from the widgets, the store and the views end in handlers here, which
 * change the store first, then the record, and then have the panel redraw its marks from both. The
 * panel and the views are reached through two replaceable links, so the handlers do not depend on
 * the concrete widgets. Two nesting guards, one for bulk loads and one for palette rows, hold back
 * repeated refreshes until the outermost guard ends. The side panel may be destroyed before the
 * editor, so code that uses its form checks for it first.
 */
#include "editor/EditorMode.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/Questions.h"
#include "app/message_boxes.h"
#include "app/settings_table.h"
#include "editor/DataController.h"
#include "editor/EditorPanelAdapter.h"
#include "editor/ProjectRecord.h"
#include "editor/ViewControllerAdapter.h"
#include "editor/XMLPreviewDialog.h"
#include "editor/recent_files_menu.h"
#include "model/exact_text.h"
#include "panels/GraphicNodeConfig.h"
#include "panels/NodeModelEditorDialog.h"
#include "panels/NodeModelsPopup.h"
#include "panels/NodesTreeModel.h"
#include "ui_EditorPanelWidget.h"
#include "ui_EditorWelcome.h"
#include "views/ViewController.h"
#include "views/slot_guard.h"

namespace settings = kestrix::settings;
using kestrix::NodeModel;
using kestrix::TreeInstance;

// ---- Construction ----

namespace {

// What a guard does as it ends: no exception may leave a destructor, and where memory ran out even
// the note of the failure may fail.
template <typename Work>
void settleQuietly(const char* what, Work&& work) noexcept {
  // The work may throw only types derived from std::exception: anything else would leave this
  // noexcept function and end the program.
  try {
    work();
  } catch (const std::exception& error) {
    try {
      qCritical() << what << "not brought up to date:" << error.what();
    } catch (...) {
    }
  }
}

}  // namespace

// Guards may nest, and only the one that takes the depth from 0 to 1 puts the panel's order on
// hold. The number of exceptions in flight is kept so that the destructor can tell a new one from
// one that was already passing when the guard was made.
EditorMode::BulkUpdate::BulkUpdate(EditorMode& editor) : editor(editor), uncaught(std::uncaught_exceptions()) {
  if (editor.bulkDepth++ == 0) editor.panel().holdOrder(true);
}

// With two nested guards the inner one takes the depth from 2 to 1 and returns; the outer one
// reaches 0 and settles what both held back.
EditorMode::BulkUpdate::~BulkUpdate() {
  if (--editor.bulkDepth > 0) return;
  if (std::uncaught_exceptions() > uncaught) {
    // Later, from the event loop, once whoever catches the exception has made room again.
    settleQuietly("The project panel and the completion list were", [held = &editor] {
      // The editor is the timer's context object, so the call is dropped if the editor is
      // destroyed first. Another bulk update may have begun by the time it runs, which is why
      // settleHeldBack checks the depth again.
      QTimer::singleShot(0, held, [held] { runGuarded("Settling a load", [held] { held->settleHeldBack(); }); });
    });
    return;
  }
  settleQuietly("The project panel and the completion list were", [this] { editor.settleHeldBack(); });
}

// While the depth is above 0, addPaletteModel and removePaletteModel queue their rows instead of
// passing them to the panel. The depth counts nested batches, and the saved exception count serves
// the destructor as it does in BulkUpdate.
EditorMode::PaletteBatch::PaletteBatch(EditorMode& editor) : editor(editor), uncaught(std::uncaught_exceptions()) {
  ++editor.paletteBatchDepth;
}

EditorMode::PaletteBatch::~PaletteBatch() {
  // While an exception passes, the changes wait for the next batch or settleHeldBack.
  if (--editor.paletteBatchDepth > 0 || std::uncaught_exceptions() > uncaught) return;
  settleQuietly("The palette was", [this] { editor.flushPalette(); });
}

// Catches up on everything that was put off while bulkDepth was above 0. It does nothing while a
// bulk update is open, since the end of that one calls it again.
void EditorMode::settleHeldBack() {
  if (bulkDepth > 0) return;
  panel().holdOrder(false);
  if (!keysBeforeBulk.empty()) settleBulkKeys();
  // The flag is cleared before the work starts, so a request that comes in during the work is not
  // wiped out afterwards.
  if (std::exchange(keysModelPending, false)) updateBlackboardKeysModel();
  if (std::exchange(projectMarkPending, false)) refreshProjectMark();
  // An open palette batch flushes its own rows when it ends, so they are left alone here.
  if (paletteBatchDepth == 0) flushPalette();
}

// The order matters: the links must be set before anything calls panel() or views(), setupUi must
// run before the form's layouts and buttons are used, and the subtree batch must exist before
// connectViews lets view signals reach the handlers that add to it.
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
  // The callback asks for the panel at the time of the call and not now, so a link set later
  // through setPanelLink is used here too.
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
  // Every new key restarts the 50 ms wait, so a burst of edits costs one check per file. Keys
  // added at 0, 30 and 60 ms are delivered together at about 110 ms, and a file added three times
  // is checked once.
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

// The map of previews is emptied before the first window is deleted, so code that runs during the
// deletions finds no dying window in it. Deleting the panel also deletes its children, among them
// the project and model widgets, the node popup and the recent files menu.
EditorMode::~EditorMode() {
  // Their refreshes call the editor.
  for (const auto& [path, window] : std::exchange(previewDialogs, {})) delete window.data();
  // Widgets never handed to a main window are still ours.
  if (panelWidget && !panelWidget->parent()) delete panelWidget;
  // A page that has a parent is left to it, since Qt deletes children together with their parent.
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
    // Without a file behind the current tree the name is empty, and the shortcut then does
    // nothing.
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
  // The lambdas below outlive this function, so each captures its own copy of the filter and
  // passes the address of that copy; capturing by reference would leave them with a dead local.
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

  // The palette follows the model library through these three signals. Code that changes models
  // through the store, such as clearProject, therefore does not update the palette itself.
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

// The form object belongs to the editor and outlives the widgets it points to, so panelWidget has
// to be tested before a button is touched. Once the panel is gone the answer is an empty string.
QString EditorMode::closeButtonToolTip() const {
  return panelWidget ? panelUi->buttonClose->toolTip() : QString();
}

void EditorMode::setCloseToolTip(const QString& text) {
  if (panelWidget) panelUi->buttonClose->setToolTip(text);
}

// Null goes back to the built-in adapter, so panel() has something to return after any call. The
// link is not owned: it must stay alive until it is replaced or reset with null.
void EditorMode::setPanelLink(EditorPanelLink* link) {
  panelLink = link ? link : defaultPanel.get();
}

// Works like setPanelLink, including the ownership rule; the fallback is the view adapter or, in a
// headless editor, the plain base link.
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

// With ask the user's answer decides. Without it the mode can always be left, and what gets lost
// is only logged; a tree that is invalid counts as a loss even if the record sees no modification.
bool EditorMode::canLeave(bool ask) {
  views().flushPendingEdits();  // the question, and the log of what is lost, count the last edit
  if (ask) return confirmUnsavedChanges();
  if (record->isModified() || panel().hasInvalidTrees()) logDiscardedChanges();
  return true;
}

QWidget* EditorMode::sideWidget() {
  return panelWidget;
}

QWidget* EditorMode::welcomeWidget() {
  return welcomePage;
}

void EditorMode::activate() {
  // The store serves the whole program and may still hold what was loaded before the editor became
  // active, so it is emptied without a question. dropLostTreeKeys follows the removal, as it does
  // in clearProject and forgetFile.
  data->clearProject(false);
  dropLostTreeKeys();
  actionReorder->setEnabled(true);
  disconnectModeConnections();  // a second activation must not double them
  if (!view) return;
  // These connections are kept so that deactivate can cut them. The ones made in connectPanel and
  // connectViews stay for the life of their objects, whether the mode is active or not.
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

// Throws the project away without asking, custom models included. The question about unsaved
// changes is put by canLeave, so that has to come first.
void EditorMode::deactivate() {
  clearProject(true, false);
  actionReorder->setEnabled(false);
  disconnectModeConnections();
}

// Disconnecting a connection whose sender or receiver has already been destroyed only returns
// false, so this also works after the panel took the node popup with it.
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
  // The views are told to refresh the node only after the dialog was accepted; a cancelled dialog
  // ends here.
  if (Questions::current().execDialog(dialog) == QDialog::Accepted) views().nodeInstanceUpdated(treeId, nodeId);
}

void EditorMode::clearProject(bool closeTabs, bool askCustomModels) {
  PaletteBatch palette(*this);  // the project's models leave the palette in blocks of rows
  // Without closeTabs the panel drops its files silently; no preview may outlive its file.
  closePreviews();
  setCloseToolTip(tr("Clear Project"));
  panel().clear(closeTabs);
  // The modelRemoved signals are handled while this call runs, and the batch above collects their
  // rows: ten removed models reach the panel as one removePaletteModels call when the outermost
  // batch ends.
  data->clearProject(askCustomModels);
  dropLostTreeKeys();
  // The record is reset after the panel and the store are empty, and the mark is refreshed after
  // that, so it is worked out for the cleared project and not for the old one.
  record->reset();
  refreshProjectMark();
  views().stateChanged(0);
}

// In a bulk update the request is only noted, and settleHeldBack carries it out once. A load that
// adds 200 models calls this 200 times but works out the mark a single time.
void EditorMode::refreshProjectMark() {
  if (bulkDepth > 0) {
    projectMarkPending = true;
    return;
  }
  panel().setProjectModified(record->isProjectModified());
}

// A file that declares the model can come to differ from its saved state, or match it again, when
// only the model changes. Unlike the project mark, this is not put off during a bulk update.
void EditorMode::refreshDeclaringFiles(const QString& modelId) {
  for (const QString& file : record->filesDeclaring(modelId))
    panel().setFileModified(file, record->isFileModified(file));
}

// ---- Handlers ----

void EditorMode::forgetFile(const QString& filePath) {
  // The project mark is left to the caller, which can forget several files and refresh the mark
  // once.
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
  // The tree is no longer in the store at this point, so onTreeUpdated has to cope with an id that
  // leads to no tree. The same holds for the old id after a move between files.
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
    // moveTree throws before it changes anything, so after a failure the saved hash still lies
    // under the old id, where the tree is. The hash moves only when a tree came back.
    if (data->moveTree(oldId, newId)) record->moveTreeHash(oldId, newId);
  } catch (const std::exception& error) {
    reportMoveFailure(error);
    return;
  }
  // A move touches two files: moving a tree from a.xml to b.xml updates a.xml through the old id
  // here, and b.xml gets its mark on the next line.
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
  // isTreeNameAvailable warns the user itself, so a plain return is enough. It is stricter than
  // moveTree, which refuses only a missing source or a taken target and knows nothing of included
  // files or model names.
  if (!data->isTreeNameAvailable(newId)) return;
  const TreeID oldId(filePath, oldName);
  try {
    if (data->moveTree(oldId, newId)) record->moveTreeHash(oldId, newId);
  } catch (const std::exception& error) {
    reportMoveFailure(error);
    return;
  }
  // The rename is announced first, so that the update that follows finds the tree under its new
  // name.
  onTreeRenamed(oldId, newId);
  onTreeUpdated(newId);
}

void EditorMode::handleFileReload(const QString& filePath) {
  // The empty tree name asks for the whole file. Its includes are then followed, while
  // handleTreeReload, which names one tree, uses the result only to see whether loading worked.
  if (const auto includes = loadFile(filePath, QString())) autoloadIncludes(*includes, false);
}

void EditorMode::handleIncludesChanged(const QString& filePath, const QStringList& fileIncludes) {
  // The store has to receive the list before the mark is worked out, since the record judges the
  // file by what the store holds.
  data->projectData().setIncludes(filePath, fileIncludes);
  panel().setFileModified(filePath, record->isFileModified(filePath));
}

void EditorMode::handleValidityChanged(const TreeID& treeId, bool valid) {
  // The panel must hear of the change first, because updateProjectButtons asks the panel whether
  // invalid trees remain.
  panel().onValidationChanged(treeId, valid);
  updateProjectButtons();
  subtreeCheckBatch->add(treeId.file);
}

// A single invalid tree is enough to disable both saving and exporting the project.
void EditorMode::updateProjectButtons() {
  if (!panelWidget) return;
  const bool invalid = panel().hasInvalidTrees();
  panelUi->buttonExport->setEnabled(!invalid);
  panelUi->buttonSave->setEnabled(!invalid);
}

// Only a SubTree node links one tree to another, so only such a node can close a cycle. A node
// without an instance or model is ignored.
void EditorMode::handleNodeAdded(const TreeID& treeId, NodeId, const kestrix::NodeInstance::Ptr& instance) {
  if (instance && instance->model && instance->model->type == BT::NodeType::SubTree)
    subtreeCheckBatch->add(treeId.file);
}

// Taking a SubTree node away may break a cycle, so the file is checked again here too and not just
// after additions.
void EditorMode::handleNodeDeleted(const TreeID& treeId, kestrix::UID, BT::NodeType nodeType) {
  if (nodeType == BT::NodeType::SubTree) subtreeCheckBatch->add(treeId.file);
}

void EditorMode::handleTreeShown(const TreeID& treeId) {
  subtreeCheckBatch->add(treeId.file);
}

// At most one of the two queues holds rows at a time: an addition first sends the waiting
// removals, and a removal first sends the waiting additions. This keeps the order of events.
// Updating a model queues its removal, and the addition that follows sends that removal first; the
// other way round the new row would be the one taken out.
void EditorMode::addPaletteModel(PaletteEntry entry) {
  if (paletteBatchDepth == 0) {
    panel().addPaletteModel(entry.name, entry.category, entry.builtin, entry.editable);
    return;
  }
  if (!paletteRemoved.empty()) panel().removePaletteModels(std::exchange(paletteRemoved, {}));
  paletteAdded.push_back(std::move(entry));
}

void EditorMode::removePaletteModel(const QString& name, const QString& type) {
  if (paletteBatchDepth == 0) {
    panel().removePaletteModel(name, type);
    return;
  }
  if (!paletteAdded.empty()) panel().addPaletteModels(std::exchange(paletteAdded, {}));
  paletteRemoved.push_back({name, type});
}

// Since only one queue can be filled, the order of these two lines does not matter. Each queue is
// emptied before its rows are passed on, so a call that fails or leads back here does not send
// them twice.
void EditorMode::flushPalette() {
  if (!paletteAdded.empty()) panel().addPaletteModels(std::exchange(paletteAdded, {}));
  if (!paletteRemoved.empty()) panel().removePaletteModels(std::exchange(paletteRemoved, {}));
}

void EditorMode::handleModelAdded(const QString& name) {
  const auto model = data->getModel(name);
  // The signal carries only a name, so the model is looked up; if the store does not have it,
  // there is nothing to show.
  if (!model) return;
  addPaletteModel({kestrix::fromUtf8Exactly((*model)->registrationId), QString::fromLatin1(toStr((*model)->type)),
                   (*model)->hasFlag(NodeModel::BuiltIn), (*model)->hasFlag(NodeModel::Editable)});
  refreshProjectMark();
  refreshDeclaringFiles(name);
}

void EditorMode::handleModelUpdated(const QString& name, const QString& type) {
  treeValueCounts.clear();  // the nodes of the model were given it in place, values re-mapped
  const auto model = data->getModel(name);
  if (!model) return;
  const QString id = kestrix::fromUtf8Exactly((*model)->registrationId);
  // The type from the signal finds the row that is there, and the new row takes the type the model
  // has now. A model that went from Action to Condition thus leaves one category and appears in
  // the other.
  removePaletteModel(id, type);
  addPaletteModel({id, QString::fromLatin1(toStr((*model)->type)), (*model)->hasFlag(NodeModel::BuiltIn),
                   (*model)->hasFlag(NodeModel::Editable)});
  refreshProjectMark();
  refreshDeclaringFiles(name);
  markPreviewStale(QString());  // the files whose trees use the model describe it anew
  // A file that was read declared the model anew (or an abandoned load put the old one back): the
  // trees of this editor's files that use it were given it in place.
  std::vector<ModelUsage> users = data->treesUsingModel(name);
  std::erase_if(users, [this](const ModelUsage& usage) { return !record->savedFileHashes.contains(usage.tree.file); });
  onTreesChangedInPlace(users);
}

// The model has left the library, so there is nothing to look up: the name and type from the
// signal identify the row.
void EditorMode::handleModelRemoved(const QString& name, const QString& type) {
  removePaletteModel(name, type);
  refreshDeclaringFiles(name);
}

void EditorMode::handleEditModel(const QString& modelName) {
  NodeModelEditorDialog dialog(data->modelLibrary(), modelName, false, panelWidget.data());
  editModel(dialog, modelName);
}

// Takes the same path as editing, with the dialog made read-only before it is shown.
void EditorMode::handleViewModel(const QString& modelName) {
  NodeModelEditorDialog dialog(data->modelLibrary(), modelName, false, panelWidget.data());
  dialog.setReadOnly();
  editModel(dialog, modelName);
}

void EditorMode::handleCloneModel(const QString& modelName) {
  // The true flag makes this a clone, and the dialog goes to createModel instead of editModel, so
  // the outcome is a further model next to the original.
  NodeModelEditorDialog dialog(data->modelLibrary(), modelName, true, panelWidget.data());
  createModel(dialog);
}

void EditorMode::handleCreateModel(const QString& type) {
  NodeModelEditorDialog dialog(data->modelLibrary(), type, panelWidget.data());
  createModel(dialog);
}

// ---- Welcome page and recent files ----

namespace {

constexpr int kProjectLabelWidth = 200;
// The reload tile carries the full path in this dynamic property, because its label shows only a
// shortened one. updatePreviousProject writes it and the click handler reads it.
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
    // The format is asked for at the click and not when the connection is made, so the samples
    // match the version in use: a format value of 4 gives the folder samples_v4 beside the
    // program.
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
    // Both paths are put into native separators before they are compared, as the prefix would not
    // match on Windows otherwise. With the home folder /home/me, /home/me/bt/a.btproj is shown as
    // ~/bt/a.btproj.
    const QString home = QDir::toNativeSeparators(QDir::homePath());
    if (shown.startsWith(home)) shown = QLatin1Char('~') + shown.mid(home.size());
    // The cut is made on the left, so the file name at the end stays readable within the 200
    // pixels.
    label->setText(QFontMetrics(label->font()).elidedText(shown, Qt::ElideLeft, kProjectLabelWidth));
    tile->setToolTip(path);
    tile->setProperty(kPrevProjectProperty, path);
  }
  // Without a path the tile is disabled, so a path left in its property from before cannot be
  // loaded by a click.
  tile->setEnabled(!path.isEmpty());
}

void EditorMode::updateRecentFiles(const QStringList& paths) {
  // The menu lives with the side panel, which the main window may have destroyed already.
  if (!panelWidget) return;
  // The list that comes back from filling the menu, not the one passed in, is stored and decides
  // whether the button is enabled, so settings and menu agree.
  const QStringList list =
      fillRecentFilesMenu(*menuRecentFiles, paths, this, [this](const QString& path) { openFile(path); });
  settings::setValue(settings::kEditorRecentFiles, list);
  panelUi->buttonRecent->setEnabled(!list.isEmpty());
}

// The action belongs to the editor and can outlive the panel and its menu, hence the check.
// Passing an empty list on then clears the stored setting and disables the button.
void EditorMode::onClearRecentFiles() {
  if (!panelWidget) return;
  clearRecentFilesMenu(*menuRecentFiles);
  updateRecentFiles({});
}
