#include "views/ViewController.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <stdexcept>

#include "app/Questions.h"
#include "app/file_dialogs.h"
#include "app/message_boxes.h"
#include "app/settings_table.h"
#include "editor/DataController.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/canvas_budget.h"
#include "model/exact_text.h"
#include "monitor/TreeModelBusiness.h"
#include "views/GraphicsWidget.h"
#include "views/PortEdit.h"
#include "views/PortEditErrorToolTip.h"
#include "views/SplitWidget.h"
#include "views/editor_style.h"
#include "views/slot_guard.h"

ViewController::ViewController(DataController* data, QWidget* parent)
    : QObject(parent), parent_(parent), dataController(data) {
  splitWidget_ = new SplitWidget(parent);
  connect(splitWidget_, &SplitWidget::treeShowRequested, this, &ViewController::onTreeShowRequested);
  connect(splitWidget_, &SplitWidget::treeClosed, this, &ViewController::treeClosed);
  connect(splitWidget_, &SplitWidget::resetZoomRequested, this, &ViewController::resetZoom);
  if (dataController) {
    connect(dataController, &DataController::treeRemoved, this, &ViewController::onTreeRemoved);
    connect(dataController, &DataController::treeMoved, this, &ViewController::onTreeMoved);
    connect(dataController, &DataController::projectCleared, this,
            [this] { runGuarded("Closing every tab", [this] { splitWidget_->closeAllTabs(); }); });
    connect(dataController, &DataController::modelUpdated, this,
            [this](const QString& name, const QString&) { onModelUpdated(name); });
  }
}

ViewController::~ViewController() {
  // The views' graph models ask this controller for mode flags and colours until they go, so the
  // split view goes first, with every view in it. Widgets cannot be removed once the application
  // has gone (a controller held in a static); the process is ending then anyway.
  if (QCoreApplication::instance()) delete splitWidget_.data();
}

GraphicsWidget* ViewController::currentGraphicsWidget() const {
  return splitWidget_->currentGraphicsWidget();
}

TreeID ViewController::currentTreeId() const {
  const GraphicsWidget* view = currentGraphicsWidget();
  return view ? view->treeId() : TreeID();
}

bool ViewController::isTreeLoaded(const TreeID& treeId) const {
  return !splitWidget_->findTreeTabs(treeId).isEmpty();
}

// ---- showing trees ----

void ViewController::onTreeShowRequested(TreeID treeId) {
  runGuarded("Showing a tree", [&] { showTree(treeId); });
}

void ViewController::showTree(const TreeID& treeId) {
  if (splitWidget_->selectTreeTab(treeId)) return;
  if (dataController) {
    // A tree the project does not hold (dropped from another window or program) would make a tab
    // that can never show or store anything: the lookup says it is missing, and no view is made.
    const auto tree = dataController->projectData().getTree(treeId, false);
    if (!tree) return;
    // A tree too big for the memory at hand gets no view: refused before anything of it is built.
    if (const auto refusal = canvasRefusal(treeId.name, tree->nodes.size())) {
      WarningMessage(parent_, "Error", *refusal);
      return;
    }
  }

  auto* view = new GraphicsWidget(dataController ? &dataController->projectData() : nullptr, this, parent_);
  BehaviorTreeInstanceGraphModel* model = view->model();
  connect(view, qOverload<TreeID, QPoint, NodeId>(&GraphicsWidget::insertNodePopupRequested), this,
          qOverload<TreeID, QPoint, NodeId>(&ViewController::insertNodePopupRequested));
  connect(this, qOverload<TreeID, QString, QPoint, NodeId>(&ViewController::insertNodeRequested), view,
          qOverload<TreeID, QString, QPoint, NodeId>(&GraphicsWidget::insertNodeRequested));
  model->setPortLayout(portLayout);
  // Connected before the load, so that the modes learn of every node the load makes.
  connect(model, &BehaviorTreeInstanceGraphModel::nodeCreated, this, [this, model](NodeId id) {
    if (GraphNode* node = model->findNode(id)) emit nodeAdded(model->treeId(), id, node->instance);
  });
  connect(this, &ViewController::nodeDecorationUpdated, model, &BehaviorTreeInstanceGraphModel::setNodeDecoration);
  model->setSearchResults(searchResults);

  if (!splitWidget_->addTreeTab(view, treeId)) {
    // Memory ran out while the view was being built: it goes, and the user learns why.
    const QString refusal = model->loadRefusal();
    view->deleteLater();
    WarningMessage(parent_, "Error", refusal);
    return;
  }
  // Subtrees expanded later may be refused in the same way.
  connect(model, &BehaviorTreeInstanceGraphModel::buildRefused, this,
          [this](const QString& text) { WarningMessage(parent_, "Error", text); });
  if (GraphicsWidget* shown = currentGraphicsWidget()) shown->zoomToFit();
  emit treeIsShown(treeId);

  connect(this, &ViewController::statusReady, view, &GraphicsWidget::onStatusChange);
  connect(view, &GraphicsWidget::createSubtreeRequested, this,
          [this, view](NodeId root, const std::vector<kestrix::NodeInstance::Ptr>& nodes) {
            emit createSubtreeRequested(view->treeId(), root, nodes);
          });
  connect(view, &GraphicsWidget::openSubtreeRequested, this, &ViewController::onTreeShowRequested);
  connect(this, &ViewController::styleUpdated, view, &GraphicsWidget::onStyleUpdated);
  connect(model, &BehaviorTreeInstanceGraphModel::treeValidityChanged, this,
          [this, view](bool valid) { emit validityChanged(view->treeId(), valid); });
  connect(model, &BehaviorTreeInstanceGraphModel::treeUpdated, this, &ViewController::treeUpdated);
  if (dataController)
    connect(model, &BehaviorTreeInstanceGraphModel::nodeModelNeeded, dataController,
            &DataController::onNodeModelNeeded);
  connect(model, &BehaviorTreeInstanceGraphModel::nodeConfigRequested, this, &ViewController::nodeConfigRequested);
  connect(this, &ViewController::nodeInstanceUpdated, model, [model](const TreeID& id, NodeId nodeId) {
    if (id == model->treeId()) model->onNodeEdited(nodeId);
  });
  connect(model, &BehaviorTreeInstanceGraphModel::nodePositionUpdated, this, [this, model](NodeId id) {
    if (GraphNode* node = model->findNode(id)) emit nodePositionUpdatedInTree(model->treeId(), id, node->instance);
  });
  connect(model, &BehaviorTreeInstanceGraphModel::nodeDeletedWithUID, this,
          [this, model](kestrix::UID uid, BT::NodeType type) { emit nodeDeletedInTree(model->treeId(), uid, type); });
}

void ViewController::onTreeRemoved(TreeID treeId) {
  runGuarded("Closing a removed tree", [&] { splitWidget_->onTreeRemoved(treeId); });
}

void ViewController::onProjectLoaded(QStringList loadedFiles) {
  runGuarded("Following a loaded project", [&] { splitWidget_->onProjectLoaded(loadedFiles); });
}

void ViewController::onTabsChanged() {
  runGuarded("Updating tab texts", [&] { splitWidget_->onTabsChanged(); });
}

void ViewController::onTreeLoaded(TreeID treeId) {
  runGuarded("Reloading a tree", [&] { splitWidget_->onTreeLoaded(treeId); });
}

void ViewController::onFileLoaded(QString filepath, QStringList treeNames) {
  runGuarded("Following a loaded file", [&] { splitWidget_->onFileLoaded(filepath, treeNames); });
}

void ViewController::onTreeMoved(TreeID oldId, TreeID newId) {
  if (newId.file.isEmpty() && newId.name.isEmpty()) return;  // nothing to follow
  runGuarded("Following a moved tree", [&] { splitWidget_->onTreeMoved(oldId, newId); });
}

void ViewController::onTreeRenamed(QString oldName, QString newName, std::set<QString> filesHavingTree) {
  runGuarded("Following a renamed tree", [&] { splitWidget_->onTreeRenamed(oldName, newName, filesHavingTree); });
}

void ViewController::onTreeUpdated(TreeID treeId) {
  runGuarded("Refreshing subtrees", [&] {
    splitWidget_->forEachGraphicsWidget([&](GraphicsWidget* view) {
      if (view->treeId() == treeId || !view->model()->referencesTree(treeId)) return;
      view->queueSubtreeRefresh(treeId);
      // Hidden views refresh when their tab comes to the front.
      if (view->isVisible()) view->applyPendingSubtreeRefreshes();
    });
  });
}

void ViewController::onSubtreeCreated(TreeID treeId, NodeId rootNode, TreeID subtreeId) {
  runGuarded("Placing a new subtree", [&] {
    const QList<GraphicsWidget*> views = splitWidget_->graphicsWidgetsOfTree(treeId);
    if (!views.isEmpty()) {
      views.first()->model()->replaceBranchWithSubtree(rootNode, subtreeId.name);
      // The other views of the tree still show the branch: they show the tree as it is stored now,
      // and their histories end with that load (a step of theirs could bring the branch back).
      for (GraphicsWidget* other : views.mid(1)) other->loadTree(treeId);
    }
    showTree(subtreeId);
    showTree(treeId);  // the tree the branch came from ends in front
  });
}

// ---- fan-outs ----

void ViewController::addTreeError(const TreeID& treeId, TreeError error) {
  splitWidget_->forEachGraphicsWidget([&](GraphicsWidget* view) {
    if (view->treeId() == treeId) view->addTreeError(error);
  });
}

void ViewController::removeTreeError(const TreeID& treeId, TreeError error) {
  splitWidget_->forEachGraphicsWidget([&](GraphicsWidget* view) {
    if (view->treeId() == treeId) view->removeTreeError(error);
  });
}

namespace {

// The widget with the keyboard focus, looking into the node widgets: one embedded in a scene keeps
// its focus in a window of its own, behind the view that has the application's focus.
QWidget* focusedWidget() {
  QWidget* focus = QApplication::focusWidget();
  if (auto* view = qobject_cast<QGraphicsView*>(focus); view && view->scene()) {
    auto* proxy = qgraphicsitem_cast<QGraphicsProxyWidget*>(view->scene()->focusItem());
    if (proxy && proxy->widget()) return proxy->widget()->focusWidget();
  }
  return focus;
}

}  // namespace

void ViewController::flushPendingEdits() {
  // Text being typed into a port becomes an edit only when its field is left; the readers that
  // call this act for the user now, so the field ends its editing first.
  if (auto* field = qobject_cast<PortEdit*>(focusedWidget())) field->finishEditing();
  if (!splitWidget_) return;
  // A write-back announces the tree, and the other views may refresh their subtrees meanwhile:
  // the list is taken first.
  QList<QPointer<GraphicsWidget>> views;
  splitWidget_->forEachGraphicsWidget([&](GraphicsWidget* view) { views << view; });
  for (const QPointer<GraphicsWidget>& view : std::as_const(views))
    if (view) view->model()->flushPendingWriteBack();
}

void ViewController::reorderViews() {
  splitWidget_->forEachGraphicsWidget([](GraphicsWidget* view) { view->reorder(true); });
}

void ViewController::reorderCurrentView() {
  if (GraphicsWidget* view = currentGraphicsWidget()) view->reorder(true);
}

void ViewController::resetZoom() {
  if (GraphicsWidget* view = currentGraphicsWidget()) view->zoomToFit();
}

void ViewController::toggleLayout() {
  changeLayout(portLayout == BtGraphics::PortLayout::Horizontal ? BtGraphics::PortLayout::Vertical
                                                                : BtGraphics::PortLayout::Horizontal,
               kestrix::settings::Change::User);
}

void ViewController::loadLayoutSetting() {
  // Only 1 means vertical; anything else stored there reads as horizontal.
  const int stored = kestrix::settings::value(kestrix::settings::kPortLayout).toInt();
  changeLayout(stored == 1 ? BtGraphics::PortLayout::Vertical : BtGraphics::PortLayout::Horizontal,
               kestrix::settings::Change::Program);
}

void ViewController::changeLayout(BtGraphics::PortLayout layout, kestrix::settings::Change change) {
  if (layout != portLayout) {
    portLayout = layout;
    emit layoutChanged(layout);
  }
  kestrix::settings::setValue(kestrix::settings::kPortLayout, static_cast<int>(layout), change);
  splitWidget_->forEachGraphicsWidget([&](GraphicsWidget* view) { view->setPortLayout(layout); });
}

void ViewController::applyToolButtonStyle(QToolButton* button) {
  splitWidget_->addToolButton(button);
}

QGraphicsProxyWidget* ViewController::addWidgetToScene(const TreeID& treeId, QWidget* widget) {
  const QList<GraphicsWidget*> views = splitWidget_->graphicsWidgetsOfTree(treeId);
  return views.isEmpty() ? nullptr : views.first()->addWidgetToScene(widget);
}

QList<TreeID> ViewController::treesUsingModel(const QString& modelId, QStringList* invalidTrees) const {
  return splitWidget_->treesUsingModel(modelId, invalidTrees);
}

void ViewController::updateModelInTree(const TreeID& treeId, const QString& modelName,
                                       const kestrix::NodeModel::Ptr& model) {
  for (GraphicsWidget* view : splitWidget_->graphicsWidgetsOfTree(treeId))
    view->model()->updateNodeModel(modelName, model);
}

void ViewController::endUndoHistoriesNaming(const QString& modelName) {
  splitWidget_->forEachGraphicsWidget([&](GraphicsWidget* view) { view->model()->endHistoryNaming(modelName); });
}

std::unordered_set<std::string> ViewController::getSubtreeReferencesFromGraphModel(const TreeID& treeId) const {
  std::unordered_set<std::string> references;
  splitWidget_->forEachGraphicsWidget([&](GraphicsWidget* view) {
    if (view->treeId() == treeId) references = view->model()->subtreeModelIds();
  });
  return references;
}

QString ViewController::askOpenFile(const QString& caption, const QString& settingsKey, const QString& filter,
                                    QString* selectedFilter) const {
  return AskOpenFile(parent_, caption, filter, settingsKey, selectedFilter, nullptr);
}

void ViewController::onModelUpdated(const QString& name) {
  runGuarded("Updating a node model", [&] {
    const auto model = dataController->getModel(name);
    if (!model) {
      // The data controller has just announced this model; keep the views as they are.
      CriticalMessage(parent_, "Error", QString::fromStdString(model.error()));
      return;
    }
    splitWidget_->forEachGraphicsWidget([&](GraphicsWidget* view) { view->model()->updateNodeModel(name, *model); });
  });
}

void ViewController::updateStyle(bool useResource) {
  const QString refusal = applyStyle(useResource);
  if (!refusal.isEmpty()) WarningMessage(parent_, "Error", refusal);
}

QString ViewController::applyStyle(bool useResource) {
  QString refusal;
  runGuarded("Applying the theme", [&] {
    const AppliedEditorStyle applied = applyEditorStyle(useResource);
    refusal = applied.error;
    splitWidget_->updateToolIcons(applied.theme != "light");
    // Reaches every view, and through their graph models every node widget.
    emit styleUpdated();
  });
  return refusal;
}

// ---- node search and navigation ----

SearchResults::Ptr ViewController::searchNodes(SearchData data) {
  auto results = std::make_shared<SearchResults>();
  runGuarded("Searching nodes", [&] {
    results->type = data.type;
    results->text = data.text;
    if (!data.text.empty() && dataController) {
      const QString pattern = QStringLiteral("*%1*").arg(kestrix::fromUtf8Exactly(data.text));
      std::vector<kestrix::NodeInstance::Ptr> found;
      switch (data.type) {
        case SearchData::InstanceName:
          found = dataController->findNodesByName(pattern);
          break;
        case SearchData::ModelType:
          found = dataController->findNodesByType(pattern);
          break;
        case SearchData::PortName:
          found = dataController->findNodesByPortName(pattern);
          break;
        default:
          break;
      }
      for (const auto& node : found)
        if (node) results->uids.push_back(node->uid);
      std::sort(results->uids.begin(), results->uids.end());
    }
    // Keep the user's place among the new results.
    if (searchResults && searchResults->current >= 0 &&
        searchResults->current < static_cast<qint64>(searchResults->uids.size())) {
      const kestrix::UID was = searchResults->uids[searchResults->current];
      const auto it = std::lower_bound(results->uids.begin(), results->uids.end(), was);
      if (it != results->uids.end()) results->current = it - results->uids.begin();
    }
    const TreeID currentTree = currentTreeId();
    if (results->current == -1 && currentGraphicsWidget() && dataController) {
      for (std::size_t i = 0; i < results->uids.size(); ++i) {
        const auto location = dataController->findNode(results->uids[i]);
        if (location && location->tree == currentTree) {
          results->current = static_cast<qint64>(i);
          break;
        }
      }
    }
    searchResults = results;
    splitWidget_->forEachGraphicsWidget([&](GraphicsWidget* view) {
      view->model()->setSearchResults(results);
      // Hidden views mark the results when their tab comes to the front.
      if (view->isVisible()) view->model()->applySearchResults();
    });
  });
  return results;
}

qint64 ViewController::nextResults(bool inverse) {
  if (!searchResults || searchResults->uids.empty()) return -1;
  const auto size = static_cast<qint64>(searchResults->uids.size());
  auto& current = searchResults->current;
  if (inverse) {
    --current;
    if (current < 0) current = size - 1;
  } else {
    current = (current + 1) % size;
  }
  const kestrix::UID uid = searchResults->uids[current];
  runGuarded("Showing a search result", [&] { focusNode(uid); });
  return current;
}

void ViewController::onFocusOnNodeRequested(kestrix::UID uid) {
  runGuarded("Focusing a node", [&] { focusNode(uid); });
}

void ViewController::focusNode(kestrix::UID uid) {
  const auto tree = findTreeOfNode(uid);
  if (!tree) {
    WarningMessage(
        parent_, "Unexpected behavior",
        QStringLiteral("A breakpoint with uid: %1 reached!\nNo node with this specific uid found.").arg(uid));
    return;
  }
  showTree(*tree);
  GraphicsWidget* view = currentGraphicsWidget();
  if (view && view->model()->nodeIdByUid(uid)) view->focusOnNode(uid);
}

kestrix::Result<TreeID> ViewController::findTreeOfNode(kestrix::UID uid) const {
  const QList<GraphicsWidget*> views = splitWidget_->graphicsWidgetsWithNode(uid);
  if (!views.isEmpty()) return views.first()->treeId();
  if (!dataController) return std::unexpected(std::string("No tree contains a node with the uid."));
  const auto location = dataController->findNode(uid);
  if (!location) return std::unexpected(location.error());
  return location->tree;
}

kestrix::Result<QRectF> ViewController::getNodeRect(const TreeID& treeId, kestrix::UID uid) const {
  for (GraphicsWidget* view : splitWidget_->graphicsWidgetsOfTree(treeId)) {
    const BehaviorTreeInstanceGraphModel* model = view->model();
    if (const auto id = model->nodeIdByUid(uid)) return QRectF(model->nodePosition(*id), model->nodeSize(*id));
  }
  return std::unexpected(std::string("not found."));
}

void ViewController::setTreeModelBusiness(const TreeID& treeId, TreeModelBusiness* provider) {
  if (!provider) {
    treeBusinesses.erase(treeId);
    return;
  }
  treeBusinesses[treeId] = provider;
}

void ViewController::getStatusColor(const TreeID& treeId, NodeId nodeId, QColor* color) const {
  const auto it = treeBusinesses.find(treeId);
  if (it == treeBusinesses.end() || !it->second || !color) return;
  // Node ids belong to one graph model, so only the tree's first view is asked.
  const QList<GraphicsWidget*> views = splitWidget_->graphicsWidgetsOfTree(treeId);
  if (views.isEmpty()) return;
  const GraphNode* node = views.first()->model()->findNode(nodeId);
  if (!node || !node->instance) return;
  it->second->getStatusColor(nodeId, node->instance->uid, *color);
}

kestrix::Result<void> ViewController::confirmModelUpdate(const QString& modelName, const kestrix::NodeModel& newModel,
                                                         const QString& usersText) {
  if (!dataController) return std::unexpected(modelName.toStdString() + " not found.");
  const auto stored = dataController->getModel(modelName);
  if (!stored || !*stored) return std::unexpected(modelName.toStdString() + " not found.");
  if (**stored == newModel) return std::unexpected(std::string("models are the same."));
  if (usersText.isEmpty()) return {};
  if (!Questions::current().confirmModelUpdate(parent_, **stored, newModel, usersText))
    return std::unexpected(std::string("Rejected by the user."));
  return {};
}
