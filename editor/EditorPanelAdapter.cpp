/*
 * Passes the editor's calls on to three Qt objects it does not own: the project panel, the
 * palette's item model and the palette's view. Each is held by its own QPointer, which turns null
 * when its object is destroyed, so one can be gone while calls to the others still get through.
 * Queries then answer with an empty value and commands are dropped without a report. Checking and
 * calling are two separate steps, so calls belong on the thread that destroys these objects.
 */
#include "editor/EditorPanelAdapter.h"

#include "panels/NodeModelsWidget.h"
#include "panels/NodesTreeModel.h"

// In each initializer the name in parentheses is the parameter, not the member. A null argument is
// accepted and acts like an object already destroyed.
EditorPanelAdapter::EditorPanelAdapter(ProjectWidget* project, NodesTreeModel* palette, NodeModelsWidget* paletteView)
    : project(project), palette(palette), paletteView(paletteView) {}

QString EditorPanelAdapter::mainTree(const QString& filePath) const {
  return project ? project->mainTree(filePath) : QString();
}

void EditorPanelAdapter::setMainTree(const QString& filePath, const QString& treeName) {
  if (project) project->setMainTree(filePath, treeName);
}

// With the panel gone the list is empty, so the inherited hasInvalidTrees, which is built on this
// call, answers false.
QList<TreeID> EditorPanelAdapter::invalidTrees() const {
  return project ? project->invalidTrees() : QList<TreeID>();
}

QString EditorPanelAdapter::projectPath() const {
  return project ? project->projectPath() : QString();
}

// Reaches the project panel only; palette rows are removed through the removePalette calls.
void EditorPanelAdapter::clear(bool closeTabs) {
  if (project) project->clear(closeTabs);
}

void EditorPanelAdapter::onFileLoaded(const QString& filePath, const QStringList& treeNames) {
  if (project) project->onFileLoaded(filePath, treeNames);
}

void EditorPanelAdapter::holdOrder(bool held) {
  if (project) project->holdOrder(held);
}

void EditorPanelAdapter::onFileRemoved(const QString& filePath, bool closeTabs) {
  if (project) project->onFileRemoved(filePath, closeTabs);
}

void EditorPanelAdapter::setFileIncludes(const QString& filePath, const QStringList& includes) {
  if (project) project->setFileIncludes(filePath, includes);
}

void EditorPanelAdapter::setFileModified(const QString& filePath, bool modified) {
  if (project) project->setFileModified(filePath, modified);
}

void EditorPanelAdapter::setTreeModified(const TreeID& tree, bool modified) {
  if (project) project->setTreeModified(tree, modified);
}

void EditorPanelAdapter::setProjectModified(bool modified) {
  if (project) project->setProjectModified(modified);
}

void EditorPanelAdapter::setProjectName(const QString& name) {
  if (project) project->setProjectName(name);
}

void EditorPanelAdapter::setProjectPath(const QString& path) {
  if (project) project->setProjectPath(path);
}

void EditorPanelAdapter::updateSavedFile(const QString& oldPath, const QString& newPath) {
  if (project) project->updateSavedFile(oldPath, newPath);
}

void EditorPanelAdapter::onValidationChanged(const TreeID& tree, bool valid) {
  if (project) project->onValidationChanged(tree, valid);
}

void EditorPanelAdapter::setTreeHierarchyError(const TreeID& tree, bool hasError) {
  if (project) project->setTreeHierarchyError(tree, hasError);
}

void EditorPanelAdapter::addTree(const TreeID& tree) {
  if (project) project->addTree(tree);
}

void EditorPanelAdapter::renameTree(const TreeID& tree, const QString& newName) {
  if (project) project->renameTree(tree, newName);
}

void EditorPanelAdapter::addPaletteModel(const QString& id, const QString& type, bool builtin, bool editable) {
  if (palette) palette->addModel(id, type, builtin, editable);
}

// Replaces the inherited loop over addPaletteModel: the item model gets the whole list in one
// call.
void EditorPanelAdapter::addPaletteModels(const std::vector<PaletteEntry>& models) {
  if (palette) palette->addModels(models);
}

void EditorPanelAdapter::removePaletteModel(const QString& id, const QString& type) {
  if (palette) palette->removeModel(id, type);
}

void EditorPanelAdapter::removePaletteModels(const std::vector<PaletteEntry>& models) {
  if (palette) palette->removeModels(models);
}

// Depends on the view, not the item model: without the constructor's optional third argument this
// does nothing, while adding and removing rows still work.
void EditorPanelAdapter::selectPaletteModel(const QString& id) {
  if (paletteView) paletteView->selectModel(id);
}
