// Refreshing the XML previews after an edit: ten previews are open on ten generated tree files of
// 30 trees of 100 nodes, and a port of a tree of the first file changes. One tree update of the
// view controller must cost at most 20 times its floor: the file's 30 stored trees written into a
// tinyxml2 document by a plain walk (an element per node, an attribute per port), printed, and the
// text set into one shown QPlainTextEdit of the preview's size. The limit was set from the figure
// measured on the program as it is (one preview refreshed, its text highlighted), with room for a
// shared machine; every preview refreshing would cost about ten times that. Fails (exit code 1)
// above the limit.
#include <benchmark/benchmark.h>
#include <tinyxml2.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>

#include "editor/DataController.h"
#include "editor/EditorMode.h"
#include "editor/XMLPreviewDialog.h"
#include "gui_bench_application.h"
#include "panels/XmlCodeView.h"
#include "ratio_reporter.h"
#include "views/ViewController.h"

namespace {

constexpr int kFiles = 10;
constexpr int kTrees = 30;
constexpr int kNodes = 100;         // per tree: a Sequence over 99 actions
constexpr double kMaxRatio = 20.0;  // measured 14x
constexpr int kIterations = 20;
constexpr int kRuns = 5;

QByteArray fileXml(int file) {
  QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root TRLIC_format=\"4\">\n";
  for (int tree = 0; tree < kTrees; ++tree) {
    xml += "<BehaviorTree ID=\"F" + QByteArray::number(file) + "T" + QByteArray::number(tree) + "\"><Sequence>";
    for (int node = 1; node < kNodes; ++node)
      xml += "<SetBlackboard output_key=\"key_" + QByteArray::number(node) + "\" value=\"" +
             QByteArray::number(tree * kNodes + node) + "\"/>";
    xml += "</Sequence></BehaviorTree>\n";
  }
  return xml + "</root>\n";
}

// The ten files loaded into an editor with a view controller, each with its preview open.
struct Previews {
  QTemporaryDir dir;
  DataController data;
  QWidget window;
  ViewController* views = new ViewController(&data, &window);
  std::unique_ptr<EditorMode> editor;
  QStringList files;

  Previews() {
    data.setFormat(BT::BTFormat::V4);
    editor = std::make_unique<EditorMode>(&data, views);
    for (int file = 0; file < kFiles; ++file) {
      QFile out(dir.filePath(QString("f%1.xml").arg(file)));
      if (!out.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(out.fileName()));
      out.write(fileXml(file));
      out.close();
      files << out.fileName();
      if (!editor->loadFile(out.fileName(), QString())) qFatal("not loaded: %s", qPrintable(out.fileName()));
    }
    for (const QString& file : files) editor->onShowPreviewXML(file);
    QCoreApplication::processEvents();
  }

  // A port edit in the first tree of the first file, as a view writes it back.
  TreeID editFirstFile(int iteration) {
    const TreeID id(files.front(), "F0T0");
    const kestrix::TreeInstance::Ptr tree = data.getTree(id, true);
    tree->nodes.at(1)->portValues.at(1) = "edit_" + std::to_string(iteration);
    tree->hash();
    return id;
  }
};

// Made on first use, and freed before the application object.
std::unique_ptr<Previews> made;

Previews& previews() {
  if (!made) made = std::make_unique<Previews>();
  return *made;
}

void BM_TreeUpdateWithPreviews(benchmark::State& state) {
  Previews& p = previews();
  XMLPreviewDialog* preview = p.editor->xmlPreviews().at(p.files.front());
  int iteration = 0;
  for (auto _ : state) {
    emit p.views->treeUpdated(p.editFirstFile(++iteration));
    QCoreApplication::processEvents();
  }
  if (!preview->codeView()->text().contains(QString("edit_%1").arg(iteration)))
    state.SkipWithError("the preview was not refreshed");
}
BENCHMARK(BM_TreeUpdateWithPreviews)
    ->Iterations(kIterations)
    ->Repetitions(kRuns)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A node and its children as elements of the document.
tinyxml2::XMLElement* plainElement(tinyxml2::XMLDocument& document, const kestrix::NodeInstance& node) {
  tinyxml2::XMLElement* element = document.NewElement(node.model->registrationId.c_str());
  if (!node.name.empty()) element->SetAttribute("name", node.name.c_str());
  for (std::size_t i = 0; i < node.model->ports.size() && i < node.portValues.size(); ++i)
    element->SetAttribute(node.model->ports[i].name.c_str(), node.portValues[i].c_str());
  for (const NodeRef& link : node.children)
    if (const auto child = link.node.lock()) element->InsertEndChild(plainElement(document, *child));
  return element;
}

// The floor: the first file's trees written and printed with tinyxml2 alone, set into one shown
// plain text edit of the preview's size.
void BM_PlainBuildAndShowBaseline(benchmark::State& state) {
  Previews& p = previews();
  QPlainTextEdit view;
  view.setReadOnly(true);
  view.resize(p.editor->xmlPreviews().at(p.files.front())->codeView()->size());
  view.show();
  int iteration = 0;
  for (auto _ : state) {
    p.editFirstFile(++iteration);
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* root = document.NewElement("root");
    root->SetAttribute("TRLIC_format", 4);
    document.InsertEndChild(root);
    for (int tree = 0; tree < kTrees; ++tree) {
      const std::string id = "F0T" + std::to_string(tree);
      const kestrix::TreeInstance::Ptr stored =
          p.data.getTree(TreeID(p.files.front(), QString::fromStdString(id)), true);
      tinyxml2::XMLElement* element = document.NewElement("BehaviorTree");
      element->SetAttribute("ID", id.c_str());
      element->InsertEndChild(plainElement(document, *stored->nodes.front()));
      root->InsertEndChild(element);
    }
    tinyxml2::XMLPrinter printer;
    document.Print(&printer);
    view.setPlainText(QString::fromUtf8(printer.CStr(), printer.CStrSize() - 1));
    QCoreApplication::processEvents();
  }
  if (!view.toPlainText().contains(QString("edit_%1").arg(iteration))) state.SkipWithError("the text was not set");
}
BENCHMARK(BM_PlainBuildAndShowBaseline)
    ->Iterations(kIterations)
    ->Repetitions(kRuns)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  GuiBenchApplication app(argc, argv);
  RatioReporter reporter;
  const bool ran = runBenchmarks(argc, argv, reporter);
  made.reset();
  if (!ran) return 1;

  const RatioFigure figure{"tree update with " + std::to_string(kFiles) + " previews / tinyxml2 print shown plain",
                           "BM_TreeUpdateWithPreviews", "BM_PlainBuildAndShowBaseline", kMaxRatio};
  const auto median = [&](const std::string& name) { return medianTime(reporter, name, kIterations, kRuns); };
  return reportFigures({&figure, 1}, median, 0) ? 0 : 1;
}
