// Opening a generated project through the editor (EditorMode::loadProject). The full project has
// 100 files of 20 trees of about 30 nodes, with relative includes and custom models; the same is
// measured at a tenth of that size. Targets:
//  - the full-size load at most 10x the floor: every file read and parsed by tinyxml2, and every
//    element's name and attributes copied out into plain strings in one walk (the least any reader
//    that keeps the trees does). The limit was set from the figure measured on the program as it
//    is, with room for a shared machine;
//  - a scale check, whether some step per tree walks the whole project: the load's cost per file
//    at 100 files at most 1.3x that at 10.
// Also shown, without a limit: the load against reading the same files with the model library
// alone (VerifyXML and ParseBehaviorTree per tree). Fails (exit code 1) when a target is missed.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "editor/DataController.h"
#include "editor/EditorMode.h"
#include "gui_bench_application.h"
#include "model/xml_reader.h"
#include "model/xml_verifier.h"
#include "ratio_reporter.h"

namespace {

constexpr int kFullFiles = 100;
constexpr int kSmallFiles = kFullFiles / 10;
constexpr int kTreesPerFile = 20;
constexpr double kMaxFloorRatio = 10.0;  // measured 5.5x
constexpr double kMaxScaleRatio = 1.3;
constexpr int kIterations = 3;
constexpr int kRuns = 5;

QString fileName(int file) {
  return QString("f%1.xml").arg(file, 3, 10, QChar('0'));
}

// One tree: a Sequence over five Fallbacks of five custom actions with blackboard ports (31
// nodes), and a SubTree node naming the file's next tree.
QByteArray treeXml(int file, int tree) {
  QByteArray xml = "<BehaviorTree ID=\"T" + QByteArray::number(file) + "_" + QByteArray::number(tree) + "\"><Sequence>";
  for (int branch = 0; branch < 5; ++branch) {
    xml += "<Fallback>";
    for (int leaf = 0; leaf < 5; ++leaf)
      xml += "<Act" + QByteArray::number((branch + leaf) % 3) + " target=\"{goal_" + QByteArray::number(leaf) +
             "}\" speed=\"" + QByteArray::number(branch) + "\"/>";
    xml += "</Fallback>";
  }
  if (tree + 1 < kTreesPerFile)
    xml += "<SubTree ID=\"T" + QByteArray::number(file) + "_" + QByteArray::number(tree + 1) + "\"/>";
  return xml + "</Sequence></BehaviorTree>";
}

QByteArray fileXml(int file, int files) {
  QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root TRLIC_format=\"4\">\n";
  if (file + 1 < files)
    xml += "<include path=\"../g" + QByteArray::number((file + 1) % 10) + "/" + fileName(file + 1).toUtf8() + "\"/>\n";
  for (int tree = 0; tree < kTreesPerFile; ++tree) xml += treeXml(file, tree) + "\n";
  xml += "<TreeNodesModel>";
  for (int model = 0; model < 3; ++model)
    xml += "<Action ID=\"Act" + QByteArray::number(model) +
           "\"><input_port name=\"target\"/><input_port name=\"speed\" default=\"1\"/></Action>";
  return xml + "</TreeNodesModel>\n</root>\n";
}

// A project of the given number of files, spread over ten folders.
struct GeneratedProject {
  QTemporaryDir dir;
  QString projectPath;
  QStringList files;

  explicit GeneratedProject(int count) {
    QByteArray project =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root TRLIC_format=\"4\" project_name=\"Bench\">\n";
    for (int file = 0; file < count; ++file) {
      const QString relative = QString("g%1/%2").arg(file % 10).arg(fileName(file));
      QDir(dir.path()).mkpath(QString("g%1").arg(file % 10));
      QFile out(dir.filePath(relative));
      if (!out.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(out.fileName()));
      out.write(fileXml(file, count));
      files << out.fileName();
      project += "<include path=\"" + relative.toUtf8() + "\"/>\n";
    }
    projectPath = dir.filePath("bench.btproj");
    QFile out(projectPath);
    if (!out.open(QIODevice::WriteOnly)) qFatal("cannot write the project");
    out.write(project + "</root>\n");
  }
};

const GeneratedProject& project(int files) {
  static std::map<int, std::unique_ptr<GeneratedProject>> made;
  auto& slot = made[files];
  if (!slot) slot = std::make_unique<GeneratedProject>(files);
  return *slot;
}

// The built-in models, read once.
const NodeModelLibrary& builtinModels() {
  static const NodeModelLibrary models = [] {
    DataController data;
    data.setFormat(BT::BTFormat::V4);
    return *data.modelLibrary();
  }();
  return models;
}

// Both sizes, each the median of 5 runs of 3 loads: the same number of loads at either size, so
// the small project is not measured warmer than the large one.
void bothSizes(benchmark::internal::Benchmark* b) {
  b->Arg(kSmallFiles)
      ->Arg(kFullFiles)
      ->Iterations(kIterations)
      ->Repetitions(kRuns)
      ->ReportAggregatesOnly(true)
      ->Unit(benchmark::kMillisecond);
}

void BM_EditorLoadProject(benchmark::State& state) {
  const GeneratedProject& generated = project(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto data = std::make_unique<DataController>();
    data->setFormat(BT::BTFormat::V4);
    auto editor = std::make_unique<EditorMode>(data.get(), nullptr);
    state.ResumeTiming();
    if (!editor->loadProject(generated.projectPath, true)) state.SkipWithError("the project did not load");
    state.PauseTiming();
    if (data->trees().size() != std::size_t(state.range(0) * kTreesPerFile)) state.SkipWithError("trees missing");
    editor.reset();
    data.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EditorLoadProject)->Apply(bothSizes);

// Every element's name and attributes, as a plain reader keeps them.
struct PlainElement {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
};

void copyOut(const tinyxml2::XMLElement* element, std::vector<PlainElement>& out) {
  for (; element; element = element->NextSiblingElement()) {
    PlainElement& plain = out.emplace_back();
    plain.name = element->Name();
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a; a = a->Next())
      plain.attributes.emplace_back(a->Name(), a->Value());
    copyOut(element->FirstChildElement(), out);
  }
}

void BM_TinyXmlFloor(benchmark::State& state) {
  const GeneratedProject& generated = project(int(state.range(0)));
  for (auto _ : state) {
    std::vector<PlainElement> elements;
    for (const QString& path : QStringList(generated.projectPath) + generated.files) {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) state.SkipWithError("cannot read");
      const QByteArray bytes = file.readAll();
      tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
      if (document.Parse(bytes.constData(), std::size_t(bytes.size())) != tinyxml2::XML_SUCCESS)
        state.SkipWithError("not parsed");
      copyOut(document.RootElement(), elements);
    }
    benchmark::DoNotOptimize(elements.data());
  }
}
BENCHMARK(BM_TinyXmlFloor)->Apply(bothSizes);

void BM_ModelLibraryBaseline(benchmark::State& state) {
  const GeneratedProject& generated = project(int(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto library = std::make_shared<NodeModelLibrary>(builtinModels());
    state.ResumeTiming();
    std::size_t trees = 0;
    for (const QString& path : generated.files) {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) state.SkipWithError("cannot read");
      const QByteArray bytes = file.readAll();
      tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
      document.Parse(bytes.constData());
      const tinyxml2::XMLElement* root = document.FirstChildElement("root");
      for (auto* model = root->FirstChildElement("TreeNodesModel")->FirstChildElement(); model;
           model = model->NextSiblingElement())
        if (auto parsed = kestrix::ParseNodeModel(model)) library->emplace((*parsed)->registrationId, *parsed);
      if (!kestrix::VerifyXML(root, library)) state.SkipWithError("not verified");
      for (auto* tree = root->FirstChildElement("BehaviorTree"); tree; tree = tree->NextSiblingElement("BehaviorTree"))
        if (auto parsed = kestrix::ParseBehaviorTree(library, tree)) ++trees;
    }
    if (trees != std::size_t(state.range(0) * kTreesPerFile)) state.SkipWithError("trees missing");
    benchmark::DoNotOptimize(trees);
  }
}
BENCHMARK(BM_ModelLibraryBaseline)->Apply(bothSizes);

}  // namespace

int main(int argc, char** argv) {
  GuiBenchApplication app(argc, argv);
  RatioReporter reporter;
  if (!runBenchmarks(argc, argv, reporter)) return 1;

  const std::string runs =
      "/iterations:" + std::to_string(kIterations) + "/repeats:" + std::to_string(kRuns) + "_median";
  for (const int files : {kSmallFiles, kFullFiles}) {
    const auto editor = reporter.times.find("BM_EditorLoadProject/" + std::to_string(files) + runs);
    const auto baseline = reporter.times.find("BM_ModelLibraryBaseline/" + std::to_string(files) + runs);
    if (editor == reporter.times.end() || baseline == reporter.times.end()) continue;  // filtered run
    std::printf("%d files: editor load / model library (no limit): %.2fx\n", files, editor->second / baseline->second);
  }
  const std::string full = "/" + std::to_string(kFullFiles) + runs, small = "/" + std::to_string(kSmallFiles) + runs;
  bool met = withinRatio(reporter, "BM_EditorLoadProject" + full, "BM_TinyXmlFloor" + full, kMaxFloorRatio,
                         "100 files: editor load / tinyxml2 parse and copy-out");
  const auto large = reporter.times.find("BM_EditorLoadProject" + full);
  const auto tenth = reporter.times.find("BM_EditorLoadProject" + small);
  if (large != reporter.times.end() && tenth != reporter.times.end())
    met = reportTarget("load per file, 100 files / 10 files", large->second / (10 * tenth->second), kMaxScaleRatio) &&
          met;
  return met ? 0 : 1;
}
