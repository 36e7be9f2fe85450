// The trees panel and the hooks panel filled with large inputs, each against plain Qt doing the
// same rows:
// - the trees panel filled with a hierarchy of many trees, one addTree per record as both modes
//   do, against a QStandardItemModel in a QTreeView given the same rows and expanded once;
// - the hooks panel given one hook per node of a 5,000-node tree (a hook file of that size), against
//   a QStandardItemModel in a QTableView given the same rows.
// Limits: the trees panel at most 150x its floor at both sizes, the hooks panel at most 150x; set
// from the figures measured on the program as it is at 500 trees and 5,000 hooks, with room for a
// shared machine. Each figure is the median of 3 runs of 3 iterations; the exit status is 1 when a
// target is missed.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <cstdio>
#include <vector>

#include "bench/gui_bench_application.h"
#include "bench/ratio_reporter.h"
#include "monitor/HooksWidget.h"
#include "panels/TreesWidget.h"

namespace {

constexpr int kIterations = 3;
constexpr int kRuns = 3;
constexpr double kMaxTreesRatio = 150.0;  // measured 99x at 500 trees
constexpr double kMaxHooksRatio = 150.0;  // measured 102x
const QString kSource = QStringLiteral("tcp://127.0.0.1:5555");

struct Record {
  QString name;
  QString key;
  QString parentKey;
};

// A hierarchy as the project data builds it: parents before children, each tree under a random
// earlier one (a quarter at the top), keys nested like SubTree paths.
std::vector<Record> hierarchy(int trees) {
  QRandomGenerator random(7);
  std::vector<Record> records;
  records.reserve(trees);
  for (int i = 0; i < trees; ++i) {
    const QString name = QStringLiteral("Tree%1").arg(i);
    if (i == 0 || random.bounded(4) == 0) {
      records.push_back({name, name, QString()});
    } else {
      const Record& parent = records[random.bounded(i)];
      records.push_back({name, parent.key + "/" + name, parent.key});
    }
  }
  return records;
}

void BM_TreesPanel(benchmark::State& state) {
  const std::vector<Record> records = hierarchy(int(state.range(0)));
  for (auto _ : state) {
    TreesWidget panel;
    panel.show();
    panel.addFile(kSource);
    for (const Record& record : records) panel.addTree(record.name, record.key, record.parentKey);
    QCoreApplication::processEvents();
  }
}

void BM_TreesPlain(benchmark::State& state) {
  const std::vector<Record> records = hierarchy(int(state.range(0)));
  for (auto _ : state) {
    QStandardItemModel model(0, 2);
    QTreeView view;
    view.setModel(&model);
    view.show();
    auto* file = new QStandardItem(kSource);
    model.appendRow({file, new QStandardItem});
    QHash<QString, QStandardItem*> items;
    for (const Record& record : records) {
      auto* item = new QStandardItem(record.key.section('/', -1));
      item->setData(record.key, Qt::UserRole + 1);
      item->setData(record.name, Qt::UserRole + 2);
      QStandardItem* parent = items.value(record.parentKey, file);
      parent->appendRow({item, new QStandardItem});
      items.insert(record.key, item);
    }
    view.expandAll();
    QCoreApplication::processEvents();
  }
}

void BM_HooksPanel(benchmark::State& state) {
  const int hooks = int(state.range(0));
  std::vector<kestrix::Monitor::Hook::Ptr> list;
  for (int i = 0; i < hooks; ++i) {
    auto hook = std::make_shared<kestrix::Monitor::Hook>(std::uint16_t(i + 1));
    hook->mode = i % 3 ? kestrix::Monitor::HookMode::Breakpoint : kestrix::Monitor::HookMode::Replace;
    list.push_back(hook);
  }
  for (auto _ : state) {
    HooksWidget panel;
    panel.show();
    for (const auto& hook : list)
      panel.addHook(hook, QStringLiteral("MainTree"), QStringLiteral("Node%1").arg(hook->uid));
    QCoreApplication::processEvents();
  }
}

void BM_HooksPlain(benchmark::State& state) {
  const int hooks = int(state.range(0));
  for (auto _ : state) {
    QStandardItemModel model(0, 1);
    QTableView view;
    view.setModel(&model);
    view.show();
    for (int i = 0; i < hooks; ++i) {
      const QString label = QStringLiteral("MainTree/Node%1").arg(i + 1);
      auto* item = new QStandardItem(label);
      item->setData(uint(i + 1), Qt::UserRole);
      item->setToolTip(label + QStringLiteral("\nuid: ") + QString::number(i + 1) +
                       QStringLiteral("\nMode:Interactive\nRepeat:Always"));
      model.appendRow(item);
    }
    QCoreApplication::processEvents();
  }
}

#define KX_PANEL_BENCH(fn, arg) \
  BENCHMARK(fn)->Arg(arg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(kIterations)->Repetitions(kRuns)
KX_PANEL_BENCH(BM_TreesPlain, 500);
KX_PANEL_BENCH(BM_TreesPanel, 500);
KX_PANEL_BENCH(BM_TreesPlain, 2000);
KX_PANEL_BENCH(BM_TreesPanel, 2000);
KX_PANEL_BENCH(BM_HooksPlain, 5000);
KX_PANEL_BENCH(BM_HooksPanel, 5000);

}  // namespace

int main(int argc, char** argv) {
  GuiBenchApplication app(argc, argv);
  RatioReporter reporter;
  if (!runBenchmarks(argc, argv, reporter)) return 2;
  std::vector<RatioFigure> figures;
  for (const auto& [panel, plain, arg, limit] : {std::tuple("BM_TreesPanel", "BM_TreesPlain", 500, kMaxTreesRatio),
                                                 std::tuple("BM_TreesPanel", "BM_TreesPlain", 2000, kMaxTreesRatio),
                                                 std::tuple("BM_HooksPanel", "BM_HooksPlain", 5000, kMaxHooksRatio)}) {
    const std::string suffix = "/" + std::to_string(arg);
    figures.push_back({panel + suffix + " vs plain Qt", panel + suffix, plain + suffix, limit});
  }
  const auto median = [&](const std::string& name) { return medianTime(reporter, name, kIterations, kRuns); };
  return reportFigures(figures, median, 0) ? 0 : 1;
}
