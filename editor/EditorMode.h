#pragma once
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "editor/DebouncedBatch.h"
#include "editor/ModeAbstract.h"
#include "editor/PortValueCounts.h"
#include "model/NodeModel.h"
#include "model/TreeInstance.h"
#include "model/bt_enums.h"
#include "model/result.h"
#include "panels/PaletteEntry.h"

class EditorPanelLink;
class EditorViewsLink;
class NodeModelEditorDialog;
class NodeModelsPopup;
class NodeModelsWidget;
class NodesTreeModel;
class ProjectRecord;
struct ModelUsage;
class ProjectWidget;
class QAction;
class QMenu;
class QWidget;
class XMLPreviewDialog;

namespace tinyxml2 {
class XMLElement;
}

namespace Ui {
class EditorPanelWidget;
class EditorWelcome;
}  // namespace Ui

// The mode in which trees are built and kept in tree files grouped into a project: opening,
// saving and exporting tree files and projects, change tracking through the project record, the
// subtree-cycle check and the XML previews.
class EditorMode : public QObject, public ModeAbstract {
  Q_OBJECT
  Q_INTERFACES(ModeAbstract)
 public:
  EditorMode(DataController* data, ViewController* view, QObject* parent = nullptr);
  ~EditorMode() override;

  // The project panel with the palette, and the tree views, as the editor talks to them. Not
  // owned; null restores the editor's own panel and the view controller.
  void setPanelLink(EditorPanelLink* link);
  void setViewsLink(EditorViewsLink* link);

  ProjectRecord& projectRecord() const { return *record; }
  ProjectWidget* projectPanel() const { return projectWidget; }
  NodeModelsWidget* modelsPanel() const { return modelsWidget; }
  NodeModelsPopup* insertNodePopup() const { return modelsPopup; }
  // The close button's tool tip: "Clear Project", or "Close Project" once a project was loaded
  // or saved.
  QString closeButtonToolTip() const;
  QAction* reorderAction() const { return actionReorder; }
  QAction* saveCurrentFileAction() const { return actionSaveCurrentFile; }
  QMenu* recentFilesMenu() const { return menuRecentFiles; }
  // The open XML previews by tree-file path.
  const std::map<QString, QPointer<XMLPreviewDialog>>& xmlPreviews() const { return previewDialogs; }

  // ---- Mode interface ----
  QString name() const override;
  QString iconPath() const override;
  void init() override;
  bool canLeave(bool ask) override;
  QWidget* sideWidget() override;
  QWidget* welcomeWidget() override;
  void activate() override;
  void deactivate() override;
  QList<ToolButtonInfo> toolButtons() override;
  QList<QAction*> actions() override;
  void onNodeConfigRequested(TreeID treeId, NodeId nodeId, kestrix::NodeInstance::Ptr instance,
                             BtGraphics::ClickedArea section, int index) override;

  void clearProject(bool closeTabs, bool askCustomModels);

  // ---- Opening ----
  bool askLoadFile(const QString* selectedFilter, bool modelsOnly);
  // A ".btproj" path is read as a project, any other as a tree file.
  bool openFile(const QString& path);
  // Loads all trees of a tree file ("***" also shows its main tree, an empty name shows nothing)
  // or one tree of it. Returns the absolute paths of the file's includes.
  kestrix::Result<std::set<QString>> loadFile(QString path, QString treeName);
  // Loads the included tree files that are not loaded yet, and theirs in turn.
  void autoloadIncludes(const std::set<QString>& includes, bool nested);
  bool loadProject(QString path, bool skipConfirm);
  bool confirmOverwrite(const QString& path);
  void registerTree(const TreeID& id, const kestrix::TreeInstance::Ptr& tree);
  kestrix::NodeModel::Ptr ensureSubTreeModel(const QString& treeName, const kestrix::NodeModel::Ptr& baseModel);
  void addModel(const kestrix::NodeModel::Ptr& model);

  // ---- Saving ----
  // True when the caller may go on: nothing to lose, changes discarded, or saved.
  bool confirmUnsavedChanges();
  // Writes the tree file of oldPath to newPath; false (and nothing changed) when it could not.
  // Without copyOnly the trees, includes and saved state follow the file to newPath.
  bool saveFile(const QString& oldPath, const QString& newPath, bool copyOnly);
  // Writes the chosen tree files, then the project file only when each of them was written.
  // True when the project file was written.
  bool saveProject();
  kestrix::Result<QByteArray> buildTreeXml(const QString& filePath) const;
  // path gets ".btproj" appended when its suffix is not exactly "btproj".
  bool writeProjectFile(const QString& name, QString& path, const std::set<QString>& files);
  // Writes the current state of every loaded tree file and a new project file into one folder;
  // the open project stays as it is unless the copy is opened afterwards. True when the project
  // file was written.
  bool exportProject();

  // ---- Subtree-cycle check ----
  void checkSubtreeCycles(const QString& filePath);
  void showTreeErrors(const QString& filePath);

  // ---- Handlers of the panel's, the views' and the data controller's signals ----
  void closeProjectRequested();
  void handleFileRemoved(const QString& filePath);
  void handleTreeRemoved(const TreeID& treeId);
  void handleTreeMovedBetweenFiles(const QString& prevFile, const QString& newFile, const QString& instanceName);
  void handleProjectRenamed(const QString& projectName);
  void handleTreeReload(const TreeID& treeId);
  void handleTreeRename(const QString& filePath, const QString& oldName, const QString& newName);
  void handleFileReload(const QString& filePath);
  void handleIncludesChanged(const QString& filePath, const QStringList& fileIncludes);
  void handleValidityChanged(const TreeID& treeId, bool valid);
  void handleNodeAdded(const TreeID& treeId, NodeId nodeId, const kestrix::NodeInstance::Ptr& instance);
  void handleNodeDeleted(const TreeID& treeId, kestrix::UID uid, BT::NodeType nodeType);
  void handleTreeShown(const TreeID& treeId);
  void handleModelAdded(const QString& name);
  void handleModelUpdated(const QString& name, const QString& type);
  void handleModelRemoved(const QString& name, const QString& type);
  void handleEditModel(const QString& modelName);
  void handleViewModel(const QString& modelName);
  void handleCloneModel(const QString& modelName);
  void handleCreateModel(const QString& type);

  // ---- Node models ----
  // Drops a model that is not built-in, with its palette row; an empty type accepts any type and
  // receives the removed model's type. False when nothing was removed.
  bool removeModel(const QString& name, QString& type);
  // Runs a model-editor dialog that makes a new model (or a clone) and adds what it gives.
  void createModel(NodeModelEditorDialog& dialog);
  void editModel(NodeModelEditorDialog& dialog, const QString& modelName);

 public slots:
  void onTreeAddRequested(TreeID treeId);
  void onFileSaveRequested(QString filePath, bool saveAs);
  void onRemoveSubtreeOrphans();
  void onRemoveModelRequested(QString modelName);
  void onTreeUpdated(TreeID treeId);
  void onTreeMoved(TreeID oldId, TreeID newId);
  void onTreeRenamed(TreeID oldId, TreeID newId);
  void onLoadRequested();
  void onClearRecentFiles();
  void onSubtreeRequested(TreeID treeId, NodeId rootNode, std::vector<kestrix::NodeInstance::Ptr> subtreeNodes);
  // Opens the XML preview of a tree file; a file whose preview is open gets no second one.
  void onShowPreviewXML(QString filePath);
  void onEmptyFileRequested();

 private:
  // Holds back the project mark and the completion list while many files load; they are brought
  // up to date once, when the outermost load ends. While an exception passes (memory that ran out
  // during a load) it settles nothing, since that would allocate again and a second exception out
  // of a destructor ends the program: the event loop's next turn does, or settleHeldBack.
  class BulkUpdate {
   public:
    explicit BulkUpdate(EditorMode& editor);
    ~BulkUpdate();

   private:
    EditorMode& editor;
    int uncaught;  // exceptions in flight when it began
  };

  // Holds back the palette's changes made meanwhile, and makes them when the outermost batch
  // ends: the models of a file's trees, or of a whole project dropped or loaded, then reach the
  // palette's views in a few blocks of rows, not one row at a time. Ended by an exception, it
  // leaves them to the next batch or settleHeldBack.
  class PaletteBatch {
   public:
    explicit PaletteBatch(EditorMode& editor);
    ~PaletteBatch();

   private:
    EditorMode& editor;
    int uncaught;
  };
  // Brings up to date what a bulk or a palette batch held back; once memory is there again after
  // one ended by an exception.
  void settleHeldBack();
  // The files of a project whose file is read: its models and included files.
  bool loadProjectFiles(const QString& path, const tinyxml2::XMLElement* root, const QString& projectName);

  EditorPanelLink& panel() const;
  EditorViewsLink& views() const;
  // The palette's rows, changed now or, while a PaletteBatch is open, with the batch. Held back
  // are either additions or removals: one of them coming puts the other kind through first, so
  // that the rows are those of the changes made one by one in their order.
  void addPaletteModel(PaletteEntry entry);
  void removePaletteModel(const QString& name, const QString& type);
  void flushPalette();
  void refreshProjectMark();
  // The marks of the files whose model list declares the model, after the model changed.
  void refreshDeclaringFiles(const QString& modelId);
  // The nodes of these trees were given another model in place, so their stored hashes are stale:
  // taken anew, they mark each tree and its file modified until it is saved.
  void onTreesChangedInPlace(const std::vector<ModelUsage>& users);
  void updateTreeBlackboardKeys(const TreeID& treeId);
  // The completion values of trees the project no longer holds go with them: of one file's trees,
  // or of all trees without a file.
  void dropLostTreeKeys(const std::optional<QString>& file = std::nullopt);
  // Brings the key owners and the shares up to date with a tree whose keys were oldKeys.
  void moveTreeKeys(const TreeID& treeId, const std::set<QString>& oldKeys);
  // Brings the owners and shares up to date with the trees whose keys changed during a bulk.
  void settleBulkKeys();
  void updateBlackboardKeysModel();
  void setupWelcome();
  void updateRecentFiles(const QStringList& paths);
  void updatePreviousProject();
  void createActions();
  void connectPanel();
  void connectViews();
  void disconnectModeConnections();
  void setCloseToolTip(const QString& text);
  // Save and export follow the validity of the project's trees.
  void updateProjectButtons();
  QString untitledPath(const QString& templatePath) const;
  bool askIncludeLoading();
  // Drops a file's trees, includes and saved state.
  void forgetFile(const QString& filePath);
  void logDiscardedChanges() const;
  // Names the trees shown in an invalid state and says what cannot be saved of them.
  static QString invalidTreesNotice(const QList<TreeID>& trees);
  QString previewText(const QString& filePath) const;
  // The preview of the file (every preview for an empty path) shows the text anew once the
  // current event is handled; a burst of changes costs one refresh per preview.
  void markPreviewStale(const QString& filePath);
  void refreshStalePreviews();
  // Once the window closed: its entry goes, and its destruction no longer reaches the editor.
  void forgetPreview(const QString& filePath, XMLPreviewDialog* window);
  void closePreviews();
  void reportMoveFailure(const std::exception& error);
  // leftOut, when given, receives how many characters the text leaves out (treeFileXml).
  kestrix::Result<QByteArray> buildTreeXml(const QString& filePath, const QStringList& includes,
                                           std::set<QString>* declared = nullptr, std::size_t* leftOut = nullptr) const;
  // Writes a tree file's text; false after telling the user why it could not be written. A text
  // that left out characters XML cannot hold gets one warning in the program's log once written.
  bool writeTreeFile(const QString& path, const kestrix::Result<QByteArray>& text, std::size_t leftOut = 0);
  // The same for a project file's text; the box is the project file's own ("Can't save project file.").
  bool writeProjectText(const QString& path, const kestrix::Result<QByteArray>& text, std::size_t leftOut = 0);
  // "file: include" for each include of the files that names no file of the set, in file order.
  QStringList includesOutside(const std::set<QString>& files) const;

  std::unique_ptr<ProjectRecord> record;
  QPointer<QWidget> panelWidget;  // handed to the main window, which owns it from then on
  std::unique_ptr<Ui::EditorPanelWidget> panelUi;
  QPointer<QWidget> welcomePage;  // likewise
  std::unique_ptr<Ui::EditorWelcome> welcomeUi;
  NodesTreeModel* nodesModel = nullptr;      // a child of the editor
  NodeModelsWidget* modelsWidget = nullptr;  // children of the panel
  NodeModelsPopup* modelsPopup = nullptr;
  ProjectWidget* projectWidget = nullptr;
  std::map<TreeID, std::set<QString>> treeBlackboardKeys;
  std::map<TreeID, PortValueCounts> treeValueCounts;  // what treeBlackboardKeys was made from
  // Children of the panel: the main window's stacks may destroy them before the editor.
  std::map<QString, QPointer<XMLPreviewDialog>> previewDialogs;
  std::set<QString> stalePreviews;  // paths whose preview refreshes on the next pass
  bool previewRefreshPosted = false;
  // For each completion key the trees whose values give it, and for each tree the keys it is
  // the first to give (in its set's order): the completion list is these shares in TreeID order.
  QHash<QString, std::set<TreeID>> keyOwners;
  std::map<TreeID, QStringList> keyShares;
  // During a bulk, the trees whose keys changed, each with the keys it gave before the bulk; the
  // owners and shares follow once, when the bulk ends.
  std::map<TreeID, std::set<QString>> keysBeforeBulk;
  bool blackboardKeysChanged = true;
  QStringList lastBlackboardKeys;  // the completion list as this editor set it last
  QMenu* menuRecentFiles = nullptr;
  QAction* actionClearRecentFiles = nullptr;
  QAction* actionReorder = nullptr;
  QAction* actionSaveCurrentFile = nullptr;
  kestrix::DebouncedBatch<QString>* subtreeCheckBatch = nullptr;  // a child of the editor

  std::unique_ptr<EditorPanelLink> defaultPanel;
  std::unique_ptr<EditorViewsLink> defaultViews;
  EditorPanelLink* panelLink = nullptr;
  EditorViewsLink* viewsLink = nullptr;
  // The node connections that exist while the mode is current.
  std::vector<QMetaObject::Connection> modeConnections;

  int paletteBatchDepth = 0;
  std::vector<PaletteEntry> paletteAdded;    // held back by the open PaletteBatch
  std::vector<PaletteEntry> paletteRemoved;  // likewise (name and category)
  int bulkDepth = 0;
  bool projectMarkPending = false;
  bool keysModelPending = false;
};
