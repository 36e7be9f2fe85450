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

#include "editor/DataController.h"
#include "editor/ModeAbstract.h"
#include "model/bt_enums.h"
#include "model/result.h"
#include "views/TreeID.h"

class BlackboardWidget;
class HooksManager;
class HooksWidget;
class TreeMonitorBusiness;
class TreesWidget;
class ZMQCommunicationManager;
class ZMQConnectionWidget;
class QWidget;

namespace Ui {
class MonitorSidePanelWidget;
class MonitorWelcome;
}  // namespace Ui

// The live monitor: connects to a running tree's monitor server, loads the tree it runs under
// names prefixed by the server's endpoint, colours the nodes from the status maps it receives,
// shows the blackboards of the ticked trees, and keeps breakpoints and forced results on nodes.
//
// It owns the client and the hook registry, builds the side panel (connection, trees and hooks
// panels), the blackboard panel and the welcome page, and keeps one status-colour provider per
// tree that a view shows while the mode is current.
class MonitorMode : public QObject, public ModeAbstract {
  Q_OBJECT
  Q_INTERFACES(ModeAbstract)
 public:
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

  // Applies one status map from the server: the statuses remembered for colouring, the project's
  // nodes and the views.
  void onStatusReady(const BT::NodeStatusMap& statuses);

 signals:
  void treeShowRequested(TreeID treeId);
  void blackboardVisibilityChanged(bool visible);

 private:
  void connectSignals();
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
};
