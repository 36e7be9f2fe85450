#pragma once
#include <tinyxml2.h>

#include <cstddef>
#include <string>

#include "model/NodeModel.h"
#include "model/result.h"

// The check of the names a tree or project file holds, as the printers write them.
namespace kestrix {

// A tree or project file: the document as PrintXML prints it, refused when leaving out what XML
// cannot hold would change what the file names (two trees of the file, two models, also one of
// the library given, or two ports of one model made one; a tree, model or port name made empty;
// an include path changed, which would name another file). The error names them all; nothing of
// this is looked at when nothing was left out.
Result<std::string> PrintXMLFile(const tinyxml2::XMLDocument& doc, bool pretty,
                                 const NodeModelLibrary* library = nullptr, std::size_t* leftOut = nullptr);

}  // namespace kestrix
