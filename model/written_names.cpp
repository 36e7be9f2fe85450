#include "model/written_names.h"

#include <fmt/format.h>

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

  // A name of the scope; a name that changes must not meet another of the scope, nor one of taken.
  void add(Scope& scope, const char* name, const NodeModelLibrary* taken = nullptr) {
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
    std::string_view other;
    if (!added && first->second != original)
      other = first->second;
    else if (changed && taken && taken->contains(written))
      other = written;
    if (other.data())
      report(scope.owner + written,
             fmt::format("the {} \"{}\" and \"{}\"{} would both be written as \"{}\"", scope.plural,
                         ShowNonXmlCharacters(other), ShowNonXmlCharacters(original), scope.owner, written));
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
  // A name met twice (as a tree and as the model standing for it) is told once.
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

Result<void> checkWrittenNames(const tinyxml2::XMLDocument& doc, const NodeModelLibrary* library) {
  const XMLElement* root = doc.FirstChildElement("root");
  if (!root) return {};
  WrittenNames names;
  WrittenNames::Scope trees{"trees", "tree", "ID"};
  WrittenNames::Scope models{"models", "model", "ID"};
  for (const XMLElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
    const std::string_view kind = child->Name();
    if (kind == "include") {
      names.addPath(child->Attribute("path"));
    } else if (kind == "BehaviorTree") {
      names.add(trees, child->Attribute("ID"));
      // Every node below, depth first, without recursion.
      for (const XMLElement* node = child->FirstChildElement(); node;) {
        names.add(models, nodeModelName(*node), library);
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
      names.add(models, id, library);
      WrittenNames::Scope ports{"ports", "port", "name",
                                fmt::format(" of the model \"{}\"", ShowNonXmlCharacters(id ? id : ""))};
      for (const XMLElement* port = model->FirstChildElement(); port; port = port->NextSiblingElement())
        names.add(ports, port->Attribute("name"));
    }
  }
  return names.result();
}

}  // namespace

Result<std::string> PrintXMLFile(const tinyxml2::XMLDocument& doc, bool pretty, const NodeModelLibrary* library,
                                 std::size_t* leftOut) {
  std::size_t count = 0;
  std::string text = PrintXML(doc, pretty, &count);
  if (leftOut) *leftOut = count;
  // Only what was left out can change a name.
  if (count > 0) {
    if (auto names = checkWrittenNames(doc, library); !names) return Error(std::move(names.error()));
  }
  return text;
}

}  // namespace kestrix
