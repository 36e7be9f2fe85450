/*
 * Passes the editor's calls on to the ViewController for as long as it exists. Each method tests
 * the pointer first, since the controller can be destroyed before the adapter. Without it
 * notifications are dropped and queries return an empty or false value, except confirmModelUpdate,
 * which falls back on the base class. Some methods also translate: plain ints become TreeError, a
 * QList becomes a vector and an optional answer becomes a bool.
 */
#include "editor/ViewControllerAdapter.h"

#include "model/exact_text.h"
#include "views/TreeError.h"
#include "views/ViewController.h"

ViewControllerAdapter::ViewControllerAdapter(ViewController* view) : view(view) {}

QString ViewControllerAdapter::askOpenFile(const QString& caption, const QString& settingsKey, const QString& filter,
                                           const QString* selectedFilter) {
  if (!view) return {};
  // The controller gets a copy, so a filter it changes never reaches the caller's string. Null
  // stays null.
  QString selected = selectedFilter ? *selectedFilter : QString();
  return view->askOpenFile(caption, settingsKey, filter, selectedFilter ? &selected : nullptr);
}

TreeID ViewControllerAdapter::currentTreeId() const {
  return view ? view->currentTreeId() : TreeID();
}

// EditorMode calls this before it asks which trees are invalid or modified, so that the answer
// counts the last edit.
void ViewControllerAdapter::flushPendingEdits() {
  if (view) view->flushPendingEdits();
}

bool ViewControllerAdapter::isTreeLoaded(const TreeID& tree) const {
  return view && view->isTreeLoaded(tree);
}

std::unordered_set<std::string> ViewControllerAdapter::getSubtreeReferencesFromGraphModel(const TreeID& tree) const {
  return view ? view->getSubtreeReferencesFromGraphModel(tree) : std::unordered_set<std::string>();
}

void ViewControllerAdapter::addTreeError(const TreeID& tree, int error) {
  // No range check is made here: the number must be a value of TreeError.
  if (view) view->addTreeError(tree, TreeError(error));
}

void ViewControllerAdapter::removeTreeError(const TreeID& tree, int error) {
  if (view) view->removeTreeError(tree, TreeError(error));
}

void ViewControllerAdapter::onTreeShowRequested(const TreeID& tree) {
  if (view) view->onTreeShowRequested(tree);
}

// loadFile calls this after taking one named tree, and onFileLoaded after taking a whole file.
void ViewControllerAdapter::onTreeLoaded(const TreeID& tree) {
  if (view) view->onTreeLoaded(tree);
}

void ViewControllerAdapter::onTreeUpdated(const TreeID& tree) {
  if (view) view->onTreeUpdated(tree);
}

void ViewControllerAdapter::onFileLoaded(const QString& filePath, const QStringList& treeNames) {
  if (view) view->onFileLoaded(filePath, treeNames);
}

void ViewControllerAdapter::onProjectLoaded(const QStringList& files) {
  if (view) view->onProjectLoaded(files);
}

void ViewControllerAdapter::onTabsChanged() {
  if (view) view->onTabsChanged();
}

void ViewControllerAdapter::resetZoom() {
  // loadFile reaches this through a zero timer, in a later turn of the event loop, when the
  // controller may already be gone.
  if (view) view->resetZoom();
}

void ViewControllerAdapter::reorderCurrentView() {
  if (view) view->reorderCurrentView();
}

void ViewControllerAdapter::nodeInstanceUpdated(const TreeID& tree, NodeId node) {
  // Emitted as the controller's own signal, so whatever is connected to the controller hears it.
  if (view) emit view->nodeInstanceUpdated(tree, node);
}

void ViewControllerAdapter::onSubtreeCreated(const TreeID& tree, NodeId rootNode, const TreeID& subtree) {
  if (view) view->onSubtreeCreated(tree, rootNode, subtree);
}

void ViewControllerAdapter::onTreeRenamed(const QString& oldName, const QString& newModelId,
                                          const std::set<QString>& keptFiles) {
  if (view) view->onTreeRenamed(oldName, newModelId, keptFiles);
}

std::vector<TreeID> ViewControllerAdapter::treesUsingModel(const QString& modelId, QStringList& invalidTabs) const {
  // invalidTabs stays as the caller left it.
  if (!view) return {};
  const QList<TreeID> trees = view->treesUsingModel(modelId, &invalidTabs);
  return {trees.cbegin(), trees.cend()};
}

bool ViewControllerAdapter::confirmModelUpdate(const kestrix::NodeModel& current, const kestrix::NodeModel& proposed,
                                               const QString& users) {
  // The qualified name runs the base version; a plain call would come back here without end.
  if (!view) return EditorViewsLink::confirmModelUpdate(current, proposed, users);
  // Only the current model's ID is passed on. An answer holding a value counts as yes, and the
  // value itself is dropped.
  return view->confirmModelUpdate(kestrix::fromUtf8Exactly(current.registrationId), proposed, users).has_value();
}

void ViewControllerAdapter::updateModelInTree(const TreeID& tree, const QString& modelId,
                                              const kestrix::NodeModel::Ptr& model) {
  if (view) view->updateModelInTree(tree, modelId, model);
}

void ViewControllerAdapter::endUndoHistoriesNaming(const QString& modelId) {
  if (view) view->endUndoHistoriesNaming(modelId);
}

void ViewControllerAdapter::stateChanged(int state) {
  if (view) emit view->stateChanged(state);
}
