#include "model/xml_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrix {

namespace {

using tinyxml2::XMLElement;

// A NUL as the document holds it: its over-long form, which the printers leave out.
constexpr std::string_view kHeldNul("\xC0\x80", 2);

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
// the model ID itself. A node without a model keeps its instance name, so the file still shows
// where it was.
struct NodeStyle {
  const char* elementName;
  bool typed;
  bool lasting = false;  // elementName outlives every document (a string literal or a kept model ID)
};

bool isCompactName(std::string_view id);

NodeStyle modellessStyle(const NodeInstance& node) {
  return node.name.empty() ? NodeStyle{"Undefined", false, true} : NodeStyle{node.name.c_str(), false};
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

// A model ID names its element only when it is an XML name that the reader does not take for a
// typed or SubTree element; other nodes go in the typed style so that the file reads back.
bool isCompactName(std::string_view id) {
  if (id.empty()) return false;
  auto isLetter = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 128; };
  const auto first = static_cast<unsigned char>(id.front());
  if (!isLetter(first) && first != '_' && first != ':') return false;
  for (unsigned char c : id) {
    if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '_' && c != ':' && c != '.' && c != '-') return false;
  }
  using namespace std::string_view_literals;
  return id != "Action"sv && id != "Condition"sv && id != "Control"sv && id != "Decorator"sv && id != "SubTree"sv &&
         id != "Subtree"sv && id != "SubTreePlus"sv;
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

std::string PrintXML(const tinyxml2::XMLDocument& doc, bool pretty, std::size_t* leftOut) {
  auto print = [&](BaseXmlPrinter& printer) {
    doc.Accept(&printer);
    if (leftOut) *leftOut = printer.leftOut();
    return std::move(printer).text();
  };
  if (pretty) {
    CustomXmlPrinter printer;
    return print(printer);
  }
  BaseXmlPrinter printer;
  return print(printer);
}

void BaseXmlPrinter::ClearBuffer(bool resetToFirstElement) {
  tinyxml2::XMLPrinter::ClearBuffer(resetToFirstElement);
  out_.clear();
  used_ = 0;
  lineStart_ = 0;
  level_ = 0;
  textLevel_ = -1;
  elementOpen_ = false;
  firstMarkup_ = resetToFirstElement;
  leftOut_ = 0;
}

namespace {

// What each character needs escaping in: any name, value or text (the line ends, which a reader
// would otherwise normalise to a line feed), attribute values and texts of documents that process
// entities (the library's entity sets for each, and the tab, which a reader may turn into a space
// inside an attribute value). Besides, which bytes are checked wherever they are: the control
// characters that XML cannot hold, and the bytes of characters beyond ASCII.
enum Escape : unsigned char { kAnywhere = 1, kInValue = 2, kInText = 4, kNoXml = 8, kMultiByte = 16 };
constexpr unsigned char kChecked = kNoXml | kMultiByte;

constexpr std::array<unsigned char, 256> kEscapes = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = kNoXml;
  for (int c = 0x80; c < 0x100; ++c) table[c] = kMultiByte;
  table['\n'] = kAnywhere;
  table['\r'] = kAnywhere;
  table['\t'] = kInValue;
  table['"'] = kInValue;
  table['\''] = kInValue;
  table['&'] = kInValue | kInText;
  table['<'] = kInValue | kInText;
  table['>'] = kInValue | kInText;
  return table;
}();

constexpr std::size_t kLongestEscape = 6;  // "&quot;" and "&apos;"

// Longer texts are escaped slice by slice, so that the room made ahead of them stays bounded.
constexpr std::size_t kSlice = std::size_t{1} << 16;

std::string_view escaped(unsigned char c) {
  switch (c) {
    case '\n':
      return "&#10;";
    case '\r':
      return "&#13;";
    case '\t':
      return "&#9;";
    case '"':
      return "&quot;";
    case '&':
      return "&amp;";
    case '\'':
      return "&apos;";
    case '<':
      return "&lt;";
    default:
      return "&gt;";
  }
}

// The length of the character of UTF-8 that starts at text, when XML can hold it; else minus the
// number of bytes to leave out as one: a sequence that is no UTF-8 (an over-long form, one beyond
// U+10FFFF, one cut short, a stray continuation byte), a half of a surrogate pair, U+FFFE or U+FFFF.
int xmlCharacter(const unsigned char* text, const unsigned char* end) {
  const unsigned lead = text[0];
  if (lead < 0xC0 || lead >= 0xF8) return -1;
  const int length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  char32_t code = lead & (0x7Fu >> length);
  for (int i = 1; i < length; ++i) {
    if (text + i == end || (text[i] & 0xC0) != 0x80) return -i;
    code = (code << 6) | (text[i] & 0x3Fu);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code == 0xFFFE ||
      code == 0xFFFF)
    return -length;
  return length;
}

// Copies the characters of text that start before stop to out with the given escapes, leaving out
// and counting what XML cannot hold; returns where it stopped, which a character that starts
// before stop may lie beyond (by three bytes at most, never beyond end). out has room for the
// longest escape of each byte before stop, and three bytes more.
const char* copyEscaped(char*& out, const char* text, const char* stop, const char* end, unsigned char escapes,
                        std::size_t& leftOut) {
  escapes |= kChecked;
  char* to = out;
  while (text < stop) {
    const auto c = static_cast<unsigned char>(*text);
    const unsigned char kind = kEscapes[c] & escapes;
    if (!kind) {
      *to++ = static_cast<char>(c);
      ++text;
    } else if (kind & kMultiByte) {
      const int length =
          xmlCharacter(reinterpret_cast<const unsigned char*>(text), reinterpret_cast<const unsigned char*>(end));
      if (length > 0) {
        // memmove: LeaveOutNonXmlCharacters copies within one buffer.
        std::memmove(to, text, static_cast<std::size_t>(length));
        to += length;
        text += length;
      } else {
        text -= length;
        ++leftOut;
      }
    } else if (kind & kNoXml) {
      ++text;
      ++leftOut;
    } else {
      const std::string_view entity = escaped(c);
      std::memcpy(to, entity.data(), entity.size());
      to += entity.size();
      ++text;
    }
  }
  out = to;
  return text;
}

// The same for a whole text.
char* copyEscaped(char* out, const char* text, std::size_t length, unsigned char escapes, std::size_t& leftOut) {
  copyEscaped(out, text, text + length, text + length, escapes, leftOut);
  return out;
}

char* copyText(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

}  // namespace

std::string LeftOutMessage(const std::string& file, std::size_t count) {
  return fmt::format("Saved {} without {} characters that an XML file cannot hold ({})", file, count,
                     kNonXmlCharacters);
}

std::size_t LeaveOutNonXmlCharacters(std::string& text) {
  std::size_t leftOut = 0;
  const char* const end = text.data() + text.size();
  // In place: with no escapes, what is written never runs ahead of what is read.
  char* to = text.data();
  copyEscaped(to, text.data(), end, end, 0, leftOut);
  text.resize(static_cast<std::size_t>(to - text.data()));
  return leftOut;
}

std::string ShowNonXmlCharacters(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = at + text.size();
  while (at < end) {
    const unsigned char c = *at;
    if (c < 0x80) {
      if (kEscapes[c] & kNoXml)
        shown += fmt::format("[U+{:04X}]", c);
      else
        shown += static_cast<char>(c);
      ++at;
      continue;
    }
    const int length = xmlCharacter(at, end);
    if (length > 0) {
      shown.append(reinterpret_cast<const char*>(at), static_cast<std::size_t>(length));
      at += length;
      continue;
    }
    // A whole sequence names a code point (a NUL as the document holds it, a half of a surrogate
    // pair, U+FFFE, U+FFFF); anything else is shown byte by byte.
    const auto count = static_cast<std::size_t>(-length);
    const std::size_t expected = c < 0xC0 ? 0 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t code = c & (0x7Fu >> expected);
    for (std::size_t i = 1; i < count; ++i) code = (code << 6) | (at[i] & 0x3Fu);
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool held = std::string_view(reinterpret_cast<const char*>(at), count) == kHeldNul;
    if (count == expected && (held || (code >= kLeast[count] && code <= 0x10FFFF))) {
      shown += fmt::format("[U+{:04X}]", static_cast<unsigned>(code));
    } else {
      for (std::size_t i = 0; i < count; ++i) shown += fmt::format("[0x{:02X}]", at[i]);
    }
    at += count;
  }
  return shown;
}

namespace {

// The names a tree or project file holds, as the printers write them: what must stay apart and
// what must not become empty.
class WrittenNames {
 public:
  // The names of one kind in one place: the trees of the file, the models, the ports of a model.
  struct Scope {
    std::string_view plural;
    std::string_view single;
    std::string_view nameWord;                                 // what the name is called in the file
    std::string owner;                                         // the place, for the ports of a model
    std::unordered_map<std::string, std::string> byWritten{};  // written form -> the first name with it
  };

  // A name of the scope; a name that changes must not meet another of the scope, nor one of taken.
  void add(Scope& scope, const char* name, const NodeModelLibrary* taken = nullptr) {
    const std::string_view original(name ? name : "");
    std::string written(original);
    const bool changed = LeaveOutNonXmlCharacters(written) > 0;
    if (changed && written.empty()) {
      report(scope.owner + '\0' + std::string(original),
             fmt::format("the {} \"{}\"{} would be written with an empty {}", scope.single,
                         ShowNonXmlCharacters(original), scope.owner, scope.nameWord));
      return;
    }
    const auto [first, added] = scope.byWritten.try_emplace(written, original);
    std::string_view other;
    if (!added && first->second != original)
      other = first->second;
    else if (changed && taken && taken->contains(written))
      other = written;
    if (other.data())
      report(scope.owner + written,
             fmt::format("the {} \"{}\" and \"{}\"{} would both be written as \"{}\"", scope.plural,
                         ShowNonXmlCharacters(other), ShowNonXmlCharacters(original), scope.owner, written));
  }

  // A path must be written as it is: any other names another file, or none.
  void addPath(const char* path) {
    std::string written(path ? path : "");
    if (LeaveOutNonXmlCharacters(written) > 0)
      report(std::string(path),
             fmt::format("the path \"{}\" would be written as \"{}\"", ShowNonXmlCharacters(path), written));
  }

  Result<void> result() const {
    if (problems_.empty()) return {};
    std::string text =
        "Leaving out the characters that an XML file cannot hold would change what the file names, so it was not "
        "written. Rename these, then save again:";
    for (const std::string& problem : problems_) text += "\n- " + problem;
    if (count_ > problems_.size()) text += fmt::format("\n- ... and {} more", count_ - problems_.size());
    return Error(std::move(text));
  }

 private:
  // A name met twice (as a tree and as the model standing for it) is told once.
  void report(std::string key, std::string problem) {
    if (!reported_.insert(std::move(key)).second) return;
    ++count_;
    if (problems_.size() < kListed) problems_.push_back(std::move(problem));
  }

  static constexpr std::size_t kListed = 10;  // a box of a screen's height at most
  std::unordered_set<std::string> reported_;
  std::vector<std::string> problems_;
  std::size_t count_ = 0;
};

// The model a node element names: its "ID" in the typed style, else its element name.
const char* nodeModelName(const XMLElement& node) {
  const char* id = node.Attribute("ID");
  return id ? id : node.Name();
}

Result<void> checkWrittenNames(const tinyxml2::XMLDocument& doc, const NodeModelLibrary* library) {
  const XMLElement* root = doc.FirstChildElement("root");
  if (!root) return {};
  WrittenNames names;
  WrittenNames::Scope trees{"trees", "tree", "ID"};
  WrittenNames::Scope models{"models", "model", "ID"};
  for (const XMLElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
    const std::string_view kind = child->Name();
    if (kind == "include") {
      names.addPath(child->Attribute("path"));
    } else if (kind == "BehaviorTree") {
      names.add(trees, child->Attribute("ID"));
      // Every node below, depth first, without recursion.
      for (const XMLElement* node = child->FirstChildElement(); node;) {
        names.add(models, nodeModelName(*node), library);
        if (const XMLElement* first = node->FirstChildElement()) {
          node = first;
          continue;
        }
        while (node != child && !node->NextSiblingElement()) node = node->Parent()->ToElement();
        node = node == child ? nullptr : node->NextSiblingElement();
      }
    }
  }
  // Models after the trees: a tree whose name two models share is told as the trees.
  for (const XMLElement* list = root->FirstChildElement("TreeNodesModel"); list;
       list = list->NextSiblingElement("TreeNodesModel")) {
    for (const XMLElement* model = list->FirstChildElement(); model; model = model->NextSiblingElement()) {
      const char* id = model->Attribute("ID");
      names.add(models, id, library);
      WrittenNames::Scope ports{"ports", "port", "name",
                                fmt::format(" of the model \"{}\"", ShowNonXmlCharacters(id ? id : ""))};
      for (const XMLElement* port = model->FirstChildElement(); port; port = port->NextSiblingElement())
        names.add(ports, port->Attribute("name"));
    }
  }
  return names.result();
}

}  // namespace

Result<std::string> PrintXMLFile(const tinyxml2::XMLDocument& doc, bool pretty, const NodeModelLibrary* library,
                                 std::size_t* leftOut) {
  std::size_t count = 0;
  std::string text = PrintXML(doc, pretty, &count);
  if (leftOut) *leftOut = count;
  // Only what was left out can change a name.
  if (count > 0) {
    if (auto names = checkWrittenNames(doc, library); !names) return Error(std::move(names.error()));
  }
  return text;
}

char* BaseXmlPrinter::room(std::size_t count) {
  if (out_.size() - used_ < count) {
    // Room grows geometrically; what lies past the text is never read before it is written.
    const std::size_t size = std::max({out_.size() * 2, used_ + count, std::size_t{4096}});
    out_.resize_and_overwrite(size, [](char*, std::size_t length) { return length; });
  }
  return out_.data() + used_;
}

std::string& BaseXmlPrinter::finished() const {
  out_.resize(used_);
  return out_;
}

void BaseXmlPrinter::writeEscaped(const char* text, std::size_t length, unsigned char escapes) {
  const char* const end = text + length;
  while (text < end) {
    const std::size_t slice = std::min(static_cast<std::size_t>(end - text), kSlice);
    char* out = room(slice * kLongestEscape + 3);
    text = copyEscaped(out, text, text + slice, end, escapes, leftOut_);
    commit(out);
  }
}

void BaseXmlPrinter::writeText(const char* text, unsigned char escapes) {
  writeEscaped(text, std::strlen(text), escapes);
}

void BaseXmlPrinter::writeSpaces(std::size_t count) {
  char* out = room(count);
  std::memset(out, ' ', count);
  commit(out + count);
}

char* BaseXmlPrinter::breakLine(char* out, std::size_t indent) {
  *out++ = '\n';
  lineStart_ = static_cast<std::size_t>(out - out_.data());
  std::memset(out, ' ', indent);
  return out + indent;
}

void BaseXmlPrinter::writeLineBreak() {
  *room(1) = '\n';
  ++used_;
  lineStart_ = used_;
}

void BaseXmlPrinter::sealElement() {
  if (!elementOpen_) return;
  elementOpen_ = false;
  *room(1) = '>';
  ++used_;
}

void BaseXmlPrinter::startMarkup() {
  sealElement();
  if (textLevel_ < 0 && !firstMarkup_) {
    writeLineBreak();
    PrintSpace(level_);
  }
  firstMarkup_ = false;
}

void BaseXmlPrinter::writeMarkup(const char* open, const char* value, const char* close) {
  startMarkup();
  const std::string_view before(open), after(close);
  commit(copyText(room(before.size()), before));
  writeText(value, kAnywhere);
  commit(copyText(room(after.size()), after));
}

bool BaseXmlPrinter::VisitEnter(const tinyxml2::XMLDocument& doc) {
  processEntities_ = doc.ProcessEntities();
  if (doc.HasBOM()) commit(copyText(room(3), "\xEF\xBB\xBF"));
  return true;
}

bool BaseXmlPrinter::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute) {
  // What startMarkup writes, and the start of the tag, in one go.
  const char* name = element.Name();
  const std::size_t length = std::strlen(name);
  const std::size_t indent = levelIndent(level_);
  const bool whole = length <= kSlice;
  char* out = room(3 + indent + (whole ? length * kLongestEscape : 0));
  if (elementOpen_) *out++ = '>';
  elementOpen_ = false;
  if (textLevel_ < 0 && !firstMarkup_) out = breakLine(out, indent);
  firstMarkup_ = false;
  *out++ = '<';
  if (whole) {
    commit(copyEscaped(out, name, length, kAnywhere, leftOut_));
  } else {
    commit(out);
    writeEscaped(name, length, kAnywhere);
  }
  elementOpen_ = true;
  ++level_;
  if (attribute) writeAttributes(attribute);
  return true;
}

bool BaseXmlPrinter::VisitExit(const tinyxml2::XMLElement& element) {
  --level_;
  if (elementOpen_) {
    commit(copyText(room(2), "/>"));
  } else {
    const char* name = element.Name();
    const std::size_t length = std::strlen(name);
    const std::size_t indent = levelIndent(level_);
    char* out = room(3 + indent);
    if (textLevel_ < 0) out = breakLine(out, indent);
    commit(copyText(out, "</"));
    writeEscaped(name, length, kAnywhere);
    *room(1) = '>';
    ++used_;
  }
  if (textLevel_ == level_) textLevel_ = -1;
  if (level_ == 0) writeLineBreak();
  elementOpen_ = false;
  return true;
}

bool BaseXmlPrinter::Visit(const tinyxml2::XMLText& text) {
  textLevel_ = level_ - 1;
  sealElement();
  if (text.CData()) {
    commit(copyText(room(9), "<![CDATA["));
    writeText(text.Value(), kAnywhere);
    commit(copyText(room(3), "]]>"));
  } else {
    writeText(text.Value(), processEntities_ ? kAnywhere | kInText : kAnywhere);
  }
  return true;
}

bool BaseXmlPrinter::Visit(const tinyxml2::XMLComment& comment) {
  writeMarkup("<!--", comment.Value(), "-->");
  return true;
}

bool BaseXmlPrinter::Visit(const tinyxml2::XMLDeclaration& declaration) {
  writeMarkup("<?", declaration.Value(), "?>");
  return true;
}

bool BaseXmlPrinter::Visit(const tinyxml2::XMLUnknown& unknown) {
  writeMarkup("<!", unknown.Value(), ">");
  return true;
}

void BaseXmlPrinter::writeAttributes(const tinyxml2::XMLAttribute* attribute) {
  for (; attribute; attribute = attribute->Next()) writeAttribute(*attribute);
}

void BaseXmlPrinter::writeAttribute(const tinyxml2::XMLAttribute& attribute, std::size_t indent) {
  const char* name = attribute.Name();
  const char* value = attribute.Value();
  const std::size_t nameLength = std::strlen(name);
  const std::size_t valueLength = std::strlen(value);
  const unsigned char valueEscapes = processEntities_ ? kAnywhere | kInValue : kAnywhere;
  const bool newLine = indent != kSameLine;
  const bool whole = nameLength + valueLength <= kSlice;
  char* out = room(5 + (newLine ? indent : 0) + (whole ? (nameLength + valueLength) * kLongestEscape : 0));
  if (newLine) out = breakLine(out, indent);
  *out++ = ' ';
  if (whole) {
    out = copyEscaped(out, name, nameLength, kAnywhere, leftOut_);
    out = copyText(out, "=\"");
    out = copyEscaped(out, value, valueLength, valueEscapes, leftOut_);
    *out++ = '"';
    commit(out);
    return;
  }
  commit(out);
  writeEscaped(name, nameLength, kAnywhere);
  commit(copyText(room(2), "=\""));
  writeEscaped(value, valueLength, valueEscapes);
  *room(1) = '"';
  ++used_;
}

void BaseXmlPrinter::Write(const char* data, size_t size) {
  writeEscaped(data, size, kAnywhere);
}

void BaseXmlPrinter::Putc(char ch) {
  *room(1) = ch;
  ++used_;
  if (ch == '\n') lineStart_ = used_;
}

void BaseXmlPrinter::Print(const char* format, ...) {
  // The library's own formatted output goes to its buffer unchanged; so it does here.
  std::va_list args;
  va_start(args, format);
  std::va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length > 0) {
    char* out = room(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(out, static_cast<std::size_t>(length) + 1, format, args);
    const std::size_t at = used_;
    used_ += static_cast<std::size_t>(length);
    const std::string_view written(out, static_cast<std::size_t>(length));
    if (const std::size_t lineFeed = written.rfind('\n'); lineFeed != std::string_view::npos)
      lineStart_ = at + lineFeed + 1;
  }
  va_end(args);
}

void BaseXmlPrinter::PrintSpace(int depth) {
  writeSpaces(levelIndent(depth));
}

void CustomXmlPrinter::writeAttributes(const tinyxml2::XMLAttribute* attribute) {
  const std::size_t indent = column();
  writeAttribute(*attribute);
  for (attribute = attribute->Next(); attribute; attribute = attribute->Next()) writeAttribute(*attribute, indent);
}

bool CustomXmlPrinter::VisitExit(const tinyxml2::XMLElement& element) {
  BaseXmlPrinter::VisitExit(element);
  const tinyxml2::XMLNode* parent = element.Parent();
  const tinyxml2::XMLElement* parentElement = parent ? parent->ToElement() : nullptr;
  if (parentElement && std::strcmp(parentElement->Name(), "root") == 0) writeLineBreak();
  return true;
}

}  // namespace kestrix
