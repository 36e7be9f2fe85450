// The program's own automation commands on a generated 5,000-node tree shown in the main window,
// run through the in-process client on a server's executor, against the bare work of each:
//   get_graph_structure  reading every node's model, type, item position and bounds and every
//                        node's child connections into JSON objects (the graph model's own calls)
//   get_tree_nodes       reading every node of the stored tree, its names, uid and ports, into JSON
// and the UI event recorder's share of every event the program handles: events sent through
// QApplication::notify to a widget while the recorder filters the application, against the same
// with an application filter that only returns false (the floor of any application-wide filter),
// the two in turns, the figure the median of their rounds' ratios (the commands and their floors
// too).
// Prints each ratio and fails (exit code 1) past its limit.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QGraphicsScene>
#include <QJsonArray>
#include <QJsonObject>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/MainWindow.h"
#include "automation/UIEventRecorder.h"
#include "automation/pantomat_commands.h"
#include "bench/gui_bench_application.h"
#include "bench/in_turns.h"
#include "bench/ratio_reporter.h"
#include "editor/DataController.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/BtNodeItem.h"
#include "model/TreeInstance.h"
#include "pantomat/PantomatClient.h"
#include "pantomat/Server.h"
#include "tests/support/kx_big_tree.h"
#include "views/GraphicsWidget.h"
#include "views/ViewController.h"

namespace {

constexpr int kNodes = 5000;
constexpr int kEvents = 100000;

struct Program {
  MainWindow window{nullptr, NetworkEndpoints{}};
  pantomat::Server server;
  pantomat::PantomatClient client{server.executor()};
  QString tree;
};
std::unique_ptr<Program> g_program;  // destroyed by main() while the application exists
QString g_file;

Program& program() {
  if (!g_program) {
    g_program = std::make_unique<Program>();
    kestrix2::registerPantomatCommands(g_program->server, g_program->window);
    g_program->window.resize(1600, 800);
    g_program->window.show();
    const auto opened = g_program->client.executeQuery("open_file", {{"path", g_file}});
    if (!opened) std::fprintf(stderr, "open_file failed\n");
    g_program->tree = opened ? opened.value().value("tree_names").toArray().at(0).toString() : QString();
    g_program->client.executeQuery("show_tree", {{"name", g_program->tree}});
    QCoreApplication::processEvents();
  }
  return *g_program;
}

BehaviorTreeInstanceGraphModel& graph() {
  return *program().window.views()->currentGraphicsWidget()->model();
}

// Events of the kinds a program sees most (moves, paints, timers), none of them a press.
void sendEvents(QWidget& target) {
  const QPointF at(5, 5);
  for (int i = 0; i < kEvents; ++i) {
    QMouseEvent move(QEvent::MouseMove, at, target.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &move);
    QEvent update(QEvent::UpdateRequest);
    QApplication::sendEvent(&target, &update);
  }
}

class PassingFilter : public QObject {
 protected:
  bool eventFilter(QObject*, QEvent*) override { return false; }
};

// The milliseconds the events take while `filter` filters the application.
double filteredEventsMs(QWidget& target, QObject& filter) {
  qApp->installEventFilter(&filter);
  const double elapsed = inturns::millisecondsEach(1, [&] { sendEvents(target); });
  qApp->removeEventFilter(&filter);
  return elapsed;
}

// The recorder and the passing filter in turns: Qt's own share of every event, far the larger one,
// changes from one moment of the process to another, which two figures measured one after the
// other would count as the recorder's.
constexpr int kFilterWarmUps = 2;
constexpr int kFilterRounds = 11;
std::optional<inturns::Figure> filterFigure;

void BM_RecorderFilter(benchmark::State& state) {
  QWidget target;
  QTemporaryDir folder;
  UIEventRecorder recorder(folder.filePath("rec.json"));
  PassingFilter floor;
  const std::function<double()> sides[] = {[&] { return filteredEventsMs(target, recorder); },
                                           [&] { return filteredEventsMs(target, floor); }};
  for (auto _ : state) {
    const auto samples = inturns::run<double>(sides, kFilterWarmUps, kFilterRounds);
    filterFigure = inturns::Figure{"BM_RecorderFilter / BM_FloorApplicationFilter", samples[0], samples[1], 1.2};
    state.SetIterationTime(inturns::median(samples[0]) / 1000);
  }
}
BENCHMARK(BM_RecorderFilter)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The bare work of get_graph_structure: the graph model's own calls into JSON objects.
void floorReadGraph() {
  BehaviorTreeInstanceGraphModel& model = graph();
  QJsonArray nodes;
  QJsonArray connections;
  for (NodeId id : model.allNodeIds()) {
    const GraphNode* node = model.findNode(id);
    const BtGraphics::BtNodeItem* item = node->item;
    const QRectF bounds = item->boundingRect();
    nodes.append(QJsonObject{{"id", qint64(id)},
                             {"model", QString::fromStdString(node->instance->model->registrationId)},
                             {"type", QString::fromLatin1(toStr(node->instance->model->type))},
                             {"x", item->pos().x()},
                             {"y", item->pos().y()},
                             {"w", bounds.width()},
                             {"h", bounds.height()}});
    for (const BtGraphics::ConnectionId& c : model.connections(id, BtGraphics::PortType::Out))
      connections.append(QJsonObject{{"from", qint64(c.outNodeId)}, {"to", qint64(c.inNodeId)}});
  }
  benchmark::DoNotOptimize(nodes);
  benchmark::DoNotOptimize(connections);
}

// The bare work of get_tree_nodes: every node of the stored tree into JSON objects.
void floorReadTree() {
  Program& p = program();
  const kestrix::TreeInstance::Ptr tree = p.window.data()->trees().begin()->second;
  QJsonArray nodes;
  for (const kestrix::NodeInstance::Ptr& node : tree->nodes) {
    QJsonObject ports;
    for (std::size_t i = 0; i < node->portValues.size() && i < node->model->ports.size(); ++i)
      ports.insert(QString::fromStdString(node->model->ports[i].name), QString::fromStdString(node->portValues[i]));
    nodes.append(QJsonObject{{"instance_name", QString::fromStdString(node->name)},
                             {"model_name", QString::fromStdString(node->model->registrationId)},
                             {"type", QString::fromLatin1(toStr(node->model->type))},
                             {"uid", qint64(node->uid)},
                             {"ports", ports}});
  }
  benchmark::DoNotOptimize(nodes);
}

// Each command and its floor in turns, a round running each of the four 5 times: measured one
// after the other, one side of a figure could catch a slower moment of the process than the other
// (get_graph_structure 0.81x-0.90x of its floor in three quiet runs, 1.57x in a fourth).
constexpr int kCommandWarmUps = 1;
constexpr int kCommandRounds = 9;
constexpr int kCommandsPerRound = 5;
std::vector<inturns::Figure> commandFigures;

void BM_CommandsInTurns(benchmark::State& state) {
  Program& p = program();
  const std::function<double()> sides[] = {
      [&] {
        return inturns::millisecondsEach(
            kCommandsPerRound, [&] { benchmark::DoNotOptimize(p.client.executeQuery("get_graph_structure")); });
      },
      [&] { return inturns::millisecondsEach(kCommandsPerRound, floorReadGraph); },
      [&] {
        return inturns::millisecondsEach(kCommandsPerRound, [&] {
          benchmark::DoNotOptimize(p.client.executeQuery("get_tree_nodes", {{"name", p.tree}}));
        });
      },
      [&] { return inturns::millisecondsEach(kCommandsPerRound, floorReadTree); }};
  for (auto _ : state) {
    const auto samples = inturns::run<double>(sides, kCommandWarmUps, kCommandRounds);
    commandFigures = {{"BM_GetGraphStructure / BM_FloorReadGraph", samples[0], samples[1], 1.5},
                      {"BM_GetTreeNodes / BM_FloorReadTree", samples[2], samples[3], 1.5}};
    state.SetIterationTime(inturns::median(samples[0]) / 1000);
  }
  state.counters["nodes"] = double(graph().allNodeIds().size());
}
BENCHMARK(BM_CommandsInTurns)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  GuiBenchApplication app(argc, argv);
  g_file = home.filePath("tree.xml");
  if (!kxtest::writeBigTree(g_file, kNodes)) return 2;

  RatioReporter reporter;
  const bool ran = runBenchmarks(argc, argv, reporter);
  g_program.reset();
  if (!ran) return 1;
  bool ok = !commandFigures.empty();
  for (const inturns::Figure& figure : commandFigures) ok = inturns::report(figure, 40) && ok;
  if (filterFigure) ok = inturns::report(*filterFigure, 30) && ok;
  return ok ? 0 : 1;
}
