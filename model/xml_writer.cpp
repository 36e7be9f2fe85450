#include "model/xml_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory_resource>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kestrix {

namespace {

using tinyxml2::XMLElement;

void writeName(const NodeInstance& node, XMLElement* element) {
  if (!node.name.empty() && (!node.model || node.name != node.model->registrationId))
    element->SetAttribute("name", node.name.c_str());
}

void writeSpecialAttributes(const NodeInstance& node, XMLElement* element) {
  for (const auto& [attribute, value] : node.specialAttributes) {
    if (value.empty()) continue;
    const char* name = node.model ? specialAttributeName(attribute, *node.model) : ::toStr(attribute);
    if (name) element->SetAttribute(name, value.c_str());
  }
}

// How a node's element is named: after its model type with the model ID in "ID" (typed), or after
// the model ID itself. A node without a model keeps its instance name, so the file still shows
// where it was.
struct NodeStyle {
  const char* elementName;
  bool typed;
};

bool isCompactName(const std::string& id);

NodeStyle modellessStyle(const NodeInstance& node) {
  return {node.name.empty() ? "Undefined" : node.name.c_str(), false};
}

NodeStyle styleFor(const NodeInstance& node, const SaveXMLParams& params) {
  if (!node.model) return modellessStyle(node);
  const NodeModel& model = *node.model;
  const char* typeName = ::toStr(model.type);
  const bool typed =
      typeName && (model.type == BT::NodeType::SubTree || (params.oldXml && !model.hasFlag(NodeModel::BuiltIn)) ||
                   !isCompactName(model.registrationId));
  return typed ? NodeStyle{typeName, true} : NodeStyle{model.registrationId.c_str(), false};
}

void writeNodeAttributes(const NodeInstance& node, XMLElement* element, const SaveXMLParams& params, bool typed) {
  if (!node.model) {
    if (params.writeUid) element->SetAttribute("_uid", node.uid);
    return writeSpecialAttributes(node, element);
  }
  const NodeModel& model = *node.model;
  if (typed) element->SetAttribute("ID", model.registrationId.c_str());
  if (params.writeUid) element->SetAttribute("_uid", node.uid);
  writeName(node, element);

  const std::size_t count = std::min(model.ports.size(), node.portValues.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& value = node.portValues[i];
    // An empty value of a port with a default is left out: reading it back gives the default.
    if (value.empty() && (params.omitEmpty || !model.ports[i].defaultValue.empty())) continue;
    element->SetAttribute(model.ports[i].name.c_str(), value.c_str());
  }
  writeSpecialAttributes(node, element);
}

// Pre-order walk from the root; a child link that resolves to a node already written (only a
// broken link structure does that) is skipped, so a cycle cannot recurse forever. Each element is
// created with its final name: the XML library copies every name it is given.
template <typename Style, typename WriteAttributes>
void writeTree(const TreeInstance& tree, XMLElement* element, Style style, WriteAttributes writeAttributes) {
  element->SetName("BehaviorTree");
  element->SetAttribute("ID", tree.treeId.c_str());
  NodeInstance::Ptr root = tree.root();
  if (!root) return;
  tinyxml2::XMLDocument* doc = element->GetDocument();
  std::vector<std::pair<NodeInstance::Ptr, XMLElement*>> stack{{root, element}};
  std::pmr::monotonic_buffer_resource pool;
  std::pmr::unordered_set<const NodeInstance*> written(&pool);
  written.reserve(tree.nodes.size());
  while (!stack.empty()) {
    auto [node, parentElement] = std::move(stack.back());
    stack.pop_back();
    if (!written.insert(node.get()).second) continue;
    const NodeStyle nodeStyle = style(*node);
    XMLElement* nodeElement = doc->NewElement(nodeStyle.elementName);
    parentElement->InsertEndChild(nodeElement);
    writeAttributes(*node, nodeElement, nodeStyle.typed);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) {
      if (auto child = tree.lockNode(*it)) stack.emplace_back(std::move(child), nodeElement);
    }
  }
}

const char* portElementName(PortDirection direction) {
  switch (direction) {
    case PortDirection::Input:
      return "input_port";
    case PortDirection::Output:
      return "output_port";
    case PortDirection::InOut:
      return "inout_port";
    default:
      return nullptr;
  }
}

// A model ID names its element only when it is an XML name that the reader does not take for a
// typed or SubTree element; other nodes go in the typed style so that the file reads back.
bool isCompactName(const std::string& id) {
  if (id.empty()) return false;
  auto isLetter = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 128; };
  const auto first = static_cast<unsigned char>(id.front());
  if (!isLetter(first) && first != '_' && first != ':') return false;
  for (unsigned char c : id) {
    if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '_' && c != ':' && c != '.' && c != '-') return false;
  }
  return id != "Action" && id != "Condition" && id != "Control" && id != "Decorator" && id != "SubTree" &&
         id != "Subtree" && id != "SubTreePlus";
}

bool hasWritablePort(const NodeModel& model) {
  return std::any_of(model.ports.begin(), model.ports.end(),
                     [](const PortModel& port) { return port.direction != PortDirection::Remapping; });
}

}  // namespace

void SaveNodeToXML(const NodeInstance& node, XMLElement* element, const SaveXMLParams& params) {
  const NodeStyle style = styleFor(node, params);
  element->SetName(style.elementName);
  writeNodeAttributes(node, element, params, style.typed);
}

void SaveTreeToXML(const TreeInstance& tree, XMLElement* element, const SaveXMLParams& params) {
  writeTree(
      tree, element, [&params](const NodeInstance& node) { return styleFor(node, params); },
      [&params](const NodeInstance& node, XMLElement* nodeElement, bool typed) {
        writeNodeAttributes(node, nodeElement, params, typed);
      });
}

void SaveTreeToXMLKestrix1(const TreeInstance& tree, XMLElement* element,
                           const std::unordered_set<std::string>& compactIds) {
  auto style = [&compactIds](const NodeInstance& node) {
    if (!node.model) return modellessStyle(node);
    const NodeModel& model = *node.model;
    const char* typeName = ::toStr(model.type);
    const bool compact = !typeName || (model.type != BT::NodeType::SubTree && isCompactName(model.registrationId) &&
                                       compactIds.count(model.registrationId) > 0);
    return compact ? NodeStyle{model.registrationId.c_str(), false} : NodeStyle{typeName, true};
  };
  auto writeAttributes = [](const NodeInstance& node, XMLElement* nodeElement, bool typed) {
    if (!node.model) return writeSpecialAttributes(node, nodeElement);
    const NodeModel& model = *node.model;
    if (typed) nodeElement->SetAttribute("ID", model.registrationId.c_str());
    writeName(node, nodeElement);
    const std::size_t count = std::min(model.ports.size(), node.portValues.size());
    for (std::size_t i = 0; i < count; ++i)
      nodeElement->SetAttribute(model.ports[i].name.c_str(), node.portValues[i].c_str());
    writeSpecialAttributes(node, nodeElement);
  };
  writeTree(tree, element, style, writeAttributes);
}

void SaveNodeModelToXML(const NodeModel& model, XMLElement* element) {
  const char* typeName = ::toStr(model.type);
  if (model.type == BT::NodeType::Undefined || !typeName)
    throw std::runtime_error(fmt::format("NodeType not recognized: {}", model.registrationId));

  element->SetName(typeName);
  element->SetAttribute("ID", model.registrationId.c_str());
  if (model.hasFlag(NodeModel::Editable)) element->SetAttribute("editable", "true");
  if (!model.iconName.empty()) element->SetAttribute("icon_name", model.iconName.c_str());

  tinyxml2::XMLDocument* doc = element->GetDocument();
  for (const PortModel& port : model.ports) {
    const char* portName = portElementName(port.direction);
    if (!portName) continue;
    XMLElement* portElement = doc->NewElement(portName);
    portElement->SetAttribute("name", port.name.c_str());
    if (!port.defaultValue.empty()) portElement->SetAttribute("default", port.defaultValue.c_str());
    if (!port.type.empty()) portElement->SetAttribute("type", port.type.c_str());
    if (!port.description.empty()) portElement->SetText(port.description.c_str());
    element->InsertEndChild(portElement);
  }
}

void SaveNodeModelsToXML(const NodeModelLibrary& models, XMLElement* element) {
  std::vector<const NodeModel*> sorted;
  sorted.reserve(models.size());
  for (const auto& [id, model] : models) {
    if (!model || model->hasFlag(NodeModel::BuiltIn)) continue;
    if (model->type == BT::NodeType::SubTree && !hasWritablePort(*model)) continue;
    sorted.push_back(model.get());
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const NodeModel* a, const NodeModel* b) { return a->registrationId < b->registrationId; });
  tinyxml2::XMLDocument* doc = element->GetDocument();
  for (const NodeModel* model : sorted) {
    XMLElement* modelElement = doc->NewElement("");
    element->InsertEndChild(modelElement);
    SaveNodeModelToXML(*model, modelElement);
  }
}

std::string SaveNodeModelToText(const NodeModel& model, bool pretty) {
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  XMLElement* element = doc.NewElement("");
  doc.InsertEndChild(element);
  SaveNodeModelToXML(model, element);
  return PrintXML(doc, pretty);
}

std::string PrintXML(const tinyxml2::XMLDocument& doc, bool pretty) {
  if (pretty) {
    CustomXmlPrinter printer;
    doc.Accept(&printer);
    return printer.text();
  }
  BaseXmlPrinter printer;
  doc.Accept(&printer);
  return printer.text();
}

void BaseXmlPrinter::Write(const char* data, size_t size) {
  const char* end = data + size;
  while (data < end) {
    const auto* lineFeed = static_cast<const char*>(std::memchr(data, '\n', static_cast<std::size_t>(end - data)));
    const char* stop = lineFeed ? lineFeed : end;
    if (stop > data) {
      tinyxml2::XMLPrinter::Write(data, static_cast<std::size_t>(stop - data));
      column_ += static_cast<std::size_t>(stop - data);
    }
    if (!lineFeed) break;
    tinyxml2::XMLPrinter::Write("&#10;", 5);
    column_ += 5;
    data = lineFeed + 1;
  }
}

void BaseXmlPrinter::Putc(char ch) {
  tinyxml2::XMLPrinter::Putc(ch);
  column_ = ch == '\n' ? 0 : column_ + 1;
}

void CustomXmlPrinter::writeSpaces(std::size_t count) {
  static constexpr std::string_view kSpaces = "                                                                ";
  while (count > 0) {
    const std::size_t chunk = std::min(count, kSpaces.size());
    Write(kSpaces.data(), chunk);
    count -= chunk;
  }
}

void CustomXmlPrinter::PrintSpace(int depth) {
  writeSpaces(static_cast<std::size_t>(std::max(depth, 0)) * 2);
}

bool CustomXmlPrinter::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) {
  OpenElement(element.Name(), false);
  if (!attribute) return true;
  const std::size_t indent = column();
  PushAttribute(attribute->Name(), attribute->Value());
  for (attribute = attribute->Next(); attribute; attribute = attribute->Next()) {
    Putc('\n');
    writeSpaces(indent);
    PushAttribute(attribute->Name(), attribute->Value());
  }
  return true;
}

bool CustomXmlPrinter::VisitExit(const tinyxml2::XMLElement& element) {
  CloseElement(false);
  const tinyxml2::XMLNode* parent = element.Parent();
  const tinyxml2::XMLElement* parentElement = parent ? parent->ToElement() : nullptr;
  if (parentElement && std::strcmp(parentElement->Name(), "root") == 0) Putc('\n');
  return true;
}

}  // namespace kestrix
