#pragma once
#include <string>
#include <string_view>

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

// One "BehaviorTree" element to a tree; the nodes come out in depth-first pre-order.
Result<TreeInstance> ParseBehaviorTree(const NodeModelLibraryPtr& models, const tinyxml2::XMLElement* element);

// One node element, without its children. SubTree nodes, also those written with the name or ID of
// a SubTree model, get a model of their own.
Result<NodeInstance::Ptr> ParseNode(const tinyxml2::XMLElement* element, const NodeModelLibraryPtr& models);

// The first element of an XML text, read with ParseNode.
Result<NodeInstance::Ptr> ParseNodeText(const std::string& text, const NodeModelLibraryPtr& models);

// Whether a node element keeps the attribute of this name for itself, in either format version:
// "ID", "name", the uid and the reserved attributes. The readers never take such an attribute as a
// port.
bool IsReservedAttributeName(std::string_view name);

// One child element of "TreeNodesModel".
Result<NodeModel::Ptr> ParseNodeModel(const tinyxml2::XMLElement* element);

// The first element of an XML text, read with ParseNodeModel.
Result<NodeModel::Ptr> ParseNodeModelText(const std::string& text);

}  // namespace kestrix
