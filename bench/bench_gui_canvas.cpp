// Building, arranging and repainting a large canvas of 5,000 nodes (a fixed tree: 1-8 children,
// depth at most 12). `bench_gui_canvas --png FILE` instead writes a small sample canvas in both
// layouts.
//  Build: the canvas's node and connection items made, arranged by AutomaticNodeReorder and fitted
//  in a view, at most 4x the floor: plain QGraphicsRectItems and QGraphicsLineItems of the same
//  sizes made at their final places in a plain QGraphicsView, fitted.
//  Repaint: one paint of the fitted view into a 1600 x 900 image, at most 3x the same paint of the
//  floor's view (antialiased).
//  Layout: AutomaticNodeReorder has no floor; a scale check instead, its cost per node at 50,000
//  nodes at most 1.3x that at 5,000, the two sizes in turns, the median of 15 rounds' ratios.
// Build and repaint figures are medians of 5 repetitions; the exit status is 1 when a target is
// missed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsLineItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/in_turns.h"
#include "bench/ratio_reporter.h"
#include "graph/BtConnectionItem.h"
#include "graph/BtGraphicsScene.h"
#include "graph/BtGraphicsView.h"
#include "graph/BtNodeItem.h"
#include "graph/ConnectionStyle.h"
#include "graph/NodeStyle.h"
#include "model/node_layout.h"

using namespace BtGraphics;

namespace {

constexpr int kNodes = 5000;
constexpr QSize kPicture(1600, 900);

// A fixed tree: breadth first, every inner node gets 1 to 8 children, depth at most 12.
struct Tree {
  std::vector<std::vector<NodeId>> children;
  std::vector<QString> captions;
  std::size_t size() const { return children.size(); }
};

Tree makeTree(int count) {
  static const char* names[] = {
      "Sequence", "Fallback",  "Inverter",        "MoveBase", "IsBatteryOK", "SaySomething", "RetryUntilSuccessful",
      "Parallel", "CheckGoal", "ReactiveSequence"};
  std::mt19937 random(12345);
  Tree tree;
  std::vector<int> depth{0};
  tree.children.emplace_back();
  std::size_t next = 0;
  while (int(tree.size()) < count && next < tree.size()) {
    const NodeId parent = NodeId(next++);
    if (depth[parent] >= 12) continue;
    const int k = std::min<int>(int(random() % 8) + 1, count - int(tree.size()));
    for (int i = 0; i < k; ++i) {
      tree.children[parent].push_back(NodeId(tree.size()));
      tree.children.emplace_back();
      depth.push_back(depth[parent] + 1);
    }
  }
  for (std::size_t i = 0; i < tree.size(); ++i) {
    tree.captions.push_back(QString("%1 %2").arg(names[random() % std::size(names)]).arg(i));
  }
  return tree;
}

const Tree& workload() {
  static const Tree tree = makeTree(kNodes);
  return tree;
}

// Switches the scene's index off while many items change, as the graph model does.
struct BulkUpdate {
  QGraphicsScene& scene;
  QGraphicsScene::ItemIndexMethod saved;
  explicit BulkUpdate(QGraphicsScene& s) : scene(s), saved(s.itemIndexMethod()) {
    scene.setItemIndexMethod(QGraphicsScene::NoIndex);
  }
  ~BulkUpdate() { scene.setItemIndexMethod(saved); }
};

// The canvas side: items, connections, layout, moves and the fitted view.
struct Canvas {
  std::unique_ptr<BtGraphicsScene> scene = std::make_unique<BtGraphicsScene>();
  std::unique_ptr<BtGraphicsView> view;
  std::vector<BtNodeItem*> nodes;
  kestrix::ShapedNodeMap shapes;

  explicit Canvas(const Tree& tree) {
    BulkUpdate bulk(*scene);
    nodes.reserve(tree.size());
    for (std::size_t i = 0; i < tree.size(); ++i) {
      auto* node = new BtNodeItem(NodeId(i));
      node->setStyle(defaultNodeStyle());
      node->setHasInput(i != 0);
      node->setHasOutput(!tree.children[i].empty());
      node->setCaption(tree.captions[i]);
      node->recalculateGeometry();
      node->setPos(double(i % 50) * 20, double(i % 50) * 20);  // cascade
      scene->addItem(node);
      nodes.push_back(node);
    }
    for (std::size_t i = 0; i < tree.size(); ++i) {
      for (NodeId child : tree.children[i]) {
        auto* link = new BtConnectionItem(ConnectionId{NodeId(i), child}, nodes[i], nodes[child]);
        link->setStyle(defaultConnectionStyle());
        scene->addItem(link);
        nodes[i]->attachConnection(link);
        nodes[child]->attachConnection(link);
      }
    }
    for (std::size_t i = 0; i < tree.size(); ++i) {
      kestrix::ShapedNode& shape = shapes[std::uint32_t(i)];
      shape.id = std::uint32_t(i);
      shape.size = QSizeF(nodes[i]->geometry().size);
      shape.position = nodes[i]->pos();
      for (NodeId child : tree.children[i]) shape.children.append(child);
    }
    kestrix::AutomaticNodeReorder(shapes, 0, PortLayout::Vertical, true);
    for (const auto& [id, shape] : shapes) nodes[id]->setPos(shape.position);
  }

  void fit() {
    view = std::make_unique<BtGraphicsView>(scene.get());
    view->resize(kPicture);
    view->fitInView(scene->itemsBoundingRect(), Qt::KeepAspectRatio);
  }
};

// The baseline: plain rectangles and lines of the same sizes, made at their final places.
struct Baseline {
  std::unique_ptr<QGraphicsScene> scene = std::make_unique<QGraphicsScene>();
  std::unique_ptr<QGraphicsView> view;

  Baseline(const Tree& tree, const kestrix::ShapedNodeMap& shapes) {
    for (std::size_t i = 0; i < tree.size(); ++i) {
      const kestrix::ShapedNode& s = shapes.at(std::uint32_t(i));
      scene->addItem(new QGraphicsRectItem(QRectF(s.position, s.size)));
    }
    for (std::size_t i = 0; i < tree.size(); ++i) {
      const kestrix::ShapedNode& p = shapes.at(std::uint32_t(i));
      for (NodeId child : tree.children[i]) {
        const kestrix::ShapedNode& c = shapes.at(child);
        scene->addItem(new QGraphicsLineItem(QLineF(p.position + QPointF(p.size.width() / 2, p.size.height()),
                                                    c.position + QPointF(c.size.width() / 2, 0))));
      }
    }
    view = std::make_unique<QGraphicsView>(scene.get());
    view->resize(kPicture);
    view->setRenderHint(QPainter::Antialiasing);
    view->fitInView(scene->itemsBoundingRect(), Qt::KeepAspectRatio);
  }
};

const kestrix::ShapedNodeMap& finalShapes() {
  static const kestrix::ShapedNodeMap shapes = Canvas(workload()).shapes;
  return shapes;
}

void repaint(QGraphicsView& view, QImage& image) {
  image.fill(Qt::black);
  view.viewport()->render(&image);
}

void BM_CanvasBuild(benchmark::State& state) {
  const Tree& tree = workload();
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    Canvas canvas(tree);
    canvas.fit();
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
  }
  state.counters["nodes"] = double(tree.size());
}
BENCHMARK(BM_CanvasBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_BaselineBuild(benchmark::State& state) {
  const Tree& tree = workload();
  const kestrix::ShapedNodeMap& shapes = finalShapes();
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    Baseline baseline(tree, shapes);
    state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
  }
}
BENCHMARK(BM_BaselineBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_CanvasRepaint(benchmark::State& state) {
  Canvas canvas(workload());
  canvas.fit();
  canvas.view->show();
  QImage image(kPicture, QImage::Format_ARGB32_Premultiplied);
  repaint(*canvas.view, image);  // warm-up: caches filled
  for (auto _ : state) repaint(*canvas.view, image);
}
BENCHMARK(BM_CanvasRepaint)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_BaselineRepaint(benchmark::State& state) {
  Baseline baseline(workload(), finalShapes());
  baseline.view->show();
  QImage image(kPicture, QImage::Format_ARGB32_Premultiplied);
  repaint(*baseline.view, image);
  for (auto _ : state) repaint(*baseline.view, image);
}
BENCHMARK(BM_BaselineRepaint)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The layout's scale check. One layout of 5,000 nodes lasts a quarter of a millisecond and one of
// 50,000 a few: timed in repetitions of half a second each, all of one size and then all of the
// other, one slower stretch of the machine fell on one size only (1.34x and 1.59x against 1.00x on
// a quiet machine, the program unchanged). So the sizes take turns, each turn 100 layouts of 5,000
// nodes or 10 of 50,000 (some 30 ms of work, timed together), the first turns only filling caches;
// the figure is the median of the rounds' ratios of the cost per node.
constexpr int kLayoutSmall = 5000;
constexpr int kLayoutLarge = 50000;
constexpr int kLayoutsPerTurn = 100;  // of the small size; a tenth as many of the large
constexpr int kLayoutWarmUps = 2;
constexpr int kLayoutRounds = 15;
std::optional<inturns::Figure> layoutFigure;

kestrix::ShapedNodeMap layoutInput(int count) {
  const Tree tree = makeTree(count);
  kestrix::ShapedNodeMap shapes;
  for (std::size_t i = 0; i < tree.size(); ++i) {
    kestrix::ShapedNode& shape = shapes[std::uint32_t(i)];
    shape.id = std::uint32_t(i);
    shape.size = QSizeF(80 + double(i % 7) * 15, 40 + double(i % 3) * 20);
    for (NodeId child : tree.children[i]) shape.children.append(child);
  }
  return shapes;
}

// Nanoseconds per node of one of `times` layouts of the map, timed together.
double layoutNsPerNode(kestrix::ShapedNodeMap& shapes, int times) {
  const double ms = inturns::millisecondsEach(times, [&] {
    kestrix::AutomaticNodeReorder(shapes, 0, PortLayout::Vertical, true);
    benchmark::DoNotOptimize(shapes);
  });
  return 1e6 * ms / double(shapes.size());
}

void BM_ReorderInTurns(benchmark::State& state) {
  kestrix::ShapedNodeMap large = layoutInput(kLayoutLarge);
  kestrix::ShapedNodeMap small = layoutInput(kLayoutSmall);
  const std::function<double()> sides[] = {
      [&] { return layoutNsPerNode(large, kLayoutsPerTurn * kLayoutSmall / kLayoutLarge); },
      [&] { return layoutNsPerNode(small, kLayoutsPerTurn); }};
  for (auto _ : state) {
    const auto samples = inturns::run<double>(sides, kLayoutWarmUps, kLayoutRounds);
    layoutFigure = inturns::Figure{"layout cost per node, 50000 / 5000", samples[0], samples[1], 1.3, "ns"};
    state.SetIterationTime(inturns::median(samples[0]) * double(large.size()) / 1e9);  // one large layout
  }
  state.counters["nodes"] = double(large.size());
}
BENCHMARK(BM_ReorderInTurns)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Prints the figures as usual, then the ratios that the canvas is held to: build and repaint from
// the medians of the repetitions, so that a burst of other load on the machine does not decide
// them, and the layout's from its rounds.
class CanvasReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred) {
        times[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // False when a target is missed.
  bool summary() const {
    std::printf("\n");
    bool met = check("canvas build / plain items build", "BM_CanvasBuild", "BM_BaselineBuild", 4.0);
    met = check("canvas repaint / plain items repaint", "BM_CanvasRepaint", "BM_BaselineRepaint", 3.0) && met;
    return (!layoutFigure || inturns::report(*layoutFigure, 36)) && met;
  }

 private:
  bool check(const char* what, const std::string& a, const std::string& b, double target) const {
    if (!times.contains(a) || !times.contains(b)) return true;  // a filtered run
    return reportTarget(what, times.at(a) / times.at(b), target);
  }

  std::map<std::string, double> times;
};

// A few nodes and connections showing every state the canvas paints.
QImage sampleCanvas(PortLayout layout) {
  auto* scene = new BtGraphicsScene;
  scene->setPortLayout(layout);
  const char* titles[] = {"Root", "Sequence", "MoveBase", "Fallback", "IsDoorOpen", "OpenDoor", "SaySomething"};
  std::vector<BtNodeItem*> nodes;
  for (int i = 0; i < 7; ++i) {
    auto* node = new BtNodeItem(NodeId(i));
    node->setStyle(defaultNodeStyle());
    node->setHasInput(i != 0);
    node->setHasOutput(i == 0 || i == 1 || i == 3);
    node->geometry().layout = layout;
    auto* label = new QLabel(QString("<b>%1</b><br><small>uid %2</small>").arg(titles[i]).arg(1000 + i));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet("QLabel { color: white; background: transparent; }");
    label->setFixedSize(110, 40);
    node->setEmbeddedWidget(label);
    scene->addItem(node);
    nodes.push_back(node);
  }
  nodes[0]->setRoot(true);
  const std::vector<std::pair<int, int>> links{{0, 1}, {1, 2}, {1, 3}, {1, 6}, {3, 4}, {3, 5}};
  kestrix::ShapedNodeMap shapes;
  for (int i = 0; i < 7; ++i) {
    shapes[i].id = i;
    shapes[i].size = QSizeF(nodes[i]->geometry().size);
  }
  for (auto [p, c] : links) shapes[p].children.append(c);
  kestrix::AutomaticNodeReorder(shapes, 0, layout, true);
  for (int i = 0; i < 7; ++i) nodes[i]->setPos(shapes[i].position);

  std::vector<BtConnectionItem*> items;
  for (auto [p, c] : links) {
    auto* link = new BtConnectionItem(ConnectionId{NodeId(p), NodeId(c)}, nodes[p], nodes[c]);
    link->setStyle(defaultConnectionStyle());
    scene->addItem(link);
    nodes[p]->attachConnection(link);
    nodes[c]->attachConnection(link);
    items.push_back(link);
  }
  nodes[2]->setSelected(true);
  nodes[5]->setWarning(true);
  NodeStyle running = defaultNodeStyle();
  running.DashedBoundaryColor = QColor(255, 165, 0);
  nodes[4]->setStyle(running);
  nodes[3]->setOutline(QColor(46, 194, 126), 3);
  QGraphicsSceneHoverEvent hover(QEvent::GraphicsSceneHoverEnter);
  scene->sendEvent(items[2], &hover);

  auto* view = new BtGraphicsView(scene);
  view->resize(760, 560);
  view->show();
  QCoreApplication::processEvents();
  const QImage image = view->grab().toImage();
  delete view;
  delete scene;
  return image;
}

int writeSample(const QString& path) {
  const QImage vertical = sampleCanvas(PortLayout::Vertical);
  const QImage horizontal = sampleCanvas(PortLayout::Horizontal);
  QImage out(vertical.width() + horizontal.width() + 10, std::max(vertical.height(), horizontal.height()),
             QImage::Format_RGB32);
  out.fill(Qt::black);
  QPainter painter(&out);
  painter.drawImage(0, 0, vertical);
  painter.drawImage(vertical.width() + 10, 0, horizontal);
  painter.end();
  if (!out.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return 1;
  }
  std::printf("wrote %s\n", qPrintable(path));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  const qsizetype png = args.indexOf("--png");
  if (png >= 0) {
    if (png + 1 >= args.size()) {
      std::fprintf(stderr, "usage: %s --png FILE\n", argv[0]);
      return 2;
    }
    return writeSample(args.at(png + 1));
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CanvasReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const bool met = reporter.summary();
  benchmark::Shutdown();
  return met ? 0 : 1;
}
