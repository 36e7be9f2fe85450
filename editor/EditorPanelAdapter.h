#pragma once
#include <QPointer>

#include "editor/EditorPanelLink.h"
#include "editor/ProjectWidget.h"

class NodeModelsWidget;
class NodesTreeModel;

// The editor's side panel as the editor talks to it: the project panel and the palette's item
// model. The panel goes with the main window's stacks, which may destroy it before the editor;
// from then on every call does nothing.
class EditorPanelAdapter : public EditorPanelLink {
 public:
  EditorPanelAdapter(ProjectWidget* project, NodesTreeModel* palette, NodeModelsWidget* paletteView = nullptr);

  QString mainTree(const QString& filePath) const override;
  void setMainTree(const QString& filePath, const QString& treeName) override;
  QList<TreeID> invalidTrees() const override;
  QString projectPath() const override;
  void clear(bool closeTabs) override;
  void onFileLoaded(const QString& filePath, const QStringList& treeNames) override;
  void holdOrder(bool held) override;
  void onFileRemoved(const QString& filePath, bool closeTabs) override;
  void setFileIncludes(const QString& filePath, const QStringList& includes) override;
  void setFileModified(const QString& filePath, bool modified) override;
  void setTreeModified(const TreeID& tree, bool modified) override;
  void setProjectModified(bool modified) override;
  void setProjectName(const QString& name) override;
  void setProjectPath(const QString& path) override;
  void updateSavedFile(const QString& oldPath, const QString& newPath) override;
  void onValidationChanged(const TreeID& tree, bool valid) override;
  void setTreeHierarchyError(const TreeID& tree, bool hasError) override;
  void addTree(const TreeID& tree) override;
  void renameTree(const TreeID& tree, const QString& newName) override;

  void addPaletteModel(const QString& id, const QString& type, bool builtin, bool editable) override;
  void addPaletteModels(const std::vector<PaletteEntry>& models) override;
  void removePaletteModel(const QString& id, const QString& type) override;
  void removePaletteModels(const std::vector<PaletteEntry>& models) override;
  void selectPaletteModel(const QString& id) override;

 private:
  QPointer<ProjectWidget> project;
  QPointer<NodesTreeModel> palette;
  QPointer<NodeModelsWidget> paletteView;
};
