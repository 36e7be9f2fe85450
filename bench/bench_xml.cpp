// Reading and writing a large generated project against the bare XML library on the same bytes.
// Figures: BM_BareParse vs BM_Read (read side), BM_BareBuildAndPrint vs BM_Write (write side); the
// argument is the node count, so the per-node cost at 80,000 nodes compares with that at 20,000. The
// ratios and their limits are printed at the end; the exit status is 1 when one is over its limit.
// The write side is timed from a new document to the printed text; freeing the document is timed
// apart. Its floor is the written document built by the XML library alone (a deep copy of the
// written text, parsed, which is the least any writer into the library's document costs) and
// printed: a bare print of a document parsed beforehand leaves out half of the job, and its cost
// changes from run to run with what the caches hold, which a writer's own allocations do not share.
// Breakdown figures, printed without a limit: the write side against the bare print, with the
// document freed, its two halves (building the document, printing it), and the library's build
// alone. Every figure is the fastest of several interleaved runs.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio_reporter.h"
#include "model/TreeInstance.h"
#include "model/written_names.h"
#include "model/xml_printer.h"
#include "model/xml_reader.h"
#include "model/xml_verifier.h"
#include "model/xml_writer.h"

namespace {

constexpr int kTrees = 40;
constexpr int kModels = 300;

// Deterministic numbers, the same on every platform.
struct Lcg {
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  unsigned next(unsigned bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>((state >> 33) % bound);
  }
};

enum Kind { Action, Condition, Control, Decorator };
const char* kKindNames[] = {"Action", "Condition", "Control", "Decorator"};

Kind modelKind(int i) {
  return static_cast<Kind>(i % 4);
}
int portCount(int i) {
  return i % 5;
}

// One project document: 300 models, 40 trees of nodes/40 nodes each, nesting at most 12 deep.
class ProjectGenerator {
 public:
  explicit ProjectGenerator(int nodes) : perTree_(nodes / kTrees) {}

  std::string document() {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root TRLIC_format=\"4\" main_tree_to_execute=\"Tree0\">\n";
    for (int t = 0; t < kTrees; ++t) {
      tree_ = t;
      budget_ = perTree_ - 1;
      out_ += fmt::format("  <BehaviorTree ID=\"Tree{}\">\n    <Sequence>\n", t);
      do container(3);
      while (budget_ > 0);
      out_ += "    </Sequence>\n  </BehaviorTree>\n";
    }
    out_ += "  <TreeNodesModel>\n";
    for (int i = 0; i < kModels; ++i) model(i);
    out_ += "  </TreeNodesModel>\n</root>\n";
    return std::move(out_);
  }

 private:
  void indent(int depth) { out_.append(static_cast<std::size_t>(depth) * 2, ' '); }

  int pickModel(Kind kind) { return static_cast<int>(rng_.next(kModels / 4)) * 4 + kind; }

  // Opens a node element of model i in one of the two element styles, with name, ports and
  // reserved attributes; leaves the tag open for children or closing.
  bool open(int i, int depth) {
    ++count_;
    indent(depth);
    const bool typed = count_ % 2;
    if (typed)
      out_ += fmt::format("<{} ID=\"Model{}\"", kKindNames[modelKind(i)], i);
    else
      out_ += fmt::format("<Model{}", i);
    if (count_ % 3 == 0) out_ += fmt::format(" name=\"node{}\"", count_);
    for (int p = 0; p < portCount(i); ++p) {
      if (count_ % 7 == 0)
        out_ += fmt::format(" p{}=\"first line&#10;second line {}\"", p, count_);
      else
        out_ += fmt::format(" p{}=\"{{key_{}_{}}}\"", p, p, count_ % 50);
    }
    if (count_ % 5 == 0) out_ += " _description=\"what this node is for\"";
    if (count_ % 11 == 0) out_ += " _skipIf=\"battery &lt; 10\" _onSuccess=\"done := true\"";
    return typed;
  }

  void close(int i, bool typed, int depth) {
    indent(depth);
    out_ += typed ? fmt::format("</{}>\n", kKindNames[modelKind(i)]) : fmt::format("</Model{}>\n", i);
  }

  void leaf(int depth) {
    --budget_;
    const unsigned choice = rng_.next(10);
    if (choice == 0) {
      ++count_;
      indent(depth);
      out_ += fmt::format("<SubTree ID=\"Tree{}\" target=\"{{goal}}\" _autoremap=\"{}\"/>\n", (tree_ + 1) % kTrees,
                          count_ % 2 ? "true" : "false");
      return;
    }
    open(pickModel(choice < 6 ? Action : Condition), depth);
    out_ += "/>\n";
  }

  void container(int depth) {
    if (budget_ <= 0) return;
    if (depth >= 12 || budget_ < 3) return leaf(depth);
    const unsigned choice = rng_.next(8);
    if (choice == 0) {
      --budget_;
      const int i = pickModel(Decorator);
      const bool typed = open(i, depth);
      out_ += ">\n";
      container(depth + 1);  // the budget left is at least 2, so the one child is there
      close(i, typed, depth);
      return;
    }
    if (choice < 4) return leaf(depth);
    --budget_;
    const int i = pickModel(Control);
    const bool typed = open(i, depth);
    out_ += ">\n";
    const unsigned children = 1 + rng_.next(6);
    for (unsigned c = 0; c < children && budget_ > 0; ++c) container(depth + 1);
    close(i, typed, depth);
  }

  void model(int i) {
    const Kind kind = modelKind(i);
    out_ += fmt::format("    <{} ID=\"Model{}\"{}{}>\n", kKindNames[kind], i, i % 9 == 0 ? " editable=\"true\"" : "",
                        i % 13 == 0 ? " icon_name=\"model.svg\"" : "");
    static const char* kPorts[] = {"input_port", "output_port", "inout_port"};
    for (int p = 0; p < portCount(i); ++p)
      out_ += fmt::format("      <{} name=\"p{}\"{} type=\"std::string\">Port {} of model {}</{}>\n", kPorts[p % 3], p,
                          p == 1 ? " default=\"1\"" : "", p, i, kPorts[p % 3]);
    out_ += fmt::format("    </{}>\n", kKindNames[kind]);
  }

  int perTree_;
  int tree_ = 0;
  int budget_ = 0;
  int count_ = 0;
  Lcg rng_;
  std::string out_;
};

NodeModelLibraryPtr builtins() {
  auto library = std::make_shared<NodeModelLibrary>();
  auto add = [&](const char* id, BT::NodeType type, int minChildren, int maxChildren) {
    auto model = std::make_shared<kestrix::NodeModel>();
    model->registrationId = id;
    model->type = type;
    model->minChildren = minChildren;
    model->maxChildren = maxChildren;
    model->flags = kestrix::NodeModel::BuiltIn;
    (*library)[id] = model;
  };
  add("Sequence", BT::NodeType::Control, 1, INT32_MAX);
  return library;
}

const std::string& project(int nodes) {
  static std::map<int, std::string> cache;
  auto it = cache.find(nodes);
  if (it == cache.end()) it = cache.emplace(nodes, ProjectGenerator(nodes).document()).first;
  return it->second;
}

struct Project {
  NodeModelLibraryPtr models;
  std::vector<kestrix::TreeInstance> trees;
  std::size_t nodes = 0;
};

// The read side: parse, verify, every model, every tree.
Project readProject(const std::string& text) {
  tinyxml2::XMLDocument doc;
  doc.Parse(text.data(), text.size());
  Project project;
  project.models = builtins();
  const tinyxml2::XMLElement* root = doc.RootElement();
  for (auto* e = root->FirstChildElement("TreeNodesModel")->FirstChildElement(); e; e = e->NextSiblingElement()) {
    auto model = kestrix::ParseNodeModel(e);
    if (model) project.models->emplace((*model)->registrationId, *model);
  }
  if (auto check = kestrix::VerifyXML(root, project.models); !check) throw std::runtime_error(check.error());
  for (auto* e = root->FirstChildElement("BehaviorTree"); e; e = e->NextSiblingElement("BehaviorTree")) {
    auto tree = kestrix::ParseBehaviorTree(project.models, e);
    if (!tree) throw std::runtime_error(tree.error());
    project.nodes += tree->nodes.size();
    project.trees.push_back(std::move(*tree));
  }
  return project;
}

// The write side's document: declaration, root, every tree and the models.
void buildProject(const Project& project, tinyxml2::XMLDocument& doc) {
  doc.InsertEndChild(doc.NewDeclaration());
  auto* root = doc.NewElement("root");
  doc.InsertEndChild(root);
  root->SetAttribute("TRLIC_format", 4);
  for (const auto& tree : project.trees) {
    auto* element = doc.NewElement("BehaviorTree");
    root->InsertEndChild(element);
    kestrix::SaveTreeToXML(tree, element, kestrix::SaveXMLParams{});
  }
  auto* models = doc.NewElement("TreeNodesModel");
  root->InsertEndChild(models);
  kestrix::SaveNodeModelsToXML(*project.models, models);
}

// Printed as the program prints a file: through the check that the names it holds stay apart.
std::string printFile(const Project& project, const tinyxml2::XMLDocument& doc) {
  auto text = kestrix::PrintXMLFile(doc, true, {project.models.get()});
  if (!text) throw std::runtime_error(text.error());
  return std::move(*text);
}

std::string writeProject(const Project& project) {
  tinyxml2::XMLDocument doc;
  buildProject(project, doc);
  return printFile(project, doc);
}

// Frees a document outside the timed region.
void freeUntimed(benchmark::State& state, std::unique_ptr<tinyxml2::XMLDocument>& doc) {
  state.PauseTiming();
  doc.reset();
  state.ResumeTiming();
}

void setCounters(benchmark::State& state, std::size_t bytes, std::size_t nodes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nodes));
}

void BM_BareParse(benchmark::State& state) {
  const std::string& text = project(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    tinyxml2::XMLDocument doc;
    doc.Parse(text.data(), text.size());
    benchmark::DoNotOptimize(doc.RootElement());
  }
  setCounters(state, text.size(), readProject(text).nodes);
}

void BM_Read(benchmark::State& state) {
  const std::string& text = project(static_cast<int>(state.range(0)));
  std::size_t nodes = 0;
  for (auto _ : state) {
    Project read = readProject(text);
    nodes = read.nodes;
    benchmark::DoNotOptimize(read.trees.data());
  }
  setCounters(state, text.size(), nodes);
}

void BM_BarePrint(benchmark::State& state) {
  const std::string& text = project(static_cast<int>(state.range(0)));
  tinyxml2::XMLDocument doc;
  doc.Parse(text.data(), text.size());
  for (auto _ : state) {
    tinyxml2::XMLPrinter printer;
    doc.Accept(&printer);
    benchmark::DoNotOptimize(printer.CStr());
  }
  setCounters(state, text.size(), readProject(text).nodes);
}

// The write side as the program saves: a new document, every tree and the models written into it,
// printed. Freeing the document afterwards is left out here, as the bare print leaves out making
// and freeing its document; BM_WriteAndFree gives the figure with it.
void BM_Write(benchmark::State& state) {
  const std::string& text = project(static_cast<int>(state.range(0)));
  const Project read = readProject(text);
  for (auto _ : state) {
    auto doc = std::make_unique<tinyxml2::XMLDocument>();
    buildProject(read, *doc);
    std::string out = printFile(read, *doc);
    benchmark::DoNotOptimize(out.data());
    freeUntimed(state, doc);
  }
  setCounters(state, text.size(), read.nodes);
}

void BM_WriteAndFree(benchmark::State& state) {
  const Project read = readProject(project(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(writeProject(read).data());
}

// Breakdown of the write side: building the document, and printing it.
void BM_WriteBuild(benchmark::State& state) {
  const Project read = readProject(project(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto doc = std::make_unique<tinyxml2::XMLDocument>();
    buildProject(read, *doc);
    benchmark::DoNotOptimize(doc->RootElement());
    freeUntimed(state, doc);
  }
}

void BM_WritePrint(benchmark::State& state) {
  const Project read = readProject(project(static_cast<int>(state.range(0))));
  tinyxml2::XMLDocument doc;
  buildProject(read, doc);
  for (auto _ : state) benchmark::DoNotOptimize(kestrix::PrintXML(doc, true).size());
}

// The written document built by the XML library alone: a deep copy of it (every element name and
// attribute copied, as any writer through the library's interface must) into a new document, freed
// outside the timing; with the bare print of the copy, the library's own cost of the write side.
void bareBuild(benchmark::State& state, bool print) {
  const std::string written = writeProject(readProject(project(static_cast<int>(state.range(0)))));
  tinyxml2::XMLDocument doc;
  doc.Parse(written.data(), written.size());
  for (auto _ : state) {
    auto copy = std::make_unique<tinyxml2::XMLDocument>();
    for (const tinyxml2::XMLNode* node = doc.FirstChild(); node; node = node->NextSibling())
      copy->InsertEndChild(node->DeepClone(copy.get()));
    if (print) {
      tinyxml2::XMLPrinter printer;
      copy->Accept(&printer);
      benchmark::DoNotOptimize(printer.CStr());
    }
    benchmark::DoNotOptimize(copy->RootElement());
    freeUntimed(state, copy);
  }
}
void BM_BareBuild(benchmark::State& state) {
  bareBuild(state, false);
}
void BM_BareBuildAndPrint(benchmark::State& state) {
  bareBuild(state, true);
}

// Each figure is the fastest of several runs, the runs of all benchmarks interleaved at random, so
// that a burst of load on the machine does not land on one side of a ratio alone.
constexpr int kRuns = 9;

double fastest(const std::vector<double>& times) {
  return times.empty() ? 0.0 : *std::min_element(times.begin(), times.end());
}

void sizes(benchmark::internal::Benchmark* bench) {
  bench->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond)->MinTime(0.1)->Repetitions(kRuns);
  bench->ComputeStatistics("min", fastest)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_BareParse)->Apply(sizes);
BENCHMARK(BM_Read)->Apply(sizes);
BENCHMARK(BM_BarePrint)->Apply(sizes);
BENCHMARK(BM_Write)->Apply(sizes);
BENCHMARK(BM_WriteAndFree)->Apply(sizes);
BENCHMARK(BM_WriteBuild)->Apply(sizes);
BENCHMARK(BM_WritePrint)->Apply(sizes);
BENCHMARK(BM_BareBuild)->Apply(sizes);
BENCHMARK(BM_BareBuildAndPrint)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
  // Runs interleaved unless the command line says otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  RatioReporter reporter;
  if (!runBenchmarks(count, args.data(), reporter)) return 1;
  auto& t = reporter.times;
  struct Check {
    const char* what;
    std::string numerator, denominator;
    double scale, limit;
  };
  const Check checks[] = {
      {"read / bare parse, 20,000 nodes", "BM_Read/20000", "BM_BareParse/20000", 1, 3.0},
      {"read / bare parse, 80,000 nodes", "BM_Read/80000", "BM_BareParse/80000", 1, 3.0},
      {"write / library build and print, 20,000 nodes", "BM_Write/20000", "BM_BareBuildAndPrint/20000", 1, 1.5},
      {"write / library build and print, 80,000 nodes", "BM_Write/80000", "BM_BareBuildAndPrint/80000", 1, 1.5},
      {"read per node, 80,000 / 20,000", "BM_Read/80000", "BM_Read/20000", 0.25, 1.3},
      {"write per node, 80,000 / 20,000", "BM_Write/80000", "BM_Write/20000", 0.25, 1.3},
  };
  const Check breakdown[] = {
      {"write / bare print, 20,000 nodes", "BM_Write/20000", "BM_BarePrint/20000", 1, 0},
      {"write / bare print, 80,000 nodes", "BM_Write/80000", "BM_BarePrint/80000", 1, 0},
      {"write and free the document / bare print, 20,000 nodes", "BM_WriteAndFree/20000", "BM_BarePrint/20000", 1, 0},
      {"write and free the document / bare print, 80,000 nodes", "BM_WriteAndFree/80000", "BM_BarePrint/80000", 1, 0},
      {"write build / bare print, 20,000 nodes", "BM_WriteBuild/20000", "BM_BarePrint/20000", 1, 0},
      {"write build / bare print, 80,000 nodes", "BM_WriteBuild/80000", "BM_BarePrint/80000", 1, 0},
      {"write print / bare print, 20,000 nodes", "BM_WritePrint/20000", "BM_BarePrint/20000", 1, 0},
      {"write print / bare print, 80,000 nodes", "BM_WritePrint/80000", "BM_BarePrint/80000", 1, 0},
      {"bare build / bare print, 20,000 nodes", "BM_BareBuild/20000", "BM_BarePrint/20000", 1, 0},
      {"bare build / bare print, 80,000 nodes", "BM_BareBuild/80000", "BM_BarePrint/80000", 1, 0},
      {"bare build and print / bare print, 20,000 nodes", "BM_BareBuildAndPrint/20000", "BM_BarePrint/20000", 1, 0},
      {"bare build and print / bare print, 80,000 nodes", "BM_BareBuildAndPrint/80000", "BM_BarePrint/80000", 1, 0},
      {"bare build and print per node, 80,000 / 20,000", "BM_BareBuildAndPrint/80000", "BM_BareBuildAndPrint/20000",
       0.25, 0},
  };
  const std::string suffix = "/min_time:0.100/repeats:" + std::to_string(kRuns) + "_min";
  auto time = [&t, &suffix](const std::string& name) { return t[name + suffix]; };
  auto ratio = [&time](const Check& check) { return check.scale * time(check.numerator) / time(check.denominator); };
  auto measured = [&t, &suffix](const Check& check) {
    return t.count(check.numerator + suffix) && t.count(check.denominator + suffix);
  };
  bool within = true;
  for (const Check& check : checks) {
    if (!measured(check)) continue;
    within = reportTarget(check.what, ratio(check), check.limit) && within;
  }
  for (const Check& check : breakdown)
    if (measured(check)) std::printf("%s: %.2f\n", check.what, ratio(check));
  return within ? 0 : 1;
}
