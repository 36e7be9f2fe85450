#pragma once
#include <tinyxml2.h>

#include <cstddef>
#include <map>
#include <string>

#include "model/NodeModel.h"
#include "model/result.h"

// The check of the names a tree or project file holds, as the printers write them.
namespace kestrix {

// What else a file's names must not become: the project's models (the built-in ones too) and the
// trees of the files it includes, at any depth, each with the file that holds it as a message
// names it.
struct NamesAround {
  const NodeModelLibrary* models = nullptr;
  std::map<std::string, std::string> includedTrees;
};

// A tree or project file: the document as PrintXML prints it, refused when leaving out what XML
// cannot hold would change what the file names: two trees of the file (a SubTree node names one),
// two models, also one of the project's, or two ports of one model made one; a tree, model or port
// name made empty; a tree named as one of the project's models that is no SubTree, or as a tree of
// an included file (the names the editor refuses for a tree); an include path changed, which would
// name another file. The error names them all; nothing of this is looked at when nothing was left
// out.
Result<std::string> PrintXMLFile(const tinyxml2::XMLDocument& doc, bool pretty, const NamesAround& around = {},
                                 std::size_t* leftOut = nullptr);

}  // namespace kestrix
