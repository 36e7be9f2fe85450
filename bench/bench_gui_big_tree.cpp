// Opening big trees in the Editor, against a plain scene of simple items. Workload: the generated
// tree files of 2,000, 5,000 and 20,000 nodes (tests/support/kx_big_tree.h: one tree per file,
// controls of 2-6 children, three to four ports per leaf with values and blackboard references, a
// few SubTree nodes).
//  Measured: a shown main window opens the file (MainWindow::openFileInEditor: EditorMode loads
//  it, the view controller shows the tree in a tab, the view fits it) until the view's viewport has
//  handled its first paint. Then, each painted at once: one zoom step in, a pan by half the view,
//  zooming to 100 % on the tree's top-left corner; then closing the project (tabs closed, every
//  widget and item deleted).
//  Baseline: the same file read with tinyxml2 into a QGraphicsScene holding per node one
//  QGraphicsRectItem, one QGraphicsSimpleTextItem for its name and one per port with its value,
//  laid out as a tree by depth and leaf order, in a QGraphicsView of the same size, fitted and
//  painted once; then the same zoom step, pan and corner paint.
//  Memory: the process's resident growth from before the open to the first paint, per node.
//  Also shown: giving the nodes in view at 100 % their widgets, as the view does once it stops.
// Each size and kind runs in a process of its own, so memory figures start from the same state;
// times are medians of three runs there. The processes the targets compare (the editor's and the
// baseline's at 20,000 nodes and at 2,000) take turns, 5 rounds, each ratio the median of the
// rounds' ratios and each time shown the median of the rounds. Exit code 1 when a target is missed:
//  open at 20,000 <= 10x its baseline; per-node open at 20,000 <= 1.3x that at 2,000;
//  memory per node at 20,000 <= 40 KB; zoom, pan and corner paint at 20,000 <= 3x the baseline's;
//  closing at 20,000 <= its open.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QPointer>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/MainWindow.h"
#include "bench/child_figures.h"
#include "bench/first_paint.h"
#include "bench/gui_bench_application.h"
#include "bench/in_turns.h"
#include "bench/ratio_reporter.h"
#include "editor/EditorMode.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/BtGraphicsView.h"
#include "tests/support/kx_big_tree.h"
#include "views/GraphicsWidget.h"
#include "views/ViewController.h"

namespace {

constexpr int kRuns = 3;
constexpr int kBigRounds = 5;  // rounds of the 20,000-node processes in turns
const QSize kWindowSize(1600, 800);

struct Figures {
  double open = 0, zoom = 0, pan = 0, corner = 0, close = 0;  // milliseconds
  double bytesPerNode = 0;
  double widgets = 0, widgetCount = 0;  // giving the nodes in view at 100 % their widgets
};

int nodeCount = 0;
bool baseline = false;
QString treeFile;
Figures measured;
bool firstRun = true;

double residentBytes() {
  QFile statm("/proc/self/statm");
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}

void settle() {
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

double msSince(const QElapsedTimer& timer) {
  return double(timer.nsecsElapsed()) / 1e6;
}

// A run's figures as its time and counters; the memory per node is the first run's.
void report(benchmark::State& state, const Figures& f) {
  state.SetIterationTime(f.open / 1000);
  if (firstRun) measured.bytesPerNode = f.bytesPerNode;
  firstRun = false;
  state.counters["zoom"] = f.zoom;
  state.counters["pan"] = f.pan;
  state.counters["corner"] = f.corner;
  state.counters["close"] = f.close;
}

// The three view changes, each painted at once; each a function of its own, so that a profiler can
// single one out (valgrind --tool=callgrind --toggle-collect='*cornerPaint*').
[[gnu::noinline]] double zoomStep(QGraphicsView* view) {
  QElapsedTimer timer;
  timer.start();
  view->scale(1.2, 1.2);
  view->viewport()->repaint();
  return msSince(timer);
}

[[gnu::noinline]] double halfViewPan(QGraphicsView* view) {
  QElapsedTimer timer;
  timer.start();
  const QPointF centre = view->mapToScene(view->viewport()->rect().center());
  view->centerOn(centre + QPointF(view->mapToScene(view->viewport()->rect()).boundingRect().width() / 2, 0));
  view->viewport()->repaint();
  return msSince(timer);
}

[[gnu::noinline]] double cornerPaint(QGraphicsView* view, const QRectF& treeRect) {
  QElapsedTimer timer;
  timer.start();
  view->setTransform(QTransform());
  view->centerOn(treeRect.topLeft() + QPointF(view->viewport()->width() / 2.0, view->viewport()->height() / 2.0));
  view->viewport()->repaint();
  return msSince(timer);
}

void viewChanges(QGraphicsView* view, const QRectF& treeRect, Figures& f) {
  f.zoom = zoomStep(view);
  f.pan = halfViewPan(view);
  f.corner = cornerPaint(view, treeRect);
}

void BM_OpenInEditor(benchmark::State& state) {
  MainWindow window;
  window.resize(kWindowSize);
  window.show();
  settle();
  auto* views = window.findChild<ViewController*>();
  auto* editor = window.findChild<EditorMode*>();
  for (auto _ : state) {
    Figures f;
    const double before = residentBytes();
    QElapsedTimer timer;
    timer.start();
    window.openFileInEditor(treeFile);
    GraphicsWidget* tree = views->currentGraphicsWidget();
    auto* view = tree ? tree->findChild<BtGraphics::BtGraphicsView*>("graphicsView") : nullptr;
    if (!view) {
      state.SkipWithError("no tree view");
      break;
    }
    graphbench::untilFirstPaint(view->viewport());
    f.open = msSince(timer);
    f.bytesPerNode = (residentBytes() - before) / nodeCount;
    settle();

    viewChanges(view, view->scene()->itemsBoundingRect(), f);
    // What the view does once it stops moving: the nodes in view get their widgets.
    timer.start();
    tree->model()->showWidgetsIn(view->mapToScene(view->viewport()->rect()).boundingRect(), true, 400);
    f.widgets = msSince(timer);
    f.widgetCount = tree->model()->liveWidgetCount();
    settle();

    QPointer<GraphicsWidget> closing = tree;
    timer.start();
    editor->clearProject(true, false);
    while (closing) settle();
    f.close = msSince(timer);

    report(state, f);
    state.counters["widgets"] = f.widgets;
    state.counters["widget_count"] = f.widgetCount;
    settle();
  }
}

// Depth and leaf order of every element of the tree, by a walk of the XML.
struct PlainNode {
  QString name;
  QStringList ports;
  QPointF position;
};

void collect(const tinyxml2::XMLElement* element, int depth, int& leaves, std::vector<PlainNode>& out) {
  PlainNode node;
  const char* name = element->Attribute("name");
  node.name = QString::fromUtf8(name ? name : element->Name());
  for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
    if (std::string(a->Name()) != "name")
      node.ports << QString::fromUtf8(a->Name()) + ": " + QString::fromUtf8(a->Value());
  }
  const std::size_t index = out.size();
  out.push_back(node);
  const tinyxml2::XMLElement* child = element->FirstChildElement();
  if (!child) {
    out[index].position = QPointF(depth * 320.0, leaves++ * 110.0);
    return;
  }
  const int first = leaves;
  for (; child; child = child->NextSiblingElement()) collect(child, depth + 1, leaves, out);
  out[index].position = QPointF(depth * 320.0, (first + leaves - 1) * 55.0);
}

void BM_PlainScene(benchmark::State& state) {
  for (auto _ : state) {
    Figures f;
    const double before = residentBytes();
    QElapsedTimer timer;
    timer.start();
    tinyxml2::XMLDocument document;
    if (document.LoadFile(treeFile.toLocal8Bit().constData()) != tinyxml2::XML_SUCCESS) {
      state.SkipWithError("cannot read the tree");
      break;
    }
    std::vector<PlainNode> nodes;
    int leaves = 0;
    collect(document.FirstChildElement("root")->FirstChildElement("BehaviorTree")->FirstChildElement(), 0, leaves,
            nodes);
    auto scene = std::make_unique<QGraphicsScene>();
    for (const PlainNode& node : nodes) {
      const double height = 24.0 + 18.0 * node.ports.size();
      auto* rect = scene->addRect(QRectF(node.position, QSizeF(260, height)), QPen(Qt::white), QBrush(Qt::darkGray));
      auto* text = new QGraphicsSimpleTextItem(node.name, rect);
      text->setPos(node.position + QPointF(8, 4));
      for (int i = 0; i < node.ports.size(); ++i) {
        auto* port = new QGraphicsSimpleTextItem(node.ports[i], rect);
        port->setPos(node.position + QPointF(8, 22 + 18 * i));
      }
    }
    QGraphicsView view(scene.get());
    view.resize(kWindowSize);
    const QRectF bounds = scene->itemsBoundingRect();
    view.fitInView(bounds, Qt::KeepAspectRatio);
    view.show();
    graphbench::untilFirstPaint(view.viewport());
    f.open = msSince(timer);
    f.bytesPerNode = (residentBytes() - before) / nodeCount;
    settle();
    viewChanges(&view, bounds, f);

    timer.start();
    view.setScene(nullptr);
    scene.reset();
    f.close = msSince(timer);

    report(state, f);
    view.hide();
    settle();
  }
}

// Keeps the median of each counter as well as of the time.
class FigureReporter : public RatioReporter {
 public:
  Figures median;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.aggregate_name != "median") continue;
      median.open = run.GetAdjustedRealTime();
      const auto counter = [&](const char* name) {
        const auto it = run.counters.find(name);
        return it == run.counters.end() ? 0.0 : double(it->second);
      };
      median.zoom = counter("zoom");
      median.pan = counter("pan");
      median.corner = counter("corner");
      median.close = counter("close");
      median.widgets = counter("widgets");
      median.widgetCount = counter("widget_count");
    }
    RatioReporter::ReportRuns(runs);
  }
};

// One size and kind in this process; prints its figures on one line.
int runOne(int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  GuiBenchApplication app(argc, argv);
  treeFile = home.filePath("tree.xml");
  if (!kxtest::writeBigTree(treeFile, nodeCount)) return 2;

  FigureReporter reporter;
  // One open per run, three runs, the median reported.
  auto* bench = baseline ? benchmark::RegisterBenchmark("PlainScene", BM_PlainScene)
                         : benchmark::RegisterBenchmark("OpenInEditor", BM_OpenInEditor);
  bench->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(kRuns)->ReportAggregatesOnly(true);
  if (!runBenchmarks(argc, argv, reporter)) return 1;
  const Figures& f = reporter.median;
  std::printf("FIGURES %.3f %.3f %.3f %.3f %.3f %.1f %.3f %.0f\n", f.open, f.zoom, f.pan, f.corner, f.close,
              measured.bytesPerNode, f.widgets, f.widgetCount);
  return f.open > 0 ? 0 : 1;
}

std::optional<Figures> runChild(const QString& program, int nodes, bool plain) {
  const auto v = childFigures(program, {"--nodes", QString::number(nodes), plain ? "--baseline" : "--editor"}, 8);
  if (!v) return std::nullopt;
  return Figures{(*v)[0], (*v)[1], (*v)[2], (*v)[3], (*v)[4], (*v)[5], (*v)[6], (*v)[7]};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--nodes") {
      nodeCount = std::atoi(argv[i + 1]);
      baseline = i + 2 < argc && std::string(argv[i + 2]) == "--baseline";
      int rest = 1;
      return runOne(rest, argv);
    }
  }

  const QString self = QString::fromLocal8Bit(argv[0]);
  const auto printSize = [](int nodes, const Figures& o, const Figures& p) {
    std::printf(
        "%6d nodes | open %8.1f ms, baseline %7.1f ms, ratio %5.2f | %6.1f us per node | memory %6.1f KB per node"
        " (baseline %5.1f)\n"
        "             | zoom %6.2f ms (baseline %6.2f, %5.2fx) | pan %6.2f ms (%6.2f, %5.2fx) | 100%% corner %6.2f ms "
        "(%6.2f, %5.2fx) | close %7.1f ms\n"
        "             | widgets for the nodes in view at 100%%: %.1f ms (%.0f live)\n",
        nodes, o.open, p.open, o.open / p.open, 1000 * o.open / nodes, o.bytesPerNode / 1024, p.bytesPerNode / 1024,
        o.zoom, p.zoom, o.zoom / p.zoom, o.pan, p.pan, o.pan / p.pan, o.corner, p.corner, o.corner / p.corner, o.close,
        o.widgets, o.widgetCount);
  };
  {
    const auto ours = runChild(self, 5000, false);
    const auto plain = runChild(self, 5000, true);
    if (!ours || !plain) {
      std::printf("5000 nodes: a run failed\n");
      return 1;
    }
    printSize(5000, *ours, *plain);
  }

  // The sizes the targets are set on: the editor's and the baseline's processes at 20,000 nodes
  // and the editor's at 2,000 take turns, so that all sample the same moments of the machine (a
  // repaint lasts a millisecond or so), each ratio the median of the rounds' ratios.
  enum Side { kOurs, kPlain, kOursSmall, kPlainSmall };
  const std::function<std::optional<Figures>()> sides[] = {[&] { return runChild(self, 20000, false); },
                                                           [&] { return runChild(self, 20000, true); },
                                                           [&] { return runChild(self, 2000, false); },
                                                           [&] { return runChild(self, 2000, true); }};
  const auto rounds = inturns::run<std::optional<Figures>>(sides, 0, kBigRounds);
  std::vector<Figures> runs[std::size(sides)];
  for (std::size_t side = 0; side < std::size(sides); ++side)
    for (const std::optional<Figures>& f : rounds[side]) {
      if (!f) {
        std::printf("%s nodes: a run failed\n", side < kOursSmall ? "20000" : "2000");
        return 1;
      }
      runs[side].push_back(*f);
    }
  const auto values = [](const std::vector<Figures>& of, double Figures::*field) {
    std::vector<double> out;
    for (const Figures& f : of) out.push_back(f.*field);
    return out;
  };
  const auto medianFigures = [&](const std::vector<Figures>& of) {
    Figures m;
    for (double Figures::*field : {&Figures::open, &Figures::zoom, &Figures::pan, &Figures::corner, &Figures::close,
                                   &Figures::bytesPerNode, &Figures::widgets, &Figures::widgetCount})
      m.*field = inturns::median(values(of, field));
    return m;
  };
  printSize(2000, medianFigures(runs[kOursSmall]), medianFigures(runs[kPlainSmall]));
  const Figures big = medianFigures(runs[kOurs]);
  printSize(20000, big, medianFigures(runs[kPlain]));

  const std::vector<Figures>& ours = runs[kOurs];
  const std::vector<Figures>& plain = runs[kPlain];
  std::vector<double> perNodeBig, closeShares;
  for (const Figures& f : ours) {
    perNodeBig.push_back(1000 * f.open / 20000);
    closeShares.push_back(f.close / f.open);
  }
  std::vector<double> perNodeSmall;
  for (const Figures& f : runs[kOursSmall]) perNodeSmall.push_back(1000 * f.open / 2000);
  bool met = true;
  for (const inturns::Figure& figure : {
           inturns::Figure{"open at 20,000 / baseline", values(ours, &Figures::open), values(plain, &Figures::open),
                           10.0},
           inturns::Figure{"per-node open 20,000 / 2,000", perNodeBig, perNodeSmall, 1.3, "us"},
           inturns::Figure{"zoom step / baseline", values(ours, &Figures::zoom), values(plain, &Figures::zoom), 3.0},
           inturns::Figure{"pan / baseline", values(ours, &Figures::pan), values(plain, &Figures::pan), 3.0},
           inturns::Figure{"100% corner paint / baseline", values(ours, &Figures::corner),
                           values(plain, &Figures::corner), 3.0},
       })
    met = inturns::report(figure, 30) && met;
  met = reportTarget("memory per node at 20,000", big.bytesPerNode / 1024, 40.0, "KB") && met;
  met = reportTarget("close / open at 20,000", inturns::median(closeShares), 1.0) && met;
  return met ? 0 : 1;
}
