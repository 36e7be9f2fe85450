#include "model/xml_verifier.h"

#include <fmt/format.h>
#include <tinyxml2.h>

#include <string_view>
#include <vector>

#include "model/xml_reader.h"

namespace kestrix {

namespace {

using tinyxml2::XMLElement;

bool isTypeName(std::string_view name) {
  return name == "Action" || name == "Condition" || name == "Control" || name == "Decorator" || name == "SubTree";
}

Error failAt(const XMLElement* element, std::string_view message) {
  return Error(fmt::format("Error at line {}:\n{}", element->GetLineNum(), message));
}

// The child rule of a kind of node; BehaviorTree is no node kind and is checked by name alone.
Result<void> checkChildren(const XMLElement* element, BT::NodeType kind, int count) {
  switch (kind) {
    case BT::NodeType::Decorator:
      if (count != 1) return failAt(element, "A Decorator node must have exactly 1 child");
      break;
    case BT::NodeType::Action:
      if (count != 0) return failAt(element, "An Action node must not have any child");
      break;
    case BT::NodeType::Condition:
      if (count != 0) return failAt(element, "A Condition node must not have any child");
      break;
    case BT::NodeType::Control:
      if (count == 0) return failAt(element, "A Control node must have at least 1 child");
      break;
    case BT::NodeType::SubTree:
      if (const XMLElement* first = element->FirstChildElement()) {
        if (std::string_view(first->Name()) == "remap") return failAt(element, "<remap> was deprecated");
        return failAt(element, "<SubTree> should not have any child");
      }
      break;
    default:
      break;
  }
  return {};
}

Result<void> checkNode(const XMLElement* element, const NodeModelLibraryPtr& models) {
  int count = 0;
  for (const XMLElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) ++count;

  const std::string_view name = element->Name();
  const char* id = element->Attribute("ID");
  if (isTypeName(name) && !id)
    return failAt(element, fmt::format("When using <{}>, the attribute [ID] is mandatory", name));

  // First the rule of the element name: an Action element with any ID counts as an Action.
  BT::NodeType kind = BT::NodeType::Undefined;
  bool hasKind = false;
  if (models) {
    auto it = models->find(std::string(name));
    if (it != models->end() && it->second) {
      kind = it->second->type;
      hasKind = true;
    }
  }
  auto is = [&](std::string_view typeName, BT::NodeType type) { return name == typeName || (hasKind && kind == type); };

  Result<void> byName;
  if (is("Decorator", BT::NodeType::Decorator)) {
    byName = checkChildren(element, BT::NodeType::Decorator, count);
  } else if (is("Action", BT::NodeType::Action)) {
    byName = checkChildren(element, BT::NodeType::Action, count);
  } else if (is("Condition", BT::NodeType::Condition)) {
    byName = checkChildren(element, BT::NodeType::Condition, count);
  } else if (is("Control", BT::NodeType::Control)) {
    byName = checkChildren(element, BT::NodeType::Control, count);
  } else if (name == "BehaviorTree") {
    if (count != 1) return failAt(element, "The node <BehaviorTree> must have exactly 1 child");
    return {};
  } else if (name == "SubTree" || name == "SubTreePlus") {
    byName = checkChildren(element, BT::NodeType::SubTree, count);
  }
  if (!byName) return byName;

  // Then the rule of the node the reader makes of it (by its ID, or a SubTree node whatever its
  // element is named), so that whatever passes is written back in a form that passes too. Without
  // an ID, that is the model of the element name looked up above.
  const bool subTreeName = name == "Subtree" || name == "SubTreePlus";
  const BT::NodeType readKind =
      id || subTreeName ? NodeKindOf(element, models) : (hasKind ? kind : BT::NodeType::Undefined);
  return checkChildren(element, readKind, count);
}

// Runs the node rules over an element and its descendants in document order, a parent before its
// children, with an explicit stack.
Result<void> checkTree(const XMLElement* top, const NodeModelLibraryPtr& models) {
  std::vector<const XMLElement*> stack{top};
  while (!stack.empty()) {
    const XMLElement* element = stack.back();
    stack.pop_back();
    if (auto check = checkNode(element, models); !check) return check;
    for (const XMLElement* child = element->LastChildElement(); child; child = child->PreviousSiblingElement())
      stack.push_back(child);
  }
  return {};
}

}  // namespace

Result<void> VerifyXML(const XMLElement* root, const NodeModelLibraryPtr& models) {
  if (!root || std::string_view(root->Name()) != "root") return Error("The XML must have a root node called <root>");

  if (const XMLElement* modelList = root->FirstChildElement("TreeNodesModel")) {
    if (const XMLElement* second = modelList->NextSiblingElement("TreeNodesModel"))
      return failAt(second, "XML should have contain only one node called <TreeNodesModel>");
    for (const XMLElement* model = modelList->FirstChildElement(); model; model = model->NextSiblingElement()) {
      if (isTypeName(model->Name()) && !model->Attribute("ID")) return failAt(model, "The attribute [ID] is mandatory");
    }
  }

  for (const XMLElement* tree = root->FirstChildElement("BehaviorTree"); tree;
       tree = tree->NextSiblingElement("BehaviorTree")) {
    if (auto check = checkTree(tree, models); !check) return check;
  }
  return {};
}

}  // namespace kestrix
