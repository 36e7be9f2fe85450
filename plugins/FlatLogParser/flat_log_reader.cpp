#include "plugins/FlatLogParser/flat_log_reader.h"

#include <fmt/format.h>
#include <tinyxml2.h>

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "flat_log_generated.h"
#include "model/NodeInstance.h"
#include "model/NodeModel.h"
#include "model/TreeInstance.h"
#include "model/bt_enums.h"
#include "model/validators.h"
#include "model/xml_printer.h"
#include "model/xml_reader.h"
#include "model/xml_text.h"
#include "model/xml_verifier.h"
#include "model/xml_writer.h"
#include "plugins/log_parser_support.h"

namespace flatlog {

namespace {

using kestrix::Error;
using kestrix::LogTransition;
using kestrix::NodeInstance;
using kestrix::NodeModel;
using kestrix::Result;
using logparser::readUpTo;

// Records are read this many at a time: few calls, and a buffer that is nothing next to the
// transitions.
constexpr qint64 kRecordsPerRead = 1 << 16;
constexpr std::size_t kUidCount = std::size_t{1} << 16;
constexpr int kNoNode = -1;
// Port values a tree may always hold, however small its buffer.
constexpr std::size_t kMinPortValues = std::size_t{1} << 18;
// What taking one entry of a list (a node, a model, a remap) counts against the text budget
// besides its texts: lists may share their entries, so even one without text must count. A port
// counts the memory of its copy.
constexpr std::size_t kEntryBytes = 32;
constexpr std::size_t kPortBytes = sizeof(kestrix::PortModel);

Error corrupted(std::string_view reason) {
  return Error(fmt::format("{}{}", kCorruptedPrefix, reason));
}

std::string_view view(const flatbuffers::String* string) {
  return string ? string->string_view() : std::string_view();
}

bool holdsNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// Thrown when a parse would go through more text than its buffer allows.
struct TooMuchText {};

// The bytes of text a parse goes through, each copy or look-up counted before it is made.
class TextBudget {
 public:
  explicit TextBudget(std::size_t bufferSize) : limit_(textBytesLimit(bufferSize)) {}

  std::size_t limit() const { return limit_; }

  void take(std::size_t bytes) {
    if (bytes > limit_ - used_) throw TooMuchText{};
    used_ += bytes;
  }

  // The text, to be looked up or scanned.
  std::string_view read(const flatbuffers::String* string) {
    const std::string_view text = view(string);
    take(text.size());
    return text;
  }

  std::string copy(const flatbuffers::String* string) { return std::string(read(string)); }
  std::string copy(std::string_view text) {
    take(text.size());
    return std::string(text);
  }

 private:
  std::size_t limit_;
  std::size_t used_ = 0;
};

Error reservedPortName(std::string_view model, std::string_view port) {
  return corrupted(
      fmt::format("the model [{}] has a port named [{}], which a node's XML keeps for itself", model, port));
}

bool isSubTreeNode(const fbl::LogNode& node) {
  const std::string_view id = view(node.registration_id());
  return id == "SubTree" || id == "SubTreePlus";
}

template <typename T>
std::size_t count(const flatbuffers::Vector<T>* vector) {
  return vector ? vector->size() : 0;
}

// Looks texts up without copying them.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Ports of a model by name, the first of each name. Ports, nodes and remaps can come in any number,
// so finding a port is never a scan. A model may gain ports between look-ups.
class PortIndex {
 public:
  explicit PortIndex(TextBudget& budget) : budget_(budget) {}

  int find(const NodeModel& model, std::string_view name) {
    Ports& ports = byModel_[&model];
    for (; ports.indexed < model.ports.size(); ++ports.indexed) {
      const std::string& portName = model.ports[ports.indexed].name;
      budget_.take(portName.size());
      ports.byName.try_emplace(portName, static_cast<int>(ports.indexed));
    }
    budget_.take(name.size());
    auto it = ports.byName.find(name);
    return it == ports.byName.end() ? -1 : it->second;
  }

 private:
  struct Ports {
    std::size_t indexed = 0;
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> byName;
  };
  TextBudget& budget_;
  std::unordered_map<const NodeModel*, Ports> byModel_;
};

// Models by their ID in the buffer.
using ModelIndex = std::unordered_map<std::string_view, NodeModel::Ptr>;

// The node models of the log by ID, the first of each ID. SubTree models (type 5) are left out:
// every SubTree node gets a model of its own.
ModelIndex readModels(const fbl::LogTree& log, TextBudget& budget) {
  ModelIndex models;
  const auto* entries = log.node_models();
  if (!entries) return models;
  for (const fbl::LogNodeModel* entry : *entries) {
    budget.take(kEntryBytes);
    const std::int8_t type = entry->type();
    if (type == static_cast<std::int8_t>(BT::NodeType::SubTree)) continue;
    const std::string_view id = budget.read(entry->registration_id());
    if (models.count(id)) continue;
    auto model = std::make_shared<NodeModel>();
    model->registrationId = budget.copy(id);
    // A type the enumeration does not name is kept as the number; the model writer refuses it if a
    // node uses the model.
    model->type = static_cast<BT::NodeType>(type);
    if (model->type == BT::NodeType::Control) {
      model->minChildren = 1;
      model->maxChildren = std::numeric_limits<std::int32_t>::max();
    } else if (model->type == BT::NodeType::Decorator) {
      model->minChildren = 1;
      model->maxChildren = 1;
    }
    if (const auto* ports = entry->ports()) {
      budget.take(kPortBytes * ports->size());
      model->ports.reserve(ports->size());
      for (const fbl::LogPortModel* port : *ports) {
        kestrix::PortModel out;
        out.name = budget.copy(port->name());
        out.direction = static_cast<PortDirection>(port->direction());
        out.type = budget.copy(port->type_name());
        out.description = budget.copy(port->description());
        model->ports.push_back(std::move(out));
      }
    }
    models.emplace(id, std::move(model));
  }
  return models;
}

// A model's port names, which its nodes' XML uses as attribute names: cut at a NUL byte, or named
// like an attribute the node keeps for itself, a port would change the tree read back.
Result<void> checkPortNames(const NodeModel& model) {
  if (model.ports.size() > kestrix::kMaxModelPorts)
    return corrupted(
        fmt::format("the model [{}] has more than {} ports", model.registrationId, kestrix::kMaxModelPorts));
  for (const kestrix::PortModel& port : model.ports) {
    if (holdsNul(port.name))
      return corrupted(fmt::format("a port of the model [{}] has a name holding a NUL byte", model.registrationId));
    if (kestrix::IsReservedAttributeName(port.name)) return reservedPortName(model.registrationId, port.name);
  }
  return {};
}

// The checks that the nodes form a tree the writers can take, in a fixed order: nodes at all,
// names the XML keeps whole and known models, unique uids, each node a child at most once, no
// cycle, bounded depth. Fills the position of each uid's node in the table and the depth of each
// node in the tree (1 for the root, 0 for a node the tree does not reach), by table position.
Result<void> checkStructure(const fbl::LogTree& log, const ModelIndex& models, TextBudget& budget,
                            std::vector<int>& nodeOf, std::vector<int>& depthOf) {
  const auto* nodes = log.nodes();
  if (count(nodes) == 0) return corrupted("the log holds no nodes");

  for (const fbl::LogNode* node : *nodes) {
    budget.take(kEntryBytes);
    // The XML would cut a name at a NUL byte; a SubTree node's name is also its model's ID.
    const std::string_view name = budget.read(node->instance_name());
    const std::string_view id = budget.read(node->registration_id());
    if (holdsNul(name)) return corrupted(fmt::format("the name of node {} holds a NUL byte", node->uid()));
    if (holdsNul(id)) return corrupted(fmt::format("node {} names its model with a NUL byte", node->uid()));
    const bool subTree = isSubTreeNode(*node);
    if ((subTree ? name : id).empty())
      return corrupted(fmt::format("the model of node {} has an empty ID", node->uid()));
    if (!subTree && !models.count(id))
      return corrupted(fmt::format("node {} uses the unknown model [{}]", node->uid(), id));
  }

  nodeOf.assign(kUidCount, kNoNode);
  for (flatbuffers::uoffset_t i = 0; i < nodes->size(); ++i) {
    const std::uint16_t uid = nodes->Get(i)->uid();
    if (nodeOf[uid] != kNoNode) return corrupted(fmt::format("uid {} is used by more than one node", uid));
    nodeOf[uid] = static_cast<int>(i);
  }

  std::vector<bool> linked(kUidCount, false);
  for (const fbl::LogNode* node : *nodes) {
    if (const auto* children = node->children_uids()) {
      for (const std::uint16_t child : *children) {
        if (linked[child]) return corrupted(fmt::format("node {} is linked as a child more than once", child));
        linked[child] = true;
      }
    }
  }

  // Depth-first from the root with a stack of its own: the path from the root is the stack. Every
  // node is a child at most once, so without a cycle each is visited once. The walk goes on past
  // the depth limit, so that a cycle is told as such wherever it is.
  struct Frame {
    const fbl::LogNode* node;
    flatbuffers::uoffset_t next;
  };
  std::vector<bool> onPath(nodes->size(), false);
  std::vector<Frame> path{{nodes->Get(0), 0}};
  onPath[0] = true;
  depthOf.assign(nodes->size(), 0);
  depthOf[0] = 1;
  bool tooDeep = false;
  while (!path.empty()) {
    Frame& frame = path.back();
    const auto* children = frame.node->children_uids();
    if (frame.next >= count(children)) {
      onPath[static_cast<std::size_t>(nodeOf[frame.node->uid()])] = false;
      path.pop_back();
      continue;
    }
    const std::uint16_t childUid = children->Get(frame.next++);
    const int child = nodeOf[childUid];
    if (child == kNoNode) continue;  // a link to no node is left out
    if (onPath[static_cast<std::size_t>(child)])
      return corrupted(fmt::format("the child links form a cycle at node {}", childUid));
    onPath[static_cast<std::size_t>(child)] = true;
    path.push_back({nodes->Get(static_cast<flatbuffers::uoffset_t>(child)), 0});
    depthOf[static_cast<std::size_t>(child)] = static_cast<int>(path.size());
    tooDeep = tooDeep || path.size() > static_cast<std::size_t>(kMaxDepth);
  }
  if (tooDeep) return corrupted(fmt::format("the tree is nested deeper than {} levels", kMaxDepth));
  return {};
}

// The model a SubTree node shares with every SubTree node of its name: a Decorator named after the
// node, one Input port per remapped name. Remapping ports would be left out of the written model
// list, and the tree's remap attributes would then not read back.
NodeModel::Ptr subTreeModel(const std::string& name) {
  auto model = std::make_shared<NodeModel>();
  model->registrationId = name;
  model->type = BT::NodeType::Decorator;
  model->minChildren = 1;
  model->maxChildren = 1;
  model->iconName = "SubTree.svg";
  return model;
}

Result<kestrix::TreeInstance> buildTree(const fbl::LogTree& log, std::size_t bufferSize, const ModelIndex& models,
                                        const std::vector<int>& nodeOf, TextBudget& budget,
                                        std::vector<std::uint16_t>& uids) {
  const auto* nodes = log.nodes();
  kestrix::TreeInstance tree;
  tree.treeId = "MainTree";
  tree.fullPath = "MainTree";
  tree.models = std::make_shared<NodeModelLibrary>();
  tree.nodes.reserve(nodes->size());
  uids.reserve(uids.size() + nodes->size());

  std::unordered_map<std::string, NodeModel::Ptr> subTreeModels;
  PortIndex portIndex(budget);
  for (const fbl::LogNode* entry : *nodes) {
    auto node = std::make_shared<NodeInstance>(nullptr);
    node->name = budget.copy(entry->instance_name());
    node->uid = entry->uid();
    node->status = static_cast<BT::NodeStatus>(entry->status());
    uids.push_back(entry->uid());

    const bool subTree = isSubTreeNode(*entry);
    if (subTree) {
      NodeModel::Ptr& model = subTreeModels[node->name];
      if (!model) {
        budget.take(2 * node->name.size());  // the model's ID and its key here
        model = subTreeModel(node->name);
      }
      if (const auto* remaps = entry->port_remaps()) {
        for (const fbl::LogPortRemap* remap : *remaps) {
          budget.take(kEntryBytes);
          const std::string_view name = budget.read(remap->port_name());
          if (holdsNul(name))
            return corrupted(fmt::format("node {} remaps a port whose name holds a NUL byte", entry->uid()));
          if (kestrix::IsReservedAttributeName(name)) return reservedPortName(model->registrationId, name);
          if (portIndex.find(*model, name) >= 0) continue;
          if (model->ports.size() == kestrix::kMaxModelPorts)
            return corrupted(fmt::format("the SubTree [{}] remaps more than {} ports", model->registrationId,
                                         kestrix::kMaxModelPorts));
          budget.take(kPortBytes);
          kestrix::PortModel port;
          port.name = budget.copy(name);
          port.direction = PortDirection::Input;
          model->ports.push_back(std::move(port));
        }
      }
      node->model = model;
    } else {
      node->model = models.find(budget.read(entry->registration_id()))->second;
    }
    // A model is checked when the tree first takes it in: unused ones are never written.
    const std::string& id = node->model->registrationId;
    if (!tree.models->count(id)) {
      if (!subTree)
        if (auto named = checkPortNames(*node->model); !named) return Error(std::move(named.error()));
      tree.models->emplace(budget.copy(id), node->model);
    }
    tree.nodes.push_back(std::move(node));
  }

  // Every node holds a value for each port of its model, so a small log of many nodes that share a
  // model of many ports would take memory and text far beyond its size; real trees stay well below
  // one value per byte of their buffer.
  std::size_t values = 0;
  for (const NodeInstance::Ptr& node : tree.nodes) values += node->model->ports.size();
  if (values > std::max(kMinPortValues, bufferSize))
    return corrupted(
        fmt::format("the nodes would hold {} port values, too many for a tree of {} bytes", values, bufferSize));

  // Values and links once every model is complete: SubTree nodes of one name share ports that
  // later nodes may still have added.
  for (flatbuffers::uoffset_t i = 0; i < nodes->size(); ++i) {
    const fbl::LogNode* entry = nodes->Get(i);
    NodeInstance& node = *tree.nodes[i];
    node.portValues.assign(node.model->ports.size(), std::string());
    if (const auto* remaps = entry->port_remaps()) {
      for (const fbl::LogPortRemap* remap : *remaps) {
        budget.take(kEntryBytes);
        const int port = portIndex.find(*node.model, view(remap->port_name()));
        if (port >= 0) node.portValues[static_cast<std::size_t>(port)] = budget.copy(remap->value());
      }
    }
    if (const auto* children = entry->children_uids()) {
      node.children.reserve(children->size());
      for (const std::uint16_t uid : *children) {
        // The pointer spares the writer a search by uid; a uid of no node stays a bare link.
        NodeRef link{uid, {}};
        if (nodeOf[uid] != kNoNode) link.node = tree.nodes[static_cast<std::size_t>(nodeOf[uid])];
        node.children.push_back(std::move(link));
      }
    }
  }
  return tree;
}

// A text as the document keeps it and as the XML prints it: line ends, tabs, quotes, apostrophes,
// ampersands and angle brackets print as entities of up to six characters.
std::size_t xmlBytes(std::string_view text) {
  std::size_t escaped = 0;
  for (const char c : text) escaped += std::string_view("\n\r\t\"'&<>").find(c) != std::string_view::npos;
  return 2 * text.size() + 5 * escaped;
}

// Counts the XML of the tree before it is written: each text, and the markup and the indentation
// of each element and attribute. Nodes the tree does not reach are not written.
void takeXml(const kestrix::TreeInstance& tree, const std::vector<int>& depthOf, TextBudget& budget) {
  constexpr std::size_t kMarkup = 64;    // brackets, quotes, line breaks, "_uid" and its number
  constexpr std::size_t kAttribute = 4;  // a space, "=" and the quotes
  constexpr std::size_t kSpacesPerLevel = 4;
  budget.take(4 * kMarkup);  // the declaration, "root", "BehaviorTree" and "TreeNodesModel"
  for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
    if (depthOf[i] == 0) continue;
    const NodeInstance& node = *tree.nodes[i];
    const NodeModel& model = *node.model;
    // The opening and closing lines, below "root" and "BehaviorTree"; the ID as element name, or
    // as the attribute of a typed element.
    budget.take(kMarkup + 2 * kSpacesPerLevel * static_cast<std::size_t>(depthOf[i] + 1));
    budget.take(2 * xmlBytes(model.registrationId) + xmlBytes(node.name));
    for (std::size_t p = 0; p < model.ports.size(); ++p)
      budget.take(kAttribute + xmlBytes(model.ports[p].name) + xmlBytes(node.portValues[p]));
  }
  for (const auto& [id, model] : *tree.models) {
    budget.take(kMarkup + xmlBytes(id));
    for (const kestrix::PortModel& port : model->ports)
      budget.take(kMarkup + xmlBytes(port.name) + xmlBytes(port.type) + xmlBytes(port.description));
  }
}

Result<std::string> writeXml(const kestrix::TreeInstance& tree) {
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  doc.InsertEndChild(doc.NewDeclaration());
  tinyxml2::XMLElement* root = doc.NewElement("root");
  doc.InsertEndChild(root);
  root->SetAttribute("TRLIC_format", static_cast<int>(BT::BTFormat::V3));
  tinyxml2::XMLElement* treeElement = doc.NewElement("BehaviorTree");
  root->InsertEndChild(treeElement);
  kestrix::SaveTreeToXML(tree, treeElement,
                         kestrix::SaveXMLParams{.writeUid = true, .oldXml = false, .omitEmpty = false});
  tinyxml2::XMLElement* modelList = doc.NewElement("TreeNodesModel");
  root->InsertEndChild(modelList);
  try {
    kestrix::SaveNodeModelsToXML(*tree.models, modelList);
  } catch (const std::runtime_error& error) {
    // A used model whose type has no name.
    return corrupted(error.what());
  }
  return kestrix::PrintXML(doc, false);
}

// Reads the text back as the replay will load it: a success must be a tree the program can open.
// What the writers let through (a port direction they do not write, a name that is no XML name)
// shows here.
Result<void> readBack(const std::string& xml) {
  tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
  if (auto parsed = kestrix::ParseXmlText(doc, xml); !parsed)
    return corrupted(fmt::format("Error parsing the XML:\n{}", parsed.error()));
  const tinyxml2::XMLElement* root = doc.RootElement();
  auto models = std::make_shared<NodeModelLibrary>();
  if (const tinyxml2::XMLElement* list = root ? root->FirstChildElement("TreeNodesModel") : nullptr) {
    for (const tinyxml2::XMLElement* element = list->FirstChildElement(); element;
         element = element->NextSiblingElement()) {
      auto model = kestrix::ParseNodeModel(element);
      if (!model) return corrupted(model.error());
      models->emplace((*model)->registrationId, *model);
    }
  }
  if (auto verified = kestrix::VerifyXML(root, models); !verified) return corrupted(verified.error());
  auto tree = kestrix::ParseBehaviorTree(models, root->FirstChildElement("BehaviorTree"));
  if (!tree) return corrupted(tree.error());
  return {};
}

Result<void> read(QIODevice& device, QByteArray& treeXml, std::shared_ptr<kestrix::LogInfo>& logInfo) {
  // The size prefix must fit the file: the buffer it declares lies wholly between the prefix and
  // the end.
  const qint64 fileSize = device.isSequential() ? -1 : device.size() - device.pos();
  if (fileSize < 4) return Error(kCorrupted);
  char prefix[4];
  if (readUpTo(device, prefix, 4) < 4) return Error(kCorrupted);
  const quint32 bufferSize = qFromLittleEndian<quint32>(prefix);
  if (bufferSize == 0 || bufferSize > fileSize - 4) return Error(kCorrupted);
  if (bufferSize >= FLATBUFFERS_MAX_BUFFER_SIZE) return Error(kVerificationFailed);

  auto log = std::make_shared<kestrix::LogInfo>();
  log->uids = std::make_shared<std::vector<std::uint16_t>>();
  std::string xml;
  {
    // A block of its own: new[] aligns it for every scalar the buffer holds, as the accessors
    // need, and the verifier sees exactly the declared bytes.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[bufferSize]);
    if (readUpTo(device, reinterpret_cast<char*>(buffer.get()), bufferSize) != bufferSize) return Error(kCorrupted);
    flatbuffers::Verifier verifier(buffer.get(), bufferSize);
    if (!fbl::VerifyLogTreeBuffer(verifier)) return Error(kVerificationFailed);
    auto rebuilt = rebuildTree(buffer.get(), bufferSize, *log->uids);
    if (!rebuilt) return Error(std::move(rebuilt.error()));
    xml = std::move(*rebuilt);
  }  // the buffer is freed before the records take their memory

  readTransitions(device, (fileSize - 4 - bufferSize) / kRecordSize, log->transitions);
  treeXml = QByteArray(xml.data(), static_cast<qsizetype>(xml.size()));
  logInfo = std::move(log);
  return {};
}

}  // namespace

Result<std::string> rebuildTree(const std::uint8_t* buffer, std::size_t size, std::vector<std::uint16_t>& uids) {
  const fbl::LogTree& log = *fbl::GetLogTree(buffer);
  TextBudget budget(size);
  try {
    const ModelIndex models = readModels(log, budget);
    std::vector<int> nodeOf;
    std::vector<int> depthOf;
    if (auto checked = checkStructure(log, models, budget, nodeOf, depthOf); !checked)
      return Error(std::move(checked.error()));

    // The log's XML is of the older runtime's dialect; the plug-in's copy of the model library has
    // a format of its own, whatever the program that loaded it uses.
    kestrix::setCurrentFormat(BT::BTFormat::V3);
    std::vector<std::uint16_t> tableUids;
    const auto tree = buildTree(log, size, models, nodeOf, budget, tableUids);
    if (!tree) return Error(tree.error());
    takeXml(*tree, depthOf, budget);
    auto xml = writeXml(*tree);
    if (!xml) return xml;
    if (auto readable = readBack(*xml); !readable) return Error(std::move(readable.error()));
    uids.insert(uids.end(), tableUids.begin(), tableUids.end());
    return xml;
  } catch (const TooMuchText&) {
    return corrupted(fmt::format("the tree's texts would take more than {} bytes, too many for a tree of {} bytes",
                                 budget.limit(), size));
  }
}

void readTransitions(QIODevice& device, qint64 count, std::vector<LogTransition>& out) {
  if (count <= 0) return;
  out.reserve(out.size() + static_cast<std::size_t>(count));
  std::vector<char> block(static_cast<std::size_t>(kRecordSize * std::min(count, kRecordsPerRead)));
  logparser::TransitionCollector collector(out);
  while (count > 0) {
    const qint64 want = std::min(count, kRecordsPerRead);
    const qint64 got = readUpTo(device, block.data(), want * kRecordSize) / kRecordSize;
    const auto* record = reinterpret_cast<const uchar*>(block.data());
    for (qint64 i = 0; i < got; ++i, record += kRecordSize) {
      const std::uint64_t seconds = qFromLittleEndian<quint32>(record);
      const std::uint64_t micros = qFromLittleEndian<quint32>(record + 4);
      // Byte 10 is not used.
      collector.add(static_cast<std::int64_t>(seconds * 1'000'000 + micros), qFromLittleEndian<quint16>(record + 8),
                    record[11]);
    }
    if (got < want) break;  // the file ended early
    count -= got;
  }
  collector.finish();
}

Result<void> readFlatLog(QIODevice& device, QByteArray& treeXml, std::shared_ptr<kestrix::LogInfo>& logInfo) {
  return logparser::readWithoutThrowing([&] { return read(device, treeXml, logInfo); });
}

}  // namespace flatlog
