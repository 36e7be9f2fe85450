#pragma once
#include <QString>
#include <QStringList>
#include <string>
#include <unordered_set>

#include "app/file_dialogs.h"
#include "model/canvas_types.h"
#include "views/TreeID.h"

// What the editor tells and asks the tree views. The defaults stand for no open view; the open
// dialog is the plain one.
class EditorViewsLink {
 public:
  virtual ~EditorViewsLink() = default;

  virtual QString askOpenFile(const QString& caption, const QString& settingsKey, const QString& filter,
                              const QString* selectedFilter) {
    QString selected = selectedFilter ? *selectedFilter : QString();
    return AskOpenFile(nullptr, caption, filter, settingsKey, selectedFilter ? &selected : nullptr);
  }
  virtual TreeID currentTreeId() const { return {}; }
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
  // 0: the welcome page, 1: the tree views.
  virtual void stateChanged(int state) {}
};
