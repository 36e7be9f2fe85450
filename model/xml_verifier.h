#pragma once
#include "model/NodeModel.h"
#include "model/result.h"

namespace tinyxml2 {
class XMLElement;
}

namespace kestrix {

// Structural check of a whole tree document before any tree in it is read: the root element, the
// model list, and the child counts and required attributes of every node. On failure the text
// names the line of the offending element ("Error at line N:\n..."). Changes nothing.
Result<void> VerifyXML(const tinyxml2::XMLElement* root, const NodeModelLibraryPtr& models);

}  // namespace kestrix
