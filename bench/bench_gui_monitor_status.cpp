// Status maps on a shown 5,000-node tree in Monitor mode (the generated tree of
// tests/support/kx_big_tree.h, its view in a 1600 x 800 window, fitted):
//  M: MonitorMode::onStatusReady — the mode's status memory, the statuses of the project's nodes
//     and the view's recolouring, which asks the mode's colour provider of the tree;
//  F: the floor: the same tree as plain QGraphicsItems (bench/plain_tree_scene.h) in a plain
//     QGraphicsView of that size, fitted and shown; each map applied by a plain loop that finds
//     each node's item by uid in a flat table and, when its status changed, gives the item the
//     status's colour as its brush.
//  V: ViewController::statusReady emitted with the same maps while no provider is registered: the
//     view's own recolouring, which any mode pays (shown for comparison, no limit).
// Each run applies 20 maps, each holding every node as the server sends them; in the first workload
// 5 % of the nodes change from one map to the next, in the second all of them. Runs start from the
// same statuses; painting is left to the event loop after the run, as in the program.
// Each figure is the median of 5 runs. Exit code 1 when M costs more than its limit against F in a
// workload; the limits were set from figures measured on the program as it is, with room for a
// shared machine. Also printed: how many node widgets exist (the recolouring must not make any).
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/gui_bench_application.h"
#include "bench/plain_tree_scene.h"
#include "bench/ratio_reporter.h"
#include "editor/DataController.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "monitor/MonitorMode.h"
#include "monitor/TreeMonitorBusiness.h"
#include "tests/support/kx_big_tree.h"
#include "views/GraphicsWidget.h"
#include "views/SplitWidget.h"
#include "views/ViewController.h"
#include "views/editor_style.h"

namespace {

constexpr int kNodes = 5000;
constexpr int kMapsPerRun = 20;
constexpr int kRuns = 5;
constexpr double kMaxFivePercentRatio = 20.0;  // measured 4.5x-13.7x (17.9x once under heavy load)
constexpr double kMaxAllRatio = 20.0;          // measured 4.6x-9.2x
const TreeID kTree(QStringLiteral("tcp://127.0.0.1:1667/BigTree"), QStringLiteral("BigTree"));

// A node's way through a run: working, done, idle with its result; every other time it fails.
constexpr BT::NodeStatus kCycle[] = {BT::NodeStatus::RUNNING,           BT::NodeStatus::SUCCESS,
                                     BT::NodeStatus::IDLE_FROM_SUCCESS, BT::NodeStatus::RUNNING,
                                     BT::NodeStatus::FAILURE,           BT::NodeStatus::IDLE_FROM_FAILURE};

struct Monitor {
  QWidget window;
  DataController data;
  ViewController views{&data, &window};
  std::unique_ptr<MonitorMode> mode;
  std::vector<std::uint16_t> uids;
  BT::NodeStatusMap idle;
  std::vector<BT::NodeStatusMap> someChange;  // 5 % of the nodes change from map to map
  std::vector<BT::NodeStatusMap> allChange;
  // The floor's plain view of the same tree, each node's item and held status by uid.
  QGraphicsScene plainScene;
  QGraphicsView plainView{&plainScene};
  std::vector<QGraphicsRectItem*> plainItems = std::vector<QGraphicsRectItem*>(std::size_t(1) << 16, nullptr);
  std::vector<BT::NodeStatus> plainStatus = std::vector<BT::NodeStatus>(std::size_t(1) << 16, BT::NodeStatus::IDLE);

  bool setUp() {
    (new QVBoxLayout(&window))->addWidget(views.splitWidget());
    window.resize(1600, 800);
    window.show();
    views.updateStyle(true);
    data.reloadBuiltinModels();
    mode = std::make_unique<MonitorMode>(&data, &views);
    views.setModeFlags(mode->flags);
    mode->activate();

    const std::string xml = kxtest::bigTreeXml(kNodes);
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    const tinyxml2::XMLElement* root = data.parseDocument(QByteArray::fromStdString(xml), document);
    DataController::TreeSet trees;
    if (!root || !data.loadModels(root->FirstChildElement("TreeNodesModel"), false, true) ||
        !data.parseTrees(root, trees) || !trees.contains("BigTree"))
      return false;
    data.addTree(kTree, trees.value("BigTree"));
    views.onTreeShowRequested(kTree);
    settle();
    if (!mode->treeBusiness(kTree)) return false;

    for (const auto& node : trees.value("BigTree")->nodes) uids.push_back(std::uint16_t(node->uid & 0xFFFF));
    const graphbench::PlainTreeScene plain = graphbench::addPlainTree(plainScene, *trees.value("BigTree"));
    for (std::size_t i = 0; i < plain.nodes.size(); ++i)
      plainItems[std::size_t(plain.instances[i]->uid & 0xFFFF)] = plain.nodes[i];
    plainView.resize(1600, 800);
    plainView.fitInView(plainScene.itemsBoundingRect(), Qt::KeepAspectRatio);
    plainView.show();
    for (std::uint16_t uid : uids) idle[uid] = BT::NodeStatus::IDLE;
    someChange = maps(20);
    allChange = maps(1);
    return true;
  }

  // Maps in which one node in `every` moves a step along its cycle, a different share each time.
  std::vector<BT::NodeStatusMap> maps(int every) const {
    std::vector<int> step(uids.size(), -1);
    std::vector<BT::NodeStatusMap> out;
    for (int m = 0; m < kMapsPerRun; ++m) {
      BT::NodeStatusMap map;
      map.reserve(uids.size());
      for (std::size_t i = 0; i < uids.size(); ++i) {
        if (int(i % std::size_t(every)) == m % every) ++step[i];
        map[uids[i]] = step[i] < 0 ? BT::NodeStatus::IDLE : kCycle[step[i] % 6];
      }
      out.push_back(std::move(map));
    }
    return out;
  }

  int liveWidgets() const {
    GraphicsWidget* view = views.currentGraphicsWidget();
    return view ? view->model()->liveWidgetCount() : -1;
  }

  static void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
};

Monitor* monitor = nullptr;

void medianOfRuns(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRuns)->ReportAggregatesOnly(true)->Iterations(1);
}

template <typename Apply>
void run(benchmark::State& state, const std::vector<BT::NodeStatusMap>& maps, Apply&& apply) {
  for (auto _ : state) {
    state.PauseTiming();
    apply(monitor->idle);
    Monitor::settle();
    state.ResumeTiming();
    for (const BT::NodeStatusMap& map : maps) apply(map);
    state.PauseTiming();
    Monitor::settle();
    state.ResumeTiming();
  }
}

void throughMode(benchmark::State& state, const std::vector<BT::NodeStatusMap>& maps) {
  run(state, maps, [](const BT::NodeStatusMap& map) { monitor->mode->onStatusReady(map); });
}

void viewsAlone(benchmark::State& state, const std::vector<BT::NodeStatusMap>& maps) {
  monitor->views.setTreeModelBusiness(kTree, nullptr);
  run(state, maps, [](const BT::NodeStatusMap& map) { emit monitor->views.statusReady(map); });
  monitor->views.setTreeModelBusiness(kTree, monitor->mode->treeBusiness(kTree));
}

// Colours of the statuses, as a plain monitor would paint them.
QBrush plainBrush(BT::NodeStatus status) {
  switch (status) {
    case BT::NodeStatus::RUNNING:
      return QBrush(QColor(255, 165, 0));
    case BT::NodeStatus::SUCCESS:
      return QBrush(QColor(46, 194, 126));
    case BT::NodeStatus::FAILURE:
      return QBrush(QColor(224, 27, 36));
    case BT::NodeStatus::IDLE_FROM_SUCCESS:
      return QBrush(QColor(38, 95, 70));
    case BT::NodeStatus::IDLE_FROM_FAILURE:
      return QBrush(QColor(110, 30, 35));
    default:
      return QBrush(Qt::darkGray);
  }
}

void plainFloor(benchmark::State& state, const std::vector<BT::NodeStatusMap>& maps) {
  run(state, maps, [](const BT::NodeStatusMap& map) {
    for (const auto& [uid, status] : map) {
      QGraphicsRectItem* item = monitor->plainItems[uid];
      BT::NodeStatus& held = monitor->plainStatus[uid];
      if (!item || held == status) continue;
      held = status;
      item->setBrush(plainBrush(status));
    }
  });
}

void BM_Floor_FivePercent(benchmark::State& state) {
  plainFloor(state, monitor->someChange);
}
void BM_Floor_All(benchmark::State& state) {
  plainFloor(state, monitor->allChange);
}

void BM_Mode_FivePercent(benchmark::State& state) {
  throughMode(state, monitor->someChange);
}
void BM_Views_FivePercent(benchmark::State& state) {
  viewsAlone(state, monitor->someChange);
}
void BM_Mode_All(benchmark::State& state) {
  throughMode(state, monitor->allChange);
}
void BM_Views_All(benchmark::State& state) {
  viewsAlone(state, monitor->allChange);
}
BENCHMARK(BM_Floor_FivePercent)->Apply(medianOfRuns);
BENCHMARK(BM_Views_FivePercent)->Apply(medianOfRuns);
BENCHMARK(BM_Mode_FivePercent)->Apply(medianOfRuns);
BENCHMARK(BM_Floor_All)->Apply(medianOfRuns);
BENCHMARK(BM_Views_All)->Apply(medianOfRuns);
BENCHMARK(BM_Mode_All)->Apply(medianOfRuns);

}  // namespace

int main(int argc, char** argv) {
  GuiBenchApplication app(argc, argv);

  Monitor workload;
  if (!workload.setUp()) {
    std::fprintf(stderr, "the workload could not be set up\n");
    return 2;
  }
  monitor = &workload;
  const int widgetsBefore = workload.liveWidgets();

  RatioReporter reporter;
  if (!runBenchmarks(argc, argv, reporter)) return 1;
  std::printf("%zu nodes, %d maps a run; live node widgets before %d, after %d\n", workload.uids.size(), kMapsPerRun,
              widgetsBefore, workload.liveWidgets());
  bool met = true;
  for (const auto& [workloadName, limit] : {std::pair("FivePercent", kMaxFivePercentRatio), {"All", kMaxAllRatio}}) {
    const double mode = medianTime(reporter, std::string("BM_Mode_") + workloadName, 1, kRuns);
    const double views = medianTime(reporter, std::string("BM_Views_") + workloadName, 1, kRuns);
    const double floor = medianTime(reporter, std::string("BM_Floor_") + workloadName, 1, kRuns);
    if (mode <= 0 || views <= 0 || floor <= 0) return 1;
    std::printf("%s: mode %.2f ms, views alone %.2f ms, plain items %.2f ms a map; mode / views %.2f\n", workloadName,
                mode / kMapsPerRun, views / kMapsPerRun, floor / kMapsPerRun, mode / views);
    met = reportTarget(std::string(workloadName) + ": mode / plain items recoloured", mode / floor, limit) && met;
  }
  monitor = nullptr;
  return met ? 0 : 1;
}
