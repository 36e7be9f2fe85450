/*
 * Builds named log files in memory, one per behaviour the reader has to show, for the seed writer
 * and the replay test alike. Most trees are described as nodes over one shared model list and
 * turned into a buffer by small or chain; add then encodes that buffer with its records, tail or
 * false prefix and stores it under its name. Names that begin with "refused_" mark the logs the
 * reader must turn down.
 */
#pragma once
// Seed logs of the ".fbl" reader's fuzz target: generated trees with ordered and unordered records
// and short tails, the tree written byte by byte, and files refused at each step (prefix,
// verification, structure, read-back), texts shared by many tables among them. The replay test
// checks them too.
#include <string>
#include <utility>
#include <vector>

#include "fbl_bytes.h"
#include "fbl_gen.h"

namespace kxfuzz {

inline std::vector<std::pair<std::string, std::string>> fblSeeds() {
  using namespace kxtest::fbl;
  const std::vector<NodeModel> models{{"Go", 1, {{"goal", 0, "Pose2D"}}}, {"Seq", 3}, {"Wrap", 4}, {"Sub", 5}};
  // Links nodes 1 to length, each naming the next uid as its only child. An open chain ends in a
  // childless "Go": chain(3, false) gives Wrap 1, Wrap 2, Go 3. A closed one has "Wrap" throughout
  // and its last node points back to uid 1, which makes the cycle.
  auto chain = [&models](int length, bool closed) {
    Tree tree{.models = models};
    for (int i = 1; i <= length; ++i) {
      Node node{.uid = static_cast<std::uint16_t>(i), .name = "n", .model = i < length || closed ? "Wrap" : "Go"};
      if (i < length || closed) node.children = {static_cast<std::uint16_t>(i < length ? i + 1 : 1)};
      tree.nodes.push_back(std::move(node));
    }
    return buildBuffer(tree);
  };
  // Puts the shared models first and the extra ones after them, so a case spells out only the odd
  // model it is about.
  auto small = [&models](std::vector<Node> nodes, std::vector<NodeModel> extra = {}) {
    Tree tree{.nodes = std::move(nodes), .models = models};
    tree.models.insert(tree.models.end(), extra.begin(), extra.end());
    return buildBuffer(tree);
  };
  const std::string tree = buildBuffer(generatedTree(8, 3));
  // The second and fourth records agree in their first two numbers, so the list holds a tie as
  // well as a wrong order.
  const std::vector<Record> unordered{{30, 5, 1, 2}, {10, 0, 2, 1}, {20, 999999, 3, 3}, {10, 0, 4, 0}};

  std::vector<std::pair<std::string, std::string>> seeds;
  auto add = [&seeds](const std::string& name, const LogFile& file) { seeds.emplace_back(name, encode(file)); };
  add("generated", {.buffer = tree, .records = transitions(12, 8, 3)});
  add("generated_larger",
      {.buffer = buildBuffer(generatedTree(60, 5)), .records = transitions(40, 60, 5), .tail = "\x01\x02\x03"});
  add("unordered", {.buffer = tree, .records = unordered});
  add("no_records", {.buffer = tree});
  add("hand_assembled", {.buffer = handAssembledTree(), .records = {{1, 2, 11, 1}, {1, 3, 13, 2}}});
  add("subtrees",
      {.buffer = small({{.uid = 1, .name = "Nav", .model = "SubTreePlus", .children = {2}, .remaps = {{"goal", "{g}"}}},
                        {.uid = 2, .name = "Nav", .model = "SubTree", .children = {3}, .remaps = {{"speed", "1"}}},
                        {.uid = 3, .model = "Go", .remaps = {{"goal", "x"}, {"nope", "y"}}}})});
  // Together with the refused chain of 97 below, this pins the accepted depth from both sides; a
  // change of the reader's limit must move both.
  add("chain_96", {.buffer = chain(96, false)});

  add("refused_zero_prefix", {.buffer = tree, .prefix = 0});
  // One byte more than the buffer, and no records or tail follow that could make up for it.
  add("refused_prefix_past_end", {.buffer = tree, .prefix = static_cast<std::uint32_t>(tree.size() + 1)});
  // Eight bytes fewer than the buffer, so its end is cut off and would be taken for the start of
  // the records.
  add("refused_prefix_short", {.buffer = tree, .prefix = static_cast<std::uint32_t>(tree.size() - 8)});
  add("refused_chain_97", {.buffer = chain(97, false)});
  add("refused_cycle", {.buffer = chain(5, true)});
  add("refused_unknown_model", {.buffer = small({{.uid = 1, .model = "Sub"}})});
  // Both child entries name uid 2, so one node would stand in two places of the tree.
  add("refused_shared_child",
      {.buffer = small({{.uid = 1, .model = "Seq", .children = {2, 2}}, {.uid = 2, .model = "Go"}})});
  add("refused_type_9", {.buffer = small({{.uid = 1, .model = "Odd"}}, {{"Odd", 9}})});
  add("refused_direction_7", {.buffer = small({{.uid = 1, .model = "Odd"}}, {{"Odd", 1, {{"p", 7}}}})});

  // Texts shared by many tables: a few times, and so often that the copies would take gigabytes.
  add("shared_instance_name", {.buffer = sharedNameBuffer(40, 32)});
  add("shared_port_value", {.buffer = sharedValueBuffer(40, 32)});
  add("shared_ports_list", {.buffer = sharedPortsBuffer(8, 8, 16)});
  // The same builders as in the small cases above, with far larger numbers: the shape of the
  // buffer is accepted there, and only the amount decides here.
  add("refused_shared_instance_name", {.buffer = sharedNameBuffer(4095, 256 * 1024)});
  add("refused_shared_port_value", {.buffer = sharedValueBuffer(4095, 256 * 1024)});
  add("refused_shared_ports_list", {.buffer = sharedPortsBuffer(900, 900, 64 * 1024)});

  // Names that would change the tree written of them.
  const Node leaf{.uid = 2, .model = "Go"};
  // The "Seq" root names uid 2 as its child, so the node handed in must carry that uid.
  auto seq = [](Node child) {
    return std::vector<Node>{{.uid = 1, .model = "Seq", .children = {2}}, std::move(child)};
  };
  auto subTree = [&leaf](std::string name, std::vector<Remap> remaps = {}) {
    return std::vector<Node>{
        {.uid = 1, .name = std::move(name), .model = "SubTreePlus", .children = {2}, .remaps = std::move(remaps)},
        leaf};
  };
  // The extra model declares a port of the same name, so the remap matches a declared port and the
  // name itself is what is left to refuse.
  add("refused_port_named_uid",
      {.buffer = small(seq({.uid = 2, .model = "Odd", .remaps = {{"_uid", "9"}}}), {{"Odd", 1, {{"_uid", 0}}}})});
  add("refused_port_named_name",
      {.buffer = small(seq({.uid = 2, .model = "Odd", .remaps = {{"name", "y"}}}), {{"Odd", 1, {{"name", 0}}}})});
  add("refused_subtree_remap_named_uid", {.buffer = small(subTree("Nav", {{"_uid", "9"}}))});
  // The explicit length keeps what follows the NUL: made from the literal alone, the string would
  // end after "go".
  add("refused_nul_in_instance_name",
      {.buffer = small(seq({.uid = 2, .name = std::string("go\0x", 4), .model = "Go"}))});
  add("refused_nul_in_subtree_name", {.buffer = small(subTree(std::string("Nav\0x", 5)))});
  // Without the length this name would be empty, and the case would no longer hold a NUL.
  add("refused_subtree_name_starting_with_nul", {.buffer = small(subTree(std::string("\0Nav", 4)))});
  // A model with the empty ID is declared as well, so the node does not fail merely for lacking a
  // match.
  add("refused_empty_model_id", {.buffer = small(seq({.uid = 2, .model = ""}), {{"", 1}})});
  return seeds;
}

}  // namespace kxfuzz
