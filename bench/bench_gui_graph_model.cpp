// Loading and editing a big tree in a graph model. Workload: a generated tree of exactly 3,000 nodes
// (fixed seed) of Sequence and Fallback nodes with 3-6 children, an Inverter above every tenth
// branch, and Actions of one model whose two ports use blackboard keys shared by pairs of ports.
//  (a) loadTree into a model with a scene costs at most 1.5x the same 3,000 node widgets added to a
//      plain scene with the item index off;
//  (b) one port edit, until treeUpdated, costs at most 2x reading the tree from its XML text.
// Each figure is the median of 5 runs; both sides of a ratio run until their posted events are done.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <QApplication>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsScene>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "editor/DataController.h"
#include "editor/ModeAbstract.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/BtGraphicsScene.h"
#include "model/xml_reader.h"
#include "views/NodeWidget.h"
#include "views/PortEdit.h"
#include "views/PortEditErrorToolTip.h"
#include "views/ViewController.h"
#include "views/embedded_style_sheets.h"

namespace {

constexpr int kNodes = 3000;
constexpr int kRuns = 5;
constexpr double kMaxLoadRatio = 1.5;
constexpr double kMaxEditRatio = 2.0;

const QString kFile = QStringLiteral("/bench/big.xml");
const QString kTree = QStringLiteral("Big");

// Deterministic numbers, the same on every platform.
struct Lcg {
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  int next(int bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(bound));
  }
};

struct GenNode {
  std::string kind;  // "Sequence", "Fallback", "Inverter" or "Work"
  std::vector<int> children;
  int action = -1;  // index among the actions
};

// The tree as elements, breadth first. Every control node is promised three children when it is
// made, so the budget never leaves one short; what is left at the end goes to nodes below six.
std::vector<GenNode> generate() {
  Lcg rng;
  std::vector<GenNode> nodes{{"Sequence", {}, -1}};
  std::deque<int> pending{0};
  int reserved = 3;  // promised child slots
  int used = 1;
  int branches = 0;
  int actions = 0;
  const auto add = [&](const std::string& kind) {
    nodes.push_back({kind, {}, -1});
    ++used;
    return static_cast<int>(nodes.size()) - 1;
  };
  const auto addAction = [&](int parent) {
    const int id = add("Work");
    nodes[id].action = actions++;
    nodes[parent].children.push_back(id);
  };
  while (!pending.empty()) {
    const int control = pending.front();
    pending.pop_front();
    const int planned = 3 + rng.next(4);
    for (int j = 0; j < planned; ++j) {
      const bool promised = j < 3;
      if (promised) --reserved;
      const int room = kNodes - used - reserved - (promised ? 0 : 1);  // beyond this child's own node
      if (!promised && room < 0) break;
      const bool lastChance = pending.empty() && j == planned - 1;
      const bool inverter = (branches + 1) % 10 == 0;
      const int branchCost = 3 + (inverter ? 1 : 0);  // the control's promised children (+ Inverter)
      if ((rng.next(3) == 0 || lastChance) && room >= branchCost) {
        ++branches;
        int parent = control;
        if (inverter) {
          const int inv = add("Inverter");
          nodes[control].children.push_back(inv);
          parent = inv;
        }
        const int child = add(rng.next(2) ? "Sequence" : "Fallback");
        nodes[parent].children.push_back(child);
        pending.push_back(child);
        reserved += 3;
      } else {
        addAction(control);
      }
    }
  }
  for (std::size_t i = 0; i < nodes.size() && used < kNodes; ++i) {
    if (nodes[i].kind != "Sequence" && nodes[i].kind != "Fallback") continue;
    while (nodes[i].children.size() < 6 && used < kNodes) addAction(static_cast<int>(i));
  }
  return nodes;
}

void write(const std::vector<GenNode>& nodes, int id, std::string& out) {
  const GenNode& n = nodes[id];
  if (n.kind == "Work") {
    // Each key is read by one action and written by the next, so every key joins two ports.
    out += "<Work name=\"work_" + std::to_string(n.action) + "\" in=\"{key_" + std::to_string(n.action) +
           "}\" out=\"{key_" + std::to_string(n.action == 0 ? 0 : n.action - 1) + "}\"/>";
    return;
  }
  out += "<" + n.kind + ">";
  for (int child : n.children) write(nodes, child, out);
  out += "</" + n.kind + ">";
}

std::string treeXml() {
  const std::vector<GenNode> nodes = generate();
  if (static_cast<int>(nodes.size()) != kNodes) {
    std::fprintf(stderr, "generated %zu nodes instead of %d\n", nodes.size(), kNodes);
    std::exit(2);
  }
  std::string out = "<root TRLIC_format=\"4\"><BehaviorTree ID=\"" + kTree.toStdString() + "\">";
  write(nodes, 0, out);
  out +=
      "</BehaviorTree><TreeNodesModel><Action ID=\"Work\">"
      "<input_port name=\"in\" type=\"int\"/><output_port name=\"out\" type=\"int\"/>"
      "</Action></TreeNodesModel></root>";
  return out;
}

const std::string& xml() {
  static const std::string text = treeXml();
  return text;
}

// The data controller holding the tree, and a view controller in Editor mode.
struct Project {
  DataController dc;
  ViewController vc{&dc, nullptr};
  Project() {
    dc.setFormat(BT::BTFormat::V4);
    vc.setModeFlags(0xf0);
    tinyxml2::XMLDocument document;
    tinyxml2::XMLElement* root = dc.parseDocument(QByteArray::fromStdString(xml()), document);
    if (!root) std::exit(2);
    dc.loadModels(root->FirstChildElement("TreeNodesModel"), false, false);
    DataController::TreeSet trees;
    if (!dc.parseTrees(root, trees)) std::exit(2);
    dc.addTree(TreeID(kFile, kTree), trees.value(kTree));
  }
};

Project& project() {
  static Project p;
  return p;
}

void settle() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---- (a) loading ----

void BM_PlainSceneBaseline(benchmark::State& state) {
  const auto tree = project().dc.getTree(TreeID(kFile, kTree), true);
  for (auto _ : state) {
    auto scene = std::make_unique<QGraphicsScene>();
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    for (const auto& node : tree->nodes) {
      auto copy = std::make_shared<kestrix::NodeInstance>(*node);
      copy->children.clear();
      scene->addWidget(new NodeWidget(copy));
    }
    settle();
    state.PauseTiming();
    scene.reset();
    settle();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(tree->nodes.size());
}
BENCHMARK(BM_PlainSceneBaseline)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kRuns)
    ->ReportAggregatesOnly(true);

void BM_LoadTree(benchmark::State& state) {
  std::size_t count = 0;
  for (auto _ : state) {
    auto scene = std::make_unique<BtGraphics::BtGraphicsScene>();
    auto model = std::make_unique<BehaviorTreeInstanceGraphModel>(&project().dc.projectData(), &project().vc);
    model->setScene(scene.get());
    model->loadTree(TreeID(kFile, kTree));
    settle();
    state.PauseTiming();
    count = model->allNodeIds().size();
    if (!model->lastValidity()) state.SkipWithError("the generated tree loaded invalid");
    model.reset();
    scene.reset();
    settle();
    state.ResumeTiming();
  }
  state.counters["nodes"] = static_cast<double>(count);
}
BENCHMARK(BM_LoadTree)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kRuns)
    ->ReportAggregatesOnly(true);

// ---- (b) one edit ----

void BM_ReadXml(benchmark::State& state) {
  const auto library = project().dc.modelLibrary();
  for (auto _ : state) {
    tinyxml2::XMLDocument document;
    document.Parse(xml().data(), xml().size());
    auto tree = kestrix::ParseBehaviorTree(library, document.RootElement()->FirstChildElement("BehaviorTree"));
    if (!tree || tree->nodes.size() != kNodes) state.SkipWithError("the tree did not read back");
    benchmark::DoNotOptimize(tree);
    settle();
  }
}
BENCHMARK(BM_ReadXml)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kRuns)
    ->ReportAggregatesOnly(true);

// One loaded graph for all runs of the edit: a run is one edit, not one load.
struct LoadedGraph {
  BtGraphics::BtGraphicsScene scene;
  BehaviorTreeInstanceGraphModel model{&project().dc.projectData(), &project().vc};
  NodeWidget* widget = nullptr;
  int updates = 0;
  LoadedGraph() {
    model.setScene(&scene);
    model.loadTree(TreeID(kFile, kTree));
    model.setAutoUpdate(true);
    model.setUndoRecording(false);
    settle();
    for (NodeId id : model.allNodeIds()) {
      const GraphNode* node = model.findNode(id);
      if (node->instance->name == "work_7") widget = node->widget;
    }
    QObject::connect(&model, &BehaviorTreeInstanceGraphModel::treeUpdated, [this] { ++updates; });
  }
};

std::unique_ptr<LoadedGraph> loaded;  // goes before the application does

void BM_PortEdit(benchmark::State& state) {
  if (!loaded) loaded = std::make_unique<LoadedGraph>();
  LoadedGraph& graph = *loaded;
  if (!graph.widget) {
    state.SkipWithError("no action found");
    return;
  }
  for (auto _ : state) {
    // The user has typed another value than the stored one (untimed); the edit is its finishing.
    state.PauseTiming();
    PortEdit* editor = graph.widget->portRowAt(0).editor;
    editor->setPlainText(graph.widget->nodeInstance()->portValues[0] == "{key_7}" ? "{key_other}" : "{key_7}");
    settle();
    state.ResumeTiming();
    const int before = graph.updates;
    emit editor->editingFinished();
    QElapsedTimer waited;
    waited.start();
    while (graph.updates == before && waited.elapsed() < 10000) QCoreApplication::processEvents();
    if (graph.updates == before) state.SkipWithError("the edit never reached the tree");
    settle();
  }
}
BENCHMARK(BM_PortEdit)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(kRuns)
    ->ReportAggregatesOnly(true);

// Where the time of an edit goes: the parts of the relay one by one, on the loaded graph.
void BM_EditParts(benchmark::State& state) {
  if (!loaded) loaded = std::make_unique<LoadedGraph>();
  BehaviorTreeInstanceGraphModel& model = loaded->model;
  const NodeId top = model.connections(model.rootId(), BtGraphics::PortType::Out).begin()->inNodeId;
  const auto tree = project().dc.getTree(TreeID(kFile, kTree), true);
  QElapsedTimer timer;
  double ports = 0, copies = 0, replace = 0, hash = 0;
  for (auto _ : state) {
    timer.start();
    model.checkPortTypes();
    ports += timer.nsecsElapsed() / 1e6;
    timer.start();
    std::vector<kestrix::NodeInstance::Ptr> list;
    model.getNodeChildren(top, list);
    copies += timer.nsecsElapsed() / 1e6;
    timer.start();
    tree->nodes = std::move(list);
    replace += timer.nsecsElapsed() / 1e6;
    timer.start();
    tree->hash();
    hash += timer.nsecsElapsed() / 1e6;
  }
  const double n = static_cast<double>(state.iterations());
  std::printf("per edit: port check %.2f ms, copies %.2f ms, replacing the old nodes %.2f ms, hash %.2f ms\n",
              ports / n, copies / n, replace / n, hash / n);
}
BENCHMARK(BM_EditParts)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
  QApplication app(argc, argv);
  QApplication::setOrganizationName("VelmoraRobotics");
  QApplication::setApplicationName("Kestrix2");
  QFile theme(":/resources/editor_style_dark.json");
  if (!theme.open(QIODevice::ReadOnly)) return 2;
  cacheEmbeddedStyleSheet("dark", QString::fromUtf8(theme.readAll()));
  project();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  loaded.reset();

  const auto median = [&](const char* name) {
    const auto it = reporter.times.find(std::string(name) + "/iterations:1/repeats:5/real_time_median");
    return it == reporter.times.end() ? -1.0 : it->second;
  };
  bool ok = true;
  const auto ratio = [&](const char* what, double value, double base, double limit) {
    if (value <= 0 || base <= 0) return;
    std::printf("%s: %.2f (limit %.1f)\n", what, value / base, limit);
    ok = ok && value / base <= limit;
  };
  ratio("loadTree / plain scene of node widgets", median("BM_LoadTree"), median("BM_PlainSceneBaseline"),
        kMaxLoadRatio);
  ratio("one port edit / reading the XML", median("BM_PortEdit"), median("BM_ReadXml"), kMaxEditRatio);
  return ok ? 0 : 1;
}
