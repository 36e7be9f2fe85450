/*
 * Produces log files for tests: a 32-bit length, a FlatBuffers tree, then transition records and
 * an optional tail. A log is either built in memory by encode() or written in chunks by
 * writeLog(); both go through head(), appendRecord() and shape(), so the layout is defined once.
 * Trees and transitions are drawn from a seeded generator, which makes them repeatable, and the
 * order of the draws is part of the result. Separate builders make small buffers in which many
 * entries refer to one long string or list.
 */
#include "fbl_gen.h"

#include <fmt/format.h>

#include <algorithm>

#include "flat_log_generated.h"

namespace kxtest::fbl {

namespace {

using loggen::appendLittleEndian;
using loggen::SplitMix;

// The seconds of the first generated record: a time in 2023, as a real clock gives.
constexpr std::uint64_t kFirstSecond = 1'700'000'000;

// Patches and truncation of the file, applied to a chunk of it that starts at file offset `at`.
void shape(std::string& chunk, std::size_t at, const LogFile& file) {
  // Patch offsets count from the start of the file, so a patch that crosses a chunk border is
  // applied in parts. With a chunk of 50 bytes at 100, a 4-byte patch at 148 sets indexes 48 and
  // 49 here and the first two bytes of the next chunk. Patches replace bytes and don't lengthen
  // the file.
  for (const Patch& patch : file.patches) {
    for (std::size_t i = 0; i < patch.bytes.size(); ++i) {
      const std::size_t offset = patch.offset + i;
      if (offset >= at && offset < at + chunk.size()) chunk[offset - at] = patch.bytes[i];
    }
  }
  // With a limit of 120, a 50-byte chunk at 100 keeps 20 bytes and the chunk at 150 keeps none.
  // The inner comparison is needed because the unsigned subtraction would wrap for a chunk that
  // starts past the limit.
  if (file.truncate && at + chunk.size() > *file.truncate) chunk.resize(*file.truncate > at ? *file.truncate - at : 0);
}

// A prefix set in the file replaces the real buffer size, so a log can state a length that its
// buffer doesn't have.
std::string head(const LogFile& file) {
  std::string out;
  appendLittleEndian(out, file.prefix.value_or(static_cast<std::uint32_t>(file.buffer.size())));
  out += file.buffer;
  return out;
}

// Builds the tree in pre-order: a node takes the next uid when it opens, so uids and table order
// agree. Below a few levels a node's remaining share is spread flat under one control node.
class TreeMaker {
 public:
  explicit TreeMaker(std::uint64_t seed) : rng_{seed} {}

  // Works once per maker, since the tree is moved out at the end and uids are counted from its
  // node list. A count below 1 gives a single leaf.
  Tree make(int nodes) {
    tree_.header = 1;
    tree_.models = {
        {"MoveBase", 1, {{"goal", 0, "Pose2D", "Where to go"}, {"speed", 0, "double"}, {"result", 1, "int"}}},
        {"SaySomething", 1, {{"message", 0, "std::string"}}},
        {"UpdateMap", 1, {{"map", 2, "OccupancyGrid", "The map, updated in place"}}},
        {"IsBatteryOk", 2, {{"threshold", 0, "double", "Lowest charge, in percent"}}},
        {"Sequence", 3},
        {"Fallback", 3},
        {"ParallelAll", 3, {{"max_failures", 0, "int"}}},
        {"RetryUntilSuccessful", 4, {{"num_attempts", 0, "int"}}},
        {"Inverter", 4},
        // The runtime lists its subtrees as models too; the nodes that run them carry their remaps.
        {"Navigate", 5, {{"goal", 3}, {"speed", 3}}},
    };
    tree_.nodes.reserve(static_cast<std::size_t>(std::max(nodes, 1)));
    node(std::max(nodes, 1), 1);
    return std::move(tree_);
  }

 private:
  // The root has depth 1. A node at depth 10 takes its whole share as leaves, so recursion ends
  // there and a tree has at most 11 levels, however many nodes are asked for.
  static constexpr int kFlatDepth = 10;

  // Returns the node's index, which is its uid minus 1, and not a reference, since callers go on
  // to append nodes before they fill in the children. The uid has 16 bits, so uids stay distinct
  // up to 65535 nodes.
  std::size_t open(std::string name, std::string model, std::vector<Remap> remaps = {}) {
    Node entry;
    entry.uid = static_cast<std::uint16_t>(tree_.nodes.size() + 1);
    entry.name = std::move(name);
    entry.model = std::move(model);
    entry.remaps = std::move(remaps);
    entry.status = static_cast<std::int8_t>(rng_.below(4));
    tree_.nodes.push_back(std::move(entry));
    return tree_.nodes.size() - 1;
  }

  // Three of the six draws fall to the default case, so about half the leaves are "MoveBase". The
  // uid is worked out before open() so that the name can contain it: after four nodes the next
  // leaf may be "battery5".
  std::uint16_t leaf() {
    const int uid = static_cast<int>(tree_.nodes.size()) + 1;
    switch (rng_.below(6)) {
      case 0:
        open(fmt::format("battery{}", uid), "IsBatteryOk", {{"threshold", std::to_string(10 + rng_.below(40))}});
        break;
      case 1:
        // The ampersand and the quotes are characters that XML has to escape in an attribute.
        open(fmt::format("say{}", uid), "SaySomething", {{"message", fmt::format("Step {} & \"done\"", uid)}});
        break;
      case 2:
        open(fmt::format("update{}", uid), "UpdateMap", {{"map", "{map}"}});
        break;
      default: {
        // Doubled braces print as one, so a draw of 7 gives "{pose_7}".
        std::vector<Remap> remaps{{"goal", fmt::format("{{pose_{}}}", rng_.below(50))}};
        if (rng_.below(2)) remaps.push_back({"speed", std::to_string(1 + rng_.below(5))});
        remaps.push_back({"result", "{result}"});
        open(fmt::format("move{}", uid), "MoveBase", std::move(remaps));
      }
    }
    return static_cast<std::uint16_t>(uid);
  }

  // A node with count - 1 nodes below it; returns its uid.
  std::uint16_t node(int count, int depth) {
    // The count must be at least 1; make() and the sharing below keep to that.
    if (count == 1) return leaf();
    const int uid = static_cast<int>(tree_.nodes.size()) + 1;
    const int below = count - 1;
    if (depth < kFlatDepth) {
      const int pick = rng_.below(10);
      std::size_t index = 0;
      if (pick == 0) {
        index = open(fmt::format("retry{}", uid), "RetryUntilSuccessful",
                     {{"num_attempts", std::to_string(1 + rng_.below(4))}});
      } else if (pick == 1) {
        index = open("Inverter", "Inverter");
      } else if (pick == 2) {
        // Subtrees of one name, remapped in different ways.
        std::vector<Remap> remaps{{"goal", "{target}"}};
        if (rng_.below(2)) remaps.push_back({"speed", "2"});
        index = open("Navigate", "SubTreePlus", std::move(remaps));
      } else if (pick == 3) {
        index = open("Dock", "SubTreePlus", {{"station", fmt::format("{{dock_{}}}", rng_.below(3))}});
      }
      // These kinds have exactly one child, which takes all the remaining nodes. The parent is
      // looked up by index only after the recursion has appended them.
      if (pick <= 3) {
        const std::uint16_t child = node(below, depth + 1);
        tree_.nodes[index].children = {child};
        return static_cast<std::uint16_t>(uid);
      }
    }
    const int kind = rng_.below(5);
    std::size_t index = 0;
    if (kind == 0)
      index = open("ParallelAll", "ParallelAll", {{"max_failures", "1"}});
    else if (kind <= 2)
      index = open(fmt::format("seq{}", uid), "Sequence");
    else
      index = open("Fallback", "Fallback");
    std::vector<std::uint16_t> children;
    if (depth >= kFlatDepth) {
      for (int i = 0; i < below; ++i) children.push_back(leaf());
    } else {
      // 1 to 6 children sharing the nodes below, each at least one.
      int left = below;
      // Each share leaves at least one node for every child still to come. With 10 nodes left and
      // 3 children to go, the draw is from 1 to 8, so 2 or more remain. The last child takes what
      // is left, which makes the total exact.
      for (int n = 1 + rng_.below(std::min(below, 6)); n > 0; --n) {
        const int share = n == 1 ? left : 1 + rng_.below(left - n + 1);
        children.push_back(node(share, depth + 1));
        left -= share;
      }
    }
    tree_.nodes[index].children = std::move(children);
    return static_cast<std::uint16_t>(uid);
  }

  SplitMix rng_;
  Tree tree_;
};

}  // namespace

// FlatBuffers can't nest objects under construction, so strings and vectors are finished before
// the table that refers to them, and the root table comes last.
std::string buildBuffer(const Tree& tree) {
  flatbuffers::FlatBufferBuilder builder(1024);
  // An empty text becomes a null offset, which leaves the field out of the table. Model ids, node
  // names and node models don't pass through here and are stored even when empty.
  auto optionalText = [&builder](const std::string& text) {
    return text.empty() ? flatbuffers::Offset<flatbuffers::String>() : builder.CreateString(text);
  };

  std::vector<flatbuffers::Offset<::fbl::LogNodeModel>> models;
  for (const NodeModel& model : tree.models) {
    std::vector<flatbuffers::Offset<::fbl::LogPortModel>> ports;
    for (const PortModel& port : model.ports)
      ports.push_back(::fbl::CreateLogPortModel(builder, optionalText(port.name), port.direction,
                                                optionalText(port.typeName), optionalText(port.description)));
    // An empty list is likewise left out, not stored as a vector of length 0.
    const auto portList = ports.empty() ? 0 : builder.CreateVector(ports);
    models.push_back(::fbl::CreateLogNodeModel(builder, builder.CreateString(model.id), model.type, portList));
  }

  std::vector<flatbuffers::Offset<::fbl::LogNode>> nodes;
  for (const Node& node : tree.nodes) {
    std::vector<flatbuffers::Offset<::fbl::LogPortRemap>> remaps;
    for (const Remap& remap : node.remaps)
      remaps.push_back(::fbl::CreateLogPortRemap(builder, optionalText(remap.port), optionalText(remap.value)));
    const auto remapList = remaps.empty() ? 0 : builder.CreateVector(remaps);
    const auto children = node.children.empty() ? 0 : builder.CreateVector(node.children);
    const auto name = builder.CreateString(node.name);
    const auto model = builder.CreateString(node.model);
    nodes.push_back(::fbl::CreateLogNode(builder, node.uid, children, node.status, name, model, remapList));
  }

  const auto nodeList = nodes.empty() ? 0 : builder.CreateVector(nodes);
  const auto modelList = models.empty() ? 0 : builder.CreateVector(models);
  builder.Finish(::fbl::CreateLogTree(builder, tree.header, nodeList, modelList));
  return std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()), builder.GetSize());
}

namespace {

using NodeOffset = flatbuffers::Offset<::fbl::LogNode>;
using ModelOffset = flatbuffers::Offset<::fbl::LogNodeModel>;

// Unlike buildBuffer(), stores both vectors even when they are empty.
std::string finished(flatbuffers::FlatBufferBuilder& builder, const std::vector<NodeOffset>& nodes,
                     const std::vector<ModelOffset>& models) {
  const auto nodeList = builder.CreateVector(nodes);
  const auto modelList = builder.CreateVector(models);
  builder.Finish(::fbl::CreateLogTree(builder, 0, nodeList, modelList));
  return std::string(reinterpret_cast<const char*>(builder.GetBufferPointer()), builder.GetSize());
}

// A "Seq" node named rootName over nodes - 1 "Go" nodes, each of them named `name` and given
// `remaps`; the "Go" model has `ports`.
std::string sequenceOfActions(
    flatbuffers::FlatBufferBuilder& builder, int nodes, flatbuffers::Offset<flatbuffers::String> rootName,
    flatbuffers::Offset<flatbuffers::String> name,
    flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<::fbl::LogPortRemap>>> remaps,
    flatbuffers::Offset<flatbuffers::Vector<flatbuffers::Offset<::fbl::LogPortModel>>> ports) {
  const auto go = builder.CreateString("Go");
  const auto seq = builder.CreateString("Seq");
  std::vector<std::uint16_t> children;
  // The root has uid 1 and its children follow: 4 nodes give the children 2, 3 and 4.
  for (int uid = 2; uid <= nodes; ++uid) children.push_back(static_cast<std::uint16_t>(uid));
  std::vector<NodeOffset> entries{::fbl::CreateLogNode(builder, 1, builder.CreateVector(children), 0, rootName, seq)};
  // The same offsets go into each action, so another node costs a small table and its list entries
  // but no further copy of the name or remaps.
  for (int uid = 2; uid <= nodes; ++uid)
    entries.push_back(::fbl::CreateLogNode(builder, static_cast<std::uint16_t>(uid), 0, 0, name, go, remaps));
  return finished(builder, entries,
                  {::fbl::CreateLogNodeModel(builder, seq, 3), ::fbl::CreateLogNodeModel(builder, go, 1, ports)});
}

}  // namespace

// The name is stored once and used by every node, the root included. With 1000 nodes and a name of
// 1,000,000 bytes the buffer stays near 1 MB, while a reader that copies the name for each node
// needs about 1 GB. The builder's initial size is an estimate; it grows when needed.
std::string sharedNameBuffer(int nodes, std::size_t nameSize) {
  flatbuffers::FlatBufferBuilder builder(nameSize + 64 * static_cast<std::size_t>(nodes));
  const auto name = builder.CreateString(std::string(nameSize, 'n'));
  return sequenceOfActions(builder, nodes, name, name, 0, 0);
}

// Here one remap list is shared by the nodes - 1 actions, and its long value is stored once. The
// port name "p" is shared by the remap and the model, so the two match.
std::string sharedValueBuffer(int nodes, std::size_t valueSize) {
  flatbuffers::FlatBufferBuilder builder(valueSize + 64 * static_cast<std::size_t>(nodes));
  const auto port = builder.CreateString("p");
  const auto remap = ::fbl::CreateLogPortRemap(builder, port, builder.CreateString(std::string(valueSize, 'v')));
  const auto remaps = builder.CreateVector(std::vector{remap});
  const auto ports = builder.CreateVector(std::vector{::fbl::CreateLogPortModel(builder, port)});
  return sequenceOfActions(builder, nodes, builder.CreateString("root"), builder.CreateString("go"), remaps, ports);
}

// Sharing multiplies twice: each "M" model refers to one list, whose entries all refer to one
// port. With 100 models, 1000 ports and a 1000-byte name, copying every name out takes 100 MB. The
// only node uses "Go", which has no ports.
std::string sharedPortsBuffer(int models, int ports, std::size_t nameSize) {
  flatbuffers::FlatBufferBuilder builder(nameSize + 32 * static_cast<std::size_t>(models + ports));
  const auto port = ::fbl::CreateLogPortModel(builder, builder.CreateString(std::string(nameSize, 'p')));
  const auto portList = builder.CreateVector(std::vector(static_cast<std::size_t>(ports), port));
  const auto go = builder.CreateString("Go");
  std::vector<ModelOffset> entries{::fbl::CreateLogNodeModel(builder, go, 1)};
  for (int i = 0; i < models; ++i)
    entries.push_back(::fbl::CreateLogNodeModel(builder, builder.CreateString(fmt::format("M{}", i)), 1, portList));
  return finished(builder, {::fbl::CreateLogNode(builder, 1, 0, 0, builder.CreateString("go"), go)}, entries);
}

// Both encode() and writeLog() write records through here, so the field order is the file format.
// The reserve in encode() counts 12 bytes for each.
void appendRecord(std::string& out, const Record& record) {
  appendLittleEndian(out, record.seconds);
  appendLittleEndian(out, record.micros);
  appendLittleEndian(out, record.uid);
  appendLittleEndian(out, record.spare);
  appendLittleEndian(out, record.status);
}

std::string encode(const LogFile& file) {
  std::string out = head(file);
  out.reserve(out.size() + file.records.size() * 12 + file.tail.size());
  for (const Record& record : file.records) appendRecord(out, record);
  out += file.tail;
  // Comes last, with the whole file as one chunk at offset 0, so patches can reach the prefix,
  // records and tail alike.
  shape(out, 0, file);
  return out;
}

Tree generatedTree(int nodes, std::uint64_t seed) {
  return TreeMaker(seed).make(nodes);
}

// The seed is mixed with a constant so that the transitions don't start from the same generator
// state as a tree made from that seed. At least one node is assumed, which keeps the uid draw in
// next() valid.
TransitionSource::TransitionSource(int nodes, std::uint64_t seed)
    : state_(seed ^ 0x5DEECE66DULL), nodes_(std::max(nodes, 1)) {}

Record TransitionSource::next() {
  // The generator is a local copy; its state is stored back at the end, without which each call
  // would draw the same numbers.
  SplitMix rng{state_};
  // Several transitions often share a time, as in one tick of a tree.
  if (rng.below(3) != 0) micros_ += static_cast<std::uint64_t>(rng.below(1000));
  Record record;
  // A running time of 2,500,000 microseconds becomes second 1,700,000,002 and 500,000
  // microseconds. It only ever grows, so records come out in time order.
  record.seconds = static_cast<std::uint32_t>(kFirstSecond + micros_ / 1'000'000);
  record.micros = static_cast<std::uint32_t>(micros_ % 1'000'000);
  // Lies from 1 to the node count, the uids that generatedTree() gives for that count.
  record.uid = static_cast<std::uint16_t>(1 + rng.below(nodes_));
  record.status = static_cast<std::uint8_t>(rng.below(4));
  state_ = rng.state;
  return record;
}

std::vector<Record> transitions(std::size_t count, int nodes, std::uint64_t seed) {
  return loggen::firstRecords(count, TransitionSource(nodes, seed));
}

// Generated records come first, then those of the file, then its tail. They are made one at a
// time, so the full list isn't held in memory as it is for encode(). False means the file could
// not be opened or committed.
bool writeLog(const QString& path, const LogFile& file, std::size_t generated, int nodes, std::uint64_t seed) {
  // Each chunk is shaped with its own file offset, so patches and truncation land where encode()
  // would put them.
  loggen::ChunkedFile out(path, [&file](std::string& chunk, std::size_t at) { shape(chunk, at, file); });
  if (!out.ok()) return false;
  out.bytes() = head(file);
  TransitionSource source(nodes, seed);
  // The source is captured by reference, so each call goes on from the record before.
  out.appendMany(generated, [&](std::string& bytes) { appendRecord(bytes, source.next()); });
  for (const Record& record : file.records) appendRecord(out.bytes(), record);
  out.bytes() += file.tail;
  return out.commit();
}

}  // namespace kxtest::fbl
