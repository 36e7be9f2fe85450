#include "model/written_names.h"

#include <fmt/format.h>

#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "model/xml_printer.h"

namespace kestrix {

namespace {

using tinyxml2::XMLElement;

// The names a tree or project file holds, as the printers write them: what must stay apart and
// what must not become empty.
class WrittenNames {
 public:
  // The names of one kind in one place: the trees of the file, the models, the ports of a model.
  struct Scope {
    std::string_view plural;
    std::string_view single;
    std::string_view nameWord;                                 // what the name is called in the file
    std::string owner;                                         // the place, for the ports of a model
    std::unordered_map<std::string, std::string> byWritten{};  // written form -> the first name with it
  };

  // A name of the scope: no two of them may be written as one. A name that changes must not become
  // what clash (the written name) finds either: a name of the same kind outside the scope (an empty
  // text), or of another kind (a text that says what it names; nothing when there is none).
  template <typename Clash>
  void add(Scope& scope, const char* name, Clash clash) {
    const std::string_view original(name ? name : "");
    std::string written(original);
    const bool changed = LeaveOutNonXmlCharacters(written) > 0;
    if (changed && written.empty()) {
      report(scope.owner + '\0' + std::string(original),
             fmt::format("the {} \"{}\"{} would be written with an empty {}", scope.single,
                         ShowNonXmlCharacters(original), scope.owner, scope.nameWord));
      return;
    }
    const auto [first, added] = scope.byWritten.try_emplace(written, original);
    // What the name would become outside the scope is told first: it names the other place.
    if (const std::optional<std::string> met = changed ? clash(written) : std::nullopt) {
      if (met->empty()) return reportMerged(scope, written, original, written);
      return report(scope.owner + written, fmt::format("the {} \"{}\"{} would be written as \"{}\", {}", scope.single,
                                                       ShowNonXmlCharacters(original), scope.owner, written, *met));
    }
    if (!added && first->second != original) reportMerged(scope, first->second, original, written);
  }
  void add(Scope& scope, const char* name) {
    add(scope, name, [](const std::string&) { return std::optional<std::string>(); });
  }

  // A path must be written as it is: any other names another file, or none.
  void addPath(const char* path) {
    std::string written(path ? path : "");
    if (LeaveOutNonXmlCharacters(written) > 0)
      report(std::string(path),
             fmt::format("the path \"{}\" would be written as \"{}\"", ShowNonXmlCharacters(path), written));
  }

  Result<void> result() const {
    if (problems_.empty()) return {};
    std::string text =
        "Leaving out the characters that an XML file cannot hold would change what the file names, so it was not "
        "written. Rename these, then save again:";
    for (const std::string& problem : problems_) text += "\n- " + problem;
    if (count_ > problems_.size()) text += fmt::format("\n- ... and {} more", count_ - problems_.size());
    return Error(std::move(text));
  }

 private:
  void reportMerged(const Scope& scope, std::string_view other, std::string_view original, const std::string& written) {
    report(scope.owner + written,
           fmt::format("the {} \"{}\" and \"{}\"{} would both be written as \"{}\"", scope.plural,
                       ShowNonXmlCharacters(other), ShowNonXmlCharacters(original), scope.owner, written));
  }

  // A name met more than once (a tree, the SubTree nodes that name it, the model that stands for it)
  // is told once.
  void report(std::string key, std::string problem) {
    if (!reported_.insert(std::move(key)).second) return;
    ++count_;
    if (problems_.size() < kListed) problems_.push_back(std::move(problem));
  }

  static constexpr std::size_t kListed = 10;  // a box of a screen's height at most
  std::unordered_set<std::string> reported_;
  std::vector<std::string> problems_;
  std::size_t count_ = 0;
};

// The model a node element names: its "ID" in the typed style, else its element name.
const char* nodeModelName(const XMLElement& node) {
  const char* id = node.Attribute("ID");
  return id ? id : node.Name();
}

bool isSubTreeElement(const XMLElement& node) {
  const std::string_view name = node.Name();
  return name == "SubTree" || name == "SubTreePlus" || name == "Subtree";
}

// What a model's changed name, as written, would meet in the project: another model, or the
// SubTree model that stands for a tree of that name.
std::optional<std::string> modelNameClash(const std::string& written, const NamesAround& around) {
  if (!around.models) return std::nullopt;
  const auto model = around.models->find(written);
  if (model == around.models->end() || !model->second) return std::nullopt;
  return model->second->type == BT::NodeType::SubTree ? "the name of a tree" : std::string();
}

// What a tree's changed name, as written, would also be the name of: a model that is no SubTree,
// or a tree of an included file, which the file's own would hide; the editor refuses both names
// for a tree.
std::optional<std::string> treeNameClash(const std::string& written, const NamesAround& around) {
  if (around.models) {
    const auto model = around.models->find(written);
    if (model != around.models->end() && model->second && model->second->type != BT::NodeType::SubTree)
      return "the name of a model";
  }
  if (const auto tree = around.includedTrees.find(written); tree != around.includedTrees.end())
    return fmt::format("the name of a tree of the included file \"{}\"", ShowNonXmlCharacters(tree->second));
  return std::nullopt;
}

Result<void> checkWrittenNames(const tinyxml2::XMLDocument& doc, const NamesAround& around) {
  const XMLElement* root = doc.FirstChildElement("root");
  if (!root) return {};
  WrittenNames names;
  WrittenNames::Scope trees{"trees", "tree", "ID"};
  WrittenNames::Scope models{"models", "model", "ID"};
  const auto treeClash = [&around](const std::string& written) { return treeNameClash(written, around); };
  const auto modelClash = [&around](const std::string& written) { return modelNameClash(written, around); };
  for (const XMLElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
    const std::string_view kind = child->Name();
    if (kind == "include") {
      names.addPath(child->Attribute("path"));
    } else if (kind == "BehaviorTree") {
      names.add(trees, child->Attribute("ID"), treeClash);
      // Every node below, depth first, without recursion. A SubTree node names a tree.
      for (const XMLElement* node = child->FirstChildElement(); node;) {
        if (isSubTreeElement(*node))
          names.add(trees, node->Attribute("ID"));
        else
          names.add(models, nodeModelName(*node), modelClash);
        if (const XMLElement* first = node->FirstChildElement()) {
          node = first;
          continue;
        }
        while (node != child && !node->NextSiblingElement()) node = node->Parent()->ToElement();
        node = node == child ? nullptr : node->NextSiblingElement();
      }
    }
  }
  // Models after the trees: a tree whose name two models share is told as the trees.
  for (const XMLElement* list = root->FirstChildElement("TreeNodesModel"); list;
       list = list->NextSiblingElement("TreeNodesModel")) {
    for (const XMLElement* model = list->FirstChildElement(); model; model = model->NextSiblingElement()) {
      const char* id = model->Attribute("ID");
      names.add(models, id, modelClash);
      WrittenNames::Scope ports{"ports", "port", "name",
                                fmt::format(" of the model \"{}\"", ShowNonXmlCharacters(id ? id : ""))};
      for (const XMLElement* port = model->FirstChildElement(); port; port = port->NextSiblingElement())
        names.add(ports, port->Attribute("name"));
    }
  }
  return names.result();
}

}  // namespace

Result<std::string> PrintXMLFile(const tinyxml2::XMLDocument& doc, bool pretty, const NamesAround& around,
                                 std::size_t* leftOut) {
  std::size_t count = 0;
  std::string text = PrintXML(doc, pretty, &count);
  if (leftOut) *leftOut = count;
  // Only what was left out can change a name.
  if (count > 0) {
    if (auto names = checkWrittenNames(doc, around); !names) return Error(std::move(names.error()));
  }
  return text;
}

}  // namespace kestrix
