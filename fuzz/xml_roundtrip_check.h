#pragma once
// The check behind the XML reader fuzz target, shared with the test that replays its corpus.
// Input: the first byte chooses format 3 (bit 0 set) or 4, the plain printer (bit 1) or the
// indenting one, the older element style (bit 2) and leaving empty values out (bit 3); the rest is
// a document. Everything must be read or refused with an error text, and whatever is read must be
// written back readable, read back as the same trees, and written again as the same text.
#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/NodeModel.h"
#include "model/TreeInstance.h"
#include "model/xml_printer.h"
#include "model/xml_reader.h"
#include "model/xml_verifier.h"
#include "model/xml_writer.h"

namespace kxfuzz {

// The built-in models that the realistic seed files use, with a few ports and a SubTree model.
inline constexpr const char* kFixedModels = R"(<TreeNodesModel>
  <Action ID="AlwaysFailure"/>
  <Action ID="AlwaysSuccess"/>
  <Action ID="Script"><input_port name="code"/></Action>
  <Action ID="SetBlackboard"><inout_port name="output_key"/><input_port name="value"/></Action>
  <Action ID="Sleep"><input_port name="msec"/></Action>
  <Condition ID="ScriptCondition"><input_port name="code"/></Condition>
  <Control ID="Fallback"/>
  <Control ID="Parallel"><input_port name="success_count" default="-1"/><input_port name="failure_count" default="1"/></Control>
  <Control ID="ReactiveSequence"/>
  <Control ID="Sequence"/>
  <Control ID="SequenceStar"/>
  <Decorator ID="ForceSuccess"/>
  <Decorator ID="Inverter"/>
  <Decorator ID="RetryUntilSuccessful"><input_port name="num_attempts" default="3"/></Decorator>
  <Decorator ID="Timeout"><input_port name="msec"/></Decorator>
  <SubTree ID="Grasp"><input_port name="object"/><output_port name="result"/></SubTree>
</TreeNodesModel>)";

// A fresh copy of the small fixed library (built-in models), so that models a document adds never
// leak into the next input.
inline NodeModelLibraryPtr fixedLibrary() {
  static const std::vector<kestrix::NodeModel> models = [] {
    std::vector<kestrix::NodeModel> list;
    tinyxml2::XMLDocument doc;
    doc.Parse(kFixedModels);
    for (auto* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
      if (auto model = kestrix::ParseNodeModel(e)) {
        (*model)->setFlag(kestrix::NodeModel::BuiltIn, true);
        list.push_back(**model);
      }
    }
    return list;
  }();
  auto library = std::make_shared<NodeModelLibrary>();
  for (const auto& model : models) library->emplace(model.registrationId, std::make_shared<kestrix::NodeModel>(model));
  return library;
}

enum class Outcome {
  Refused,      // the document was refused with an error text: nothing more to check
  Stable,       // read, written, read back as the same trees and written again as the same text
  WriterBroke,  // the written text is no XML, or holds a character XML cannot hold
  Unreadable,   // the written text is refused by the verifier or a reader
  Changed,      // the trees read back differ from the trees read first
  Unstable,     // writing the trees read back gives other bytes
};

inline bool isFault(Outcome outcome) {
  return outcome != Outcome::Refused && outcome != Outcome::Stable;
}

struct ReadDocument {
  NodeModelLibraryPtr library;
  std::vector<kestrix::TreeInstance> trees;
};

// Reads a document the way the editor does: its models join the library first, then the whole
// document is verified, then each tree is read. Nothing when any step refuses the text.
inline std::optional<ReadDocument> readDocument(const std::string& text) {
  tinyxml2::XMLDocument doc;
  doc.Parse(text.data(), text.size());
  if (doc.Error()) return std::nullopt;
  ReadDocument read{fixedLibrary(), {}};
  const tinyxml2::XMLElement* root = doc.RootElement();
  if (!root) return std::nullopt;
  if (const tinyxml2::XMLElement* list = root->FirstChildElement("TreeNodesModel")) {
    for (auto* e = list->FirstChildElement(); e; e = e->NextSiblingElement()) {
      auto model = kestrix::ParseNodeModel(e);
      if (!model) return std::nullopt;
      read.library->emplace((*model)->registrationId, *model);  // the first model of an ID wins
    }
  }
  if (!kestrix::VerifyXML(root, read.library)) return std::nullopt;
  for (auto* e = root->FirstChildElement("BehaviorTree"); e; e = e->NextSiblingElement("BehaviorTree")) {
    auto tree = kestrix::ParseBehaviorTree(read.library, e);
    if (!tree) return std::nullopt;
    read.trees.push_back(std::move(*tree));
  }
  return read;
}

inline std::string writeDocument(const ReadDocument& read, const kestrix::SaveXMLParams& params, bool pretty) {
  tinyxml2::XMLDocument out;
  out.InsertEndChild(out.NewDeclaration());
  auto* outRoot = out.NewElement("root");
  out.InsertEndChild(outRoot);
  outRoot->SetAttribute("TRLIC_format", static_cast<int>(kestrix::currentFormat()));
  for (const auto& tree : read.trees) {
    auto* element = out.NewElement("BehaviorTree");
    outRoot->InsertEndChild(element);
    kestrix::SaveTreeToXML(tree, element, params);
  }
  auto* models = out.NewElement("TreeNodesModel");
  outRoot->InsertEndChild(models);
  kestrix::SaveNodeModelsToXML(*read.library, models);  // models read from XML always have a named type
  return kestrix::PrintXML(out, pretty);
}

// What the writer leaves out by rule, applied to trees as they were read so that they compare with
// the trees read back from the written text. Every difference not listed here is a fault; a new
// entry is a decision about what a save may drop. (The uids and a tree's full path are not
// written unless asked for either, but take no part in a tree's hash.)
inline void applyWriterOmissions(kestrix::TreeInstance& tree, const kestrix::SaveXMLParams& params) {
  // Characters XML cannot hold (control characters, U+FFFE, U+FFFF, halves of surrogate pairs,
  // bytes that are no UTF-8) are left out of every name, value and text written.
  const auto clean = [](std::string& text) { return kestrix::LeaveOutNonXmlCharacters(text) > 0; };
  clean(tree.treeId);
  for (const kestrix::NodeInstance::Ptr& node : tree.nodes) {
    if (!node) continue;
    clean(node->name);
    for (std::string& value : node->portValues) clean(value);
    for (auto& [attribute, text] : node->specialAttributes) clean(text);
    if (!node->model) continue;
    auto model = std::make_shared<kestrix::NodeModel>(*node->model);
    bool changed = clean(model->registrationId);
    changed = clean(model->iconName) || changed;
    for (kestrix::PortModel& port : model->ports)
      for (std::string* text : {&port.name, &port.defaultValue, &port.type, &port.description})
        changed = clean(*text) || changed;
    if (changed) node->model = std::move(model);
    // With empty values left out, an empty remapping of a SubTree node is not written either; as a
    // remapping port is made from its attribute, the node read back has no such port.
    if (params.omitEmpty && node->model->type == BT::NodeType::SubTree) {
      auto model = std::make_shared<kestrix::NodeModel>(*node->model);
      std::vector<std::string> values;
      model->ports.clear();
      for (std::size_t i = 0; i < node->model->ports.size() && i < node->portValues.size(); ++i) {
        const kestrix::PortModel& port = node->model->ports[i];
        if (port.direction == PortDirection::Remapping && node->portValues[i].empty()) continue;
        model->ports.push_back(port);
        values.push_back(node->portValues[i]);
      }
      node->model = std::move(model);
      node->portValues = std::move(values);
    }
    // An empty instance name is not written: read back, the node is named after its model.
    if (node->name.empty()) node->name = node->model->registrationId;
    // An empty value of a port with a default is not written (nor any empty value when empty
    // values are left out): read back, the port takes its default.
    const auto& ports = node->model->ports;
    for (std::size_t i = 0; i < ports.size() && i < node->portValues.size(); ++i)
      if (node->portValues[i].empty()) node->portValues[i] = ports[i].defaultValue;
    // An empty reserved attribute is not written.
    std::erase_if(node->specialAttributes, [](const auto& entry) { return entry.second.empty(); });
  }
}

inline Outcome checkXmlInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return Outcome::Refused;
  kestrix::setCurrentFormat(data[0] & 1 ? BT::BTFormat::V3 : BT::BTFormat::V4);
  const bool pretty = (data[0] & 2) == 0;
  const kestrix::SaveXMLParams params{true, (data[0] & 4) != 0, (data[0] & 8) != 0};
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  // The single-element text forms take the same bytes.
  (void)kestrix::ParseNodeText(text, fixedLibrary());
  (void)kestrix::ParseNodeModelText(text);

  auto first = readDocument(text);
  if (!first) return Outcome::Refused;
  const std::string firstText = writeDocument(*first, params, pretty);
  tinyxml2::XMLDocument check;
  if (check.Parse(firstText.data(), firstText.size()) != tinyxml2::XML_SUCCESS) return Outcome::WriterBroke;
  // Nor may it hold a character that XML cannot hold, which the XML library reads all the same.
  if (std::string scanned = firstText; kestrix::LeaveOutNonXmlCharacters(scanned) > 0) return Outcome::WriterBroke;

  auto second = readDocument(firstText);
  if (!second) return Outcome::Unreadable;
  if (second->trees.size() != first->trees.size()) return Outcome::Changed;
  for (std::size_t i = 0; i < first->trees.size(); ++i) {
    applyWriterOmissions(first->trees[i], params);
    if (first->trees[i].hash() != second->trees[i].hash()) return Outcome::Changed;
  }
  // Trees that hash the same write the same text: nothing outside the hash (flags, uids) moved.
  return writeDocument(*second, params, pretty) == writeDocument(*first, params, pretty) ? Outcome::Stable
                                                                                         : Outcome::Unstable;
}

}  // namespace kxfuzz
