/*
 * Makes log bytes in memory or streams them to disk, along with repeatable trees and transitions
 * to fill them. treeDocument() runs a one-shot TreeWriter, which recursively appends XML to one
 * string and numbers nodes from one counter. encode() lays out the parts in file order and leaves
 * each record to appendRecord(). writeLog() uses encode() for what precedes the records, then
 * appends records drawn from a TransitionSource. Uids in tree and transitions agree when both get
 * the same node count.
 */
#include "btlog_gen.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace kxtest::btlog {

namespace {

using loggen::appendLittleEndian;
using loggen::SplitMix;

// Builds the tree in pre-order: a node takes the next uid when it opens. Below a few levels every
// node's remaining share is spread flat, so nesting stays far from the XML library's limit.
class TreeWriter {
 public:
  TreeWriter(std::uint64_t seed) : rng_{seed} {}

  std::string document(int nodes) {
    out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root TRLIC_format=\"4\" main_tree_to_execute=\"MainTree\">\n";
    out_ += "  <BehaviorTree ID=\"MainTree\">\n";
    node(std::max(nodes, 1), 2);
    out_ += "  </BehaviorTree>\n";
    out_ += R"(  <TreeNodesModel>
    <Action ID="GenMove">
      <input_port name="goal" type="std::string">Where to go</input_port>
      <input_port name="speed" default="1.0" type="double"/>
    </Action>
    <Condition ID="GenCheck">
      <input_port name="key"/>
    </Condition>
    <Control ID="GenSequence"/>
    <Control ID="GenFallback"/>
    <Decorator ID="GenRetry">
      <input_port name="num_attempts" default="3"/>
    </Decorator>
  </TreeNodesModel>
</root>
)";
    // A member is not moved implicitly on return, so this avoids copying the text. uid_ is not
    // reset, so each writer serves one document.
    return std::move(out_);
  }

 private:
  static constexpr int kFlatDepth = 10;

  void indent(int depth) { out_.append(static_cast<std::size_t>(depth) * 2, ' '); }

  void leaf(int depth) {
    const int uid = ++uid_;
    indent(depth);
    // Doubled braces are fmt's escape: the key comes out as {flag_7}.
    if (rng_.below(3) == 0)
      out_ += fmt::format("<GenCheck name=\"check{}\" key=\"{{flag_{}}}\" _uid=\"{}\"/>\n", uid, rng_.below(20), uid);
    else
      out_ += fmt::format("<GenMove name=\"move{}\" goal=\"{{pose_{}}}\" speed=\"{}\" _uid=\"{}\"/>\n", uid,
                          rng_.below(50), 1 + rng_.below(5), uid);
  }

  // A node with count - 1 nodes below it.
  void node(int count, int depth) {
    if (count == 1) return leaf(depth);
    const int uid = ++uid_;
    // At least 1, since a count of 1 has already returned; every recursive call therefore gets a
    // count of 1 or more.
    const int below = count - 1;
    if (depth < kFlatDepth && rng_.below(5) == 0) {
      indent(depth);
      out_ += fmt::format("<GenRetry num_attempts=\"{}\" _uid=\"{}\">\n", 1 + rng_.below(4), uid);
      node(below, depth + 1);
      indent(depth);
      out_ += "</GenRetry>\n";
      return;
    }
    const char* model = rng_.below(2) ? "GenSequence" : "GenFallback";
    indent(depth);
    // model + 3 skips "Gen", giving names such as "Sequence7".
    out_ += fmt::format("<{} name=\"{}{}\" _uid=\"{}\">\n", model, model + 3, uid, uid);
    if (depth >= kFlatDepth) {
      for (int i = 0; i < below; ++i) leaf(depth + 1);
    } else {
      // 1 to 6 children sharing the nodes below, each at least one.
      int children = 1 + rng_.below(std::min(below, 6));
      int left = below;
      for (; children > 0; --children) {
        // Holds back one node for each child still to come: with 7 left and 3 children, the share
        // is 1 to 5, leaving at least 2. The last child takes the whole rest, so the total is
        // exact.
        const int share = children == 1 ? left : 1 + rng_.below(left - children + 1);
        node(share, depth + 1);
        left -= share;
      }
    }
    indent(depth);
    out_ += fmt::format("</{}>\n", model);
  }

  SplitMix rng_;
  int uid_ = 0;
  std::string out_;
};

}  // namespace

void appendRecord(std::string& out, Variant variant, const Record& record) {
  if (variant == Variant::Current) {
    appendLittleEndian(out, record.offset, 6);
    appendLittleEndian(out, record.uid);
    appendLittleEndian(out, record.status);
    return;
  }
  // Offset fills bits 0 to 44, uid 45 to 60, status 61 to 63. Without the offset mask, a large
  // offset would spill into the uid. A status of 9 is stored as 1.
  const std::uint64_t word = (record.offset & ((std::uint64_t{1} << 45) - 1)) |
                             (std::uint64_t{record.uid} << 45) | (std::uint64_t{record.status & 7u} << 61);
  appendLittleEndian(out, word);
}

std::string encode(const LogFile& file) {
  std::string out;
  const std::size_t recordSize = file.variant == Variant::Current ? 9 : 8;
  // 32 covers the fixed fields: 18 magic, 1 protocol, 4 size and 8 start time make 31.
  out.reserve(32 + file.xml.size() + file.records.size() * recordSize + file.tail.size());
  // A declared size changes only this field; the XML is still written whole.
  const auto size = file.declaredSize.value_or(static_cast<std::int32_t>(file.xml.size()));
  if (file.variant == Variant::Current) {
    // The - 1 drops the literal's terminating zero byte.
    out.append(kMagic, sizeof(kMagic) - 1);
    if (!file.protocol) return out + file.tail;
    appendLittleEndian(out, *file.protocol);
  }
  appendLittleEndian(out, size);
  out += file.xml;
  if (file.t0) {
    appendLittleEndian(out, *file.t0);
    for (const Record& record : file.records) appendRecord(out, file.variant, record);
  }
  out += file.tail;
  return out;
}

std::string treeDocument(int nodes, std::uint64_t seed) {
  return TreeWriter(seed).document(nodes);
}

TransitionSource::TransitionSource(int nodes, std::uint64_t seed) : state_(seed ^ 0x5DEECE66DULL), nodes_(std::max(nodes, 1)) {}

Record TransitionSource::next() {
  // The generator is rebuilt from state_ and its advanced state saved below; without that, every
  // call would repeat the same draws.
  SplitMix rng{state_};
  // Several transitions often share a time, as in one tick of a tree.
  if (rng.below(3) != 0) offset_ += static_cast<std::uint64_t>(rng.below(1000));
  // Braced initializers are evaluated left to right, so the uid is always drawn before the status.
  const Record record{offset_, static_cast<std::uint16_t>(1 + rng.below(nodes_)), static_cast<std::uint8_t>(rng.below(4))};
  state_ = rng.state;
  return record;
}

std::vector<Record> transitions(std::size_t count, int nodes, std::uint64_t seed) {
  return loggen::firstRecords(count, TransitionSource(nodes, seed));
}

bool writeLog(const QString& path, const LogFile& file, std::size_t generated, int nodes, std::uint64_t seed) {
  loggen::ChunkedFile out(path);
  if (!out.ok()) return false;
  // With records and tail removed, encode() stops after the start time, where the generated
  // records must begin.
  LogFile head = file;
  head.records.clear();
  head.tail.clear();
  out.bytes() = encode(head);
  if (file.t0) {
    TransitionSource source(nodes, seed);
    // The source is captured by reference, so it advances from one record to the next.
    out.appendMany(generated, [&](std::string& bytes) { appendRecord(bytes, file.variant, source.next()); });
    for (const Record& record : file.records) appendRecord(out.bytes(), file.variant, record);
  }
  out.bytes() += file.tail;
  return out.commit();
}

}  // namespace kxtest::btlog
