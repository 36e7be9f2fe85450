/*
 * Lets the editor drive the tree views without depending on the controller's type or lifetime. A
 * call arrives through EditorViewsLink's virtual method, the override tests the guarded pointer,
 * and the controller does the work.
 */
#pragma once
#include <QPointer>

#include "editor/EditorViewsLink.h"

// Enough for the pointer member; the methods that use the controller are in the .cpp, which
// includes its header.
class ViewController;

// The tree views as the editor talks to them: the view controller. The controller goes with the
// main window; once it is gone every call does nothing.
class ViewControllerAdapter : public EditorViewsLink {
 public:
  // Takes no ownership. Null is accepted and acts like a controller already destroyed.
  explicit ViewControllerAdapter(ViewController* view);

  // selectedFilter may be null and is never written to.
  QString askOpenFile(const QString& caption, const QString& settingsKey, const QString& filter,
                      const QString* selectedFilter) override;
  TreeID currentTreeId() const override;
  void flushPendingEdits() override;
  bool isTreeLoaded(const TreeID& tree) const override;
  std::unordered_set<std::string> getSubtreeReferencesFromGraphModel(const TreeID& tree) const override;
  void addTreeError(const TreeID& tree, int error) override;
  void removeTreeError(const TreeID& tree, int error) override;
  void onTreeShowRequested(const TreeID& tree) override;
  void onTreeLoaded(const TreeID& tree) override;
  void onTreeUpdated(const TreeID& tree) override;
  void onFileLoaded(const QString& filePath, const QStringList& treeNames) override;
  void onProjectLoaded(const QStringList& files) override;
  void onTabsChanged() override;
  void resetZoom() override;
  void reorderCurrentView() override;
  void nodeInstanceUpdated(const TreeID& tree, NodeId node) override;
  void onSubtreeCreated(const TreeID& tree, NodeId rootNode, const TreeID& subtree) override;
  void onTreeRenamed(const QString& oldName, const QString& newModelId, const std::set<QString>& keptFiles) override;
  std::vector<TreeID> treesUsingModel(const QString& modelId, QStringList& invalidTabs) const override;
  // Still gives an answer without a controller, through the base class.
  bool confirmModelUpdate(const kestrix::NodeModel& current, const kestrix::NodeModel& proposed,
                          const QString& users) override;
  void updateModelInTree(const TreeID& tree, const QString& modelId, const kestrix::NodeModel::Ptr& model) override;
  void endUndoHistoriesNaming(const QString& modelId) override;
  void stateChanged(int state) override;

 private:
  // Turns null by itself when the controller is destroyed; a raw pointer would dangle and still
  // pass the null tests.
  QPointer<ViewController> view;
};
