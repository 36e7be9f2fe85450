#include "model/xml_writer.h"

#include <fmt/format.h>

#include <QByteArrayView>
#include <QString>
#include <QXmlStreamReader>
#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/validators.h"
#include "model/xml_printer.h"

namespace kestrix {

namespace {

using tinyxml2::XMLElement;

// The value as the XML library takes it: the value itself when it holds no NUL, else a copy with
// each NUL in its over-long form.
const char* heldValue(const std::string& value, std::string& copy) {
  if (!std::memchr(value.data(), '\0', value.size())) return value.c_str();
  copy.reserve(value.size() + 16);
  for (const char c : value) {
    if (c == '\0')
      copy += kHeldNul;
    else
      copy += c;
  }
  return copy.c_str();
}

void writeName(const NodeInstance& node, XMLElement* element) {
  if (!node.name.empty() && (!node.model || node.name != node.model->registrationId))
    SetXmlAttribute(element, "name", node.name);
}

void writeSpecialAttributes(const NodeInstance& node, XMLElement* element) {
  for (const auto& [attribute, value] : node.specialAttributes) {
    if (value.empty()) continue;
    const char* name = node.model ? specialAttributeName(attribute, *node.model) : ::toStr(attribute);
    if (name) SetXmlAttribute(element, name, value);
  }
}

// How a node's element is named: after its model type with the model ID in "ID" (typed), or after
// the model ID itself. A node without a model keeps its instance name where that is an element
// name, so the file still shows where it was.
struct NodeStyle {
  const char* elementName;
  bool typed;
  bool lasting = false;  // elementName outlives every document (a string literal or a kept model ID)
};

bool isPortableXmlName(std::string_view name);
bool isCompactName(std::string_view id);

NodeStyle modellessStyle(const NodeInstance& node) {
  return isPortableXmlName(node.name) ? NodeStyle{node.name.c_str(), false} : NodeStyle{"Undefined", false, true};
}

// The XML library copies every name it is given unless told that the text outlives the document,
// which string literals and kept model IDs do; copies cost an allocation each to make and to free.
void setElementName(XMLElement* element, const char* name, bool lasting) {
  element->SetName(name, lasting);
}

XMLElement* appendElement(XMLElement* parent, const char* name, bool lasting) {
  XMLElement* element = parent->GetDocument()->NewElement(lasting ? "" : name);
  if (lasting) element->SetName(name, true);
  parent->InsertEndChild(element);
  return element;
}

// Model IDs that name elements, kept for the life of the process: an element then refers to its
// name instead of holding a copy, which saves a large document one allocation per element to make
// and to free. Names are never removed, so a pointer handed out stays valid for every document;
// once the kept names reach a fixed total size, further IDs are not kept (null: copy as usual).
const char* lastingModelId(const std::string& id) {
  static constexpr std::size_t kMaxBytes = std::size_t{1} << 20;
  struct Names {
    std::mutex mutex;
    std::unordered_set<std::string> kept;  // nodes never move, nor do the texts they hold
    std::size_t bytes = 0;
  };
  static auto* names = new Names;  // never destroyed: a document may outlive static destruction
  std::lock_guard lock(names->mutex);
  if (auto it = names->kept.find(id); it != names->kept.end()) return it->c_str();
  if (names->bytes + id.size() + 1 > kMaxBytes) return nullptr;
  names->bytes += id.size() + 1;
  return names->kept.insert(id).first->c_str();
}

// Open-addressing table from an address to a value, for the walk's per-node look-ups.
template <typename Value>
class AddressTable {
 public:
  explicit AddressTable(std::size_t expected) : table_(std::bit_ceil(2 * expected + 2)) {}

  // The entry of the key, and whether it was added by this call.
  std::pair<Value*, bool> find(const void* key) {
    if (2 * (count_ + 1) > table_.size()) grow();
    auto [entry, added] = place(table_, key);
    count_ += added;
    return {&entry->value, added};
  }

 private:
  struct Entry {
    const void* key = nullptr;
    Value value{};
  };

  static std::pair<Entry*, bool> place(std::vector<Entry>& table, const void* key) {
    const std::size_t mask = table.size() - 1;
    const std::uint64_t hash = reinterpret_cast<std::uintptr_t>(key) * 0x9E3779B97F4A7C15ULL;
    for (std::size_t i = static_cast<std::size_t>(hash ^ (hash >> 32)) & mask;; i = (i + 1) & mask) {
      if (table[i].key == key) return {&table[i], false};
      if (!table[i].key) {
        table[i].key = key;
        return {&table[i], true};
      }
    }
  }

  void grow() {
    std::vector<Entry> larger(table_.size() * 2);
    for (const Entry& entry : table_)
      if (entry.key) place(larger, entry.key).first->value = entry.value;
    table_ = std::move(larger);
  }

  std::vector<Entry> table_;
  std::size_t count_ = 0;
};

// The element name of the typed style. In format 3 a SubTree that remaps automatically keeps an
// element of its own: read back as "SubTree" it would lose that, and its "__autoremap" would turn
// into a remapping port.
const char* typedName(const NodeModel& model) {
  if (model.type == BT::NodeType::SubTree && model.hasFlag(NodeModel::AutoRemap) && currentFormat() == BT::BTFormat::V3)
    return "SubTreePlus";
  return ::toStr(model.type);
}

NodeStyle styleFor(const NodeInstance& node, const SaveXMLParams& params) {
  if (!node.model) return modellessStyle(node);
  const NodeModel& model = *node.model;
  const char* typeName = typedName(model);
  const bool typed =
      typeName && (model.type == BT::NodeType::SubTree || (params.oldXml && !model.hasFlag(NodeModel::BuiltIn)) ||
                   !isCompactName(model.registrationId));
  return typed ? NodeStyle{typeName, true, true} : NodeStyle{model.registrationId.c_str(), false};
}

void writeUid(const NodeInstance& node, XMLElement* element) {
  char digits[16];
  char* end = std::to_chars(digits, digits + sizeof digits - 1, node.uid).ptr;
  *end = '\0';
  element->SetAttribute("_uid", digits);
}

void writeNodeAttributes(const NodeInstance& node, XMLElement* element, const SaveXMLParams& params, bool typed) {
  if (!node.model) {
    if (params.writeUid) writeUid(node, element);
    return writeSpecialAttributes(node, element);
  }
  const NodeModel& model = *node.model;
  if (typed) SetXmlAttribute(element, "ID", model.registrationId);
  if (params.writeUid) writeUid(node, element);
  writeName(node, element);

  const std::size_t count = std::min(model.ports.size(), node.portValues.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& value = node.portValues[i];
    // An empty value of a port with a default is left out: reading it back gives the default.
    if (value.empty() && (params.omitEmpty || !model.ports[i].defaultValue.empty())) continue;
    SetXmlAttribute(element, model.ports[i].name.c_str(), value);
  }
  writeSpecialAttributes(node, element);
}

// The walk meets the nodes in the order of the tree's node list (pre-order) unless links are
// broken; fetching the memory of the nodes a few steps ahead hides most of the cache misses that
// a large tree costs.
void prefetchAhead(const TreeInstance& tree, std::size_t visited) {
  constexpr std::size_t kNodesAhead = 16;
  constexpr std::size_t kFieldsAhead = 8;
  if (visited + kNodesAhead < tree.nodes.size()) {
    if (const NodeInstance* node = tree.nodes[visited + kNodesAhead].get()) {
      const auto address = reinterpret_cast<std::uintptr_t>(node);
      for (std::size_t offset = 0; offset < sizeof(NodeInstance); offset += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(address + offset));
    }
  }
  if (visited + kFieldsAhead < tree.nodes.size()) {
    if (const NodeInstance* node = tree.nodes[visited + kFieldsAhead].get()) {
      __builtin_prefetch(node->portValues.data());
      __builtin_prefetch(node->children.data());
    }
  }
}

// The node a child link leads to. In a tree whose node list is in walk order, which is how trees
// are read and kept, the link owns the same node as the list's entry at the walk's position, and
// comparing the two owners settles it without touching the shared reference counts; any other
// link is resolved as usual.
const NodeInstance* resolveLink(const TreeInstance& tree, const NodeRef& link, std::size_t position,
                                NodeInstance::Ptr& keep) {
  if (position < tree.nodes.size()) {
    const NodeInstance::Ptr& expected = tree.nodes[position];
    if (expected && !link.node.owner_before(expected) && !expected.owner_before(link.node)) return expected.get();
  }
  keep = tree.lockNode(link);
  return keep.get();
}

// Pre-order walk from the root; a child link that resolves to a node already written (only a
// broken link structure does that) is skipped, so a cycle cannot recurse forever. Each element is
// created with its final name, which depends on the node's model alone and so is worked out once
// per model. Nodes reached through a link that had to be locked are kept alive until the walk
// ends; nothing here changes the tree.
template <typename Style, typename WriteAttributes>
void writeTree(const TreeInstance& tree, XMLElement* element, Style style, WriteAttributes writeAttributes) {
  setElementName(element, "BehaviorTree", true);
  SetXmlAttribute(element, "ID", tree.treeId);
  const NodeInstance* root = tree.nodes.empty() ? nullptr : tree.nodes.front().get();
  if (!root) return;
  struct Pending {
    const NodeRef* link;  // null for the root
    XMLElement* parent;
  };
  std::vector<Pending> stack{{nullptr, element}};
  std::vector<NodeInstance::Ptr> locked;          // nodes reached by locking a link, kept while referred to
  AddressTable<bool> written(tree.nodes.size());  // nodes written so far
  AddressTable<NodeStyle> styles(64);             // element name and style of each model met
  std::size_t visited = 0;
  while (!stack.empty()) {
    const Pending pending = stack.back();
    stack.pop_back();
    NodeInstance::Ptr keep;
    const NodeInstance* node = pending.link ? resolveLink(tree, *pending.link, visited, keep) : root;
    if (!node || !written.find(node).second) continue;
    if (keep) locked.push_back(std::move(keep));
    prefetchAhead(tree, visited);
    ++visited;
    NodeStyle nodeStyle;
    if (node->model) {
      auto [known, added] = styles.find(node->model.get());
      if (added) {
        *known = style(*node);
        if (!known->lasting && known->elementName == node->model->registrationId.c_str()) {
          if (const char* kept = lastingModelId(node->model->registrationId)) *known = {kept, known->typed, true};
        }
      }
      nodeStyle = *known;
    } else {
      nodeStyle = style(*node);
    }
    XMLElement* nodeElement = appendElement(pending.parent, nodeStyle.elementName, nodeStyle.lasting);
    writeAttributes(*node, nodeElement, nodeStyle.typed);
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) stack.push_back({&*it, nodeElement});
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

// Whether every XML reader takes the text for this one element name. Every reader in use takes the
// names of XML 1.0's fourth edition: expat (python's readers among many others) and Qt's reader
// keep to them, and the fifth edition's names, which libxml2 follows, hold them all. In ASCII they
// are letters, digits, '_', '-' and '.', not starting with a digit, '-' or '.'; beyond ASCII, Qt's
// reader judges, whose tables are the fourth edition's, except that it also takes U+FEFF inside a
// name, which expat refuses. No ':': a namespace-aware reader takes what stands before it for a
// prefix, and no file of ours binds one.
bool isPortableXmlName(std::string_view name) {
  if (name.empty()) return false;
  bool ascii = true;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x80) {
      ascii = false;
      continue;
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '-' || c == '.'))) return false;
  }
  if (ascii) return true;
  if (name.find("\xEF\xBB\xBF") != std::string_view::npos) return false;
  const QString text = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  if (text.toUtf8() != QByteArrayView(name.data(), static_cast<qsizetype>(name.size()))) return false;  // no UTF-8
  QXmlStreamReader reader(QLatin1Char('<') + text + QLatin1String("/>"));
  return reader.readNextStartElement() && !reader.hasError() && reader.qualifiedName() == text;
}

// A model ID names its element only when every reader takes it for that name and the dialect
// gives it no meaning of its own; other nodes go in the typed style, which reads back the same.
bool isCompactName(std::string_view id) {
  return !IsReservedModelName(id) && isPortableXmlName(id);
}

bool hasWritablePort(const NodeModel& model) {
  return std::any_of(model.ports.begin(), model.ports.end(),
                     [](const PortModel& port) { return port.direction != PortDirection::Remapping; });
}

}  // namespace

void SaveNodeToXML(const NodeInstance& node, XMLElement* element, const SaveXMLParams& params) {
  const NodeStyle style = styleFor(node, params);
  setElementName(element, style.elementName, style.lasting);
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
    const char* typeName = typedName(model);
    const bool compact = !typeName || (model.type != BT::NodeType::SubTree && isCompactName(model.registrationId) &&
                                       compactIds.count(model.registrationId) > 0);
    return compact ? NodeStyle{model.registrationId.c_str(), false} : NodeStyle{typeName, true, true};
  };
  auto writeAttributes = [](const NodeInstance& node, XMLElement* nodeElement, bool typed) {
    if (!node.model) return writeSpecialAttributes(node, nodeElement);
    const NodeModel& model = *node.model;
    if (typed) SetXmlAttribute(nodeElement, "ID", model.registrationId);
    writeName(node, nodeElement);
    const std::size_t count = std::min(model.ports.size(), node.portValues.size());
    for (std::size_t i = 0; i < count; ++i)
      SetXmlAttribute(nodeElement, model.ports[i].name.c_str(), node.portValues[i]);
    writeSpecialAttributes(node, nodeElement);
  };
  writeTree(tree, element, style, writeAttributes);
}

void SaveNodeModelToXML(const NodeModel& model, XMLElement* element) {
  const char* typeName = ::toStr(model.type);
  if (model.type == BT::NodeType::Undefined || !typeName)
    throw std::runtime_error(fmt::format("NodeType not recognized: {}", model.registrationId));

  setElementName(element, typeName, true);
  SetXmlAttribute(element, "ID", model.registrationId);
  if (model.hasFlag(NodeModel::Editable)) element->SetAttribute("editable", "true");
  if (!model.iconName.empty()) SetXmlAttribute(element, "icon_name", model.iconName);

  for (const PortModel& port : model.ports) {
    const char* portName = portElementName(port.direction);
    if (!portName) continue;
    XMLElement* portElement = appendElement(element, portName, true);
    SetXmlAttribute(portElement, "name", port.name);
    if (!port.defaultValue.empty()) SetXmlAttribute(portElement, "default", port.defaultValue);
    if (!port.type.empty()) SetXmlAttribute(portElement, "type", port.type);
    if (!port.description.empty()) SetXmlText(portElement, port.description);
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

void SetXmlAttribute(XMLElement* element, const char* name, const std::string& value) {
  std::string copy;
  element->SetAttribute(name, heldValue(value, copy));
}

void SetXmlText(XMLElement* element, const std::string& text) {
  std::string copy;
  element->SetText(heldValue(text, copy));
}

}  // namespace kestrix
