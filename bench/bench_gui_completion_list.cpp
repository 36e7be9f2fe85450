// Rebuilding the port-value completion list after one tree update that changes a value (EditorMode::onTreeUpdated) in a
// generated project of 2,000 trees with 10 distinct port values each, against building a
// QStringList from a std::set of the same 20,000 strings. Fails (exit code 1) when the update
// costs more than 3x the baseline.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QStringListModel>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <set>

#include "editor/DataController.h"
#include "editor/EditorMode.h"
#include "editor/blackboard_keys.h"
#include "gui_bench_application.h"
#include "ratio_reporter.h"

namespace {

constexpr int kFiles = 100;
constexpr int kTreesPerFile = 20;
constexpr int kValues = 10;
constexpr int kIterations = 50;
constexpr int kRuns = 5;

// Both benchmarks build their strings here, so they handle the same texts; value(3, 7) gives
// "{key_3_7}". With k equal to kValues it gives a string that no generated file contains.
QString value(int tree, int k) {
  return QString("{key_%1_%2}").arg(tree).arg(k);
}

struct Project {
  QTemporaryDir dir;
  DataController data;
  // Declared after data because it is constructed with its address; members are destroyed in
  // reverse order, so the editor goes first.
  EditorMode editor{&data, nullptr};
  TreeID first;

  Project() {
    data.setFormat(BT::BTFormat::V4);
    for (int file = 0; file < kFiles; ++file) {
      QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root TRLIC_format=\"4\">\n";
      for (int t = 0; t < kTreesPerFile; ++t) {
        // Numbers run on across files (file 2, t 3 gives 43), so tree IDs and port values never
        // repeat and all 20,000 values are distinct.
        const int tree = file * kTreesPerFile + t;
        xml += "<BehaviorTree ID=\"T" + QByteArray::number(tree) + "\"><Sequence>";
        for (int k = 0; k < kValues; ++k) xml += "<Put value=\"" + value(tree, k).toUtf8() + "\"/>";
        xml += "</Sequence></BehaviorTree>\n";
      }
      xml += "<TreeNodesModel><Action ID=\"Put\"><input_port name=\"value\"/></Action></TreeNodesModel>\n</root>\n";
      const QString path = dir.filePath(QString("f%1.xml").arg(file));
      QFile out(path);
      if (!out.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
      out.write(xml);
      out.close();
      if (!editor.loadFile(path, QString())) qFatal("cannot load %s", qPrintable(path));
      // Tree T0 exists only in file 0, and its ID needs the absolute path of that file.
      if (file == 0) first = TreeID(QFileInfo(path).absoluteFilePath(), "T0");
    }
  }
};

// A static object would otherwise be destroyed after main returns, when the application object is
// already gone, so main resets it explicitly.
std::unique_ptr<Project> made;  // made on first use, gone before the application

Project& project() {
  if (!made) made = std::make_unique<Project>();
  return *made;
}

void BM_TreeUpdateCompletionList(benchmark::State& state) {
  // The first call generates and loads all 100 files, which must happen before the timed loop.
  Project& p = project();
  const kestrix::NodeInstance::Ptr put = p.data.getTree(p.first, true)->nodes.at(1);
  // Even rounds write {key_0_0}, the value from the file, and odd rounds {key_0_10}, which is
  // found nowhere else.
  int round = 0;
  for (auto _ : state) {
    // A value edited in the tree, so that the list really changes.
    put->portValues.at(0) = value(0, round++ % 2 == 0 ? 0 : kValues).toStdString();
    p.editor.onTreeUpdated(p.first);
  }
  // The project is shared by all repetitions, and the last of 50 rounds (49, odd) leaves
  // {key_0_10} behind. The file's value is put back and the list updated before its rows are
  // counted: 100 * 20 * 10 = 20,000.
  put->portValues.at(0) = value(0, 0).toStdString();
  p.editor.onTreeUpdated(p.first);
  if (blackboardKeysModel()->rowCount() != kFiles * kTreesPerFile * kValues) state.SkipWithError("values missing");
}
BENCHMARK(BM_TreeUpdateCompletionList)
    ->Iterations(kIterations)
    ->Repetitions(kRuns)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The set is filled outside the timed loop, so only copying its strings into the list is measured.
void BM_StringListFromSetBaseline(benchmark::State& state) {
  std::set<QString> strings;
  for (int tree = 0; tree < kFiles * kTreesPerFile; ++tree)
    for (int k = 0; k < kValues; ++k) strings.insert(value(tree, k));
  for (auto _ : state) {
    QStringList list(strings.begin(), strings.end());
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_StringListFromSetBaseline)
    ->Iterations(kIterations)
    ->Repetitions(kRuns)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  GuiBenchApplication app(argc, argv);
  RatioReporter reporter;
  const bool ran = runBenchmarks(argc, argv, reporter);
  // Must precede every return below, so that the project is gone before app is destroyed, even
  // after a failed run.
  made.reset();
  if (!ran) return 1;
  const RatioFigure figure{"tree update / QStringList from std::set",
                           "BM_TreeUpdateCompletionList",
                           "BM_StringListFromSetBaseline",
                           3.0,
                           1,
                           "us"};
  // Takes the same iteration and repetition constants as the registrations above, so these must
  // change together.
  const auto median = [&](const std::string& name) { return medianTime(reporter, name, kIterations, kRuns); };
  return reportFigures({&figure, 1}, median, 0) ? 0 : 1;
}
