// The node-model palette with 5,000 models. Two figures, each against plain Qt doing the same:
// - one keystroke in the palette's filter, then a walk over every shown row as a view makes it:
//   at most 3x a QSortFilterProxyModel with recursive, case-insensitive fixed-string filtering;
// - filling the palette model with 5,000 addModel calls: at most 5x appending the same items to a
//   QStandardItemModel and sorting it once.
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QIcon>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <cstdio>
#include <vector>

#include "bench/gui_bench_application.h"
#include "bench/ratio_reporter.h"
#include "panels/NodeModelsWidget.h"
#include "panels/NodesTreeModel.h"

namespace {

constexpr int kModels = 5000;
constexpr double kMaxFilterRatio = 3.0;
constexpr double kMaxFillRatio = 5.0;
const QStringList kCategories = {"Action", "Condition", "Control", "Decorator", "SubTree"};

struct Model {
  QString name;
  QString category;
  bool builtin;
  bool editable;
};

// Names of mixed case that share pieces ("Sequence", "sequ", "Move" ...), spread over the categories.
const std::vector<Model>& models() {
  static const std::vector<Model> list = [] {
    const QStringList heads = {"Move", "move", "Sequence", "sequ", "Check", "Is", "Go", "Pick", "Reactive", "SEQ"};
    const QStringList tails = {"Base", "Arm", "Target", "Sequence", "Door", "Battery", "Ok", "Gripper", "Path"};
    QRandomGenerator random(42);
    std::vector<Model> out;
    for (int i = 0; i < kModels; ++i) {
      const QString name = heads[random.bounded(heads.size())] + tails[random.bounded(tails.size())] +
                           QString::number(random.bounded(1000));
      const bool builtin = random.bounded(10) == 0;
      out.push_back({name, kCategories[random.bounded(kCategories.size())], builtin, !builtin});
    }
    return out;
  }();
  return list;
}

// The keystrokes: "sequ" typed one letter at a time, then erased the same way.
QStringList keystrokes() {
  return {"s", "se", "seq", "sequ", "seq", "se", "s", ""};
}

// Reads every shown row as a view would: counts, indexes and display texts.
qsizetype walk(const QAbstractItemModel& model, const QModelIndex& parent = {}) {
  qsizetype seen = 0;
  const int rows = model.rowCount(parent);
  for (int row = 0; row < rows; ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    seen += model.data(index, Qt::DisplayRole).toString().size() > 0;
    seen += walk(model, index);
  }
  return seen;
}

void fill(NodesTreeModel& model) {
  for (const Model& m : models()) model.addModel(m.name, m.category, m.builtin, m.editable);
}

void BM_FilterPlainProxy(benchmark::State& state) {
  NodesTreeModel model;
  fill(model);
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  proxy.setRecursiveFilteringEnabled(true);
  proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
  proxy.setFilterKeyColumn(0);
  qsizetype rows = 0;
  for (auto _ : state) {
    for (const QString& text : keystrokes()) {
      proxy.setFilterFixedString(text);
      rows += walk(proxy);
    }
  }
  benchmark::DoNotOptimize(rows);
  state.counters["keystrokes"] = keystrokes().size();
}
BENCHMARK(BM_FilterPlainProxy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FilterPalette(benchmark::State& state) {
  NodesTreeModel model;
  fill(model);
  NodeModelsWidget palette(&model, nullptr);
  auto* filter = palette.findChild<QLineEdit*>("leFilter");
  const QAbstractItemModel* shown = palette.findChild<QAbstractItemView*>("treeView")->model();
  qsizetype rows = 0;
  for (auto _ : state) {
    for (const QString& text : keystrokes()) {
      filter->setText(text);
      rows += walk(*shown);
    }
  }
  benchmark::DoNotOptimize(rows);
  state.counters["keystrokes"] = keystrokes().size();
}
BENCHMARK(BM_FilterPalette)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same items as the palette makes, appended in library order, then one sort.
void BM_FillPlainModelSortOnce(benchmark::State& state) {
  const QIcon pencil(":/resources/icons_svg/pencil-1.svg");
  QFont font;
  font.setPointSize(10);
  for (auto _ : state) {
    QStandardItemModel model;
    std::vector<QStandardItem*> categories;
    for (const QString& name : kCategories) {
      categories.push_back(new QStandardItem(name));
      model.appendRow(categories.back());
    }
    for (const Model& m : models()) {
      auto* item = new QStandardItem(m.name);
      item->setData(m.name, Qt::UserRole + 2);
      item->setData(m.editable, Qt::UserRole + 6);
      item->setData(m.builtin, Qt::UserRole + 7);
      item->setData(QColor(m.builtin ? Qt::black : Qt::blue), Qt::ForegroundRole);
      item->setData(m.editable ? pencil : QIcon(), Qt::DecorationRole);
      item->setFont(font);
      item->setFlags(item->flags() & ~Qt::ItemIsEditable);
      categories[kCategories.indexOf(m.category)]->appendRow(item);
    }
    model.sort(0);
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(BM_FillPlainModelSortOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FillPalette(benchmark::State& state) {
  for (auto _ : state) {
    NodesTreeModel model;
    fill(model);
    benchmark::DoNotOptimize(model.rowCount());
  }
}
BENCHMARK(BM_FillPalette)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  GuiBenchApplication app(argc, argv);
  RatioReporter reporter;
  if (!runBenchmarks(argc, argv, reporter)) return 1;

  bool ok = withinRatio(reporter, "BM_FilterPalette/real_time", "BM_FilterPlainProxy/real_time", kMaxFilterRatio,
                        "palette filter / plain proxy, per keystroke");
  ok = withinRatio(reporter, "BM_FillPalette/real_time", "BM_FillPlainModelSortOnce/real_time", kMaxFillRatio,
                   "palette fill / append and sort once") &&
       ok;
  return ok ? 0 : 1;
}
