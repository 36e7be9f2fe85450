#pragma once
// Small helpers shared by the XML tests: a model library from inline XML and parsed documents.
#include <tinyxml2.h>

#include <QString>
#include <QTest>
#include <memory>
#include <string>

#include "model/NodeModel.h"
#include "model/bt_enums.h"
#include "model/exact_text.h"
#include "model/xml_reader.h"

namespace xmlfix {

// Models for the tests: a few built-ins (flag 1) and project models.
inline constexpr const char* kModels = R"(
<TreeNodesModel>
  <Control ID="Sequence"/>
  <Control ID="Fallback"/>
  <Decorator ID="Inverter"/>
  <Action ID="AlwaysSuccess"/>
  <Action ID="SaySomething"><input_port name="message" default="hi"/></Action>
  <Action ID="Move"><input_port name="goal"/><input_port name="speed" default="5"/><output_port name="done"/></Action>
  <Condition ID="IsFull"><input_port name="level"/></Condition>
  <Action ID="Other"><input_port name="x"/></Action>
  <SubTree ID="Grasp"><input_port name="object"/><output_port name="result"/></SubTree>
</TreeNodesModel>)";

inline bool isBuiltinId(const std::string& id) {
  return id == "Sequence" || id == "Fallback" || id == "Inverter" || id == "AlwaysSuccess";
}

inline NodeModelLibraryPtr library(const char* text = kModels) {
  auto models = std::make_shared<NodeModelLibrary>();
  tinyxml2::XMLDocument doc;
  doc.Parse(text);
  for (auto* e = doc.FirstChildElement()->FirstChildElement(); e; e = e->NextSiblingElement()) {
    auto model = kestrix::ParseNodeModel(e);
    if (!model) qFatal("bad fixture model: %s", model.error().c_str());
    if (isBuiltinId((*model)->registrationId)) (*model)->setFlag(kestrix::NodeModel::BuiltIn, true);
    models->emplace((*model)->registrationId, *model);
  }
  return models;
}

// Parses a document; a broken fixture stops the test.
inline std::unique_ptr<tinyxml2::XMLDocument> parse(const std::string& text) {
  auto doc = std::make_unique<tinyxml2::XMLDocument>();
  if (doc->Parse(text.c_str()) != tinyxml2::XML_SUCCESS) qFatal("bad fixture XML: %s", doc->ErrorStr());
  return doc;
}

// Resets the process-wide format after each test that changes it.
struct FormatGuard {
  explicit FormatGuard(BT::BTFormat format) { kestrix::setCurrentFormat(format); }
  ~FormatGuard() { kestrix::setCurrentFormat(BT::BTFormat::V4); }
};

// Every character, a leading U+FEFF too.
inline QString q(const std::string& text) {
  return kestrix::fromUtf8Exactly(text);
}

}  // namespace xmlfix
