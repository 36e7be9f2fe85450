#pragma once
#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <vector>

#include "editor/ModeAbstract.h"
#include "model/log_types.h"
#include "monitor/TreeModelBusiness.h"
#include "replay/LogQuery.h"

class LogParser;
class LogPlayer;
class QAction;
class QMenu;
class QThreadPool;
class QueryBuilderWidget;
class ReplayControlsWidget;
class TransitionsWidget;
class TreesWidget;

namespace Ui {
class ReplayPanelWidget;
class LogReplayWelcome;
}  // namespace Ui

// The mode that replays a recorded log. It opens a log through the parser plug-in of its suffix,
// loads the log's trees into the project data, shows the main tree while the transitions table and
// the status snapshots are built on two worker threads, and then drives the replay: it relays the
// player bar, the transitions panel, the query panel and the timeline to the replay engine, puts
// each new status map into the project data and the tree views, colours idle nodes by their last
// result and keeps the list of recently opened logs.
//
// A log is either loaded whole or not at all: openFile returns only after both tasks are done.
class LogReplayMode : public QObject, public ModeAbstract, public TreeModelBusiness {
  Q_OBJECT
  Q_INTERFACES(ModeAbstract)
 public:
  LogReplayMode(DataController* data, ViewController* view, QObject* parent = nullptr);
  ~LogReplayMode() override;

  // Opens a log and shows it; true when it is loaded. A parse error keeps the log shown before;
  // any later failure leaves the mode without a log. Every failure is reported to the user.
  bool openFile(const QString& path);
  // Loads the log's node models and trees into the project data under {logPath + "/" + key, key}
  // and lists them in the trees panel; false when the data controller refused them (it says why).
  bool loadTree(const QString& logPath, const QByteArray& treeXml);
  // Puts paths in front of the recent logs (at most ten, most recent first) and stores the list.
  void updateRecentFiles(const QStringList& paths);
  void getStatusColor(NodeId nodeId, kestrix::UID uid, QColor& color) override;

  // ---- Mode interface ----
  QString name() const override;
  QString iconPath() const override;
  void init() override;
  bool canLeave(bool ask) override;
  void clear() override;
  bool isMonitoringMode() const override;
  QWidget* sideWidget() override;
  QWidget* rightWidget() override;
  QWidget* welcomeWidget() override;
  QWidget* footerWidget() override;
  void activate() override;
  void deactivate() override;
  QList<ToolButtonInfo> toolButtons() override;
  QList<QAction*> actions() override;
  void onNodeConfigRequested(TreeID treeId, NodeId nodeId, kestrix::NodeInstance::Ptr node,
                             BtGraphics::ClickedArea section, int index) override;

  // The parts of the mode, for the main window's automation and the tests.
  LogPlayer* player() const { return logPlayer; }
  TransitionsWidget* transitionsPanel() const;
  ReplayControlsWidget* controls() const;
  QueryBuilderWidget* queryPanel() const;
  TreesWidget* treesPanel() const;
  QMenu* recentMenu() const;
  // The loaded log; null when none.
  const std::shared_ptr<kestrix::LogInfo>& log() const { return logInfo; }
  // The name of the log's main tree; empty without a log.
  const QString& mainTreeName() const { return mainTree; }

 signals:
  void treeShowRequested(TreeID treeId);

 private slots:
  void onLoadRequested();
  void onClearRecentFiles();
  void onSnapshotReady();
  void onStopped();
  void onQueryRequested(kestrix::LogQuery::Ptr query);
  void onQueryStatisticsExportRequested(QString path);
  void setTimeRange(Microseconds start, Microseconds duration);
  void onClose();

 private:
  void collectParsers();
  void buildRecentMenu();
  void connectParts();
  // Opening after the parse: everything that follows a successful parse.
  bool loadParsedLog(const QString& path, std::shared_ptr<kestrix::LogInfo> log, const QByteArray& treeXml,
                     qint64 startMs);
  void showLabels(const kestrix::LogInfo& log);
  void disconnectViews();
  // Hands the memory of the released log back to the system, also what the load threads made.
  void releaseLogMemory();

  std::unique_ptr<Ui::ReplayPanelWidget> panelUi;
  QPointer<QWidget> sidePanel;  // handed to the main window, which owns it from then on
  LogPlayer* logPlayer;         // a child of the mode
  // Created without parent; the main window or the side panel owns them once placed.
  QPointer<QueryBuilderWidget> queries;
  QPointer<TreesWidget> trees;
  QPointer<TransitionsWidget> transitions;
  QPointer<ReplayControlsWidget> replayControls;
  std::map<QString, std::shared_ptr<LogParser>> parsersByExtension;
  QString legacyPatterns;
  QString currentPatterns;
  QPointer<QMenu> recentFilesMenu;  // a child of the side panel
  QAction* clearRecentAction;       // a child of the mode
  QString mainTree;
  std::shared_ptr<kestrix::LogInfo> logInfo;
  QPointer<QWidget> welcomePage;  // handed to the main window like the side panel
  std::unique_ptr<Ui::LogReplayWelcome> welcomeUi;
  // The view controller's connections that exist while the mode is current.
  std::vector<QMetaObject::Connection> viewConnections;
  // The threads that build a log's table and snapshots. They live as long as the mode: memory
  // that a thread made and another freed is given back only by a collection on its own thread,
  // and that of an ended thread only when some thread happens to take its pages over.
  std::unique_ptr<QThreadPool> loadThreads;
  bool loadMemoryHeld = false;  // a load ran since the last release
  bool loadThreadsStarted = false;  // the load threads run, and never end
  // A log's table and snapshots are being made while its tree is shown. Showing the tree turns the
  // event loop, where an automation command or the window's close may ask to leave the mode or
  // open another log; either would clear what the load and its threads still use, so both are
  // refused until it is done.
  bool loading = false;
};
