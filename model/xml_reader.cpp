#include "model/xml_reader.h"

#include <fmt/format.h>
#include <tinyxml2.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "model/validators.h"
#include "model/xml_text.h"

namespace kestrix {

namespace {

using tinyxml2::XMLAttribute;
using tinyxml2::XMLElement;

Error fail(std::string text) {
  return Error(std::move(text));
}

bool isTypedName(std::string_view name) {
  return name == "Action" || name == "Decorator" || name == "Condition" || name == "Control";
}

bool isSubTreeName(std::string_view name) {
  return name == "SubTree" || name == "Subtree" || name == "SubTreePlus";
}

// Port values keep their line feeds as the character reference text; the XML library has already
// decoded one level of references, so "&#10;" here is what the file wrote as "&amp;#10;" or what an
// older writer left behind.
std::string decodeLineFeeds(const char* value) {
  std::string text(value);
  static constexpr std::string_view kReference = "&#10;";
  std::size_t pos = text.find(kReference);
  if (pos == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (pos != std::string::npos) {
    out.append(text, start, pos - start);
    out.push_back('\n');
    start = pos + kReference.size();
    pos = text.find(kReference, start);
  }
  out.append(text, start, std::string::npos);
  return out;
}

// The leading decimal number of a "_uid" value, read the way strtol reads it. Values outside the
// range of a signed or unsigned 32-bit number, and the all-ones value that stands for "no node",
// are no uid.
std::optional<UID> parseUid(const char* text) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE) return std::nullopt;
  if (value < INT_MIN || value >= static_cast<long long>(InvalidUID)) return std::nullopt;
  const UID uid = static_cast<UID>(value);
  if (uid == InvalidUID) return std::nullopt;
  return uid;
}

// Finds the position of a model port by name; a map pays off only for models with many ports
// (SubTree nodes may carry any number of remapping ports).
class PortLookup {
 public:
  explicit PortLookup(const NodeModel& model) : ports_(model.ports) {
    if (ports_.size() > 8) {
      byName_.reserve(ports_.size());
      for (std::size_t i = 0; i < ports_.size(); ++i) byName_.emplace(ports_[i].name, static_cast<int>(i));
    }
  }
  int find(const char* name) const {
    if (!byName_.empty()) {
      auto it = byName_.find(std::string_view(name));
      return it == byName_.end() ? -1 : it->second;
    }
    for (std::size_t i = 0; i < ports_.size(); ++i)
      if (ports_[i].name == name) return static_cast<int>(i);
    return -1;
  }

 private:
  const std::vector<PortModel>& ports_;
  std::unordered_map<std::string_view, int> byName_;
};

// Reserved attribute stored under the given name for this model, if any.
std::optional<SpecialAttribute> specialAttributeNamed(const char* name, const NodeModel& model) {
  for (SpecialAttribute attribute : AllSpecialAttributes())
    if (std::strcmp(name, specialAttributeName(attribute, model)) == 0) return attribute;
  return std::nullopt;
}

// One pass over the attributes: the XML library finds an attribute by name with a linear scan, and
// a node has a dozen names to look for.
Result<NodeInstance::Ptr> readNodeFields(const XMLElement* element, const NodeModel::Ptr& model, LeftOut* leftOut) {
  auto node = std::make_shared<NodeInstance>(model);
  const PortLookup lookup(*model);
  const char* unknownPort = nullptr;
  // Names a node element gives a meaning of its own that this node does not take (a namespace
  // declaration, the other format's autoremap flag): no port of any model reads them.
  std::vector<const char*> untaken;
  for (const XMLAttribute* attribute = element->FirstAttribute(); attribute; attribute = attribute->Next()) {
    const char* attributeName = attribute->Name();
    const int index = lookup.find(attributeName);
    if (index >= 0) node->portValues[static_cast<std::size_t>(index)] = decodeLineFeeds(attribute->Value());
    if (attributeName[0] == '_') {
      if (auto special = specialAttributeNamed(attributeName, *model)) {
        node->specialAttributes[*special] = attribute->Value();
      } else if (std::strcmp(attributeName, "_uid") == 0) {
        if (auto uid = parseUid(attribute->Value())) node->uid = *uid;
      } else if (index < 0 && IsReservedAttributeName(attributeName)) {
        untaken.push_back(attributeName);
      }
    } else if (std::strcmp(attributeName, "name") == 0) {
      node->name = attribute->Value();
    } else if (index < 0 && std::strcmp(attributeName, "ID") != 0) {
      if (IsReservedAttributeName(attributeName))
        untaken.push_back(attributeName);
      else if (!unknownPort)
        unknownPort = attributeName;
    }
  }
  if (unknownPort)
    return fail(
        fmt::format("Node '{}' contains port '{}' in the XML that doesn't match a any of the ports in the model",
                    node->name, unknownPort));
  if (leftOut)
    for (const char* name : untaken)
      leftOut->push_back(
          fmt::format("The attribute [{}] of the node [{}] is left out: tree files give it a meaning of their own.",
                      name, node->name));
  return node;
}

// A SubTree node gets a model of its own, built on the library's model of its ID when there is
// one; attributes that are no port of it yet become its remapping ports.
Result<NodeInstance::Ptr> readSubTreeNode(const XMLElement* element, const std::string& id, const NodeModel::Ptr& base,
                                          bool autoRemap, LeftOut* leftOut) {
  NodeModel::Ptr model = makeSubTreeModel(id, base);
  if (autoRemap) model->setFlag(NodeModel::AutoRemap, true);

  std::unordered_set<std::string> known;
  known.reserve(model->ports.size());
  for (const PortModel& port : model->ports) known.insert(port.name);
  for (const XMLAttribute* attribute = element->FirstAttribute(); attribute; attribute = attribute->Next()) {
    const char* name = attribute->Name();
    // The check refuses the uid and the reserved attributes too, which live in the node fields.
    if (!ValidatePortName(name)) continue;
    if (!known.insert(name).second) continue;
    if (model->ports.size() == kMaxModelPorts)
      return fail(fmt::format("The SubTree [{}] has more than {} ports", id, kMaxModelPorts));
    PortModel port;
    port.name = name;
    port.direction = PortDirection::Remapping;
    model->ports.push_back(std::move(port));
  }
  return readNodeFields(element, model, leftOut);
}

// How ParseNode reads an element: as a SubTree node of an ID, or with the library model of an ID.
struct NodeSource {
  std::string_view key;                   // the element name, or the ID of a typed element
  const char* id = nullptr;               // the model ID (null when a needed "ID" is missing)
  bool subTreeForm = false;               // a SubTree element, or a typed one whose ID names that form
  const NodeModel::Ptr* model = nullptr;  // the library's model of the ID, if any
};

NodeSource nodeSource(const XMLElement* element, const NodeModelLibraryPtr& models) {
  NodeSource source{element->Name(), element->Attribute("ID")};
  if (isTypedName(source.key)) {
    if (!source.id) return source;
    source.key = source.id;
  }
  source.subTreeForm = isSubTreeName(source.key);
  if (!source.subTreeForm && !source.id) source.id = element->Name();
  if (source.id && models) {
    auto it = models->find(source.id);
    if (it != models->end() && it->second) source.model = &it->second;
  }
  return source;
}

std::string elementText(const XMLElement* element) {
  tinyxml2::XMLPrinter printer;
  element->Accept(&printer);
  return std::string(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
}

bool childCountFits(const NodeModel& model, int count) {
  return model.type == BT::NodeType::SubTree || count == 1 ||
         (count >= model.minChildren && count <= model.maxChildren);
}

// Parses a text into a document the way every text form does; the error names what went wrong.
Result<const XMLElement*> parseFirstElement(tinyxml2::XMLDocument& doc, const std::string& text) {
  if (auto parsed = ParseXmlText(doc, text); !parsed)
    return fail(fmt::format("Error parsing the XML:\n{}", parsed.error()));
  const XMLElement* element = doc.FirstChildElement();
  if (!element) return fail("Error parsing the XML:\nThe text holds no XML element");
  return element;
}

}  // namespace

Result<NodeInstance::Ptr> ParseNode(const XMLElement* element, const NodeModelLibraryPtr& models, LeftOut* leftOut) {
  if (!element) return fail("Missing attribute ID");
  const NodeSource source = nodeSource(element, models);
  if (!source.id) return fail("Missing attribute ID");
  static const NodeModel::Ptr kNoModel;
  const NodeModel::Ptr& model = source.model ? *source.model : kNoModel;
  if (source.subTreeForm) {
    const bool autoRemap = currentFormat() == BT::BTFormat::V3 && source.key == "SubTreePlus";
    return readSubTreeNode(element, source.id, model, autoRemap, leftOut);
  }
  if (!model) return fail(fmt::format("Not found in NodeModelLibrary: {}", elementText(element)));
  // A node of a SubTree model is a SubTree node whatever its element is named: it reads as the
  // SubTree element of that ID does, which is also how it is written back.
  if (model->type == BT::NodeType::SubTree) return readSubTreeNode(element, source.id, model, false, leftOut);
  return readNodeFields(element, model, leftOut);
}

BT::NodeType NodeKindOf(const XMLElement* element, const NodeModelLibraryPtr& models) {
  if (!element) return BT::NodeType::Undefined;
  const NodeSource source = nodeSource(element, models);
  if (!source.id) return source.subTreeForm ? BT::NodeType::SubTree : BT::NodeType::Undefined;
  if (source.subTreeForm) return BT::NodeType::SubTree;
  return source.model ? (*source.model)->type : BT::NodeType::Undefined;
}

Result<TreeInstance> ParseBehaviorTree(const NodeModelLibraryPtr& models, const XMLElement* element, LeftOut* leftOut) {
  TreeInstance tree;
  tree.models = models;
  if (!element || std::strcmp(element->Name(), "BehaviorTree") != 0)
    return fail("Function ParseBehaviorTree expectes tag <BehaviorTree>");
  const char* id = element->Attribute("ID");
  if (!id) return fail("Tag <BehaviorTree> must have attribute [ID]");
  tree.treeId = id;
  if (const char* fullPath = element->Attribute("_fullpath")) tree.fullPath = fullPath;

  const XMLElement* rootElement = element->FirstChildElement();
  if (!rootElement) return fail("The node <BehaviorTree> must have exactly 1 child");

  // Depth-first with an explicit stack: a node is checked against its model once all its
  // children are read, so a child's error comes before its parent's.
  struct Frame {
    NodeInstance::Ptr node;
    const XMLElement* nextChild;
    int count;
  };
  std::vector<Frame> stack;
  auto root = ParseNode(rootElement, models, leftOut);
  if (!root) return Error(std::move(root.error()));
  tree.nodes.push_back(*root);
  stack.push_back(Frame{*root, rootElement->FirstChildElement(), 0});

  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (!frame.nextChild) {
      if (!childCountFits(*frame.node->model, frame.count))
        return fail(fmt::format("The number of children ({}) in '{}' is not consistent with its model", frame.count,
                                frame.node->name));
      stack.pop_back();
      continue;
    }
    const XMLElement* childElement = frame.nextChild;
    frame.nextChild = childElement->NextSiblingElement();
    ++frame.count;
    auto child = ParseNode(childElement, models, leftOut);
    if (!child) return Error(std::move(child.error()));
    NodeInstance::Ptr& parent = frame.node;
    (*child)->parent.uid = parent->uid;
    parent->children.push_back(NodeRef{(*child)->uid, *child});
    tree.nodes.push_back(*child);
    stack.push_back(Frame{*child, childElement->FirstChildElement(), 0});
  }
  return tree;
}

Result<NodeInstance::Ptr> ParseNodeText(const std::string& text, const NodeModelLibraryPtr& models) {
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  auto element = parseFirstElement(doc, text);
  if (!element) return Error(std::move(element.error()));
  return ParseNode(*element, models);
}

Result<NodeModel::Ptr> ParseNodeModel(const XMLElement* element, LeftOut* leftOut) {
  if (!element) return fail("NodeType not recognized: ");
  const std::string_view name = element->Name();
  auto model = std::make_shared<NodeModel>();
  if (name == "Action") {
    model->type = BT::NodeType::Action;
  } else if (name == "Condition") {
    model->type = BT::NodeType::Condition;
  } else if (name == "Control") {
    model->type = BT::NodeType::Control;
    model->minChildren = 1;
    model->maxChildren = INT32_MAX;
  } else if (name == "Decorator") {
    model->type = BT::NodeType::Decorator;
    model->minChildren = 1;
    model->maxChildren = 1;
  } else if (name == "SubTree" || name == "Subtree") {
    model->type = BT::NodeType::SubTree;
    model->maxChildren = 1;
  } else {
    return fail(fmt::format("NodeType not recognized: {}", name));
  }

  const char* id = element->Attribute("ID");
  if (!id) return fail(fmt::format("Mandatory attribute [ID] missing in {}", name));
  model->registrationId = id;
  if (const char* icon = element->Attribute("icon_name")) model->iconName = icon;
  if (const char* editable = element->Attribute("editable"); editable && std::strcmp(editable, "true") == 0)
    model->setFlag(NodeModel::Editable, true);

  std::unordered_set<std::string> portNames;
  for (const XMLElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
    const std::string_view childName = child->Name();
    PortDirection direction;
    if (childName == "input_port")
      direction = PortDirection::Input;
    else if (childName == "output_port")
      direction = PortDirection::Output;
    else if (childName == "inout_port")
      direction = PortDirection::InOut;
    else
      continue;
    const char* portName = child->Attribute("name");
    if (!portName) return fail(fmt::format("Mandatory attribute [name] missing in {}", childName));
    if (const ValidationResult check = ValidatePortName(portName); !check) {
      if (leftOut)
        leftOut->push_back(fmt::format("The port [{}] of the model [{}] is left out: {}", portName,
                                       model->registrationId, check.error()));
      continue;
    }
    // A node keeps one value per port name: a second port of the same name would never get one.
    if (!portNames.insert(portName).second)
      return fail(fmt::format("The model [{}] declares the port [{}] more than once", model->registrationId, portName));
    if (model->ports.size() == kMaxModelPorts)
      return fail(fmt::format("The model [{}] has more than {} ports", model->registrationId, kMaxModelPorts));
    PortModel port;
    port.name = portName;
    port.direction = direction;
    if (const char* value = child->Attribute("default")) port.defaultValue = value;
    if (const char* type = child->Attribute("type")) port.type = type;
    if (const char* description = child->GetText()) port.description = description;
    model->ports.push_back(std::move(port));
  }
  return model;
}

Result<NodeModel::Ptr> ParseNodeModelText(const std::string& text) {
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  auto element = parseFirstElement(doc, text);
  if (!element) return Error(std::move(element.error()));
  return ParseNodeModel(*element);
}

}  // namespace kestrix
