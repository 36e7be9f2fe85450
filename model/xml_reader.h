#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "model/NodeInstance.h"
#include "model/NodeModel.h"
#include "model/TreeInstance.h"
#include "model/result.h"

namespace tinyxml2 {
class XMLElement;
}

// Readers of the tree XML dialect (format 3 or 4, taken from kestrix::currentFormat() at each call).
// They expect a document that VerifyXML accepted; any problem still comes back as an error text.
namespace kestrix {

// The kind of node ParseNode makes of an element: SubTree for the SubTree element forms and for
// every element whose model is a SubTree model, else the type of its model; Undefined when the
// library has no model for it.
BT::NodeType NodeKindOf(const tinyxml2::XMLElement* element, const NodeModelLibraryPtr& models);

// What a reader leaves out and reads on without, one text each that names the entry and why: a
// port whose name is no port name (a model's, and a node's attribute that a node element gives a
// meaning of its own, such as "xmlns", where the node does not take it).
using LeftOut = std::vector<std::string>;

// One "BehaviorTree" element to a tree; the nodes come out in depth-first pre-order. leftOut, when
// given, receives what the nodes leave out.
Result<TreeInstance> ParseBehaviorTree(const NodeModelLibraryPtr& models, const tinyxml2::XMLElement* element,
                                       LeftOut* leftOut = nullptr);

// One node element, without its children. SubTree nodes, also those written with the name or ID of
// a SubTree model, get a model of their own.
Result<NodeInstance::Ptr> ParseNode(const tinyxml2::XMLElement* element, const NodeModelLibraryPtr& models,
                                    LeftOut* leftOut = nullptr);

// The first element of an XML text, read with ParseNode.
Result<NodeInstance::Ptr> ParseNodeText(const std::string& text, const NodeModelLibraryPtr& models);

// One child element of "TreeNodesModel". leftOut, when given, receives the ports left out.
Result<NodeModel::Ptr> ParseNodeModel(const tinyxml2::XMLElement* element, LeftOut* leftOut = nullptr);

// The first element of an XML text, read with ParseNodeModel.
Result<NodeModel::Ptr> ParseNodeModelText(const std::string& text);

}  // namespace kestrix
