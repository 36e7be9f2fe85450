#include "replay/LogReplayMode.h"

#include <pthread.h>
#include <tinyxml2.h>

#include <QAction>
#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QThread>
#include <QThreadPool>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <latch>
#include <limits>
#include <utility>

#include "app/message_boxes.h"
#include "app/plugin_registries.h"
#include "app/settings_table.h"
#include "editor/DataController.h"
#include "editor/recent_files_menu.h"
#include "model/allocator.h"
#include "model/log_snapshots.h"
#include "model/system_memory.h"
#include "panels/TreesWidget.h"
#include "plugins/LogParser.h"
#include "replay/LogPlayer.h"
#include "replay/QueryBuilderWidget.h"
#include "replay/ReplayControlsWidget.h"
#include "replay/TimelineWidget.h"
#include "replay/TransitionsFilterModel.h"
#include "replay/TransitionsModel.h"
#include "replay/TransitionsWidget.h"
#include "replay/replay_budget.h"
#include "replay/replay_time.h"
#include "replay/transitions_table.h"
#include "ui_LogReplayWelcome.h"
#include "ui_ReplayPanelWidget.h"
#include "views/ViewController.h"
#include "views/editor_style.h"
#include "views/slot_guard.h"

namespace settings = kestrix::settings;

namespace {

// Until the user has set the split of the side panel, the trees take the height they ask for and
// the queries the rest; on a small screen the trees give way to the queries' least height. The
// trees panel may shrink below its wish, so the splitter's own sharing (in proportion to the sizes
// given) would leave it far smaller than it asks for on any screen.
class FirstSplit : public QObject {
 public:
  explicit FirstSplit(QSplitter& splitter) : QObject(&splitter), splitter(splitter) {
    splitter.installEventFilter(this);
    connect(&splitter, &QSplitter::splitterMoved, this, [this] {
      this->splitter.removeEventFilter(this);
      deleteLater();
    });
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &splitter && event->type() == QEvent::Resize && splitter.count() == 2) {
      const int room = splitter.height() - splitter.handleWidth();
      const QWidget* trees = splitter.widget(0);
      const QWidget* rest = splitter.widget(1);
      const int height = std::max(std::min(trees->sizeHint().height(), room - rest->minimumSizeHint().height()),
                                  trees->minimumSizeHint().height());
      if (room > 0) splitter.setSizes({height, std::max(room - height, 0)});
    }
    return false;
  }

 private:
  QSplitter& splitter;
};

constexpr unsigned kSnapshotStep = 200;
constexpr Microseconds kMinimumRange = 1000;
// Log times at or beyond this are refused, so that sums and differences of two log times fit.
constexpr Microseconds kTimeBound = Microseconds(1) << 62;
constexpr std::int64_t kMsPerDay = 86'400'000;
// First times above this count from the epoch: the log then shows its start as a date.
constexpr Microseconds kEpochThreshold = 1'000'000'000'000;

const QString kErrorLoading = QStringLiteral("Error loading File");

// The file name's text after its last dot; empty without a dot.
QString suffixOf(const QString& path) {
  return QFileInfo(path).suffix();
}

// "hh:mm:ss.zzz", and from one day on "<days>d, hh:mm:ss.zzz", as the replay controls write it.
QString durationText(std::int64_t ms) {
  const QString clock = QTime::fromMSecsSinceStartOfDay(int(ms % kMsPerDay)).toString(QStringLiteral("hh:mm:ss.zzz"));
  return ms < kMsPerDay ? clock : QStringLiteral("%1d, %2").arg(ms / kMsPerDay).arg(clock);
}

// What the table task hands over: the table and the panel's filter over it (destroyed first).
struct PreparedTable {
  std::unique_ptr<TransitionsModel> model;
  std::unique_ptr<TransitionsFilterModel> filter;
};

bool earlier(const kestrix::LogTransition& a, const kestrix::LogTransition& b) {
  return a.timestamp < b.timestamp;
}

// The table task and the snapshot task, each on a thread of its own.
constexpr int kLoadThreads = 2;

// Runs the job on a thread of the pool. Unlike a QtConcurrent future, whose wait may run a job
// that has not started yet on the waiting thread, this one only waits.
template <typename Job>
std::future<std::invoke_result_t<Job>> startOn(QThreadPool& pool, Job job) {
  using Result = std::invoke_result_t<Job>;
  auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
  std::future<Result> result = task->get_future();
  pool.start([task] {
    // Named apart from the shared pool's threads, which the memory at hand counts by their name.
    pthread_setname_np(pthread_self(), "Log loading");
    (*task)();
  });
  return result;
}

}  // namespace

LogReplayMode::LogReplayMode(DataController* data, ViewController* view, QObject* parent)
    : QObject(parent),
      ModeAbstract(data, view),
      panelUi(new Ui::ReplayPanelWidget),
      logPlayer(new LogPlayer(this)),
      welcomeUi(new Ui::LogReplayWelcome),
      loadThreads(std::make_unique<QThreadPool>()) {
  // Never ended: what they made for a log stays theirs to collect once the log is released.
  loadThreads->setMaxThreadCount(kLoadThreads);
  loadThreads->setExpiryTimeout(-1);
  flags = ModeFlags::NodesLocked | ModeFlags::SubtreeNormalBackground | ModeFlags::SubtreeConfigRequests |
          ModeFlags::RecolorOnArrange;

  sidePanel = new QWidget;
  panelUi->setupUi(sidePanel);
  welcomePage = new QWidget;
  welcomeUi->setupUi(welcomePage);

  queries = new QueryBuilderWidget;
  trees = new TreesWidget(false);
  transitions = new TransitionsWidget;
  replayControls = new ReplayControlsWidget;
  panelUi->fQueries->layout()->addWidget(queries);
  panelUi->fTrees->layout()->addWidget(trees);

  panelUi->splitter->setSizes({settings::value(settings::kLogReplaySplitterSize0).toInt(),
                               settings::value(settings::kLogReplaySplitterSize1).toInt()});
  if (!settings::contains(settings::kLogReplaySplitterSize0)) new FirstSplit(*panelUi->splitter);
  buildRecentMenu();
  connectParts();
  collectParsers();
}

LogReplayMode::~LogReplayMode() {
  // The views and panels go with the main window before the mode; nothing of them is touched here.
  disconnectViews();
}

void LogReplayMode::buildRecentMenu() {
  clearRecentAction = new QAction(QStringLiteral("Clear"), this);
  clearRecentAction->setObjectName(QStringLiteral("actionClearRecentFiles"));
  recentFilesMenu = new QMenu(QStringLiteral("Recent Files ..."), sidePanel);
  recentFilesMenu->setObjectName(QStringLiteral("menuRecentFiles"));
  recentFilesMenu->addSeparator();
  recentFilesMenu->addAction(clearRecentAction);
  panelUi->buttonRecent->setMenu(recentFilesMenu);
}

void LogReplayMode::connectParts() {
  connect(panelUi->buttonClose, &QPushButton::clicked, this, &LogReplayMode::onClose);
  connect(panelUi->buttonLoad, &QPushButton::clicked, this, &LogReplayMode::onLoadRequested);
  connect(clearRecentAction, &QAction::triggered, this, &LogReplayMode::onClearRecentFiles);
  connect(trees, &TreesWidget::treeShowRequested, this, &LogReplayMode::treeShowRequested);

  // The step buttons pass over IDLE transitions exactly while the panel hides them.
  connect(replayControls, &ReplayControlsWidget::nextTransition, this, [this] {
    runGuarded("Stepping forward", [this] { logPlayer->next(transitions && transitions->isHideIdleChecked()); });
  });
  connect(replayControls, &ReplayControlsWidget::previousTransition, this, [this] {
    runGuarded("Stepping back", [this] { logPlayer->previous(transitions && transitions->isHideIdleChecked()); });
  });
  connect(replayControls, &ReplayControlsWidget::moveForward, logPlayer, &LogPlayer::advance);
  connect(replayControls, &ReplayControlsWidget::seekTime, logPlayer, &LogPlayer::seek);
  connect(transitions, &TransitionsWidget::seekRequested, this,
          [this](Microseconds timestamp, std::optional<std::uint16_t> uid) {
            runGuarded("Seeking to a transition", [&] {
              logPlayer->seek(timestamp);
              if (uid && view) view->onFocusOnNodeRequested(*uid);
            });
          });
  connect(transitions, &TransitionsWidget::timeRangeChangeRequested, this, &LogReplayMode::setTimeRange);
  connect(logPlayer, &LogPlayer::snapshotIsReady, this, &LogReplayMode::onSnapshotReady);
  connect(logPlayer, &LogPlayer::stopped, this, &LogReplayMode::onStopped);
  if (view) connect(this, &LogReplayMode::treeShowRequested, view, &ViewController::onTreeShowRequested);

  TimelineWidget* timeline = replayControls->timeline();
  connect(queries, &QueryBuilderWidget::queryRequested, this, &LogReplayMode::onQueryRequested);
  connect(queries, &QueryBuilderWidget::queryRemoved, timeline, &TimelineWidget::removeQuery);
  connect(queries, &QueryBuilderWidget::changed, timeline, &TimelineWidget::refresh);
  connect(queries, &QueryBuilderWidget::queryStatisticsExportRequested, this,
          &LogReplayMode::onQueryStatisticsExportRequested);
  connect(timeline, &TimelineWidget::timeRangeChangeRequested, this, &LogReplayMode::setTimeRange);
}

void LogReplayMode::collectParsers() {
  // The registry is complete before the window builds its modes, and it never shrinks.
  const LogParserMap& registry = LogParserRegistry();
  for (auto it = registry.cbegin(); it != registry.cend(); ++it) {
    const std::shared_ptr<LogParser>& parser = it.value();
    if (!parser) continue;
    for (const QString& suffix : parser->extensions()) {
      const QString pattern = QStringLiteral("*.%1 ").arg(suffix);
      if (parser->isLegacyFormat())
        legacyPatterns += pattern;
      else
        currentPatterns += pattern;
      parsersByExtension[suffix] = parser;
    }
  }
}

TransitionsWidget* LogReplayMode::transitionsPanel() const {
  return transitions;
}

ReplayControlsWidget* LogReplayMode::controls() const {
  return replayControls;
}

QueryBuilderWidget* LogReplayMode::queryPanel() const {
  return queries;
}

TreesWidget* LogReplayMode::treesPanel() const {
  return trees;
}

QMenu* LogReplayMode::recentMenu() const {
  return recentFilesMenu;
}

// ---- Mode interface ----

QString LogReplayMode::name() const {
  return QStringLiteral("Log Replay");
}

QString LogReplayMode::iconPath() const {
  return QStringLiteral(":/resources/icons_svg/log-green.svg");
}

void LogReplayMode::init() {
  updateRecentFiles(settings::value(settings::kReplayRecentFiles).toStringList());
}

bool LogReplayMode::canLeave(bool) {
  if (loading) qInfo() << "Log replay is opening a log; the mode is left once it is done";
  return !loading;
}

bool LogReplayMode::isMonitoringMode() const {
  return true;
}

QWidget* LogReplayMode::sideWidget() {
  return sidePanel;
}

QWidget* LogReplayMode::rightWidget() {
  return transitions;
}

QWidget* LogReplayMode::welcomeWidget() {
  return welcomePage;
}

QWidget* LogReplayMode::footerWidget() {
  return replayControls;
}

QList<ToolButtonInfo> LogReplayMode::toolButtons() {
  return {};
}

QList<QAction*> LogReplayMode::actions() {
  if (!recentFilesMenu) return {};
  return {recentFilesMenu->menuAction()};
}

void LogReplayMode::activate() {
  disconnectViews();  // a second activation must not double them
  if (!view) return;
  viewConnections = {
      connect(view, &ViewController::nodeConfigRequested, this,
              [this](TreeID treeId, NodeId nodeId, kestrix::NodeInstance::Ptr node, BtGraphics::ClickedArea section,
                     int index) {
                runGuarded("Taking a node into the query", [&] {
                  static_cast<ModeAbstract*>(this)->onNodeConfigRequested(treeId, nodeId, node, section, index);
                });
              }),
      connect(view, &ViewController::treeIsShown, this,
              [this](const TreeID& treeId) { view->setTreeModelBusiness(treeId, this); }),
      connect(view, &ViewController::treeClosed, this,
              [this](const TreeID& treeId) { view->setTreeModelBusiness(treeId, nullptr); }),
  };
}

void LogReplayMode::deactivate() {
  if (replayControls) replayControls->clear();
  clear();
  if (sidePanel) {
    const QList<int> sizes = panelUi->splitter->sizes();
    settings::setValue(settings::kLogReplaySplitterSize0, sizes.value(0));
    settings::setValue(settings::kLogReplaySplitterSize1, sizes.value(1));
  }
  disconnectViews();
}

void LogReplayMode::disconnectViews() {
  for (const QMetaObject::Connection& connection : viewConnections) disconnect(connection);
  viewConnections.clear();
}

void LogReplayMode::clear() {
  logPlayer->clear();
  if (trees) trees->clear();
  if (transitions) transitions->clear();
  if (queries) queries->clear();
  if (data) data->clearProject(false);
  mainTree.clear();
  logInfo.reset();
  if (view) {
    emit view->rightPanelVisiblityChanged(false);
    emit view->stateChanged(0);
  }
  if (sidePanel) {
    const QString none = QStringLiteral("-");
    panelUi->labelCount->setText(none);
    panelUi->labelFirstTime->setText(none);
    panelUi->labelDuration->setText(none);
    panelUi->buttonClose->setEnabled(false);
  }
  releaseLogMemory();
}

void LogReplayMode::releaseLogMemory() {
  if (!loadMemoryHeld) return;
  loadMemoryHeld = false;
  // What the load threads made and this thread freed waits in their pages until they collect it;
  // one job on each thread (each waits until the other has started). The memory then goes back to
  // the system from this thread alone.
  auto started = std::make_shared<std::latch>(kLoadThreads);
  std::vector<std::future<void>> collected;
  for (int i = 0; i < kLoadThreads; ++i)
    collected.push_back(startOn(*loadThreads, [started] {
      started->arrive_and_wait();
      kestrix::collectThreadFreedMemory();
    }));
  for (std::future<void>& done : collected) done.wait();
  kestrix::returnFreedMemory();
}

void LogReplayMode::onClose() {
  runGuarded("Closing the log", [this] {
    replayControls->clear();
    clear();
  });
}

// ---- Opening a log ----

void LogReplayMode::onLoadRequested() {
  runGuarded("Opening a log", [this] {
    const QString f3 = QStringLiteral("BehaviorTree 3.x Logs (%1)").arg(legacyPatterns);
    const QString f4 = QStringLiteral("BehaviorTree 4.x Logs (%1)").arg(currentPatterns);
    const QString last = settings::value(settings::kLogReplayLastExtension).toString();
    const auto lastParser = parsersByExtension.find(last);
    const bool legacyFirst = lastParser != parsersByExtension.end() && lastParser->second->isLegacyFormat();
    const QString filter = legacyFirst ? f3 + QStringLiteral(";;") + f4 : f4 + QStringLiteral(";;") + f3;
    const QString path = view ? view->askOpenFile(QStringLiteral("Log File"),
                                                  QString::fromLatin1(settings::kReplayLoadFile), filter, nullptr)
                              : QString();
    if (!path.isEmpty() && openFile(path)) settings::setValue(settings::kLogReplayLastExtension, suffixOf(path));
  });
}

bool LogReplayMode::openFile(const QString& path) {
  if (loading) {
    qWarning() << "Not opened while another log is opening:" << path;
    return false;
  }
  QElapsedTimer total;
  total.start();
  qInfo() << "Opening log... ";
  try {
    const QString suffix = suffixOf(path);
    const auto found = parsersByExtension.find(suffix);
    if (found == parsersByExtension.end()) {
      WarningMessage(nullptr, kErrorLoading,
                     QStringLiteral("The file extension [%1] is not recognized as a valid one").arg(suffix));
      return false;
    }
    LogParser& parser = *found->second;
    const kestrix::Result<void> parsed = parser.parse(path);
    if (!parsed) {
      parser.reset();
      WarningMessage(nullptr, kErrorLoading, QString::fromStdString(parsed.error()));
      return false;
    }
    // The shared parser keeps no second copy of a log that this mode may close later.
    std::shared_ptr<kestrix::LogInfo> log = std::exchange(parser.logInfo, nullptr);
    const QByteArray treeXml = std::exchange(parser.treeXml, QByteArray());
    parser.reset();
    return loadParsedLog(path, std::move(log), treeXml, total.elapsed());
  } catch (const std::exception& error) {
    clear();
    WarningMessage(nullptr, kErrorLoading, QString::fromUtf8(error.what()));
  } catch (...) {
    clear();
    WarningMessage(nullptr, kErrorLoading, QStringLiteral("Unknown error while loading the log."));
  }
  return false;
}

bool LogReplayMode::loadParsedLog(const QString& path, std::shared_ptr<kestrix::LogInfo> log, const QByteArray& treeXml,
                                  qint64 startMs) {
  QElapsedTimer total;
  total.start();
  // From here on the log shown before is gone, whatever happens next.
  replayControls->clear();
  clear();

  if (!log || log->transitions.empty()) {
    InformationMessage(sidePanel, QStringLiteral("Empty log"),
                       QStringLiteral("The file was parsed correctly, but it doesn't contain any transitions."));
    return false;
  }
  // The parsers deliver time order; one pass makes sure before anything relies on it.
  std::vector<kestrix::LogTransition>& logged = log->transitions;
  if (!std::is_sorted(logged.begin(), logged.end(), earlier)) std::stable_sort(logged.begin(), logged.end(), earlier);

  const Microseconds first = logged.front().timestamp;
  const Microseconds last = logged.back().timestamp;
  if (first <= -kTimeBound || last >= kTimeBound) {
    WarningMessage(nullptr, kErrorLoading, QStringLiteral("The log's time stamps are out of range."));
    return false;
  }

  if (!loadTree(path, treeXml)) {
    qDebug() << "treeNotReady";
    clear();  // models or trees the load took in before it failed
    return false;
  }
  // The whole replay is judged before its view, the table and the snapshots are built: they are
  // built at once, and memory that runs out half-way ends the program. A replay without its tree
  // has nothing to show, so a tree too big refuses the log too.
  std::size_t treeNodes = 0;
  if (!mainTree.isEmpty())
    if (const auto tree = data->getTree(TreeID(path + QLatin1Char('/') + mainTree, mainTree), true))
      treeNodes = tree->nodes.size();
  if (const auto atHand = kestrix::memoryAtHand(loadThreadsStarted ? 0 : kLoadThreads)) {
    if (const auto refusal =
            replayRefusal(*atHand, QFileInfo(path).fileName(), mainTree, replaySize(*log, treeNodes), kSnapshotStep)) {
      WarningMessage(nullptr, kErrorLoading, *refusal);
      clear();
      return false;
    }
  }
  logInfo = log;
  // From here until the log is shown (the tree's showing turns the event loop), nothing may clear
  // what the tasks read. Before this point a format switch by the tree's own version may.
  loading = true;
  const auto loaded = qScopeGuard([this] { loading = false; });

  // The table and the snapshots are built on two threads of their own (never the shared pool,
  // which the monitor's tasks use) while this thread shows the main tree. The table task is the
  // only caller of nodeName meanwhile, and nothing here changes the project data. It also makes the
  // panel's filter over the table with the panel's present options and maps its rows, work that
  // would otherwise fall to this thread after the wait.
  DataController* controller = data;
  QThread* guiThread = QThread::currentThread();
  const TransitionsFilterModel::Options options = transitions->filterOptions();
  loadMemoryHeld = true;
  loadThreadsStarted = true;
  auto tableTask = startOn(*loadThreads, [log, controller, guiThread, options] {
    QElapsedTimer timer;
    timer.start();
    PreparedTable table;
    table.model = std::make_unique<TransitionsModel>(controller);
    table.model->reserve(log->transitions.size());
    kestrix::fillTransitionsModel(*table.model, *log, *controller);
    qInfo() << "Generate table: " << timer.elapsed() << "ms";
    table.filter = std::make_unique<TransitionsFilterModel>(table.model.get());
    table.filter->prepare(options);
    // Only an object's own thread may hand it over.
    table.model->moveToThread(guiThread);
    table.filter->moveToThread(guiThread);
    return table;
  });
  // The snapshot task also walks the log for the engine's uids outside the uid list, a pass the
  // GUI thread would otherwise make after the wait.
  auto snapshotTask = startOn(*loadThreads, [log] {
    QElapsedTimer timer;
    timer.start();
    if (log->snapshots.empty()) log->snapshots = kestrix::BuildLogSnapshots(log->uids, log->transitions, kSnapshotStep);
    qInfo() << "Generate snapshots: " << timer.elapsed() << "ms";
    return LogPlayer::collectUnlisted(*log);
  });

  LogPlayer::UnlistedHistories unlisted;
  try {
    QElapsedTimer display;
    display.start();
    if (!mainTree.isEmpty()) emit treeShowRequested(TreeID(path + QLatin1Char('/') + mainTree, mainTree));
    qInfo() << "Display tree: " << display.elapsed() << "ms";
    // The panel readies its table for the log's rows while it would otherwise only wait.
    transitions->expectRows(int(std::min<std::size_t>(logged.size(), std::numeric_limits<int>::max())));
    // The panel takes the table while the snapshots may still be in the making.
    PreparedTable table = tableTask.get();
    transitions->setModel(table.model.release(), table.filter.release(), first, last - first);
    unlisted = snapshotTask.get();
  } catch (...) {
    // Neither task may outlive what it reads.
    if (tableTask.valid()) tableTask.wait();
    if (snapshotTask.valid()) snapshotTask.wait();
    throw;
  }

  logPlayer->load(logInfo, std::move(unlisted));
  setTimeRange(first, last - first);
  // The controls kept the slider time of the log shown before; the engine now stands at the start.
  replayControls->onPositionUpdated(logPlayer->position());
  updateRecentFiles({path});
  showLabels(*logInfo);
  panelUi->buttonClose->setEnabled(true);
  if (view) {
    emit view->rightPanelVisiblityChanged(true);
    emit view->stateChanged(1);
    view->resetZoom();
    // Once more when the tree views have their laid-out size: the view was made while the welcome
    // page was in front (at start-up, before the window is shown at all).
    QTimer::singleShot(0, view,
                       [controller = view] { runGuarded("Fitting the tree", [&] { controller->resetZoom(); }); });
  }
  qInfo() << "Total loading time: " << startMs + total.elapsed() << "ms";
  return true;
}

void LogReplayMode::showLabels(const kestrix::LogInfo& log) {
  const Microseconds first = log.transitions.front().timestamp;
  const Microseconds last = log.transitions.back().timestamp;
  panelUi->labelCount->setText(QString::number(log.transitions.size()));
  panelUi->labelDuration->setText(durationText((last - first) / 1000));
  if (first > kEpochThreshold)
    panelUi->labelFirstTime->setText(
        QDateTime::fromMSecsSinceEpoch(first / 1000).toString(QStringLiteral("[yyyy/MM/dd] HH:mm:ss")));
}

bool LogReplayMode::loadTree(const QString& logPath, const QByteArray& treeXml) {
  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  tinyxml2::XMLElement* root = data->parseDocument(treeXml, document);
  if (!root) return false;
  if (const tinyxml2::XMLElement* models = root->FirstChildElement("TreeNodesModel"))
    if (!data->loadModels(models, false, true)) return false;
  DataController::TreeSet parsed;
  if (!data->parseTrees(root, parsed)) return false;
  for (auto it = parsed.cbegin(); it != parsed.cend(); ++it)
    data->addTree(TreeID(logPath + QLatin1Char('/') + it.key(), it.key()), it.value());
  trees->addFile(logPath);
  const TreeHierarchyResult hierarchy = DataController::buildTreeHierarchy(parsed);
  for (const TreeHierarchyEntry& entry : hierarchy.entries) trees->addTree(entry.treeName, entry.key, entry.parentKey);
  mainTree = hierarchy.mainTree;
  return true;
}

// ---- Recent logs ----

void LogReplayMode::updateRecentFiles(const QStringList& paths) {
  // The menu lives with the side panel, which the main window may have destroyed already.
  if (!recentFilesMenu) return;
  const QStringList list =
      fillRecentFilesMenu(*recentFilesMenu, paths, this, [this](const QString& path) { openFile(path); });
  settings::setValue(settings::kReplayRecentFiles, list);
  panelUi->buttonRecent->setEnabled(!list.isEmpty());
}

void LogReplayMode::onClearRecentFiles() {
  if (!recentFilesMenu) return;
  clearRecentFilesMenu(*recentFilesMenu);
  updateRecentFiles({});
}

// ---- The replay ----

void LogReplayMode::setTimeRange(Microseconds start, Microseconds duration) {
  if (!logInfo || logInfo->transitions.empty()) return;
  runGuarded("Setting the time range", [&] {
    const Microseconds first = logInfo->transitions.front().timestamp;
    const Microseconds last = logInfo->transitions.back().timestamp;
    duration = std::max(duration, kMinimumRange);
    const Microseconds s = start <= last - kMinimumRange ? std::max(start, first) : last - kMinimumRange;
    // The end counts from the start as it was passed in.
    const Microseconds e = kestrix::rangeEndTime(start, duration);
    const Microseconds end = e <= last ? std::max(e, s + kMinimumRange) : last;
    const Microseconds d = end - s;
    replayControls->setTimeRange(s, d, first);
    transitions->setTimeRange(s, d);
    logPlayer->setTimeRange(s, d);
  });
}

void LogReplayMode::onSnapshotReady() {
  runGuarded("Showing the replay position", [this] {
    const Microseconds position = logPlayer->position();
    const int index = logPlayer->currentIndex();
    replayControls->onPositionUpdated(position);
    // The views hold what the project data held before: they are told only of the nodes whose
    // status this step changed, so a tick costs what changed, not the size of the tree shown.
    const BT::NodeStatusMap changed = data->projectData().applyStatus(logPlayer->statuses());
    if (view && !changed.empty()) emit view->statusReady(changed);
    transitions->onPositionUpdated(position, index);
  });
}

void LogReplayMode::onStopped() {
  if (replayControls) replayControls->stop();
}

void LogReplayMode::getStatusColor(NodeId, kestrix::UID uid, QColor& color) {
  const BT::NodeStatusMap& statuses = logPlayer->statuses();
  const auto found = statuses.find(std::uint16_t(uid & 0xFFFFu));
  if (found == statuses.end()) return;
  const char* key = nullptr;
  if (found->second == BT::NodeStatus::IDLE_FROM_SUCCESS)
    key = "SuccessColor";
  else if (found->second == BT::NodeStatus::IDLE_FROM_FAILURE)
    key = "FailureColor";
  else
    return;
  // A theme without the colour leaves the view's own.
  const QColor named = colorFromName(behaviorTreeNodeStyle().value(QString::fromLatin1(key)));
  if (named.isValid()) color = named;
}

// ---- Queries ----

void LogReplayMode::onQueryRequested(kestrix::LogQuery::Ptr query) {
  runGuarded("Running a query", [&] {
    if (!query) return;
    QElapsedTimer timer;
    timer.start();
    const QString filter = QString::fromStdString(query->filter);
    std::vector<kestrix::NodeInstance::Ptr> nodes;
    if (query->type == kestrix::LogQuery::NodeType) {
      for (const ModelUsage& usage : data->treesUsingModel(filter))
        nodes.insert(nodes.end(), usage.nodes.begin(), usage.nodes.end());
    } else if (query->type == kestrix::LogQuery::InstanceName) {
      if (DataController::format() == BT::BTFormat::V3) {
        if (auto found = data->findNodesForQuery(filter)) nodes = std::move(*found);
      } else {
        nodes = data->findNodesByName(filter);
      }
    }
    if (nodes.empty()) {
      WarningMessage(sidePanel, QStringLiteral("Nothing Found"),
                     QStringLiteral("Could not find any node matching the specified filter."));
      return;
    }
    std::vector<std::uint16_t> uids;
    uids.reserve(nodes.size());
    for (const kestrix::NodeInstance::Ptr& node : nodes) uids.push_back(std::uint16_t(node->uid & 0xFFFFu));
    // Over the whole log, whatever the range; one pass for every node of the query.
    if (logInfo) query->results.merge(logPlayer->queryStatistics(uids));
    if (timer.elapsed() > 100)
      qInfo() << "query filtering took " << timer.elapsed() << " milliseconds to find the results";
    if (query->results.events.empty()) {
      WarningMessage(sidePanel, QStringLiteral("Empty Query"),
                     QStringLiteral("Selected nodes were not executed, and the query would be empty."));
      return;
    }
    queries->addQuery(query);
    replayControls->timeline()->addQuery(query);
  });
}

void LogReplayMode::onQueryStatisticsExportRequested(QString path) {
  runGuarded("Writing the timeline picture", [&] {
    const auto written = replayControls->timeline()->exportSvg(path);
    if (!written) WarningMessage(sidePanel, QStringLiteral("Error writing file"), written.error());
  });
}

void LogReplayMode::onNodeConfigRequested(TreeID, NodeId, kestrix::NodeInstance::Ptr node, BtGraphics::ClickedArea,
                                          int) {
  if (!node || !data) return;
  const auto location = data->findNode(node->uid);
  if (!location) return;
  const QString instanceName = QString::fromStdString(node->name);
  const QString instance = DataController::format() == BT::BTFormat::V3
                               ? QStringLiteral("%1::%2").arg(instanceName).arg(node->uid)
                               : QStringLiteral("%1/%2").arg(location->tree.name, instanceName);
  const QString model = node->model ? QString::fromStdString(node->model->registrationId) : QString();
  if (queries) queries->setFilterFromNode(instance, model);
}
