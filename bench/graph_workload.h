#pragma once
// The workload of the graph benchmarks: a generated tree of exactly 3,000 nodes (fixed seed) of
// Sequence and Fallback nodes with 3-6 children, an Inverter above every tenth branch, and Actions
// of one model whose two ports use blackboard keys shared by pairs of ports; held by a data
// controller with a view controller in Editor mode.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <QApplication>
#include <QCompleter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "editor/DataController.h"
#include "views/NodeWidget.h"
#include "views/PortEdit.h"
#include "views/PortEditErrorToolTip.h"
#include "views/ViewController.h"
#include "views/embedded_style_sheets.h"

namespace graphbench {

inline constexpr int kNodes = 3000;
inline constexpr int kRuns = 5;

inline const QString kFile = QStringLiteral("/bench/big.xml");
inline const QString kTree = QStringLiteral("Big");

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
inline std::vector<GenNode> generate() {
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

inline void write(const std::vector<GenNode>& nodes, int id, std::string& out) {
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

inline std::string treeXml() {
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

inline const std::string& xml() {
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

inline Project& project() {
  static Project p;
  return p;
}

inline void settle() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Names the application as the program does and caches the dark theme's node style sheet.
inline bool setUpApplication() {
  QCoreApplication::setOrganizationName("VelmoraRobotics");
  QCoreApplication::setApplicationName("Kestrix2");
  QFile theme(":/resources/editor_style_dark.json");
  if (!theme.open(QIODevice::ReadOnly)) return false;
  cacheEmbeddedStyleSheet("dark", QString::fromUtf8(theme.readAll()));
  project();
  return true;
}

// The application of a graph benchmark, set up like the program's: offscreen unless a platform is
// chosen, settings in a throw-away home, the dark node style sheet cached, the workload loaded.
class BenchApplication {
 public:
  BenchApplication(int& argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    app = std::make_unique<QApplication>(argc, argv);
    ready = setUpApplication();
  }
  bool ready = false;

 private:
  QTemporaryDir home;
  std::unique_ptr<QApplication> app;
};

// Each figure is the median of kRuns runs, in real time.
inline void medianOfRuns(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRuns)->ReportAggregatesOnly(true);
}

// A port edit finished in a node widget: another value than the one stored goes into its first
// port, then the edit ends and the write-back it causes is awaited (updates counts treeUpdated).
// Typing the value is left out when typedBefore is set: it is done, and its events handled, first.
inline bool finishPortEdit(NodeWidget* widget, const int& updates, benchmark::State* typedBefore = nullptr) {
  if (typedBefore) typedBefore->PauseTiming();
  PortEdit* editor = widget->portRowAt(0).editor;
  editor->setPlainText(widget->nodeInstance()->portValues[0] == "{key_7}" ? "{key_other}" : "{key_7}");
  if (typedBefore) {
    settle();
    typedBefore->ResumeTiming();
  }
  const int before = updates;
  emit editor->editingFinished();
  QElapsedTimer waited;
  waited.start();
  while (updates == before && waited.elapsed() < 10000) QCoreApplication::processEvents();
  return updates != before;
}

}  // namespace graphbench
