// Opening a long log in Log-replay mode, and playing it. Workload (fixed seed): ".btlog" logs written
// with the generator library, a 1,000-node tree with 10,000,000 transitions and the same tree with
// 100,000, read by the real TraceLogParser plug-in into an offscreen main window (1600 x 800, shown)
// in Log-replay mode.
//
// Figures:
//   (a) LogReplayMode::openFile of the 10,000,000-transition log until it returns <= 2x the
//       floor of the same job: a bare read of the file decoding its records into a reserved vector
//       (bench/btlog_bare_read.h), then side by side, as the mode runs its steps, the table rows
//       appended to a reserved vector and mapped once by Qt's own filter proxy (a plain
//       QSortFilterProxyModel over a bare table model of those rows: the panel shows its rows through
//       that proxy, which maps every row when first asked, and that mapping, a filter test and a
//       stable sort of the row numbers inside Qt, is most of the program's table task), and the
//       statuses (32 bits each, as the snapshots hold them) copied out of a flat array every 200 transitions, each on a
//       thread of its own, while the main thread shows the tree as plain QGraphicsItems (one rectangle and text items
//       per element, a line per child) in a plain view, fitted, until its first paint. The limit was set from the
//       figures measured on the program as it is (0.8x-1.2x on a loaded machine), with room for a shared machine. Also
//       shown, without a limit: the program's own steps, each measured alone (the parse, the table task, the snapshot
//       task, showing the main tree), and the open against the parse plus the longest of those steps. Every part runs
//       in a fresh process of its own, as the first log of a session does: a large share of a load is the first touch
//       of its memory, which a process that ran the part before would not pay again. The open's and the floor's
//       processes take turns, 5 rounds, the figure the median of the rounds' ratios; each of the program's own steps
//       the median of 3 processes. The open's processes also give the peak memory of a program that has opened the log.
//   (b) a scale check (a tick has no floor): one playback tick through the whole mode (controls,
//       player, the mode's status hand-out to the project data and the views, the transitions
//       panel) with the 1,000-node main tree shown, median of 1,000 ticks from the middle of the
//       log, the 10,000,000-transition log <= 1.3x the 100,000-transition log (the same density of
//       transitions, so the same work per tick). Each log is open in a main window of its own,
//       opened afresh for each round, and the two logs' ticks take turns one by one (repaints
//       between ticks not timed): a run of 1,000 ticks lasts a fraction of a second, and runs taken
//       one after the other, seconds apart, caught different moods of the machine (the same log's
//       median tick moved twofold from run to run, the rounds' ratios 0.58x-2.44x). 2 rounds left out,
//       then 9, the figure the median of the rounds' ratios.
// Prints every figure, its baseline, the ratio and the peak memory; the exit status is 1 when a
// ratio misses its limit.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <tinyxml2.h>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QProcess>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "app/plugin_registries.h"
#include "app/settings_table.h"
#include "bench/btlog_bare_read.h"
#include "bench/first_paint.h"
#include "btlog_gen.h"
#include "editor/DataController.h"
#include "gui_bench_application.h"
#include "in_turns.h"
#include "log_read_bench.h"
#include "model/log_snapshots.h"
#include "plugins/LogParser.h"
#include "ratio_reporter.h"
#include "replay/LogPlayer.h"
#include "replay/LogReplayMode.h"
#include "replay/ReplayControlsWidget.h"
#include "replay/TransitionsFilterModel.h"
#include "replay/TransitionsModel.h"
#include "replay/transitions_table.h"
#include "replay_ticks.h"
#include "tests/support/kx_replay_project.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace settings = kestrix::settings;

constexpr int kNodes = 1000;
constexpr std::uint64_t kSeed = 42;
constexpr std::size_t kLarge = 10'000'000;
constexpr std::size_t kSmall = 100'000;
constexpr int kRuns = 3;
constexpr int kOpenRounds = 5;
constexpr int kTicks = 1000;
constexpr double kOpenLimit = 2.0;
constexpr double kOwnStepsShown = 0;  // the open against the program's own steps: shown, no limit
constexpr double kTickLimit = 1.3;

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

LogParser* registeredParser() {
  LogParser* parser = logbench::loadParser("libTraceLogParser.so");
  if (!parser) qFatal("libTraceLogParser.so not found beside the benchmark");
  // Registered before any window is built, as the program does.
  registerLogParser(parser->name(), std::shared_ptr<LogParser>(parser, [](LogParser*) {}));
  return parser;
}

std::unique_ptr<MainWindow> replayWindow() {
  auto window = std::make_unique<MainWindow>();
  window->setMode("Log Replay");
  window->resize(1600, 800);
  window->show();
  settle();
  return window;
}

LogReplayMode& modeOf(MainWindow& window) {
  return *window.findChild<LogReplayMode*>();
}

// The floor's table: the rows as they are, no more than a table view asks of a model.
class BareRowsModel : public QAbstractTableModel {
 public:
  explicit BareRowsModel(const std::vector<TransitionsModel::Row>& rows) : rows(rows) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const TransitionsModel::Row& row = rows[std::size_t(index.row())];
    return index.column() == 0 ? QVariant::fromValue(row.timestamp) : QVariant(row.status);
  }

 private:
  const std::vector<TransitionsModel::Row>& rows;
};

// The floor's tree: each element and its children as plain items placed by depth and leaf order.
QGraphicsRectItem* plainElement(QGraphicsScene& scene, const tinyxml2::XMLElement* element, int depth, int& leaves) {
  auto* rect = scene.addRect(QRectF(0, 0, 260, 40), QPen(Qt::white), QBrush(Qt::darkGray));
  (new QGraphicsSimpleTextItem(QString::fromUtf8(element->Name()), rect))->setPos(8, 4);
  int line = 1;
  for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next(), ++line)
    (new QGraphicsSimpleTextItem(QString::fromUtf8(a->Name()) + ": " + QString::fromUtf8(a->Value()), rect))
        ->setPos(8, 4 + 18 * line);
  rect->setRect(0, 0, 260, 8 + 18 * line);
  const int first = leaves;
  std::vector<QGraphicsRectItem*> children;
  for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement())
    children.push_back(plainElement(scene, child, depth + 1, leaves));
  if (children.empty()) ++leaves;
  rect->setPos((first + leaves - 1) * 150.0, depth * 160.0);
  for (QGraphicsRectItem* child : children)
    scene.addLine(QLineF(rect->pos() + QPointF(130, rect->rect().height()), child->pos() + QPointF(130, 0)));
  return rect;
}

// The floor of (a), timed from the start of the read to the last step's end.
std::optional<double> plainOpen(const QString& path) {
  const auto start = Clock::now();
  std::string xml;
  const std::vector<kestrix::LogTransition> transitions = logbench::bareBtlogRead(path, true, &xml);
  tinyxml2::XMLDocument document;
  const tinyxml2::XMLElement* tree = nullptr;
  if (document.Parse(xml.data(), xml.size()) == tinyxml2::XML_SUCCESS)
    if (const tinyxml2::XMLElement* root = document.FirstChildElement("root"))
      if (const tinyxml2::XMLElement* main = root->FirstChildElement("BehaviorTree")) tree = main->FirstChildElement();
  if (transitions.empty() || !tree) return std::nullopt;
  // The generator numbers the tree's nodes from 1.
  const auto uids = std::uint16_t(kNodes);
  auto rows = std::async(std::launch::async, [&] {
    // The small table first: the allocator backs a thread's first block of memory lazily and with
    // small pages, and the rows, were they that block, would cost 60,000 page faults that the
    // program's table, made on a thread that has allocated before, does not pay.
    std::vector<std::int32_t> previous(std::size_t(1) << 16, 0);
    std::vector<TransitionsModel::Row> out;
    out.reserve(transitions.size());
    for (const kestrix::LogTransition& t : transitions) {
      const auto status = static_cast<std::int32_t>(t.status);
      out.push_back(TransitionsModel::Row{t.timestamp, t.uid, status, previous[t.uid]});
      previous[t.uid] = status;
    }
    BareRowsModel table(out);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&table);
    return std::size_t(proxy.rowCount());
  });
  auto snapshots = std::async(std::launch::async, [&] {
    // A status in 32 bits, as the replay's snapshots keep it.
    std::vector<std::int32_t> flat(std::size_t(1) << 16, 0);
    std::vector<std::int32_t> copies;
    copies.reserve((transitions.size() / 200 + 2) * uids);
    for (std::size_t i = 0; i < transitions.size(); ++i) {
      flat[transitions[i].uid] = static_cast<std::int32_t>(transitions[i].status);
      if (i % 200 == 0) copies.insert(copies.end(), flat.begin() + 1, flat.begin() + 1 + uids);
    }
    return copies.size();
  });
  QGraphicsScene scene;
  int leaves = 0;
  plainElement(scene, tree, 0, leaves);
  QGraphicsView view(&scene);
  view.resize(1600, 800);
  view.fitInView(scene.itemsBoundingRect(), Qt::KeepAspectRatio);
  view.show();
  graphbench::untilFirstPaint(view.viewport());
  const bool done = rows.get() == transitions.size() && snapshots.get() > 0;
  const double taken = milliseconds(Clock::now() - start);
  return done ? std::optional(taken) : std::nullopt;
}

// (a): one part in this process, which was started for it. Returns the milliseconds it took.
std::optional<double> runPart(const QString& part, const QString& path) {
  if (part == "floor") return plainOpen(path);
  LogParser* parser = registeredParser();
  if (part == "open") {
    auto window = replayWindow();
    const auto start = Clock::now();
    const bool opened = modeOf(*window).openFile(path);
    const double taken = milliseconds(Clock::now() - start);
    return opened ? std::optional(taken) : std::nullopt;
  }
  if (part == "parse") {
    const auto start = Clock::now();
    const bool parsed = bool(parser->parse(path));
    const double taken = milliseconds(Clock::now() - start);
    return parsed ? std::optional(taken) : std::nullopt;
  }
  if (!parser->parse(path)) return std::nullopt;
  std::shared_ptr<kestrix::LogInfo> log = std::exchange(parser->logInfo, nullptr);
  const QByteArray treeXml = parser->treeXml;
  parser->reset();
  if (part == "table") {
    DataController data;
    data.setFormat(BT::BTFormat::V4);
    if (!kxtest::replay::loadProject(data, path, treeXml)) return std::nullopt;
    return std::async(std::launch::async,
                      [&] {
                        const auto start = Clock::now();
                        auto model = std::make_unique<TransitionsModel>(&data);
                        model->reserve(log->transitions.size());
                        kestrix::fillTransitionsModel(*model, *log, data);
                        // The task also maps the panel's filter over the new table.
                        TransitionsFilterModel filter(model.get());
                        filter.prepare(TransitionsFilterModel::Options{});
                        const double taken = milliseconds(Clock::now() - start);
                        benchmark::DoNotOptimize(filter.rowCount());
                        return taken;
                      })
        .get();
  }
  if (part == "snapshots") {
    return std::async(std::launch::async,
                      [&] {
                        const auto start = Clock::now();
                        auto snapshots = kestrix::BuildLogSnapshots(log->uids, log->transitions, 200);
                        const double taken = milliseconds(Clock::now() - start);
                        benchmark::DoNotOptimize(snapshots.data());
                        return taken;
                      })
        .get();
  }
  if (part == "show") {
    auto window = replayWindow();
    LogReplayMode& mode = modeOf(*window);
    if (!mode.loadTree(path, treeXml)) return std::nullopt;
    settle();
    const QString main = mode.mainTreeName();
    const auto start = Clock::now();
    emit mode.treeShowRequested(TreeID(path + "/" + main, main));
    return milliseconds(Clock::now() - start);
  }
  return std::nullopt;
}

struct PartResult {
  double ms = -1;
  double peakMb = -1;
};

// Starts this program once for the part and reads what it printed: "PART <ms> <peak MB>".
PartResult measureInProcess(const QString& part, const QString& path) {
  QProcess child;
  child.setProcessChannelMode(QProcess::SeparateChannels);
  child.start(QCoreApplication::applicationFilePath(), {"--part", part, "--log", path});
  if (!child.waitForFinished(600'000) || child.exitCode() != 0) return {};
  for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
    if (!line.startsWith("PART ")) continue;
    const QList<QByteArray> fields = line.split(' ');
    if (fields.size() == 3) return {fields[1].toDouble(), fields[2].toDouble()};
  }
  return {};
}

// Prints a part's runs, sorted, and returns the middle one.
PartResult middleRun(const QString& part, std::vector<PartResult> runs) {
  std::sort(runs.begin(), runs.end(), [](const PartResult& a, const PartResult& b) { return a.ms < b.ms; });
  std::printf("%-10s", qPrintable(part));
  for (const PartResult& run : runs) std::printf(" %9.1f ms", run.ms);
  std::printf("   peak %6.0f MB\n", runs[runs.size() / 2].peakMb);
  std::fflush(stdout);
  return runs[runs.size() / 2];
}

PartResult medianOf(const QString& part, const QString& path) {
  std::vector<PartResult> runs;
  for (int i = 0; i < kRuns; ++i) runs.push_back(measureInProcess(part, path));
  return middleRun(part, std::move(runs));
}

// (b) ------------------------------------------------------------------------------------------

// One log's side of (b): a main window of its own in Log-replay mode, the log opened afresh for
// each round.
struct TickSide {
  explicit TickSide(QString path) : path(std::move(path)) {}

  QString path;
  std::unique_ptr<MainWindow> window = replayWindow();
  std::vector<double> ticks;

  LogReplayMode& mode() { return modeOf(*window); }

  void begin() {
    mode().clear();
    settle();
    if (!mode().openFile(path)) qFatal("log not opened");
    settle();
    replayticks::seekToMiddle(*mode().player(), settle);
    ticks.clear();
    ticks.reserve(kTicks);
  }

  void tick() {
    ticks.push_back(replayticks::timedTickNs(*mode().player(), *mode().controls(), [] {}));
    QCoreApplication::processEvents();  // the repaints between ticks, untimed
  }

  // The median tick of the round in microseconds; the log is closed again.
  double finish() {
    mode().clear();
    settle();
    return inturns::median(std::move(ticks)) / 1000;
  }
};

// A round opens both logs, each in its window, and their ticks take turns one by one, the log that
// ticks first changing from tick to tick and from round to round: whatever the machine does
// meanwhile falls on both logs alike. The figure is the median of the rounds' ratios, kept for the
// report.
constexpr int kTickWarmUps = 2;
constexpr int kTickRounds = 9;
std::map<std::size_t, QString> logPaths;
std::optional<inturns::Figure> tickFigure;

void ticksInTurns(benchmark::State& state) {
  TickSide small(logPaths[kSmall]);
  TickSide large(logPaths[kLarge]);
  TickSide* const sides[] = {&small, &large};
  for (auto _ : state) {
    std::vector<double> medians[2];
    for (int round = 0; round < kTickWarmUps + kTickRounds; ++round) {
      for (int k = 0; k < 2; ++k) sides[(round + k) % 2]->begin();
      for (int i = 0; i < kTicks; ++i)
        for (int j = 0; j < 2; ++j) sides[(i + round + j) % 2]->tick();
      for (int k = 0; k < 2; ++k) {
        const double median = sides[k]->finish();
        if (round >= kTickWarmUps) medians[k].push_back(median);
      }
    }
    tickFigure = inturns::Figure{"(b) median tick, 10M vs 100k", medians[1], medians[0], kTickLimit, "us"};
    state.SetIterationTime(inturns::median(medians[1]) * 1e-6);
  }
}

}  // namespace

int main(int argc, char** argv) {
  kestrix::tuneAllocator();
  GuiBenchApplication app(argc, argv);
  // The transitions panel starts from its default options, as the table baseline maps them: the
  // settings are shared with the other benchmarks, whose panels leave theirs (Hide IDLE hides a
  // quarter of the rows and shortens the open's filter pass).
  for (const char* key :
       {settings::kTransitionsHideIdle, settings::kTransitionsHidePrevious, settings::kTransitionsShowFullName,
        settings::kTransitionsFocusNode, settings::kTransitionsOptions, settings::kTransitionsRange})
    QSettings().remove(QString::fromLatin1(key));

  const QStringList arguments = QCoreApplication::arguments();
  if (const qsizetype at = arguments.indexOf("--part"); at >= 0 && at + 3 < arguments.size() + 1) {
    const std::optional<double> taken =
        runPart(arguments.value(at + 1), arguments.value(arguments.indexOf("--log") + 1));
    if (!taken) return 1;
    std::printf("PART %.3f %.1f\n", *taken, peakMegabytes());
    return 0;
  }

  QTemporaryDir dir;
  std::map<std::size_t, QString> paths;
  const std::string tree = kxtest::btlog::treeDocument(kNodes, kSeed);
  for (std::size_t size : {kSmall, kLarge}) {
    paths[size] = dir.filePath(QString("replay_%1.btlog").arg(size));
    if (!kxtest::btlog::writeLog(paths[size], {.xml = tree, .t0 = 1'700'000'000'000'000}, size, kNodes, kSeed))
      qFatal("log not written");
  }

  // (a) in fresh processes.
  const QString large = paths[kLarge];

  std::printf("each part in a fresh process, 10,000,000 transitions, %d nodes (runs sorted):\n", kNodes);
  // The open and its floor take turns, so that both sample the same moments of the machine.
  const std::function<PartResult()> openSides[] = {[&] { return measureInProcess("open", large); },
                                                  [&] { return measureInProcess("floor", large); }};
  const auto openRuns = inturns::run<PartResult>(openSides, 0, kOpenRounds);
  const PartResult open = middleRun("open", openRuns[0]);
  middleRun("floor", openRuns[1]);
  const auto milliseconds = [](const std::vector<PartResult>& runs) {
    std::vector<double> values;
    for (const PartResult& run : runs) values.push_back(run.ms);
    return values;
  };
  const inturns::Figure openFigure{"(a) openFile, 10M vs its plain floor", milliseconds(openRuns[0]),
                                   milliseconds(openRuns[1]), kOpenLimit, "ms"};
  const PartResult parse = medianOf("parse", large);
  const PartResult table = medianOf("table", large);
  const PartResult snapshots = medianOf("snapshots", large);
  const PartResult show = medianOf("show", large);

  // (b) in this process.
  registeredParser();
  logPaths = paths;
  benchmark::RegisterBenchmark("BM_TicksInTurns", ticksInTurns)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMicrosecond);
  RatioReporter reporter;
  const bool ran = runBenchmarks(argc, argv, reporter);
  if (!ran) return 1;

  bool failed = false;
  const auto report = [&](const char* what, double measured, double baseline, double limit, const char* unit) {
    if (measured < 0 || baseline <= 0) {
      std::printf("%-44s not measured\n", what);
      failed = true;
      return;
    }
    const double ratio = measured / baseline;
    std::printf("%-44s %10.2f %s  baseline %10.2f %s  ratio %5.2fx\n", what, measured, unit, baseline, unit, ratio);
    if (limit > 0) failed = !reportTarget(what, ratio, limit) || failed;
  };
  const double longest = std::max({table.ms, snapshots.ms, show.ms});
  const auto measured = [](const std::vector<double>& values) {
    return std::ranges::all_of(values, [](double ms) { return ms > 0; });
  };
  if (measured(openFigure.measured) && measured(openFigure.baseline)) {
    failed = !inturns::report(openFigure, 44) || failed;
  } else {
    std::printf("%-44s not measured\n", openFigure.what.c_str());
    failed = true;
  }
  report("    the same vs parse + longest own step", open.ms, parse.ms < 0 ? -1 : parse.ms + longest, kOwnStepsShown,
         "ms");
  if (tickFigure)
    failed = !inturns::report(*tickFigure, 44) || failed;
  else
    failed = true;
  std::printf("peak memory: program with the 10M log open %.0f MB; this process %.0f MB\n", open.peakMb,
              peakMegabytes());
  return failed ? 1 : 0;
}
