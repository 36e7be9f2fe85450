// kx_xmltool: checks the model library's XML handling from the shell.
//   kx_xmltool verify|dump|roundtrip|hash FILE [--format 3|4] [--builtin F]... [--models F]...
//              [--plain] [--old-xml] [--omit-empty] [--uids]
//   kx_xmltool generate NODES FILE   writes the generated big tree of that many nodes
// Errors go to standard error as the library's text (exit 1); usage errors exit 2.
#include <fmt/format.h>
#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/kx_big_tree.h"
#include "model/allocator.h"
#include "model/TreeInstance.h"
#include "model/xml_printer.h"
#include "model/xml_reader.h"
#include "model/xml_verifier.h"
#include "model/xml_writer.h"

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// One parsed command line. Whatever the arguments leave out keeps the defaults set here, so a bare
// command and file run with format 4.
struct Options {
  std::string command;
  std::string file;
  BT::BTFormat format = BT::BTFormat::V4;
  std::vector<std::string> builtinFiles;
  std::vector<std::string> modelFiles;
  bool plain = false;
  kestrix::SaveXMLParams params;
};

constexpr const char* kUsage =
    "usage: kx_xmltool verify|dump|roundtrip|hash FILE [--format 3|4] [--builtin F]... [--models F]...\n"
    "                  [--plain] [--old-xml] [--omit-empty] [--uids]\n"
    "       kx_xmltool generate NODES FILE\n";

// Writes the generated tree of `nodes` nodes; 1 when the file cannot be written.
int generate(const char* nodes, const char* path) {
  // strtol stops at the first character it can't use, so "12x" leaves "x" behind and is refused.
  // An empty argument gives 0 and fails the lower bound. A number too large for long is clamped,
  // fails the upper bound, and so never reaches the cast to int.
  char* end = nullptr;
  const long count = std::strtol(nodes, &end, 10);
  if (*end != '\0' || count < 3 || count > 10'000'000) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string xml = kxtest::bigTreeXml(static_cast<int>(count));
  std::FILE* out = std::fopen(path, "wb");
  // A failed open leaves this false without calling fwrite on a null stream; a short write counts
  // as a failure too.
  const bool written = out && std::fwrite(xml.data(), 1, xml.size(), out) == xml.size();
  // fclose flushes what is still buffered, so writing can fail here even after fwrite took every
  // byte.
  if (out && std::fclose(out) != 0) return 1;
  if (!written) std::fprintf(stderr, "Can't write %s\n", path);
  return written ? 0 : 1;
}

// Gives nothing on a usage error, which main answers with the usage text and exit code 2. After
// the command, the file and the options may come in any order.
std::optional<Options> parseArguments(int argc, char* argv[]) {
  if (argc < 3) return std::nullopt;
  Options options;
  options.command = argv[1];
  if (options.command != "verify" && options.command != "dump" && options.command != "roundtrip" &&
      options.command != "hash")
    return std::nullopt;
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option that needs a value but stands last matches no branch of its own and ends at the
    // "--" check below, which refuses it.
    const bool hasValue = i + 1 < argc;
    if (arg == "--format" && hasValue) {
      // Stepping i here consumes the value, so the loop doesn't read it again as an option or as
      // the file.
      const std::string_view value = argv[++i];
      if (value == "3")
        options.format = BT::BTFormat::V3;
      else if (value == "4")
        options.format = BT::BTFormat::V4;
      else
        return std::nullopt;
    } else if (arg == "--builtin" && hasValue) {
      options.builtinFiles.emplace_back(argv[++i]);
    } else if (arg == "--models" && hasValue) {
      options.modelFiles.emplace_back(argv[++i]);
    } else if (arg == "--plain") {
      options.plain = true;
    } else if (arg == "--old-xml") {
      options.params.oldXml = true;
    } else if (arg == "--omit-empty") {
      options.params.omitEmpty = true;
    } else if (arg == "--uids") {
      options.params.writeUid = true;
    } else if (arg.starts_with("--") || !options.file.empty()) {
      // Reached by an unknown option and by a second file name.
      return std::nullopt;
    } else {
      options.file = arg;
    }
  }
  // Options alone can satisfy the count check at the top: "verify --plain" has three arguments but
  // names no file.
  if (options.file.empty()) return std::nullopt;
  return options;
}

kestrix::Result<void> loadDocument(XMLDocument& doc, const std::string& path) {
  if (doc.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS)
    return kestrix::Error(fmt::format("Error parsing the XML:\n{}", doc.ErrorStr()));
  return {};
}

// Takes a file whose root is the model list itself as well as one that holds the list directly
// below another root. Null means no list, which addModels accepts as nothing to add.
const XMLElement* modelList(const XMLDocument& doc) {
  const XMLElement* root = doc.RootElement();
  if (!root) return nullptr;
  if (std::strcmp(root->Name(), "TreeNodesModel") == 0) return root;
  return root->FirstChildElement("TreeNodesModel");
}

// Adds the models of one "TreeNodesModel" element; the first model of an ID wins and the first
// read error is kept for later.
void addModels(const XMLElement* list, bool builtin, NodeModelLibrary& library, std::optional<std::string>& error) {
  if (!list) return;
  for (const XMLElement* element = list->FirstChildElement(); element; element = element->NextSiblingElement()) {
    auto model = kestrix::ParseNodeModel(element);
    if (!model) {
      if (!error) error = model.error();
      continue;
    }
    if (builtin) (*model)->setFlag(kestrix::NodeModel::BuiltIn, true);
    library.emplace((*model)->registrationId, *model);
  }
}

// A file that can't be loaded adds no models, but its error goes into the same slot as the model
// errors, so the caller can carry on with the next file.
void addModelFile(const std::string& path, bool builtin, NodeModelLibrary& library, std::optional<std::string>& error) {
  XMLDocument doc;
  if (auto loaded = loadDocument(doc, path); !loaded) {
    if (!error) error = loaded.error();
    return;
  }
  addModels(modelList(doc), builtin, library, error);
}

// Builds a new document instead of editing the source. Only the main tree's name and the include
// paths are copied over; trees and models are written from their parsed form, so the output shows
// what survived parsing. The source must have a root element.
std::string roundTrip(const XMLDocument& source, const std::vector<kestrix::TreeInstance>& trees,
                      const NodeModelLibrary& library, const Options& options) {
  XMLDocument out;
  out.InsertEndChild(out.NewDeclaration());
  XMLElement* root = out.NewElement("root");
  out.InsertEndChild(root);
  root->SetAttribute("TRLIC_format", static_cast<int>(options.format));
  const XMLElement* sourceRoot = source.RootElement();
  if (const char* mainTree = sourceRoot->Attribute("main_tree_to_execute"))
    root->SetAttribute("main_tree_to_execute", mainTree);
  for (const XMLElement* include = sourceRoot->FirstChildElement("include"); include;
       include = include->NextSiblingElement("include")) {
    XMLElement* copy = out.NewElement("include");
    // An include without a path is still copied, just without the attribute.
    if (const char* path = include->Attribute("path")) copy->SetAttribute("path", path);
    root->InsertEndChild(copy);
  }
  for (const kestrix::TreeInstance& tree : trees) {
    XMLElement* element = out.NewElement("BehaviorTree");
    root->InsertEndChild(element);
    kestrix::SaveTreeToXML(tree, element, options.params);
  }
  XMLElement* models = out.NewElement("TreeNodesModel");
  root->InsertEndChild(models);
  kestrix::SaveNodeModelsToXML(library, models);
  return kestrix::PrintXML(out, !options.plain);
}

// Loads the file, gathers the models, verifies, parses every tree and only then builds the
// command's output as one string. Nothing is printed on the way, so a failure in the last tree
// leaves standard output empty.
kestrix::Result<std::string> run(const Options& options) {
  // The format is set for the library as a whole and not passed to the later calls, so it has to
  // come before them.
  kestrix::setCurrentFormat(options.format);

  XMLDocument doc;
  if (auto loaded = loadDocument(doc, options.file); !loaded) return kestrix::Error(loaded.error());

  auto library = std::make_shared<NodeModelLibrary>();
  std::optional<std::string> modelError;
  // The order decides between models of the same ID: one from a --builtin file beats one from a
  // --models file, and both beat the document's own.
  for (const std::string& path : options.builtinFiles) addModelFile(path, true, *library, modelError);
  for (const std::string& path : options.modelFiles) addModelFile(path, false, *library, modelError);
  // Unlike in modelList, only a list below the root counts here.
  if (const XMLElement* root = doc.RootElement())
    addModels(root->FirstChildElement("TreeNodesModel"), false, *library, modelError);

  // Checked before the kept model error, so when both exist the verification error is the one
  // reported.
  if (auto verified = kestrix::VerifyXML(doc.RootElement(), library); !verified)
    return kestrix::Error(verified.error());
  // Stops here because the library lacks the model that failed, and the trees below are parsed
  // against it.
  if (modelError) return kestrix::Error(*modelError);

  std::vector<kestrix::TreeInstance> trees;
  for (const XMLElement* element = doc.RootElement()->FirstChildElement("BehaviorTree"); element;
       element = element->NextSiblingElement("BehaviorTree")) {
    auto tree = kestrix::ParseBehaviorTree(library, element);
    if (!tree) return kestrix::Error(tree.error());
    trees.push_back(std::move(*tree));
  }

  std::string out;
  if (options.command == "verify") {
    // Reached only once every tree has been parsed too, so OK says more than that VerifyXML
    // passed.
    out = "OK\n";
  } else if (options.command == "dump") {
    for (const auto& tree : trees) out += kestrix::toStr(tree);
  } else if (options.command == "hash") {
    // Padded to sixteen hex digits, so a hash of 255 prints as 0x00000000000000ff.
    for (auto& tree : trees) out += fmt::format("{} 0x{:016x}\n", tree.treeId, tree.hash());
  } else {
    // An exception thrown while writing becomes an ordinary error, so main reports it and returns
    // 1.
    try {
      out = roundTrip(doc, trees, *library, options);
    } catch (const std::exception& error) {
      return kestrix::Error(error.what());
    }
  }
  return out;
}

}  // namespace

int main(int argc, char* argv[]) {
  kestrix::tuneAllocator();
  // Handled before parseArguments, which doesn't know this command: with a wrong number of
  // arguments, generate falls through to it and gets the usage text.
  if (argc == 4 && std::strcmp(argv[1], "generate") == 0) return generate(argv[2], argv[3]);
  auto options = parseArguments(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  auto result = run(*options);
  if (!result) {
    std::fwrite(result.error().data(), 1, result.error().size(), stderr);
    std::fputc('\n', stderr);
    return 1;
  }
  // Written by size with no line end added; the commands put in their own.
  std::fwrite(result->data(), 1, result->size(), stdout);
  return 0;
}
