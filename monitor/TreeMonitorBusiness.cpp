/*
 * Colours the nodes of one shown tree by their last result and places a breakpoint prompt beside
 * the node where the runtime waits. Hook signals bring a uid, the view supplies that node's
 * rectangle, and the prompt is moved there and tagged with the uid. A button press sends the
 * tagged uid and a status to the hook registry, whose breakpointUnlocked signal then hides the
 * prompt. The view holds a pointer to this object from the end of construction until the
 * destructor clears it.
 */
#include "monitor/TreeMonitorBusiness.h"

#include <QColor>
#include <QGraphicsProxyWidget>
#include <QVariant>
#include <utility>

#include "monitor/GraphicsHookPrompt.h"
#include "monitor/HooksManager.h"
#include "monitor/MonitorMode.h"
#include "views/ViewController.h"
#include "views/editor_style.h"
#include "views/slot_guard.h"

namespace {

// Dynamic property on the prompt holding the uid of the node it was last placed at; it stays set
// while the prompt is hidden.
constexpr char kUidProperty[] = "uid";

// A row of buttons fits above a node of a top-down tree, a column beside a node of a left-right one.
Qt::Orientation promptOrientation(BtGraphics::PortLayout layout) {
  return layout == BtGraphics::PortLayout::Horizontal ? Qt::Vertical : Qt::Horizontal;
}

bool isIdle(BT::NodeStatus status) {
  switch (status) {
    case BT::NodeStatus::IDLE:
    case BT::NodeStatus::IDLE_FROM_RUNNING:
    case BT::NodeStatus::IDLE_FROM_SUCCESS:
    case BT::NodeStatus::IDLE_FROM_FAILURE:
      return true;
    default:
      return false;
  }
}

// The theme's colour of a result, parsed again only when the theme's text changes.
QColor themeColor(const QString& key, QString& lastText, QColor& lastColor) {
  const QString text = behaviorTreeNodeStyle().value(key);
  // A text that gives no valid colour is parsed again on each call, since the cached colour stays
  // invalid.
  if (text != lastText || !lastColor.isValid()) {
    lastText = text;
    lastColor = colorFromName(text);
  }
  return lastColor;
}

}  // namespace

TreeMonitorBusiness::TreeMonitorBusiness(TreeID treeId, MonitorMode* mode, ViewController* view)
    : treeId(std::move(treeId)), mode(mode), view(view) {
  prompt = new GraphicsHookPrompt;
  // The parameter hides the member and has been moved from, so the constructor body must use
  // this->treeId.
  proxy = view->addWidgetToScene(this->treeId, prompt);

  HooksManager* hooks = mode->hooksManager();
  connect(prompt, &GraphicsHookPrompt::continueSelected, this, [this] { unlock(BT::NodeStatus::SKIPPED); });
  connect(prompt, &GraphicsHookPrompt::failureSelected, this, [this] { unlock(BT::NodeStatus::FAILURE); });
  connect(prompt, &GraphicsHookPrompt::successSelected, this, [this] { unlock(BT::NodeStatus::SUCCESS); });
  connect(view, &ViewController::layoutChanged, this, [this](BtGraphics::PortLayout layout) {
    if (prompt) prompt->setOrientation(promptOrientation(layout));
  });
  connect(hooks, &HooksManager::breakpointReached, this, &TreeMonitorBusiness::onHookPromptRequested);
  // Queued: the prompt is placed once the view has finished adding the node.
  connect(view, &ViewController::nodeAdded, this, &TreeMonitorBusiness::onNodeAdded, Qt::QueuedConnection);
  connect(view, &ViewController::nodePositionUpdatedInTree, this, &TreeMonitorBusiness::onNodePositionUpdated);
  connect(view, &ViewController::nodeDeletedInTree, this, &TreeMonitorBusiness::onNodeDeleted);
  connect(hooks, &HooksManager::breakpointUnlocked, this, &TreeMonitorBusiness::onBreakpointRemove);

  // A tree opened while the runtime waits at one of its nodes shows the prompt at once.
  if (const auto locked = hooks->lockedBreakpoint()) onHookPromptRequested(kestrix::UID((*locked)->uid));
  view->setTreeModelBusiness(this->treeId, this);
}

TreeMonitorBusiness::~TreeMonitorBusiness() {
  // Clears the view's entry first, so the view keeps no pointer to a destroyed provider.
  if (view) view->setTreeModelBusiness(treeId, nullptr);
  // Its proxy goes with it, when the scene has not taken both already.
  delete prompt.data();
}

GraphicsHookPrompt* TreeMonitorBusiness::hookPrompt() const {
  return prompt;
}

QGraphicsProxyWidget* TreeMonitorBusiness::hookPromptProxy() const {
  return proxy;
}

void TreeMonitorBusiness::getStatusColor(NodeId, kestrix::UID uid, QColor& color) {
  // The status maps are keyed by 16-bit uids, so only the low 16 bits are looked up.
  const auto key = static_cast<std::uint16_t>(uid & 0xFFFFu);
  // A node that is active now keeps the colour passed in. One that is idle, or has no current
  // status, falls through to its last result: IDLE after SUCCESS gets SuccessColor, while a last
  // status of RUNNING changes nothing.
  if (const auto current = mode->currentStatus(key); current && !isIdle(*current)) return;
  const auto last = mode->lastStatus(key);
  if (!last) return;
  // Static, so the providers of all trees share one parsed colour per result.
  static QString successText, failureText;
  static QColor success, failure;
  if (*last == BT::NodeStatus::SUCCESS)
    color = themeColor(QStringLiteral("SuccessColor"), successText, success);
  else if (*last == BT::NodeStatus::FAILURE)
    color = themeColor(QStringLiteral("FailureColor"), failureText, failure);
}

void TreeMonitorBusiness::onNodeAdded(TreeID treeId, NodeId, kestrix::NodeInstance::Ptr instance) {
  runGuarded("Placing the breakpoint prompt", [&] {
    if (!instance || treeId != this->treeId) return;
    const auto locked = mode->hooksManager()->lockedBreakpoint();
    if (locked && kestrix::UID((*locked)->uid) == instance->uid) onHookPromptRequested(instance->uid);
  });
}

void TreeMonitorBusiness::onNodePositionUpdated(TreeID treeId, NodeId, kestrix::NodeInstance::Ptr instance) {
  // Follows a moved node only while the prompt is visible at it; a hidden prompt is not brought
  // back.
  if (!instance || treeId != this->treeId || !promptShows(instance->uid)) return;
  onHookPromptRequested(instance->uid);
}

void TreeMonitorBusiness::onNodeDeleted(TreeID treeId, kestrix::UID uid, BT::NodeType) {
  if (treeId == this->treeId) onBreakpointRemove(uid);
}

void TreeMonitorBusiness::onBreakpointRemove(kestrix::UID uid) {
  // The uid check keeps a prompt that stands at another node; it also guarantees that proxy is not
  // null here.
  if (promptShows(uid)) proxy->hide();
}

void TreeMonitorBusiness::onHookPromptRequested(kestrix::UID uid) {
  runGuarded("Placing the breakpoint prompt", [&] {
    if (!view || !prompt || !proxy) return;
    const auto rect = view->getNodeRect(treeId, uid);
    // A breakpoint is announced to every tree's provider; one whose view has no rectangle for the
    // uid leaves its prompt as it was.
    if (!rect) return;
    const BtGraphics::PortLayout layout = view->layout();
    prompt->setOrientation(promptOrientation(layout));
    prompt->setProperty(kUidProperty, uint(uid));
    proxy->show();
    // Measured once shown, when the style sheet has given the buttons their size.
    prompt->adjustSize();
    const QSizeF size = prompt->size();
    const QRectF& node = *rect;
    // Left of the node and centred on its height, or above it and centred on its width. With a
    // node at (200, 100) of height 40 and a prompt of 80 by 100, the first case gives x = 200 - 80
    // = 120 and y = 100 + (40 - 100) * 0.5 = 70.
    if (layout == BtGraphics::PortLayout::Horizontal)
      proxy->setPos(node.x() - size.width(), node.y() + (node.height() - size.height()) * 0.5);
    else
      proxy->setPos(node.x() + (node.width() - size.width()) * 0.5, node.y() - size.height());
  });
}

bool TreeMonitorBusiness::promptShows(kestrix::UID uid) const {
  // Visibility is tested as well because the uid property outlives hiding.
  return prompt && proxy && proxy->isVisible() && prompt->property(kUidProperty).toUInt() == uint(uid);
}

void TreeMonitorBusiness::unlock(BT::NodeStatus status) {
  runGuarded("Releasing a breakpoint", [&] {
    if (!prompt) return;
    // Does not hide the prompt itself; that happens in onBreakpointRemove once the registry
    // reports the unlock.
    mode->hooksManager()->unlockBreakpoint(kestrix::UID(prompt->property(kUidProperty).toUInt()), status);
  });
}

#include "moc_TreeMonitorBusiness.cpp"
