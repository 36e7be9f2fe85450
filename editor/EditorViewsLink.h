#pragma once
#include <QString>
#include <QStringList>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/Questions.h"
#include "app/file_dialogs.h"
#include "model/NodeModel.h"
#include "model/canvas_types.h"
#include "views/TreeID.h"

// What the editor tells and asks the tree views. The editor talks to the view controller through
// ViewControllerAdapter; the defaults here stand for an editor without views (the open dialog is
// the plain one), for a stand-in that records.
class EditorViewsLink {
 public:
  virtual ~EditorViewsLink() = default;

  virtual QString askOpenFile(const QString& caption, const QString& settingsKey, const QString& filter,
                              const QString* selectedFilter) {
    QString selected = selectedFilter ? *selectedFilter : QString();
    return AskOpenFile(nullptr, caption, filter, settingsKey, selectedFilter ? &selected : nullptr);
  }
  virtual TreeID currentTreeId() const { return {}; }
  // The views write back what their recent edits left waiting: the stored trees then hold the
  // last edit. Every reader of the stored trees that acts for the user calls it first.
  virtual void flushPendingEdits() {}
  virtual bool isTreeLoaded(const TreeID& tree) const { return false; }
  // The SubTree IDs the live graph of the tree's views names, unsaved edits included.
  virtual std::unordered_set<std::string> getSubtreeReferencesFromGraphModel(const TreeID& tree) const { return {}; }
  // error: 1 the tree references itself, 2 the tree is part of a circular dependency.
  virtual void addTreeError(const TreeID& tree, int error) {}
  virtual void removeTreeError(const TreeID& tree, int error) {}
  virtual void onTreeShowRequested(const TreeID& tree) {}
  virtual void onTreeLoaded(const TreeID& tree) {}
  virtual void onTreeUpdated(const TreeID& tree) {}
  virtual void onFileLoaded(const QString& filePath, const QStringList& treeNames) {}
  virtual void onProjectLoaded(const QStringList& files) {}
  virtual void onTabsChanged() {}
  virtual void resetZoom() {}
  virtual void reorderCurrentView() {}
  virtual void nodeInstanceUpdated(const TreeID& tree, NodeId node) {}
  // The requesting view replaces the branch under rootNode by a SubTree node of the new tree.
  virtual void onSubtreeCreated(const TreeID& tree, NodeId rootNode, const TreeID& subtree) {}
  // SubTree nodes naming oldName take the model newModelId, except in the files keptFiles, which
  // still hold a tree of the old name.
  virtual void onTreeRenamed(const QString& oldName, const QString& newModelId, const std::set<QString>& keptFiles) {}
  // The trees whose open views hold a node of the model; invalidTabs gets "file.xml/tree" for
  // each such view whose graph is invalid.
  virtual std::vector<TreeID> treesUsingModel(const QString& modelId, QStringList& invalidTabs) const { return {}; }
  // Whether the stored model may be replaced by the new definition: at once when no tree uses it
  // (users empty), otherwise after the user confirmed the comparison.
  virtual bool confirmModelUpdate(const kestrix::NodeModel& current, const kestrix::NodeModel& proposed,
                                  const QString& users) {
    if (users.isEmpty()) return true;
    return Questions::current().compareModels(nullptr, current, proposed, users) != Questions::ModelChoice::Rejected;
  }
  // The tree's views give every node of modelId the shared model and refresh.
  virtual void updateModelInTree(const TreeID& tree, const QString& modelId, const kestrix::NodeModel::Ptr& model) {}
  // The views whose graph or undo history holds a node of the model empty their undo history.
  virtual void endUndoHistoriesNaming(const QString& modelId) {}
  // 0: the welcome page, 1: the tree views.
  virtual void stateChanged(int state) {}
};
