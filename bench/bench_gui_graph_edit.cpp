// Editing a big tree in the Editor, and undoing and redoing each edit, at two sizes. Workload: the
// generated tree files of 2,000 and 20,000 nodes (tests/support/kx_big_tree.h), each opened in its
// own process by a shown main window (MainWindow::openFileInEditor, as the program opens a file).
//  Edits, each through the path the user's action takes:
//   attribute: a node's description set and the node reported edited (as the node dialog does);
//   port:      a port value typed into a node widget's port editor and the editing finished;
//   move:      a node dragged elsewhere with the mouse (press, moves, release on the view), which
//              the canvas reports and the view records as a "Move node" step;
//   add:       a model dropped as a new child of a Sequence (insertNode with a parent);
//   delete:    a branch of five nodes selected and deleted by the view's Delete action.
//  Each edit is made on a node shown at 100 % in the middle of the view, as the user sees what
//  they edit. Each edit, then the view's Undo, then its Redo: main-thread CPU time from the action until the
//  event loop is idle again, the delayed validity check and write-back included (CPU time, since the
//  100 ms of waiting for that delay cost nothing). Median of nine rounds, each on other nodes.
//  Memory: resident growth of opening the tree, against the growth after 100 more edits (attribute
//  edits of 100 nodes, each an undo step).
//  Also shown, without a target: the floor of any change on the canvas, one item moved in a plain
//  QGraphicsScene of as many items (Qt walks every top-level item of a scene for each change).
// KX_PROFILE=<edit> runs that edit, its undo and its redo once, counted by callgrind only then
// (valgrind --tool=callgrind --instr-atstart=no bench_gui_graph_edit --nodes N).
// The floor of the job is the edit itself: an undo or redo that costs like a reload, or an edit
// that costs more the bigger the tree, misses these targets (exit code 1):
//  each edit, undo and redo at 20,000 nodes <= 2x the same at 2,000;
//  each undo and redo at 20,000 nodes <= 3x the edit it reverts or repeats;
//  resident memory after 100 edits at 20,000 nodes <= 1.5x the tree's with no history.
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <QAction>
#include <QCompleter>
#include <QEventLoop>
#include <QFile>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "bench/child_figures.h"
#include "bench/first_paint.h"
#include "bench/gui_bench_application.h"
#include "bench/ratio_reporter.h"
#include "graph/BehaviorTreeInstanceGraphModel.h"
#include "graph/BtGraphicsScene.h"
#include "graph/BtGraphicsView.h"
#include "graph/BtNodeItem.h"
#include "tests/support/kx_big_tree.h"
#include "views/GraphicsWidget.h"
#include "views/NodeWidget.h"
#include "views/PortEdit.h"
#include "views/PortEditErrorToolTip.h"
#include "views/ViewController.h"

namespace {

constexpr int kRounds = 9;
constexpr int kMemoryEdits = 100;
constexpr int kBranchSize = 5;  // a control node and four leaves
const QSize kWindowSize(1600, 800);

const std::array<const char*, 5> kEdits = {"attribute", "port", "move", "add", "delete"};
const std::array<const char*, 3> kPhases = {"edit", "undo", "redo"};

double residentBytes() {
  QFile statm("/proc/self/statm");
  if (!statm.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}

double threadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Runs the event loop until the delayed checks of the last change have run and nothing is pending.
void untilIdle() {
  QEventLoop loop;
  QTimer::singleShot(180, &loop, &QEventLoop::quit);
  loop.exec();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Under callgrind (KX_PROFILE set), instructions are counted only while measuring.
bool profiling() {
  static const bool on = qEnvironmentVariableIsSet("KX_PROFILE");
  return on;
}

// CPU time of one action and what it leaves for the event loop.
double measure(const std::function<void()>& action) {
  if (profiling()) CALLGRIND_START_INSTRUMENTATION;
  const double start = threadCpuMs();
  action();
  untilIdle();
  const double spent = threadCpuMs() - start;
  if (profiling()) CALLGRIND_STOP_INSTRUMENTATION;
  return spent;
}

struct Session {
  MainWindow window;
  GraphicsWidget* view = nullptr;
  BehaviorTreeInstanceGraphModel* model = nullptr;
  BtGraphics::BtGraphicsScene* scene = nullptr;
  BtGraphics::BtGraphicsView* canvas = nullptr;

  bool open(const QString& file) {
    window.resize(kWindowSize);
    window.show();
    untilIdle();
    window.openFileInEditor(file);
    view = window.views()->currentGraphicsWidget();
    canvas = view ? view->findChild<BtGraphics::BtGraphicsView*>("graphicsView") : nullptr;
    if (!canvas) return false;
    graphbench::untilFirstPaint(canvas->viewport());
    model = view->model();
    scene = qobject_cast<BtGraphics::BtGraphicsScene*>(model->scene());
    untilIdle();
    return scene && model->lastValidity();
  }

  const kestrix::NodeInstance& instance(NodeId id) const { return *model->findNode(id)->instance; }
  BT::NodeType typeOf(NodeId id) const {
    const auto& node = instance(id);
    return node.model ? node.model->type : BT::NodeType::Undefined;
  }
  std::vector<NodeId> children(NodeId id) const {
    std::vector<NodeId> out;
    for (const auto& [child, at] : model->childNodes(id, false)) out.push_back(child);
    return out;
  }

  // Nodes of one kind, in id order: actions with three ports or more, Sequence nodes, and control
  // nodes with exactly four children that are all actions or conditions.
  std::vector<NodeId> actions, sequences, branches;
  void pick() {
    std::vector<NodeId> ids;
    for (NodeId id : model->allNodeIds()) ids.push_back(id);
    std::ranges::sort(ids);
    const auto leaf = [&](NodeId c) {
      return typeOf(c) == BT::NodeType::Action || typeOf(c) == BT::NodeType::Condition;
    };
    // The branches to delete come first; no other edit touches their nodes.
    std::set<NodeId> deleted;
    for (NodeId id : ids) {
      const std::vector<NodeId> below = children(id);
      if (id == model->rootId() || typeOf(id) != BT::NodeType::Control || int(below.size()) != kBranchSize - 1 ||
          !std::ranges::all_of(below, leaf))
        continue;
      branches.push_back(id);
      deleted.insert(id);
      deleted.insert(below.begin(), below.end());
    }
    for (NodeId id : ids) {
      if (id == model->rootId() || deleted.contains(id)) continue;
      const auto& node = instance(id);
      if (!node.model) continue;
      if (node.model->type == BT::NodeType::Action && node.portValues.size() >= 3) actions.push_back(id);
      if (node.model->registrationId == "Sequence") sequences.push_back(id);
    }
  }

  // The user edits what they see: the node at 100 %, in the middle of the view, with the widgets
  // of the nodes around it made.
  void focus(NodeId id) {
    canvas->setTransform(QTransform());
    canvas->centerOn(model->nodePosition(id));
    QEventLoop loop;
    QTimer::singleShot(600, &loop, &QEventLoop::quit);
    loop.exec();
    untilIdle();
  }

  // A viewport point where a press takes the node itself (not its widget, not a port).
  std::optional<QPoint> grip(NodeId id) const {
    BtGraphics::BtNodeItem* item = model->findNode(id)->item;
    const QRectF box = item->boundingRect();
    for (double y = box.top() + 1; y < box.bottom(); y += 2) {
      for (double x = box.left() + 1; x < box.right(); x += 2) {
        const QPointF at = item->mapToScene(QPointF(x, y));
        if (scene->itemAt(at, canvas->viewportTransform()) != item) continue;
        if (item->isOnPort(BtGraphics::PortType::In, at) || item->isOnPort(BtGraphics::PortType::Out, at)) continue;
        const QPoint pixel = canvas->mapFromScene(at);
        if (canvas->viewport()->rect().contains(pixel)) return pixel;
      }
    }
    return std::nullopt;
  }

  // The user's drag: pressed at the point, moved there in two steps, released.
  void drag(QPoint from, QPoint by) {
    QWidget* viewport = canvas->viewport();
    const auto send = [viewport](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
      QMouseEvent event(type, at, viewport->mapToGlobal(at), button, held, {});
      QCoreApplication::sendEvent(viewport, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, from + by / 2, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseMove, from + by, Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + by, Qt::LeftButton, Qt::NoButton);
  }

  void undo() { view->undoAction()->trigger(); }
  void redo() { view->redoAction()->trigger(); }
};

// edit, undo and redo of each kind: the medians.
using Figures = std::map<std::string, std::array<double, 3>>;

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values.empty() ? -1 : values[values.size() / 2];
}

// The floor of any change on such a canvas: a plain scene of as many items as the tree view holds
// (a node and a connection per node), shown at 100 %, one item in view moved. Qt walks every
// top-level item of a scene when it processes a change, whatever changed.
double plainSceneFloor(int items) {
  QGraphicsScene scene;
  for (int i = 0; i < items; ++i) scene.addRect(QRectF((i % 200) * 300.0, (i / 200) * 120.0, 260, 90));
  QGraphicsView view(&scene);
  view.resize(kWindowSize);
  view.show();
  view.centerOn(QPointF(3000, 600));
  untilIdle();
  QGraphicsItem* moved = scene.itemAt(QPointF(3010, 610), QTransform());
  std::vector<double> runs;
  for (int round = 0; round < kRounds; ++round)
    runs.push_back(measure([&] { moved->setPos(moved->pos() + QPointF(0, round % 2 ? -7 : 7)); }));
  return median(runs);
}

int runOne(int nodes, int argc, char** argv) {
  QTemporaryDir home;
  qputenv("HOME", home.path().toUtf8());
  GuiBenchApplication app(argc, argv);
  const QString file = home.filePath("tree.xml");
  if (!kxtest::writeBigTree(file, nodes)) return 2;

  Session s;
  const double before = residentBytes();
  if (!s.open(file)) {
    std::fprintf(stderr, "the tree did not open valid\n");
    return 2;
  }
  const double treeMemory = residentBytes() - before;
  s.pick();
  if (int(s.actions.size()) < kRounds * 3 + kMemoryEdits || int(s.sequences.size()) < kRounds ||
      int(s.branches.size()) < kRounds) {
    std::fprintf(stderr, "the tree lacks the nodes to edit: %zu actions, %zu sequences, %zu branches\n",
                 s.actions.size(), s.sequences.size(), s.branches.size());
    return 2;
  }

  // KX_PROFILE=<edit kind>: that edit, its undo and its redo once, for a profile.
  const QByteArray only = qgetenv("KX_PROFILE");
  const int rounds = only.isEmpty() ? kRounds : 1;
  std::map<std::string, std::array<std::vector<double>, 3>> times;
  const auto cycle = [&](const char* kind, const std::function<void()>& edit) {
    const int steps = s.model->undoStack()->count();
    auto& t = times[kind];
    t[0].push_back(measure(edit));
    if (s.model->undoStack()->count() != steps + 1) std::fprintf(stderr, "%s: no undo step was recorded\n", kind);
    t[1].push_back(measure([&] { s.undo(); }));
    t[2].push_back(measure([&] { s.redo(); }));
  };

  // A profile of one kind leaves the others' nodes as they are: a port value typed and not finished
  // would go into the tree with the next edit.
  const auto wanted = [&](const char* kind) { return only.isEmpty() || only == kind; };
  for (int round = 0; round < rounds; ++round) {
    if (wanted("attribute")) {
      const NodeId edited = s.actions[std::size_t(round)];
      s.focus(edited);
      cycle("attribute", [&] {
        s.model->findNode(edited)->instance->specialAttributes[SpecialAttribute::Description] =
            "edited " + std::to_string(round);
        s.model->onNodeEdited(edited);
      });
    }

    if (wanted("port")) {
      // The widget is made before: a port is typed into a node the user has in view.
      const NodeId typed = s.actions[std::size_t(kRounds + round)];
      s.focus(typed);
      NodeWidget* widget = s.model->nodeWidget(typed);
      PortEdit* editor = widget->portRowAt(0).editor;
      editor->setPlainText(QStringLiteral("{typed_%1}").arg(round));
      untilIdle();
      cycle("port", [&] { emit editor->editingFinished(); });
    }

    if (wanted("move")) {
      const NodeId moved = s.actions[std::size_t(2 * kRounds + round)];
      s.focus(moved);
      const std::optional<QPoint> grip = s.grip(moved);
      if (!grip) {
        std::fprintf(stderr, "move: no place on the node to grab it by\n");
        return 2;
      }
      cycle("move", [&] { s.drag(*grip, QPoint(0, 7)); });
    }

    if (wanted("add")) {
      const NodeId parent = s.sequences[std::size_t(round)];
      s.focus(parent);
      cycle("add", [&] { s.model->insertNode("Do0", s.model->nodePosition(parent) + QPointF(400, 0), parent); });
    }

    if (wanted("delete")) {
      const NodeId branch = s.branches[std::size_t(round)];
      s.focus(branch);
      s.scene->clearSelection();
      s.scene->selectNode(branch, true);
      for (NodeId child : s.children(branch)) s.scene->selectNode(child, true);
      untilIdle();
      cycle("delete", [&] { QMetaObject::invokeMethod(s.view, "onDeleteSelection"); });
    }
  }

  if (!only.isEmpty()) return 0;
  // The undo history of many edits, each of another node.
  const double edited = residentBytes();
  for (int i = 0; i < kMemoryEdits; ++i) {
    const NodeId id = s.actions[s.actions.size() - 1 - std::size_t(i)];
    s.model->findNode(id)->instance->specialAttributes[SpecialAttribute::Description] = "history " + std::to_string(i);
    s.model->onNodeEdited(id);
    QCoreApplication::processEvents();
  }
  untilIdle();
  const double history = residentBytes() - edited;

  std::printf("FIGURES");
  for (const char* kind : kEdits)
    for (int phase = 0; phase < 3; ++phase) std::printf(" %.4f", median(times[kind][std::size_t(phase)]));
  std::printf(" %.0f %.0f %.4f\n", treeMemory, history, plainSceneFloor(2 * nodes));
  return 0;
}

struct Result {
  double floor = 0;
  Figures times;
  double treeMemory = 0, history = 0;
};

std::optional<Result> runChild(const QString& program, int nodes) {
  const auto v = childFigures(program, {"--nodes", QString::number(nodes)}, kEdits.size() * 3 + 3);
  if (!v) return std::nullopt;
  Result r;
  std::size_t i = 0;
  for (const char* kind : kEdits)
    for (std::size_t phase = 0; phase < 3; ++phase) r.times[kind][phase] = (*v)[i++];
  r.treeMemory = (*v)[i++];
  r.history = (*v)[i++];
  r.floor = (*v)[i++];
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--nodes") {
      int rest = 1;
      return runOne(std::atoi(argv[i + 1]), rest, argv);
    }
  }

  const QString self = QString::fromLocal8Bit(argv[0]);
  const auto small = runChild(self, 2000);
  const auto big = small ? runChild(self, 20000) : std::nullopt;
  if (!small || !big) {
    std::printf("a run failed\n");
    return 1;
  }

  bool met = true;
  const auto check = [&](const std::string& what, double value, double limit) {
    met = reportTarget(what, value > 0 ? value : -1, limit) && met;
  };
  std::printf("main-thread CPU ms, median of %d    2,000 nodes   20,000 nodes\n", kRounds);
  for (const char* kind : kEdits)
    for (std::size_t phase = 0; phase < 3; ++phase)
      std::printf("  %-9s %-4s %28.2f %14.2f\n", kind, kPhases[phase], small->times.at(kind)[phase],
                  big->times.at(kind)[phase]);
  std::printf("20,000 against 2,000 nodes:\n");
  for (const char* kind : kEdits)
    for (std::size_t phase = 0; phase < 3; ++phase)
      check(std::string(kind) + " " + kPhases[phase] + ", 20,000 / 2,000 nodes",
            big->times.at(kind)[phase] / small->times.at(kind)[phase], 2.0);
  std::printf("undo and redo against the edit, 20,000 nodes:\n");
  for (const char* kind : kEdits)
    for (std::size_t phase = 1; phase < 3; ++phase)
      check(std::string(kind) + " " + kPhases[phase] + " / edit, 20,000 nodes",
            big->times.at(kind)[phase] / big->times.at(kind)[0], 3.0);
  const double mb = 1024.0 * 1024.0;
  std::printf("memory, 20,000 nodes: the tree %.1f MB, %d more edits %.1f MB\n", big->treeMemory / mb, kMemoryEdits,
              big->history / mb);
  check("tree and 100 edits / tree, memory, 20,000 nodes", (big->treeMemory + big->history) / big->treeMemory, 1.5);
  std::printf("floor: one item moved in a plain scene of as many items, %.2f ms and %.2f ms: %.2fx\n", small->floor,
              big->floor, big->floor / small->floor);
  return met ? 0 : 1;
}
