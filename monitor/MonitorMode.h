#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "app/plugin_registries.h"
#include "editor/DataController.h"
#include "editor/ModeAbstract.h"
#include "model/bt_enums.h"
#include "model/log_types.h"
#include "model/result.h"
#include "views/TreeID.h"

class BlackboardWidget;
class HooksManager;
class HooksWidget;
class TreeMonitorBusiness;
class TreesWidget;
class ZMQCommunicationManager;
class ZMQConnectionWidget;
class QPushButton;
class QWidget;

namespace Ui {
class MonitorSidePanelWidget;
class MonitorWelcome;
}  // namespace Ui

// The live monitor: connects to a running tree's monitor server, loads the tree it runs under
// names prefixed by the server's endpoint, colours the nodes from the status maps it receives,
// shows the blackboards of the ticked trees, keeps breakpoints and forced results on nodes, saves
// and loads them as hook files, records the run through a writer plug-in and lists it live in the
// "Monitor Log" window.
//
// It owns the client and the hook registry, builds the side panel (connection, trees and hooks
// panels, the record and log toggles), the blackboard panel and the welcome page, and keeps one
// status-colour provider per tree that a view shows while the mode is current.
class MonitorMode : public QObject, public ModeAbstract {
  Q_OBJECT
  Q_INTERFACES(ModeAbstract)
 public:
  class LogPopup;

  // The writers are copied from the registry now: register plug-ins before.
  MonitorMode(DataController* data, ViewController* view, QObject* parent = nullptr);
  ~MonitorMode() override;

  // ---- Mode interface ----
  QString name() const override;
  QString iconPath() const override;
  // Asks before a live connection with loaded trees is dropped; never asks when ask is false.
  bool canLeave(bool ask) override;
  void clear() override;
  bool isMonitoringMode() const override { return true; }
  QWidget* sideWidget() override;
  QWidget* rightWidget() override;
  QWidget* welcomeWidget() override;
  void activate() override;
  void deactivate() override;
  // Opens the hook dialog for the node and applies what was accepted.
  void onNodeConfigRequested(TreeID treeId, NodeId nodeId, kestrix::NodeInstance::Ptr instance,
                             BtGraphics::ClickedArea section, int index) override;

  // The status of the uid in the last status map (an idle form read as IDLE), and the last
  // result (RUNNING, SUCCESS or FAILURE) seen since the last clear; "not found." when there is none.
  kestrix::Result<BT::NodeStatus> currentStatus(std::uint16_t uid) const;
  kestrix::Result<BT::NodeStatus> lastStatus(std::uint16_t uid) const;

  ZMQCommunicationManager* communicationManager() const { return client; }
  HooksManager* hooksManager() const { return hooks; }
  TreesWidget* treesPanel() const { return treesWidget; }
  HooksWidget* hooksPanel() const { return hooksWidget; }
  ZMQConnectionWidget* connectionPanel() const { return connectionWidget; }
  BlackboardWidget* blackboardPanel() const;
  // The provider of the tree's colours and breakpoint prompt; null while no view shows the tree.
  TreeMonitorBusiness* treeBusiness(const TreeID& treeId) const { return treeBusinesses.value(treeId); }
  // The open log window; null when none.
  LogPopup* logWindow() const { return logPopup; }
  // The writer of the running file recording; null when none.
  LogWriter* recordingWriter() const { return currentWriter.get(); }
  QPushButton* recordButton() const;
  QPushButton* logButton() const;

  // Applies one status map from the server: the statuses remembered for colouring, the project's
  // nodes and the views.
  void onStatusReady(const BT::NodeStatusMap& statuses);

 signals:
  void treeShowRequested(TreeID treeId);
  void blackboardVisibilityChanged(bool visible);

 public slots:
  void onRecordToggled(bool checked);
  void onLogToggled(bool checked);
  // Reads a hook file and, when every entry is sound, makes its hooks the current ones.
  void onLoadHooksRequested(const QString& loadFilePath);
  // Writes the current hooks to a hook file, replacing it only once it is written whole.
  void onSaveHooksRequested(const QString& saveFilePath);
  void onTransitionRecorded(kestrix::LogTransition transition);
  void onTransitionLogged(kestrix::LogTransition transition);
  void onRecordingStarted();
  void onRecordingStopped();
  void onLoggingStarted();
  void onLoggingStopped();

 private:
  void connectSignals();
  void loadLogWriters();
  // Chooses the writer, asks for the file and starts both the server's recording and the writer;
  // an empty error text means the user cancelled.
  kestrix::Result<void> startFileRecording();
  // What a run's end leaves to do locally when the server is gone: no transition reaches either
  // slot any more, the client forgets both users and the writer closes its file.
  void stopRecordingLocally();
  // Ends the writer's file. What the writer reports is shown when the user stopped the recording,
  // and logged when the mode ended it (leaving the mode, a lost connection, closing).
  enum class FinishedBy { User, Mode };
  void finishWriter(FinishedBy by);
  void closeLogWindow();
  void onConnected();
  void onDisconnected();
  bool loadTree(const QByteArray& treeXml);
  void showTrees(const QString& prefix, const DataController::TreeSet& trees);
  void onSelectedTreesChanged();
  void onTreeShown(const TreeID& treeId);
  void onTreeClosed(const TreeID& treeId);
  void onViewNodeAdded(const TreeID& treeId, NodeId nodeId, const kestrix::NodeInstance::Ptr& instance);
  void onSettingsUpdated();
  void onHookAdded(kestrix::UID uid);
  void updateHookDecoration(kestrix::UID uid);
  void deleteTreeBusinesses();

  QPointer<QWidget> sidePanel;  // handed to the main window, which owns it from then on
  std::unique_ptr<Ui::MonitorSidePanelWidget> sideUi;
  QPointer<QWidget> welcomePage;  // likewise
  std::unique_ptr<Ui::MonitorWelcome> welcomeUi;
  ZMQCommunicationManager* client = nullptr;  // children of the mode
  HooksManager* hooks = nullptr;
  TreesWidget* treesWidget = nullptr;  // children of the side panel
  ZMQConnectionWidget* connectionWidget = nullptr;
  HooksWidget* hooksWidget = nullptr;
  QPointer<BlackboardWidget> blackboardWidget;         // handed to the main window as the right panel
  QHash<TreeID, TreeMonitorBusiness*> treeBusinesses;  // owned
  BT::NodeStatusMap currentStatuses;
  BT::NodeStatusMap lastStatuses;
  // The view-controller connections that exist while the mode is current.
  QList<QMetaObject::Connection> modeConnections;

  std::shared_ptr<LogWriter> currentWriter;                // of the running file recording
  LogWriterMap logWriters;                                 // by name
  LogPopup* logPopup = nullptr;                            // the open log window; it deletes itself when closed
  std::unordered_map<kestrix::UID, int> previousStatuses;  // the status each node was last listed with
  // The two feeds of the client's transitions: into the writer, into the log window.
  QMetaObject::Connection recordingFeed;
  QMetaObject::Connection loggingFeed;
};
