#pragma once
#include <tinyxml2.h>

#include <string>
#include <unordered_set>

#include "model/NodeInstance.h"
#include "model/NodeModel.h"
#include "model/TreeInstance.h"

// Writers of the tree XML dialect into elements of a document the caller owns; the printers that
// turn a document into text are in xml_printer.h. The format version is read from
// kestrix::currentFormat().
namespace kestrix {

struct SaveXMLParams {
  bool writeUid = false;   // write each node's uid as "_uid"
  bool oldXml = false;     // typed element style for models that are not built-in
  bool omitEmpty = false;  // never write an empty port value
};

// Names the element "BehaviorTree" and writes the tree's nodes into it, each node at most once.
void SaveTreeToXML(const TreeInstance& tree, tinyxml2::XMLElement* element, const SaveXMLParams& params);

// The older editor's form: compact elements only for the non-SubTree models named in compactIds,
// every port value written, no uids.
void SaveTreeToXMLKestrix1(const TreeInstance& tree, tinyxml2::XMLElement* element,
                           const std::unordered_set<std::string>& compactIds);

// One node, without its children, into the given element.
void SaveNodeToXML(const NodeInstance& node, tinyxml2::XMLElement* element, const SaveXMLParams& params);

// One model into the given element. Throws std::runtime_error "NodeType not recognized: <ID>" for a
// model whose type has no name (Undefined or out of range).
void SaveNodeModelToXML(const NodeModel& model, tinyxml2::XMLElement* element);

// The library's models by ID (byte order) as children of a "TreeNodesModel" element; built-in
// models and SubTree models with nothing but remapping ports are left out.
void SaveNodeModelsToXML(const NodeModelLibrary& models, tinyxml2::XMLElement* element);

// One model element as text (may throw as SaveNodeModelToXML does).
std::string SaveNodeModelToText(const NodeModel& model, bool pretty);

// The XML library takes names, values and texts as C strings, which end at the first NUL. These
// hand a value over whole: a NUL goes in as the two bytes of its over-long form, which no C string
// ends at and which the printers leave out as they leave out every other sequence that is no UTF-8,
// so that what follows the NUL is written.
void SetXmlAttribute(tinyxml2::XMLElement* element, const char* name, const std::string& value);
void SetXmlText(tinyxml2::XMLElement* element, const std::string& text);

}  // namespace kestrix
