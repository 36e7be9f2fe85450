/*
 * Shows one behavior tree as an editable node graph and turns shortcuts, menus, mouse clicks and
 * clipboard content into calls on the graph model. The model, the scene built on it and the view
 * of that scene are created in this order and destroyed in reverse, and signals wired at
 * construction tie them together. Arranging and loading switch auto-update and undo recording off
 * meanwhile, so an edit that also changes the layout is completed first and then recorded as one
 * undo step. Node widgets are not made with the nodes but in small timed passes that follow the
 * visible area. Positions travel between scene, viewport and global screen coordinates, and each
 * handler converts them where they cross over.
 */
#include "views/GraphicsWidget.h"

#include <QAbstractItemView>
#include <QAction>
#include <QClipboard>
#include <QCompleter>
#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QGraphicsProxyWidget>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QUndoStack>
#include <algorithm>

#include "app/Questions.h"
#include "app/message_boxes.h"
#include "app/settings_table.h"
#include "editor/ModeAbstract.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/BtConnectionItem.h"
#include "graph/BtGraphicsView.h"
#include "graph/GraphicsViewStyle.h"
#include "model/exact_text.h"
#include "views/DropGraphicsScene.h"
#include "views/ViewController.h"
#include "views/slot_guard.h"
#include "views/tree_picture.h"

using BtGraphics::ConnectionId;

namespace {

// Measured from the top left of this widget, not of the scene, so the banner stays put while the
// graph is scrolled or zoomed.
const QPoint kBannerPosition(10, 10);
// Node text is readable from about this zoom on; below it nodes are drawn, not given widgets.
constexpr double kLegibleScale = 0.5;
constexpr int kWidgetBudget = 400;
// Each change of the visible area restarts the single-shot timer, so changes at 0, 30 and 60 ms
// lead to one pass at about 100 ms.
constexpr int kWidgetPassDelayMs = 40;
constexpr int kWidgetsPerPass = 6;

// Clipboard formats of copied nodes.
const QString kNodeDataMime = QStringLiteral("nodedata");
// Holds an identifier made anew for each copy, by which onPaste tells a repeated paste of one copy
// from the first paste of another.
const QString kUidMime = QStringLiteral("uid");
// Holds the treeKey of the tree copied from, so that a paste into the same tree can be moved off
// the originals.
const QString kSourceMime = QStringLiteral("source");
// No copy of a real tree comes near these; larger clipboard content is refused unread.
constexpr qsizetype kMaxPasteBytes = 32 * 1024 * 1024;
constexpr qsizetype kMaxPasteNodes = 20000;
// How far each further paste of one copy lands from the one before.
const QSizeF kPasteStep(50, 50);

QIcon icon(const char* name) {
  return QIcon(QStringLiteral(":/resources/icons_svg/%1.svg").arg(QLatin1String(name)));
}

// The node's model ID, or nothing for a node without a model.
QString modelIdOf(const kestrix::NodeInstance& instance) {
  return instance.model ? kestrix::fromUtf8Exactly(instance.model->registrationId) : QString();
}

// IDs of the library's models of a type, in ascending order, without the one excluded.
QStringList modelIdsOfType(const NodeModelLibraryPtr& library, BT::NodeType type, const QString& excluded = {}) {
  QStringList ids;
  if (!library) return ids;
  for (const auto& [id, model] : *library) {
    if (!model || model->type != type) continue;
    const QString name = kestrix::fromUtf8Exactly(id);
    if (name != excluded) ids << name;
  }
  // The comparison goes by character code and is case-sensitive, so "Zeta" comes before "alpha" in
  // the menus built from this list.
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

// The order of the steps matters: the scene needs the model, the view needs the scene, and
// makeActions uses both the model's undo stack and the view. The banner has to exist before
// connectParts, because a validity signal from the model leads straight to addTreeError, which
// shows it.
GraphicsWidget::GraphicsWidget(ProjectData* projectData, ViewController* controller, QWidget* parent)
    : QWidget(parent), viewController(controller) {
  graphModel = new BehaviorTreeInstanceGraphModel(projectData, controller);
  scene = new DropGraphicsScene(graphModel, controller);
  graphModel->setScene(scene);

  view = new BtGraphics::BtGraphicsView(scene, this);
  view->setObjectName(QStringLiteral("graphicsView"));
  // Brings the view's hide, show and focus events to eventFilter before the view handles them
  // itself.
  view->installEventFilter(this);
  view->setContextMenuPolicy(Qt::DefaultContextMenu);

  connect(this, &GraphicsWidget::insertNodeRequested, this, &GraphicsWidget::onInsertNodeRequested);

  // The actions stay as the mode current now allows, whatever mode comes later.
  makeActions(modeFlags());

  view->setMinimumSize(200, 200);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(view);

  // The banner is a child of this widget but not part of the layout, so nothing sizes or places it
  // automatically. Code that changes its text, its style or the widget's size must call adjustSize
  // or move itself.
  banner = new QLabel(this);
  banner->setText(QStringLiteral("one or more nodes are not connected"));
  banner->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  updateBannerStyle();
  banner->hide();

  connectParts();
}

GraphicsWidget::~GraphicsWidget() {
  // The graph model reports the tree valid as it goes; nothing of this widget listens any more.
  graphModel->disconnect(this);
  // A visible view sends its hide event while it is being destroyed.
  view->removeEventFilter(this);
  // The view goes before the scene it displays, and the scene before the model it was built on.
  // The view is also a child of this widget; deleting it here takes it off the child list, so the
  // QWidget destructor does not delete it again. The banner, the timer and the actions are left to
  // that destructor.
  delete view;
  view = nullptr;
  delete scene;
  scene = nullptr;
  delete graphModel;
  graphModel = nullptr;
}

int GraphicsWidget::modeFlags() const {
  // Without a controller no flag is set: the widget then has only its picture and zoom actions,
  // and the context menus do not open.
  return viewController ? viewController->modeFlags() : 0;
}

TreeID GraphicsWidget::treeId() const {
  return graphModel->treeId();
}

void GraphicsWidget::makeActions(int flags) {
  const bool editing = flags & ModeFlags::CopyPasteDelete;
  const bool undoing = flags & ModeFlags::UndoRedoWriteBack;
  const auto make = [this](const QString& text, const QIcon& actionIcon, auto slot) {
    auto* action = new QAction(actionIcon, text, this);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };

  if (undoing) {
    // An action made by the undo stack enables and disables itself as the stack changes. Unlike
    // the actions below, this one and the redo action are not added to the view here but handed
    // out through undoAction() and redoAction().
    undoAction_ = graphModel->undoStack()->createUndoAction(this, QString());
    undoAction_->setIcon(icon("undo"));
    undoAction_->setShortcut(QKeySequence::Undo);
    redoAction_ = graphModel->undoStack()->createRedoAction(this, QString());
    redoAction_->setIcon(icon("redo"));
    redoAction_->setShortcut(QKeySequence::Redo);
  }
  if (editing) {
    copyAction = make(tr("&Copy"), icon("copy"), &GraphicsWidget::onCopy);
    copyAction->setShortcut(QKeySequence::Copy);
    // Limits the shortcut to the time when the view itself has the keyboard focus, so Ctrl+C in
    // another widget of the window keeps its own meaning there. Paste and Delete are limited for
    // the same reason.
    copyAction->setShortcutContext(Qt::WidgetShortcut);
    pasteAction = make(tr("&Paste"), icon("clipboard"), &GraphicsWidget::onPaste);
    pasteAction->setShortcut(QKeySequence::Paste);
    pasteAction->setShortcutContext(Qt::WidgetShortcut);
    view->addActions({copyAction, pasteAction});
    deleteAction = make(tr("&Delete"), icon("delete_x"), &GraphicsWidget::onDeleteSelection);
    deleteAction->setShortcut(QKeySequence::Delete);
    deleteAction->setShortcutContext(Qt::WidgetShortcut);
    view->addAction(deleteAction);
  }
  if (undoing) {
    // reorder has no guard of its own, unlike onCopy, onPaste and onDeleteSelection, so the guard
    // is put around the call here.
    reorderAction = make(tr("&Reorder"), icon("magic-wand"),
                         [this] { runGuarded("Arranging the tree", [this] { reorder(true); }); });
    reorderAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    reorderAction->setToolTip(tr("Auto-arrange nodes (Ctrl+A)"));
    view->addAction(reorderAction);
  }

  saveImageAction = make(tr("&Save Image"), icon("camera"), &GraphicsWidget::saveImage);
  saveImageAction->setToolTip(QStringLiteral("Save the current tree as either SVG, PNG or JPG"));
  view->addAction(saveImageAction);

  zoomInAction = make(tr("Zoom In"), QIcon(), [this] { view->scaleUp(); });
  // On many keyboards "+" is Shift and "=", so Ctrl+= lets the user zoom in without holding Shift.
  zoomInAction->setShortcuts({QKeySequence(QKeySequence::ZoomIn), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  zoomInAction->setToolTip(tr("Zoom In (Ctrl++)"));
  view->addAction(zoomInAction);

  zoomOutAction = make(tr("Zoom Out"), QIcon(), [this] { view->scaleDown(); });
  zoomOutAction->setShortcut(QKeySequence::ZoomOut);
  zoomOutAction->setToolTip(tr("Zoom Out (Ctrl+-)"));
  view->addAction(zoomOutAction);

  zoomFitAction = make(tr("Zoom to Fit"), QIcon(), [this] { zoomToFit(); });
  zoomFitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  zoomFitAction->setToolTip(tr("Zoom to Fit (Ctrl+0)"));
  view->addAction(zoomFitAction);
}

void GraphicsWidget::connectParts() {
  connect(graphModel, &BehaviorTreeInstanceGraphModel::treeValidityChanged, this, [this](bool valid) {
    if (valid)
      removeTreeError(TreeError::NodesNotConnected);
    else
      addTreeError(TreeError::NodesNotConnected);
  });
  connect(scene, &DropGraphicsScene::nodeContextMenu, this, &GraphicsWidget::onNodeContextMenu);
  connect(scene, &DropGraphicsScene::connectionContextMenu, this, &GraphicsWidget::onConnectionContextMenu);
  // The model is the context object, so the connection ends when the model is destroyed and the
  // handler cannot run without it.
  connect(scene, &DropGraphicsScene::nodeSelected, graphModel, [this](NodeId id) {
    // A selected node is one the user touches: it gets its widget, and the focus.
    if (NodeWidget* widget = graphModel->nodeWidget(id)) widget->setFocus(Qt::OtherFocusReason);
  });
  // Nodes in view that can be read get their widgets a moment after the view stops moving, so
  // zooming and panning only paint; widgets far out of view are released beyond a budget.
  widgetPass = new QTimer(this);
  widgetPass->setSingleShot(true);
  connect(view, &BtGraphics::BtGraphicsView::visibleAreaChanged, widgetPass,
          [this] { widgetPass->start(kWidgetPassDelayMs); });
  connect(widgetPass, &QTimer::timeout, this, [this] {
    runGuarded("Showing the nodes in view", [this] {
      const QRectF area = view->mapToScene(view->viewport()->rect()).boundingRect();
      // A quarter of the longer side is added all round, so nodes just outside the view are ready
      // for a short pan. An area of 1600 by 900 gets a margin of 400 and is searched as 2400 by
      // 1700.
      const double margin = 0.25 * std::max(area.width(), area.height());
      // A few at a time: the window stays responsive while a full view of nodes comes alive.
      const int left = graphModel->showWidgetsIn(area.adjusted(-margin, -margin, margin, margin),
                                                 std::abs(view->currentScale()) >= kLegibleScale, kWidgetBudget,
                                                 kWidgetsPerPass);
      // A delay of 0 queues the next pass behind the events already waiting, so input and painting
      // get their turn. With 20 nodes to do and 6 per pass, 14, 8, 2 and then 0 are left, and the
      // fourth pass is the last.
      if (left > 0) widgetPass->start(0);
    });
  });
  // Queued, so the highlight is cleared from the event loop, after the view has finished handling
  // the press that raised the signal.
  connect(
      view, &BtGraphics::BtGraphicsView::voidPressed, graphModel, [this] { graphModel->clearPortHighlight(); },
      Qt::QueuedConnection);
  connect(graphModel, &BehaviorTreeInstanceGraphModel::selectNodeRequested, scene,
          [this](NodeId id, bool keepCurrentSelection) { scene->selectNode(id, keepCurrentSelection); });
  // The request goes out in screen coordinates, because the popup is placed on the screen. When a
  // model has been picked, the position comes back through insertNodeRequested, and
  // onInsertNodeRequested turns it into a scene position again.
  connect(scene, &DropGraphicsScene::nodeInsertRequested, this, [this](QPointF scenePos, NodeId outNodeId) {
    const QPoint global = view->viewport()->mapToGlobal(view->mapFromScene(scenePos));
    emit insertNodePopupRequested(treeId(), global, outNodeId);
  });
  // Queued, so the zoom limit is worked out after the scene has finished handling the move.
  connect(scene, &DropGraphicsScene::nodeMoved, this, &GraphicsWidget::updateMinimumZoom, Qt::QueuedConnection);
  connect(graphModel, &BehaviorTreeInstanceGraphModel::openSubtree, this, &GraphicsWidget::openSubtreeRequested);
  connect(graphModel, &BehaviorTreeInstanceGraphModel::showCompleter, this, &GraphicsWidget::placeCompleter);
}

void GraphicsWidget::onInsertNodeRequested(const TreeID& id, const QString& modelName, QPoint pos, NodeId outNodeId) {
  // Every view hears every request; only the view of that tree acts on it.
  if (!(id == treeId())) return;
  // Uses the scroll position and zoom of this moment, so the node appears under the given screen
  // point even if the view has moved since the popup was requested.
  const QPointF at = view->mapToScene(view->viewport()->mapFromGlobal(pos));
  runGuarded("Inserting a node", [&] { graphModel->insertNode(modelName, at, outNodeId); });
}

void GraphicsWidget::placeCompleter(QCompleter* completer, QRect rect) {
  if (!completer) return;
  // The popup is opened first and placed afterwards: the completer chooses a geometry of its own
  // while opening, and the lines below replace it.
  completer->complete(QRect());
  QAbstractItemView* popup = completer->popup();
  if (!popup) return;
  QFont font = popup->font();
  font.setPointSize(14);
  popup->setFont(font);
  // Only the corner is converted from scene to screen coordinates; the width is taken over as
  // screen pixels. A rectangle 200 wide at a zoom of 2 still gives a popup 200 pixels wide, with
  // the popup's own height instead of the rectangle's.
  const QPoint topLeft = view->viewport()->mapToGlobal(view->mapFromScene(QPointF(rect.topLeft())));
  rect.moveTopLeft(topLeft);
  rect.setHeight(popup->height());
  popup->setGeometry(rect);
}

// ---------------------------------------------------------------------------------------------
// Loading, arranging, zoom

void GraphicsWidget::loadTree(const TreeID& id) {
  // Both stay off until the tree is complete, so emptying and refilling the graph is neither
  // written back nor recorded as edits of the user.
  graphModel->setAutoUpdate(false);
  graphModel->setUndoRecording(false);
  scene->clearScene();
  graphModel->clear();
  graphModel->loadTree(id);
  graphModel->setAutoUpdate(true);
  graphModel->setUndoRecording(true);
}

void GraphicsWidget::setTreeId(const TreeID& id) {
  graphModel->setTreeId(id);
}

// Leaves the undo command to the caller, which pushes it afterwards, so that a change and the
// layout following from it are undone together. Both switches are on at the end whatever they were
// before; a caller that had turned them off finds them on again.
void GraphicsWidget::arrange() {
  graphModel->setAutoUpdate(false);
  graphModel->setUndoRecording(false);
  graphModel->autoArrangeNodes(graphModel->rootId());
  zoomToFit();
  graphModel->setAutoUpdate(true);
  graphModel->setUndoRecording(true);
}

void GraphicsWidget::reorder(bool recordUndo) {
  arrange();
  if (recordUndo) graphModel->pushUndoCommand(UndoCommandType::Reorder, QVariant());
}

void GraphicsWidget::setPortLayout(BtGraphics::PortLayout layout) {
  // The step taken before the switch holds the graph as it was drawn.
  graphModel->pushUndoCommand(UndoCommandType::Reorder, QVariant());
  graphModel->setPortLayout(layout);
  graphModel->reloadSnapshot(true);
  zoomToFit();
  updateMinimumZoom();
}

void GraphicsWidget::zoomToFit() {
  QRectF r = scene->itemsBoundingRect();
  // A fifth of the height is added as free space below the tree, and a height of at least 300
  // keeps a tiny tree from being blown up to fill the window. A height of 1000 becomes 1200; a
  // height of 100 becomes 120 and then 300.
  r.setBottom(r.top() + 1.2 * r.height());
  if (r.height() < 300) r.setBottom(r.top() + 300);
  view->setSceneRect(r);
  view->fitInView(r, Qt::KeepAspectRatio);
  // Shrinks the fitted picture by a tenth, so the outermost nodes do not touch the edge of the
  // view.
  view->scale(0.9, 0.9);
}

void GraphicsWidget::updateMinimumZoom() {
  double min = 0;
  double max = 0;
  view->scaleRange(min, max);
  // Called after every drag: the buckets' kept extents, not a visit of every item.
  const QRectF b = scene->canvasItemsRect();
  // An empty graph has no extent to fit, and the next line would divide by zero.
  if (b.isEmpty()) return;
  // The whole graph may shrink until it takes three quarters of the view's width or half its
  // height, whichever needs the smaller scale. A view of 800 by 600 and a graph of 4000 by 1000
  // give 0.15 and 0.3, so fit is 0.15: a minimum of 0.2 is lowered to it, a minimum of 0.1 stays.
  const double fit = std::min(0.75 * double(view->width()) / b.width(), 0.5 * double(view->height()) / b.height());
  if (min > fit) view->setScaleRange(fit, max);
}

void GraphicsWidget::focusOnNode(kestrix::UID uid) {
  const auto id = graphModel->nodeIdByUid(uid);
  if (!id) return;
  const GraphNode* node = graphModel->findNode(*id);
  if (!node) return;
  QRectF r(node->position, QSizeF(node->size));
  // Grows the rectangle by the node's own size on every side, so a node of 200 by 100 is shown
  // within 600 by 300 and keeps some of its surroundings. This area also becomes the view's scene
  // rectangle, replacing the one for the whole graph until zoomToFit or a restored view state sets
  // another.
  r.adjust(-r.width(), -r.height(), r.width(), r.height());
  view->setSceneRect(r);
  view->fitInView(r, Qt::KeepAspectRatio);
  view->centerOn(r.center());
  view->scale(0.7, 0.7);
}

QGraphicsProxyWidget* GraphicsWidget::addWidgetToScene(QWidget* widget) {
  // The proxy belongs to the scene and the widget to the proxy, so both are destroyed with the
  // scene and the caller must delete neither.
  QGraphicsProxyWidget* proxy = scene->addWidget(widget, Qt::WindowFlags());
  if (!proxy) return nullptr;
  proxy->setZValue(50);
  proxy->hide();
  return proxy;
}

// ---------------------------------------------------------------------------------------------
// Banner

void GraphicsWidget::addTreeError(TreeError error) {
  // The errors form a set, so reporting one that is already known changes nothing, and a single
  // removeTreeError takes it away however often it was reported.
  if (!treeErrors.insert(error).second) return;
  updateBanner();
  banner->show();
  banner->adjustSize();
  banner->move(kBannerPosition);
  banner->raise();
}

void GraphicsWidget::removeTreeError(TreeError error) {
  if (treeErrors.erase(error) == 0) return;
  if (treeErrors.empty()) {
    banner->hide();
    return;
  }
  updateBanner();
  banner->move(kBannerPosition);
  banner->raise();
}

void GraphicsWidget::updateBanner() {
  QStringList texts;
  // The set is sorted, so the texts appear in the same order whichever error came first. Two texts
  // A and B become "A." and "B" on two lines, without a full stop after the last.
  for (TreeError error : treeErrors) texts << treeErrorText(error);
  banner->setText(texts.join(QStringLiteral(".\n")));
  banner->adjustSize();
}

void GraphicsWidget::updateBannerStyle() {
  const QString theme = kestrix::settings::value(kestrix::settings::kNodeEditorTheme).toString();
  // Any value other than "light", a missing setting included, selects the darker colours.
  const bool light = theme == QLatin1String("light");
  const QString background = light ? QStringLiteral("rgb(255, 193, 7)") : QStringLiteral("rgb(180, 130, 60)");
  const QString text = light ? QStringLiteral("rgb(33, 37, 41)") : QStringLiteral("white");
  banner->setStyleSheet(QStringLiteral("QLabel {  background-color: %1;  color: %2;  padding: 8px 16px;  "
                                       "font-weight: bold;  border-radius: 4px;}")
                            .arg(background, text));
  // The padding and the bold font in the style sheet change the size the text needs.
  banner->adjustSize();
}

void GraphicsWidget::resizeEvent(QResizeEvent*) {
  // The scale that shows the whole graph falls as the view gets smaller, so the limit has to be
  // checked at each new size. Enlarging the view does not raise it again.
  updateMinimumZoom();
  banner->adjustSize();
  banner->move(kBannerPosition);
  banner->raise();
}

// ---------------------------------------------------------------------------------------------
// Theme, statuses, subtree refreshes

void GraphicsWidget::onStyleUpdated() {
  emit graphModel->styleUpdated();
  // The style is read at this moment, so it must be up to date before this slot is called.
  view->setBackgroundBrush(QBrush(BtGraphics::defaultViewStyle().BackgroundColor));
  updateBannerStyle();
}

void GraphicsWidget::onStatusChange(BT::NodeStatusMap statusMap) {
  graphModel->setNodeStatuses(statusMap);
}

void GraphicsWidget::queueSubtreeRefresh(const TreeID& id) {
  // Queuing the same tree several times leads to one refresh of it.
  pendingSubtreeRefreshes.insert(id);
}

void GraphicsWidget::applyPendingSubtreeRefreshes() {
  // The member is emptied before the loop, so a tree queued while a refresh is running waits for
  // the next call instead of changing the set being walked.
  const QSet<TreeID> pending = std::exchange(pendingSubtreeRefreshes, {});
  for (const TreeID& id : pending) graphModel->refreshSubtrees(id);
}

// ---------------------------------------------------------------------------------------------
// Events

bool GraphicsWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view && event->type() == QEvent::Hide) {
    // Zoom and scene rectangle are kept so that a user who switches away and back finds the same
    // part of the tree. The first show has nothing saved and reaches the view; each later one
    // after a hide is answered from these values.
    savedTransform = view->transform();
    savedSceneRect = view->sceneRect();
    viewStateSaved = true;
    return true;
  }
  if (watched == view && event->type() == QEvent::Show && viewStateSaved) {
    // Consumed, so the view's own fitting happens on its first show only.
    view->setTransform(savedTransform);
    view->setSceneRect(savedSceneRect);
    viewStateSaved = false;
    return true;
  }
  // The type is tested before the cast, because only focus events carry a reason. The event is
  // then passed on, so the view still takes the focus as usual.
  if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
    emit focusRequested();
  return false;
}

void GraphicsWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  // The event's position is relative to this widget, while itemAt and mapToScene expect
  // coordinates of the viewport.
  const QPoint p = view->viewport()->mapFrom(this, event->position().toPoint());
  if (view->itemAt(p)) {
    QWidget::mouseDoubleClickEvent(event);
    return;
  }
  // No item lies under the pointer, so the new node is requested without a node to connect it to.
  emit insertNodePopupRequested(treeId(), view->viewport()->mapToGlobal(p), InvalidNodeId);
}

// ---------------------------------------------------------------------------------------------
// Picture export

void GraphicsWidget::saveImage() {
  runGuarded("Saving a picture of the tree", [this] {
    // The stored value is the full path of the last picture rather than a folder, so the dialog
    // starts from that file. Until one has been stored, it starts in the program's folder.
    QString start = kestrix::settings::value(kestrix::settings::kGraphicsWidgetSaveDir).toString();
    if (start.isEmpty()) start = QCoreApplication::applicationDirPath();
    QString path = Questions::current().saveImageFileName(this, QStringLiteral("Save image"), start,
                                                          QStringLiteral("SVG (*.svg);;PNG (*.png);;JPG (*.jpg)"));
    if (path.isEmpty()) return;
    // A typed suffix decides, whichever filter was chosen.
    const QString suffix = QFileInfo(path).suffix();
    // "tree" becomes "tree.svg". suffix itself stays empty, which is why the choice below tests
    // for an empty suffix as well as for "svg".
    if (suffix.isEmpty()) path += QStringLiteral(".svg");

    const auto saved = suffix.isEmpty() || suffix == QLatin1String("svg")
                           ? saveSvgPicture(*scene, path)
                           : saveRasterPicture(*scene, path, suffix.toLower().toLatin1(),
                                               BtGraphics::defaultViewStyle().BackgroundColor);
    kestrix::settings::setValue(kestrix::settings::kGraphicsWidgetSaveDir, path);
    if (!saved)
      WarningMessage(
          this, QStringLiteral("Error"),
          QStringLiteral("Can't save the image to [%1].\n%2").arg(path, QString::fromStdString(saved.error())));
  });
}

// ---------------------------------------------------------------------------------------------
// Clipboard and deletion

void GraphicsWidget::onCopy() {
  runGuarded("Copying the selection", [this] {
    const QList<NodeId> selected = scene->selectedNodeIds();
    // Connections alone are not copied; the clipboard keeps what it had.
    if (selected.isEmpty()) return;
    snapshot::OrderedConnectionIds connections;
    for (const BtGraphics::BtConnectionItem* item : scene->selectedConnectionItems())
      connections.insert(item->connectionId());
    copyToClipboard(std::vector<NodeId>(selected.begin(), selected.end()), connections);
  });
}

void GraphicsWidget::copyToClipboard(const std::vector<NodeId>& ids,
                                     const snapshot::OrderedConnectionIds& connections) {
  if (ids.empty()) return;
  const GraphSnapshot nodes = graphModel->toJson(ids, connections, false);
  // The clipboard takes ownership in setMimeData, so the object is not deleted here.
  auto* data = new QMimeData;
  // Escaped, a U+FEFF that starts a value reaches every reader, older copies of the program too.
  data->setData(kNodeDataMime, kestrix::escapeByteOrderMarks(QJsonDocument(nodes).toJson(QJsonDocument::Indented)));
  // Made anew even when the same nodes are copied twice, so the second copy starts its paste
  // offsets afresh.
  data->setData(kUidMime, QUuid::createUuid().toByteArray());
  data->setData(kSourceMime, treeKey().toUtf8());
  // Plain text for programs that do not know the node format, describing the first node only. A
  // node "Check door" of model "IsDoorOpen" gives "Check door [IsDoorOpen]"; when name and model
  // are equal, the name stands alone.
  if (const GraphNode* first = graphModel->findNode(ids.front()); first && first->instance) {
    QString text = kestrix::fromUtf8Exactly(first->instance->name);
    const QString model = modelIdOf(*first->instance);
    if (text != model) text += QStringLiteral(" [%1]").arg(model);
    data->setText(text);
  }
  QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

void GraphicsWidget::onPaste() {
  runGuarded("Pasting", [this] {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasFormat(kNodeDataMime)) return;
    // Any program can fill the clipboard: content of a size no copy of a tree reaches is refused
    // before it costs memory and time.
    const QByteArray bytes = data->data(kNodeDataMime);
    GraphSnapshot pasted;
    // The size in bytes can be tested before parsing, the number of nodes only after it, so there
    // are two tests with one shared warning. Text that is not valid JSON yields an empty object,
    // which counts 0 nodes.
    bool tooLarge = bytes.size() > kMaxPasteBytes;
    if (!tooLarge) {
      // Raw, as older copies of the program and other programs write it, Qt's reader would drop it.
      pasted = QJsonDocument::fromJson(kestrix::escapeByteOrderMarks(bytes)).object();
      tooLarge = pasted.value(snapshot::kNodes).toArray().size() > kMaxPasteNodes;
    }
    if (tooLarge) {
      WarningMessage(this, QStringLiteral("Error"), QStringLiteral("The clipboard content is too large to paste."));
      return;
    }

    const QPoint pointer = view->viewport()->mapFromGlobal(QCursor::pos());
    // With the pointer over the canvas its position decides where the nodes go, and the stored
    // offsets are neither used nor advanced.
    if (view->viewport()->rect().contains(pointer)) {
      graphModel->pasteAt(pasted, view->mapToScene(pointer));
      return;
    }
    // The pointer is elsewhere (the shortcut was used from another window): each paste of one copy
    // lands a step further, so the copies do not cover each other or the nodes they came from.
    const QUuid uid = QUuid::fromString(QString::fromLatin1(data->data(kUidMime)));
    const QString key = treeKey();
    // The first paste into a tree creates its entry, with a null uid and an offset of (0, 0).
    // Entries are kept per tree, because this widget can be given another tree by loadTree.
    PasteOffset& entry = pasteOffsets[key];
    // Content without a readable uid gives a null one, equal to that of a fresh entry. It then
    // counts as a repeated paste and is moved by a step at once.
    const bool isNew = entry.lastUid != uid;
    if (isNew) {
      entry.lastUid = uid;
      entry.offset = QSizeF(0, 0);
    }
    const QString source = kestrix::fromUtf8Exactly(data->data(kSourceMime));
    // Only the first paste into a tree other than the source stays at (0, 0), as there are no
    // originals to cover. Three pastes into the source tree land at (50, 50), (100, 100) and (150,
    // 150); three into another tree at (0, 0), (50, 50) and (100, 100).
    if (!isNew || source == key) entry.offset += kPasteStep;
    graphModel->pasteWithOffset(pasted, entry.offset);
  });
}

QString GraphicsWidget::treeKey() const {
  const TreeID id = treeId();
  // With "/work" as the current folder, "trees/a.xml" and "/work/trees/a.xml" both give
  // "/work/trees/a.xml/Main" for the tree "Main". The file need not exist for this.
  return QFileInfo(id.file).absoluteFilePath() + QLatin1Char('/') + id.name;
}

void GraphicsWidget::onDeleteSelection() {
  runGuarded("Deleting the selection", [this] {
    const QList<NodeId> ids = scene->selectedNodeIds();
    std::vector<ConnectionId> connections;
    for (const BtGraphics::BtConnectionItem* item : scene->selectedConnectionItems())
      connections.push_back(item->connectionId());
    // Without this test, pressing Delete with nothing selected would record an undo step that
    // changes nothing.
    if (ids.isEmpty() && connections.empty()) return;
    graphModel->deleteSelection(connections, {ids.begin(), ids.end()});
    graphModel->pushUndoCommand(UndoCommandType::DeleteSelection, QVariant());
  });
}

// ---------------------------------------------------------------------------------------------
// Context menus

void GraphicsWidget::runMenu(QMenu* menu) {
  // A handler may close the view meanwhile, and the menu goes with it.
  QPointer<QMenu> guard(menu);
  Questions::current().execMenu(*menu, QCursor::pos());
  // Each request builds a new menu as a child of the view, so without this they would pile up
  // until the view is destroyed. Deletion is deferred to the event loop, when calls still running
  // through the menu have returned.
  if (guard) guard->deleteLater();
}

void GraphicsWidget::onNodeContextMenu(NodeId nodeId, QPointF) {
  // The mode is asked each time a menu is requested, unlike for the actions, which keep the mode
  // of construction.
  if (!(modeFlags() & ModeFlags::ContextMenus)) return;
  auto* menu = new QMenu(view);
  // This guard covers only the filling. The handlers connected there run later, when an entry is
  // chosen, so each has a guard of its own.
  runGuarded("Building the node menu", [&] { fillNodeMenu(menu, nodeId); });
  runMenu(menu);
}

void GraphicsWidget::fillNodeMenu(QMenu* menu, NodeId nodeId) {
  QMenu* morph = menu->addMenu(icon("change"), QStringLiteral("Morph Into..."));
  if (const GraphNode* node = graphModel->findNode(nodeId); node && node->instance && node->instance->model) {
    const kestrix::NodeModel& model = *node->instance->model;
    for (const QString& id : modelIdsOfType(graphModel->modelLibrary(), model.type, modelIdOf(*node->instance))) {
      // nodeId and id are copied into the handler, because this function has returned by the time
      // it runs. The inner lambda's references point to these copies.
      connect(morph->addAction(id), &QAction::triggered, this, [this, nodeId, id] {
        runGuarded("Changing the node's model", [&] {
          // When the model was not changed, the tree is not arranged and no undo step is recorded.
          if (!graphModel->changeNodeModel(nodeId, id)) return;
          arrange();
          graphModel->pushUndoCommand(UndoCommandType::Edit, QVariant());
        });
      });
    }
  }

  QAction* remove = menu->addAction(icon("delete_x"), QStringLiteral("Remove"));
  connect(remove, &QAction::triggered, this, [this, nodeId] {
    runGuarded("Removing a node", [&] {
      // Nothing is arranged afterwards, so the remaining nodes keep their places, unlike after
      // "Remove and Connect".
      graphModel->deleteNode(nodeId);
      graphModel->pushUndoCommand(UndoCommandType::DeleteSelection, QVariant());
    });
  });

  // Offered for a node between one parent and one child only.
  const BtGraphics::ConnectionIdSet links = graphModel->nodeConnectionIds(nodeId);
  // A connection leads out of the parent into the child, so a node's parent link is the one in
  // which it is the "in" node.
  const bool hasParent = std::ranges::any_of(links, [&](const ConnectionId& c) { return c.inNodeId == nodeId; });
  const bool hasChild = std::ranges::any_of(links, [&](const ConnectionId& c) { return c.outNodeId == nodeId; });
  // Two links with one in each direction mean exactly one parent and one child. A node with a
  // parent and two children has three links and does not qualify, nor does a root with two
  // children, which has two links but no parent.
  if (links.size() == 2 && hasParent && hasChild) {
    QAction* smart = menu->addAction(icon("delete_smart"), QStringLiteral("Remove and Connect"));
    smart->setToolTip(QStringLiteral("Remove node but preserve parent-child connection"));
    connect(smart, &QAction::triggered, this, [this, nodeId] {
      runGuarded("Removing a node", [&] {
        if (!graphModel->deleteNodeKeepingChildren(nodeId)) return;
        arrange();
        graphModel->pushUndoCommand(UndoCommandType::DeleteSelection, QVariant());
      });
    });
  }

  QAction* subtree = menu->addAction(icon("tree_add"), QStringLiteral("Create subtree here"));
  connect(subtree, &QAction::triggered, this, [this, nodeId] {
    runGuarded("Creating a subtree", [&] {
      std::vector<kestrix::NodeInstance::Ptr> nodes;
      // On success the collected nodes go out with the signal, and the subtree is made by whoever
      // receives it.
      if (graphModel->getNodeChildren(nodeId, nodes)) {
        emit createSubtreeRequested(nodeId, nodes);
        return;
      }
      WarningMessage(this, QStringLiteral("Error"), QStringLiteral("The subtree is not valid!"), QMessageBox::Ok,
                     QMessageBox::Ok);
    });
  });

  QAction* copy = menu->addAction(icon("copy"), tr("&Copy"));
  // Copies the clicked node alone, without connections, even when other nodes are selected; onCopy
  // takes the selection instead.
  connect(copy, &QAction::triggered, this,
          [this, nodeId] { runGuarded("Copying a node", [&] { copyToClipboard({nodeId}, {}); }); });
}

void GraphicsWidget::onConnectionContextMenu(ConnectionId connectionId, QPointF) {
  if (!(modeFlags() & ModeFlags::ContextMenus)) return;
  auto* menu = new QMenu(view);
  runGuarded("Building the connection menu", [&] { fillConnectionMenu(menu, connectionId); });
  runMenu(menu);
}

void GraphicsWidget::fillConnectionMenu(QMenu* menu, ConnectionId connectionId) {
  const NodeModelLibraryPtr library = graphModel->modelLibrary();
  // Only these two types are offered, because a node placed in the middle of a connection must be
  // able to have a child, which actions and conditions cannot.
  for (BT::NodeType type : {BT::NodeType::Decorator, BT::NodeType::Control}) {
    QMenu* insert = menu->addMenu(QStringLiteral("Insert %1Node").arg(QLatin1String(toStr(type))));
    const QStringList ids = modelIdsOfType(library, type);
    // A type without models keeps its entry but greyed out; a missing library gives the same
    // result, as its list of IDs is empty.
    insert->setEnabled(!ids.isEmpty());
    for (const QString& id : ids) {
      connect(insert->addAction(id), &QAction::triggered, this, [this, connectionId, id] {
        runGuarded("Inserting a node", [&] {
          graphModel->insertNodeOnConnection(connectionId, id);
          arrange();
          graphModel->pushUndoCommand(UndoCommandType::Add, QVariant());
        });
      });
    }
  }
}
