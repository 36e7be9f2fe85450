#pragma once
// The check behind the XML reader fuzz target, shared with the test that replays its corpus.
// Input: the first byte chooses format 3 (odd) or 4 (even) and the indenting (bit 1 clear) or plain
// printer; the rest is a document. Everything must be read or refused with an error text, and a
// document that reads must round-trip to a stable text.
#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/NodeModel.h"
#include "model/TreeInstance.h"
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

enum class Outcome { Refused, ReadOnce, Stable, WriterBroke, Unstable };

// Verifies, reads models and trees, and writes them into a new printed document. Nothing when any
// step refuses the text.
inline std::optional<std::string> readAndWrite(const std::string& text, bool pretty) {
  tinyxml2::XMLDocument doc;
  doc.Parse(text.data(), text.size());
  if (doc.Error()) return std::nullopt;
  auto library = fixedLibrary();
  const tinyxml2::XMLElement* root = doc.RootElement();
  if (!kestrix::VerifyXML(root, library)) return std::nullopt;
  if (const tinyxml2::XMLElement* list = root->FirstChildElement("TreeNodesModel")) {
    for (auto* e = list->FirstChildElement(); e; e = e->NextSiblingElement()) {
      auto model = kestrix::ParseNodeModel(e);
      if (!model) return std::nullopt;
      library->emplace((*model)->registrationId, *model);
    }
  }
  std::vector<kestrix::TreeInstance> trees;
  for (auto* e = root->FirstChildElement("BehaviorTree"); e; e = e->NextSiblingElement("BehaviorTree")) {
    auto tree = kestrix::ParseBehaviorTree(library, e);
    if (!tree) return std::nullopt;
    trees.push_back(std::move(*tree));
  }

  tinyxml2::XMLDocument out;
  out.InsertEndChild(out.NewDeclaration());
  auto* outRoot = out.NewElement("root");
  out.InsertEndChild(outRoot);
  outRoot->SetAttribute("TRLIC_format", static_cast<int>(kestrix::currentFormat()));
  for (const auto& tree : trees) {
    auto* element = out.NewElement("BehaviorTree");
    outRoot->InsertEndChild(element);
    kestrix::SaveTreeToXML(tree, element, kestrix::SaveXMLParams{true, false, false});
  }
  auto* models = out.NewElement("TreeNodesModel");
  outRoot->InsertEndChild(models);
  kestrix::SaveNodeModelsToXML(*library, models);  // models read from XML always have a named type
  return kestrix::PrintXML(out, pretty);
}

inline Outcome checkXmlInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return Outcome::Refused;
  kestrix::setCurrentFormat(data[0] % 2 == 1 ? BT::BTFormat::V3 : BT::BTFormat::V4);
  const bool pretty = (data[0] & 2) == 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  // The single-element text forms take the same bytes.
  (void)kestrix::ParseNodeText(text, fixedLibrary());
  (void)kestrix::ParseNodeModelText(text);

  auto first = readAndWrite(text, pretty);
  if (!first) return Outcome::Refused;
  // The writer's own output must always parse as XML.
  tinyxml2::XMLDocument check;
  if (check.Parse(first->data(), first->size()) != tinyxml2::XML_SUCCESS) return Outcome::WriterBroke;
  // A document whose typed elements contradict its models reads once, but its faithful copy is then
  // refused by the verifier; from the second round on every text must read and stay the same.
  auto second = readAndWrite(*first, pretty);
  if (!second) return Outcome::ReadOnce;
  auto third = readAndWrite(*second, pretty);
  return third && *second == *third ? Outcome::Stable : Outcome::Unstable;
}

}  // namespace kxfuzz
