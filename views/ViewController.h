#pragma once
#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "model/NodeInstance.h"
#include "model/NodeModel.h"
#include "model/bt_enums.h"
#include "model/canvas_types.h"
#include "model/result.h"
#include "views/SearchResults.h"
#include "views/TreeError.h"
#include "views/SplitWidget.h"
#include "views/TreeID.h"

class DataController;
class GraphicsWidget;
class QColor;
class QGraphicsProxyWidget;
class QToolButton;
class QWidget;
class TreeModelBusiness;
namespace kestrix::settings {
enum class Change;
}

// The hub between the modes and the tree views. It makes the split view of tree tabs, makes a
// tree view the first time a tree is shown, wires each view and its graph model to itself and
// relays what happens in them as signals that name the tree. It keeps no list of views: the split
// view is their only register.
class ViewController : public QObject {
  Q_OBJECT
 public:
  ViewController(DataController* data, QWidget* parent);
  ~ViewController() override;

  SplitWidget* splitWidget() const { return splitWidget_; }
  GraphicsWidget* currentGraphicsWidget() const;
  // The tree of the current tree view, or the empty TreeID.
  TreeID currentTreeId() const;
  bool isTreeLoaded(const TreeID& treeId) const;

  // ModeFlags bits of the current mode; stored for the graph models and views, never read here.
  void setModeFlags(int flags) { modeFlags_ = flags; }
  int modeFlags() const { return modeFlags_; }

  void addTreeError(const TreeID& treeId, TreeError error);
  void removeTreeError(const TreeID& treeId, TreeError error);
  // Every tree view writes back now what its recent edits left waiting, so that whoever reads
  // the stored trees next (a save, the XML preview, an automation command) sees the last edit.
  void flushPendingEdits();
  void reorderViews();
  void reorderCurrentView();
  void resetZoom();
  BtGraphics::PortLayout layout() const { return portLayout; }
  void toggleLayout();
  void loadLayoutSetting();
  void applyToolButtonStyle(QToolButton* button);
  // Applies the configured theme as updateStyle does, but tells nobody: the text says why the
  // theme was refused (the dark theme took its place), empty when it is in force.
  QString applyStyle(bool useResource);
  // Puts a widget, hidden, into the scene of the tree's first view; null when no view shows it.
  QGraphicsProxyWidget* addWidgetToScene(const TreeID& treeId, QWidget* widget);
  // Trees of the open views whose graph uses the model; invalid ones are also listed as
  // "file.xml/tree" in invalidTrees.
  QList<TreeID> treesUsingModel(const QString& modelId, QStringList* invalidTrees) const;
  void updateModelInTree(const TreeID& treeId, const QString& modelName, const kestrix::NodeModel::Ptr& model);
  // Every view whose graph or undo history holds a node of the model empties its history: the
  // model was changed outside it (views that show nodes of it are updated as well).
  void endUndoHistoriesNaming(const QString& modelName);
  // SubTree IDs named by the live graph of a view of the tree (unsaved edits included).
  std::unordered_set<std::string> getSubtreeReferencesFromGraphModel(const TreeID& treeId) const;
  // The open-file dialog with the main window as parent; empty when cancelled.
  QString askOpenFile(const QString& caption, const QString& settingsKey, const QString& filter,
                      QString* selectedFilter) const;

  // ---- node search, navigation, status colours ----
  kestrix::Result<TreeID> findTreeOfNode(kestrix::UID uid) const;
  // The node's rectangle in scene coordinates in the tree's first view that has it.
  kestrix::Result<QRectF> getNodeRect(const TreeID& treeId, kestrix::UID uid) const;
  // A null provider removes the tree's entry; otherwise it replaces the tree's earlier provider.
  void setTreeModelBusiness(const TreeID& treeId, TreeModelBusiness* provider);
  // Lets the tree's provider write the colour of a node of the tree's first view, or leaves
  // color untouched.
  void getStatusColor(const TreeID& treeId, NodeId nodeId, QColor* color) const;
  // Asks the user, when trees use the model, before the stored model is overwritten.
  kestrix::Result<void> confirmModelUpdate(const QString& modelName, const kestrix::NodeModel& newModel,
                                           const QString& usersText);
  const SearchResults::Ptr& currentSearchResults() const { return searchResults; }

 public slots:
  void onTreeShowRequested(TreeID treeId);
  void onTreeRemoved(TreeID treeId);
  void onProjectLoaded(QStringList loadedFiles);
  void onTabsChanged();
  void onTreeLoaded(TreeID treeId);
  void onFileLoaded(QString filepath, QStringList treeNames);
  void onTreeUpdated(TreeID treeId);
  void onTreeMoved(TreeID oldId, TreeID newId);
  void onTreeRenamed(QString oldName, QString newName, std::set<QString> filesHavingTree);
  void onSubtreeCreated(TreeID treeId, NodeId rootNode, TreeID subtreeId);
  void onFocusOnNodeRequested(kestrix::UID uid);
  // Applies the configured theme, telling the user when it was refused.
  void updateStyle(bool useResource);
  SearchResults::Ptr searchNodes(SearchData data);
  qint64 nextResults(bool inverse);

 signals:
  void settingsUpdated();
  void styleUpdated();
  void statusReady(BT::NodeStatusMap statusMap);
  void treeUpdated(TreeID treeId);
  void treeIsShown(TreeID treeId);
  void treeClosed(TreeID treeId);
  void stateChanged(int mode);
  void rightPanelVisiblityChanged(bool visible);
  void layoutChanged(BtGraphics::PortLayout layout);
  void validityChanged(TreeID treeId, bool valid);
  void openFileRequested(QString path);
  void nodeDecorationUpdated(kestrix::UID uid, QString iconPath, QString tooltip);
  void nodeInstanceUpdated(TreeID treeId, NodeId nodeId);
  void nodeConfigRequested(TreeID treeId, NodeId nodeId, kestrix::NodeInstance::Ptr instance,
                           BtGraphics::ClickedArea section, int index);
  void nodeAdded(TreeID treeId, NodeId nodeId, kestrix::NodeInstance::Ptr instance);
  void createSubtreeRequested(TreeID requester, NodeId rootNode, std::vector<kestrix::NodeInstance::Ptr> subtreeNodes);
  void nodePositionUpdatedInTree(TreeID treeId, NodeId nodeId, kestrix::NodeInstance::Ptr instance);
  void nodeDeletedInTree(TreeID treeId, kestrix::UID uid, BT::NodeType nodeType);
  void insertNodePopupRequested(TreeID treeId, QPoint pos, NodeId outNodeId = -1);
  void insertNodeRequested(TreeID treeId, QString modelName, QPoint pos, NodeId outNodeId = -1);

 private:
  // Stored as the user's own choice when set from the layout button.
  void changeLayout(BtGraphics::PortLayout layout, kestrix::settings::Change change);
  void onModelUpdated(const QString& name);
  void showTree(const TreeID& treeId);
  void focusNode(kestrix::UID uid);

  QWidget* parent_;
  DataController* dataController;
  QPointer<SplitWidget> splitWidget_;
  BtGraphics::PortLayout portLayout = BtGraphics::PortLayout::Horizontal;
  std::map<TreeID, TreeModelBusiness*> treeBusinesses;  // not owned
  SearchResults::Ptr searchResults;
  int modeFlags_ = 0;
};
