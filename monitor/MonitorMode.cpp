/*
 * Runs Monitor mode: loads the tree of a connected server into the project and shows its statuses,
 * hooks, recording and log. The client's signals drive it: connected loads the trees and restores
 * the hooks, statusReady updates the statuses, transitionRecorded feeds the recording and the log
 * window, and disconnected ends both. Hook changes go from the panel or a node's dialog to
 * HooksManager, whose signals then update the rows and the node decorations. The view's requests
 * are connected in activate and dropped in deactivate, while the connections to the client and the
 * panels are made once in the constructor.
 */
#include "monitor/MonitorMode.h"

#include <tinyxml2.h>

#include <QDebug>
#include <QFile>
#include <QLayout>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <exception>
#include <utility>

#include "app/Questions.h"
#include "app/file_dialogs.h"
#include "app/message_boxes.h"
#include "app/settings_table.h"
#include "model/atomic_write.h"
#include "model/regular_file.h"
#include "monitor/BlackboardWidget.h"
#include "monitor/HooksManager.h"
#include "monitor/HooksWidget.h"
#include "monitor/LogPopup.h"
#include "monitor/NodeHookConfig.h"
#include "monitor/TreeMonitorBusiness.h"
#include "monitor/ZMQCommunicationManager.h"
#include "monitor/ZMQConnectionWidget.h"
#include "monitor/hook_files.h"
#include "panels/TreesWidget.h"
#include "replay/TransitionsModel.h"
#include "replay/TransitionsWidget.h"
#include "ui_MonitorSidePanelWidget.h"
#include "ui_MonitorWelcome.h"
#include "views/ViewController.h"
#include "views/slot_guard.h"

namespace settings = kestrix::settings;
using kestrix::Monitor::Hook;
using kestrix::Monitor::HookFileEntry;
using kestrix::Monitor::HookMode;

namespace {

// The monitor protocol, the hooks and the status maps name nodes by the low 16 bits of their uid.
std::uint16_t protocolUid(kestrix::UID uid) {
  // A uid of 65541 becomes 5, so two nodes whose uids differ by 65536 share one hook and one
  // status.
  return static_cast<std::uint16_t>(uid & 0xFFFFu);
}

// A log button that a connection's end turns off without running its handler.
void switchOffSilently(QPushButton* button) {
  const bool blocked = button->blockSignals(true);
  button->setChecked(false);
  button->setEnabled(false);
  // The earlier blocking state is put back rather than plain false, so a caller that had already
  // blocked the button finds it still blocked.
  button->blockSignals(blocked);
}

// A failed start puts its button back without running the stop.
void uncheckSilently(QPushButton* button) {
  const bool blocked = button->blockSignals(true);
  button->setChecked(false);
  button->blockSignals(blocked);
}

QString text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

}  // namespace

MonitorMode::MonitorMode(DataController* data, ViewController* view, QObject* parent)
    : QObject(parent), ModeAbstract(data, view) {
  sidePanel = new QWidget;
  sideUi = std::make_unique<Ui::MonitorSidePanelWidget>();
  welcomePage = new QWidget;
  welcomeUi = std::make_unique<Ui::MonitorWelcome>();
  sideUi->setupUi(sidePanel);
  welcomeUi->setupUi(welcomePage);
  sidePanel->setObjectName(QStringLiteral("monitorPanel"));
  welcomePage->setObjectName(QStringLiteral("monitorWelcome"));

  flags |= ModeFlags::NodesLocked | ModeFlags::SubtreeNormalBackground | ModeFlags::SubtreeConfigRequests |
           ModeFlags::RecolorOnArrange;

  // The hook manager connects to the client in its constructor, before connectSignals runs. When
  // the connection ends, it therefore releases the locked breakpoints before onDisconnected is
  // called.
  client = new ZMQCommunicationManager(this);
  hooks = new HooksManager(client, this);

  treesWidget = new TreesWidget(true);
  treesWidget->setObjectName(QStringLiteral("monitorTreesWidget"));
  connectionWidget = new ZMQConnectionWidget;
  connectionWidget->setObjectName(QStringLiteral("zmqConnectionWidget"));
  connectionWidget->setCommunicationManager(client);
  hooksWidget = new HooksWidget;
  hooksWidget->setObjectName(QStringLiteral("hooksWidget"));

  sideUi->fTrees->layout()->addWidget(treesWidget);
  sideUi->fConnection->layout()->addWidget(connectionWidget);
  sideUi->fHooks->layout()->addWidget(hooksWidget);

  blackboardWidget = new BlackboardWidget;
  blackboardWidget->setObjectName(QStringLiteral("blackboardWidget"));

  connectSignals();
  loadLogWriters();
}

MonitorMode::~MonitorMode() {
  closeLogWindow();
  // FinishedBy::Mode sends a failed finish to the debug output, so destroying the mode opens no
  // message box.
  finishWriter(FinishedBy::Mode);
  deleteTreeBusinesses();
  // Widgets never handed to a main window are still ours.
  if (sidePanel && !sidePanel->parent()) delete sidePanel.data();
  if (welcomePage && !welcomePage->parent()) delete welcomePage.data();
  if (blackboardWidget && !blackboardWidget->parent()) delete blackboardWidget.data();
}

void MonitorMode::connectSignals() {
  connect(treesWidget, &TreesWidget::treeShowRequested, this, &MonitorMode::treeShowRequested);
  connect(treesWidget, &TreesWidget::selectedTreesChanged, this,
          [this] { runGuarded("Choosing the blackboards", [this] { onSelectedTreesChanged(); }); });
  connect(client, &ZMQCommunicationManager::blackboardReady, blackboardWidget.data(),
          &BlackboardWidget::onBlackboardReady);
  connect(hooksWidget, &HooksWidget::removeAllHooksRequested, hooks, &HooksManager::removeAllHooks);
  connect(hooksWidget, &HooksWidget::removeHookRequested, hooks, &HooksManager::removeHook);
  connect(hooksWidget, &HooksWidget::saveHooksRequest, this, &MonitorMode::onSaveHooksRequested);
  connect(hooksWidget, &HooksWidget::loadHooksRequest, this, &MonitorMode::onLoadHooksRequested);

  connect(hooks, &HooksManager::hookAdded, this,
          [this](kestrix::UID uid) { runGuarded("Listing a hook", [&] { onHookAdded(uid); }); });
  // When all hooks go at once, removingHooks drops their rows in one step. The hookRemoved that
  // follows for each uid then finds no row in the panel, but is still needed to clear the node's
  // decoration.
  connect(hooks, &HooksManager::removingHooks, hooksWidget, &HooksWidget::removeHooks);
  connect(hooks, &HooksManager::hookRemoved, hooksWidget, &HooksWidget::removeHook);
  connect(hooks, &HooksManager::breakpointReached, hooksWidget, &HooksWidget::setBreakpointReached);
  connect(hooks, &HooksManager::breakpointUnlocked, hooksWidget, [this] { hooksWidget->clearBreakpoint(); });
  connect(hooks, &HooksManager::hookAdded, this,
          [this](kestrix::UID uid) { runGuarded("Marking a hooked node", [&] { updateHookDecoration(uid); }); });
  connect(hooks, &HooksManager::hookRemoved, view,
          [this](kestrix::UID uid) { emit view->nodeDecorationUpdated(uid, QString(), QString()); });

  connect(this, &MonitorMode::treeShowRequested, view, &ViewController::onTreeShowRequested);
  connect(hooksWidget, &HooksWidget::focusOnNodeRequested, view, &ViewController::onFocusOnNodeRequested);
  connect(this, &MonitorMode::blackboardVisibilityChanged, view, &ViewController::rightPanelVisiblityChanged);
  // The panel does not clear its mark on the button press. That waits for breakpointUnlocked,
  // which the manager emits after the client has accepted the release.
  connect(hooksWidget, &HooksWidget::breakpointButtonPushed, hooks, &HooksManager::unlockBreakpoint);

  connect(client, &ZMQCommunicationManager::connected, this, &MonitorMode::onConnected);
  connect(client, &ZMQCommunicationManager::disconnected, this, &MonitorMode::onDisconnected);
  connect(client, &ZMQCommunicationManager::statusReady, this, &MonitorMode::onStatusReady);
  connect(sideUi->buttonRecord, &QPushButton::toggled, this, &MonitorMode::onRecordToggled);
  connect(sideUi->buttonLog, &QPushButton::toggled, this, &MonitorMode::onLogToggled);
}

void MonitorMode::loadLogWriters() {
  const LogWriterMap& registered = LogWriterRegistry();
  for (auto it = registered.cbegin(); it != registered.cend(); ++it) logWriters.insert(it.key(), it.value());
}

QPushButton* MonitorMode::recordButton() const {
  return sideUi->buttonRecord;
}

QPushButton* MonitorMode::logButton() const {
  return sideUi->buttonLog;
}

// ---- Mode interface ----

QString MonitorMode::name() const {
  return QStringLiteral("Monitor");
}

QString MonitorMode::iconPath() const {
  return QStringLiteral(":/resources/icons_svg/monitor-mode.svg");
}

// The user is asked only when ask is set, a tree is loaded and the client is connected. No is the
// default button, and any answer other than No lets the mode be left.
bool MonitorMode::canLeave(bool ask) {
  if (!ask || data->trees().empty() || client->state() != ConnectionState::Connected) return true;
  return WarningMessage(sidePanel, tr("Exiting monitor mode"),
                        tr("If you continue current connection will be lost.\nContinue?"),
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::No;
}

// Runs when the mode is left and again before a newly connected tree is loaded, so uids from the
// earlier tree bring no old status into the new one. The hook registry is not touched, which lets
// onConnected send the same hooks again.
void MonitorMode::clear() {
  treesWidget->clear();
  currentStatuses.clear();
  lastStatuses.clear();
  previousStatuses.clear();
  emit blackboardVisibilityChanged(false);
  emit view->stateChanged(0);
  data->clearProject(false);
  // Unchecked with their signals: a running recording or log ends with them.
  for (QPushButton* button : {sideUi->buttonRecord, sideUi->buttonLog}) {
    button->setChecked(false);
    button->setEnabled(false);
  }
  // Switching the log button off ends the feed but leaves the window open, so it has to be closed
  // separately.
  closeLogWindow();
}

BlackboardWidget* MonitorMode::blackboardPanel() const {
  return blackboardWidget;
}

QWidget* MonitorMode::sideWidget() {
  return sidePanel;
}

QWidget* MonitorMode::rightWidget() {
  return blackboardWidget;
}

QWidget* MonitorMode::welcomeWidget() {
  return welcomePage;
}

void MonitorMode::activate() {
  // Taking the list out and disconnecting it first means a second activate without a deactivate
  // does not leave each view signal connected twice.
  for (const QMetaObject::Connection& connection : std::exchange(modeConnections, {})) disconnect(connection);
  modeConnections = {
      connect(view, &ViewController::nodeConfigRequested, this,
              [this](TreeID treeId, NodeId nodeId, kestrix::NodeInstance::Ptr instance, BtGraphics::ClickedArea section,
                     int index) {
                static_cast<ModeAbstract*>(this)->onNodeConfigRequested(treeId, nodeId, instance, section, index);
              }),
      connect(view, &ViewController::treeIsShown, this,
              [this](const TreeID& treeId) { runGuarded("Watching a shown tree", [&] { onTreeShown(treeId); }); }),
      connect(view, &ViewController::treeClosed, this,
              [this](const TreeID& treeId) { runGuarded("Forgetting a closed tree", [&] { onTreeClosed(treeId); }); }),
      connect(view, &ViewController::nodeAdded, this,
              [this](const TreeID& treeId, NodeId nodeId, const kestrix::NodeInstance::Ptr& instance) {
                runGuarded("Marking a new node", [&] { onViewNodeAdded(treeId, nodeId, instance); });
              }),
      connect(view, &ViewController::settingsUpdated, this, &MonitorMode::onSettingsUpdated),
  };
  emit view->stateChanged(0);
}

void MonitorMode::deactivate() {
  closeLogWindow();
  connectionWidget->reset();
  // This follows the connection's reset because a manager without a connection empties its
  // registry and sends nothing, whereas a connected one waits for the server's answer and keeps
  // the hooks if removal fails.
  hooks->removeAllHooks();
  hooksWidget->clear();
  // The view's connections are dropped after this call, so a treeClosed signal caused by clearing
  // the project still reaches onTreeClosed.
  clear();
  for (const QMetaObject::Connection& connection : std::exchange(modeConnections, {})) disconnect(connection);
  // Closing the views has taken their providers; none may stay registered for another mode.
  deleteTreeBusinesses();
}

void MonitorMode::onNodeConfigRequested(TreeID, NodeId, kestrix::NodeInstance::Ptr instance, BtGraphics::ClickedArea,
                                        int) {
  runGuarded("Configuring a hook", [&] {
    if (!instance) return;
    const kestrix::UID uid = protocolUid(instance->uid);
    // getHook hands out a copy. What the dialog writes into it reaches the registry through
    // insertHook below, so a cancelled dialog changes nothing.
    const Hook::Ptr hook = hooks->getHook(uid);
    NodeHookConfig dialog(hook);
    if (Questions::current().execDialog(dialog) != QDialog::Accepted) return;
    if (hook->mode == HookMode::None)
      hooks->removeHook(uid);
    else
      hooks->insertHook(hook);
  });
}

// ---- Statuses ----

kestrix::Result<BT::NodeStatus> MonitorMode::currentStatus(std::uint16_t uid) const {
  if (const auto it = currentStatuses.find(uid); it != currentStatuses.end()) return it->second;
  return kestrix::Error("not found.");
}

// For an idle node this differs from currentStatus: after IDLE_FROM_FAILURE the current status is
// IDLE and the last one FAILURE. A node that has reported nothing but IDLE has no last status.
kestrix::Result<BT::NodeStatus> MonitorMode::lastStatus(std::uint16_t uid) const {
  if (const auto it = lastStatuses.find(uid); it != lastStatuses.end()) return it->second;
  return kestrix::Error("not found.");
}

void MonitorMode::onStatusReady(const BT::NodeStatusMap& statuses) {
  runGuarded("Applying node statuses", [&] {
    currentStatuses = statuses;
    for (auto& [uid, status] : currentStatuses) {
      switch (status) {
        case BT::NodeStatus::RUNNING:
        case BT::NodeStatus::SUCCESS:
        case BT::NodeStatus::FAILURE:
          lastStatuses[uid] = status;
          break;
        // The subtraction below relies on these values lying exactly ten above the status they
        // came from, so that IDLE_FROM_SUCCESS minus 10 is SUCCESS. A change to the enum's
        // numbering must keep that distance.
        case BT::NodeStatus::IDLE_FROM_RUNNING:
        case BT::NodeStatus::IDLE_FROM_SUCCESS:
        case BT::NodeStatus::IDLE_FROM_FAILURE:
          // An idle node remembers what it last did; the views ask for that through the provider.
          lastStatuses[uid] = BT::NodeStatus(int(status) - 10);
          status = BT::NodeStatus::IDLE;
          break;
        // Plain IDLE and SKIPPED leave the last status as it was.
        default:
          break;
      }
    }
    // The views are told only of the nodes whose status the map changed.
    const BT::NodeStatusMap changed = data->projectData().applyStatus(statuses);
    // Both status maps are filled before this signal, so a view that asks its provider during it
    // gets the new values. The project data received the statuses as sent, with the IDLE_FROM_
    // values that currentStatuses has folded into IDLE.
    if (!changed.empty()) emit view->statusReady(changed);
  });
}

// ---- Connection ----

void MonitorMode::onConnected() {
  // Stays false unless loadTree runs to its end and succeeds, so a load cut short by an exception
  // also counts as failed and ends the connection.
  bool loaded = false;
  runGuarded("Loading the monitored tree", [&] {
    clear();
    loaded = loadTree(client->treeXML().toUtf8());
  });
  if (!loaded) {
    // The data controller has told the user why.
    client->disconnect();
    return;
  }
  runGuarded("Showing the monitored tree", [&] {
    sideUi->buttonLog->setEnabled(true);
    sideUi->buttonRecord->setEnabled(true);
    emit view->stateChanged(1);
    view->resetZoom();
    // Inserting the registry's own hooks again does two things: the server receives them, and each
    // hookAdded builds the row and the mark for the new tree. It must follow loadTree, since
    // onHookAdded looks the nodes up in the project. hooks() returns a separate list, which
    // survives the registry being emptied on the way.
    hooks->restoreHooks(hooks->hooks());
  });
}

// The trees and statuses are left in place here; clear removes them on the next connection or when
// the mode is left.
void MonitorMode::onDisconnected() {
  switchOffSilently(sideUi->buttonLog);
  switchOffSilently(sideUi->buttonRecord);
  // The toggles ran no stop: end both uses here, so the next start connects its feed once.
  runGuarded("Ending the recording of a lost connection", [this] { stopRecordingLocally(); });
}

bool MonitorMode::loadTree(const QByteArray& treeXml) {
  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  const tinyxml2::XMLElement* root = data->parseDocument(treeXml, document);
  if (!root) return false;
  // The server's models describe the tree it runs: they replace the project's without a question.
  if (const tinyxml2::XMLElement* models = root->FirstChildElement("TreeNodesModel"))
    if (!data->loadModels(models, false, true)) return false;
  // Every tree is parsed before the first is added, so a tree that fails to parse leaves none of
  // the set in the project. The models may already have been replaced by then.
  DataController::TreeSet trees;
  if (!data->parseTrees(root, trees)) return false;

  // A tree's id is the endpoint, a slash and the tree's name, so MainTree gets an id ending in
  // /MainTree. showTrees builds the main tree's id in the same way, and the two must agree for the
  // request to find the tree.
  const QString prefix = client->requestEndpoint();
  for (auto it = trees.cbegin(); it != trees.cend(); ++it)
    data->addTree(TreeID(prefix + QLatin1Char('/') + it.key(), it.key()), it.value());
  showTrees(prefix, trees);

  // Blackboards and hooks need the runtime of the newer format.
  const bool current = DataController::format() != BT::BTFormat::V3;
  treesWidget->showCheckColumn(current);
  hooksWidget->setEnabled(current);
  return true;
}

void MonitorMode::showTrees(const QString& prefix, const DataController::TreeSet& trees) {
  treesWidget->addFile(prefix);
  const TreeHierarchyResult hierarchy = DataController::buildTreeHierarchy(trees);
  for (const TreeHierarchyEntry& entry : hierarchy.entries)
    treesWidget->addTree(entry.treeName, entry.key, entry.parentKey);
  // Without a main tree the list is filled but no tree is opened.
  if (!hierarchy.mainTree.isEmpty())
    emit treeShowRequested(TreeID(prefix + QLatin1Char('/') + hierarchy.mainTree, hierarchy.mainTree));
}

void MonitorMode::onSelectedTreesChanged() {
  const QList<QString> names = treesWidget->selectedTrees();
  // An empty selection is passed to the client too, and the same emptiness hides the blackboard
  // panel.
  client->setBlackboardNames(names);
  emit blackboardVisibilityChanged(!names.isEmpty());
}

void MonitorMode::onSettingsUpdated() {
  client->setReplyTimeout(settings::value(settings::kMonitorTimeout).toInt());
}

// ---- Views ----

void MonitorMode::onTreeShown(const TreeID& treeId) {
  // A tree has one view: a provider left from an earlier one goes before its successor registers.
  delete treeBusinesses.take(treeId);
  treeBusinesses.insert(treeId, new TreeMonitorBusiness(treeId, this, view));
}

void MonitorMode::onTreeClosed(const TreeID& treeId) {
  // take returns null for a tree without a provider, and deleting null does nothing.
  delete treeBusinesses.take(treeId);
}

void MonitorMode::deleteTreeBusinesses() {
  // The map is emptied before the first provider is deleted, so a call to onTreeClosed during the
  // loop finds nothing to delete a second time.
  for (TreeMonitorBusiness* provider : std::exchange(treeBusinesses, {})) delete provider;
}

void MonitorMode::onViewNodeAdded(const TreeID&, NodeId, const kestrix::NodeInstance::Ptr& instance) {
  if (!instance) return;
  // A new node shows no decoration; only a hooked one needs its mark. Asking every view about every
  // node of a big tree would cost the square of its size.
  if (hooks->getHook(protocolUid(instance->uid))->mode == HookMode::None) return;
  // The node's full uid is passed on, not the 16-bit one, because the views are told the uid
  // exactly as given here.
  updateHookDecoration(instance->uid);
}

// ---- Hooks ----

void MonitorMode::onHookAdded(kestrix::UID uid) {
  // A hook whose node is in no loaded tree gets no row here but stays in the registry, so a later
  // connection to a tree that has the node lists it.
  const auto location = data->findNode(uid);
  if (!location) return;
  hooksWidget->addHook(hooks->getHook(uid), location->tree.name, QString::fromStdString(location->name));
}

// Finds the hook by the low 16 bits but emits the uid it was given: the node's full one from
// onViewNodeAdded, the 16-bit one from hookAdded.
void MonitorMode::updateHookDecoration(kestrix::UID uid) {
  const Hook::Ptr hook = hooks->getHook(protocolUid(uid));
  QString icon;
  QString toolTip;
  switch (hook->mode) {
    case HookMode::Breakpoint:
      icon = QStringLiteral(":/resources/icons_svg/bell.svg");
      toolTip = QStringLiteral("Breakpoint");
      break;
    case HookMode::Replace:
      // A forced status other than SUCCESS is shown as a failure, as in HooksWidget::toolTip; the
      // two need to change together.
      if (hook->desiredStatus == BT::NodeStatus::SUCCESS) {
        icon = QStringLiteral(":/resources/icons_svg/check-circled.svg");
        toolTip = QStringLiteral("Force Success");
      } else {
        icon = QStringLiteral(":/resources/icons_svg/cross-circled.svg");
        toolTip = QStringLiteral("Force Failure");
      }
      break;
    // With no hook or mode None, the icon and tip stay empty, the same pair that is sent when a
    // hook is removed.
    default:
      break;
  }
  emit view->nodeDecorationUpdated(uid, icon, toolTip);
}

// ---- Recording and the log window ----

void MonitorMode::onRecordToggled(bool checked) {
  if (checked)
    onRecordingStarted();
  else
    onRecordingStopped();
}

void MonitorMode::onLogToggled(bool checked) {
  if (checked)
    onLoggingStarted();
  else
    onLoggingStopped();
}

// Each failed start ends in uncheckSilently. Unchecking the button with its signal would run
// onRecordingStopped, which asks the client to stop a recording that never began.
void MonitorMode::onRecordingStarted() {
  runGuarded("Starting a recording", [this] {
    if (logWriters.isEmpty()) {
      WarningMessage(sidePanel, tr("Error"), tr("No plugins available to write logs"));
      uncheckSilently(sideUi->buttonRecord);
      return;
    }
    const kestrix::Result<void> started = startFileRecording();
    if (started) {
      // Dropping any earlier feed first keeps it to one connection; with two, each transition
      // would be written twice.
      disconnect(recordingFeed);
      recordingFeed =
          connect(client, &ZMQCommunicationManager::transitionRecorded, this, &MonitorMode::onTransitionRecorded);
      return;
    }
    // An empty error means the user cancelled the file choice, so no message is shown.
    if (!started.error().empty())
      WarningMessage(sidePanel, tr("Error"), tr("Failed to start recording: ") + text(started.error()));
    // The writer is let go without finish(), because on every failing path its start() was either
    // not reached or did not succeed.
    currentWriter.reset();
    uncheckSilently(sideUi->buttonRecord);
  });
}

kestrix::Result<void> MonitorMode::startFileRecording() {
  // With no logger in the settings the first registered writer is used. A configured name that is
  // not registered is an error, not a fallback to another writer.
  const QString name = settings::value(settings::kMonitorCurrentLogger).toString();
  std::shared_ptr<LogWriter> writer;
  if (name.isEmpty())
    writer = logWriters.first();
  else if (const auto found = logWriters.constFind(name); found != logWriters.cend())
    writer = found.value();
  else
    return kestrix::Error("No compatible plugin available for logging");
  currentWriter = writer;

  const QString extension = writer->fileExtension();
  // One arg() call fills both places together, so a writer name that happens to contain %1 is not
  // filled in again.
  const QString filter = tr("%0 Log file (*.%1)").arg(writer->name(), extension);
  const QString path = AskSaveFile(sidePanel, tr("Save Log file as..."), filter,
                                   QString::fromLatin1(settings::kMonitorPrevLogFile), extension);
  // The client has not been asked to record yet, so a cancelled choice leaves nothing to take
  // back.
  if (path.isEmpty()) return kestrix::Error(std::string());

  // The client starts before the file is opened because the writer needs the tree XML and start
  // time it returns. If the writer then fails, the client's recording is withdrawn again and the
  // writer's own error is returned.
  const kestrix::Result<RecordingStart> recording = client->startFileRecording();
  if (!recording) return kestrix::Error(recording.error());
  if (auto opened = writer->start(path, recording->treeXML, recording->startTime); !opened) {
    (void)client->stopFileRecording();
    return opened;
  }
  return {};
}

void MonitorMode::onRecordingStopped() {
  runGuarded("Stopping a recording", [this] {
    // The feed is cut first, so no transition reaches a writer that is being finished. The writer
    // is finished even when the client reports a failed stop, which keeps what has been recorded
    // so far.
    disconnect(recordingFeed);
    if (const kestrix::Result<void> stopped = client->stopFileRecording(); !stopped)
      WarningMessage(sidePanel, tr("Error"), tr("Failed to stop recording: ") + text(stopped.error()));
    finishWriter(FinishedBy::User);
  });
}

void MonitorMode::finishWriter(FinishedBy by) {
  // A writer whose writes failed says so here, and the file it leaves is not the whole run.
  const std::shared_ptr<LogWriter> writer = std::exchange(currentWriter, nullptr);
  // The member is already empty at this point, so a second call, such as the destructor's after a
  // stopped recording, returns here and no file is finished twice.
  if (!writer) return;
  kestrix::Result<void> finished;
  runGuarded("Finishing a recording", [&] { finished = writer->finish(); });
  if (finished) return;
  if (by == FinishedBy::User)
    WarningMessage(sidePanel, tr("Error"), tr("Failed to stop recording: ") + text(finished.error()));
  else
    qWarning() << "Failed to stop recording:" << text(finished.error());
}

void MonitorMode::onTransitionRecorded(kestrix::LogTransition transition) {
  runGuarded("Recording a transition", [&] {
    if (currentWriter)
      currentWriter->addTransition(transition.timestamp, std::int32_t(transition.status), transition.uid);
  });
}

void MonitorMode::onLoggingStarted() {
  runGuarded("Starting the log window", [this] {
    const kestrix::Result<RecordingStart> started = client->startLogging();
    if (!started) {
      if (!started.error().empty())
        WarningMessage(sidePanel, tr("Error"), tr("Failed to start logging: ") + text(started.error()));
      uncheckSilently(sideUi->buttonLog);
      return;
    }
    // The window outlives a logging that was switched off with the button. Starting again reuses
    // it, with the new start time and without the old rows.
    if (logPopup) {
      logPopup->startTime = LogPopup::readStartTime(started->startTime);
      logPopup->model->clear();
    } else {
      logPopup = new LogPopup(data, started->startTime);
      // Closing the window ends the logging; the window goes later, from the event loop.
      connect(logPopup, &QObject::destroyed, this, [this] {
        // Cleared before the button is unchecked, since setChecked runs onLoggingStopped at once.
        // If the button is already off, no toggle follows and nothing is stopped twice.
        logPopup = nullptr;
        sideUi->buttonLog->setChecked(false);
      });
      logPopup->show();
    }
    disconnect(loggingFeed);
    loggingFeed = connect(client, &ZMQCommunicationManager::transitionRecorded, this, &MonitorMode::onTransitionLogged);
  });
}

void MonitorMode::onLoggingStopped() {
  runGuarded("Stopping the log window", [this] {
    // The window keeps its rows for reading; only the feed and the client's logging end here.
    disconnect(loggingFeed);
    if (const kestrix::Result<void> stopped = client->stopLogging(); !stopped)
      WarningMessage(sidePanel, tr("Error"), tr("Failed to stop logging: ") + text(stopped.error()));
  });
}

void MonitorMode::onTransitionLogged(kestrix::LogTransition transition) {
  runGuarded("Listing a transition", [&] {
    if (!logPopup) return;
    // A uid seen for the first time gets 0 as its previous status. If node 7 goes to RUNNING and
    // then SUCCESS, the first row has 0 as previous and the second RUNNING.
    int& listed = previousStatuses[transition.uid];
    const int previous = std::exchange(listed, int(transition.status));
    logPopup->model->addTransition(logPopup->rowTime(transition.timestamp), transition.uid,
                                   data->nodeName(transition.uid), int(transition.status), previous, true);
    // The server's transitions come in bursts, one call each: the table scrolls once per burst.
    if (!logPopup->scrollPending) {
      logPopup->scrollPending = true;
      // The window is the timer's context object, so if it is deleted before the event loop runs
      // the call, Qt drops the call and the captured pointer is not used.
      QTimer::singleShot(0, logPopup, [window = logPopup] {
        window->scrollPending = false;
        window->transitionsWidget->scrollToBottom();
      });
    }
  });
}

void MonitorMode::stopRecordingLocally() {
  disconnect(recordingFeed);
  disconnect(loggingFeed);
  // The server is gone: these only withdraw both users in the client, sending nothing.
  (void)client->stopFileRecording();
  (void)client->stopLogging();
  // A lost connection is not the user's stop, so a failed finish is logged instead of shown.
  finishWriter(FinishedBy::Mode);
}

void MonitorMode::closeLogWindow() {
  if (!logPopup) return;
  LogPopup* window = std::exchange(logPopup, nullptr);
  // The button is already off, or goes off with the caller; the window need not say so.
  disconnect(window, &QObject::destroyed, this, nullptr);
  window->close();
  // close() merely schedules the deletion, as the window has WA_DeleteOnClose. Deleting it here
  // makes sure it is gone before the caller goes on, and Qt discards the scheduled deletion
  // together with the object.
  delete window;
}

// ---- Hook files ----

void MonitorMode::onSaveHooksRequested(const QString& saveFilePath) {
  runGuarded("Saving hooks", [&] {
    const std::vector<Hook::Ptr> current = hooks->hooks();
    if (current.empty()) {
      WarningMessage(sidePanel, tr("Error reading file"), tr("No hooks present."));
      return;
    }
    std::vector<HookFileEntry> entries;
    for (const Hook::Ptr& hook : current) {
      // A hook whose node is in no loaded tree has no names to keep: it is left out.
      const auto location = data->findNode(hook->uid);
      if (!location) continue;
      entries.push_back({hook, location->tree.name, QString::fromStdString(location->name)});
    }
    if (const auto written = kestrix::writeFileAtomically(saveFilePath, kestrix::Monitor::hookFileText(entries));
        !written)
      WarningMessage(sidePanel, tr("Error writing file"), QString::fromStdString(written.error()));
  });
}

void MonitorMode::onLoadHooksRequested(const QString& loadFilePath) {
  runGuarded("Loading hooks", [&] {
    const auto refuse = [this](const QString& why) { WarningMessage(sidePanel, tr("Error reading file"), why); };
    QFile file;
    if (const auto refused = kestrix::openRegularFile(file, loadFilePath)) return refuse(*refused);
    if (file.size() > kestrix::Monitor::kMaxHookFileSize) return refuse(tr("File too large"));
    // A file that grew since its size was read still gives no more than the limit.
    const QByteArray bytes = file.read(kestrix::Monitor::kMaxHookFileSize + 1);
    // Reading one byte past the limit tells a file of exactly the limit, which is accepted, from a
    // longer one.
    if (bytes.size() > kestrix::Monitor::kMaxHookFileSize) return refuse(tr("File too large"));
    const auto entries = kestrix::Monitor::readHookFile(bytes);
    if (!entries) return refuse(text(entries.error()));
    // A file without hooks leaves the present ones as they are.
    if (entries->empty()) return;

    std::vector<Hook::Ptr> loaded;
    loaded.reserve(entries->size());
    for (const HookFileEntry& entry : *entries) {
      // onHookAdded lists nothing for a node that is in no loaded tree, so the row is made here
      // with the names the file gives.
      hooksWidget->addHook(entry.hook, entry.treeName, entry.nodeName);
      loaded.push_back(entry.hook);
    }
    // The manager first tries to remove the earlier hooks, so loading is meant to replace them,
    // not to merge. A hook the server refuses loses the row added above through hookRemoved.
    hooks->restoreHooks(loaded);
  });
}

#include "moc_MonitorMode.cpp"
