/*
 * Builds named log files as byte strings in memory, so that the seed writer and the replay test
 * work from the same cases. Each case is described as a LogFile and turned into bytes by encode.
 * The loop runs one list of cases through both layouts, telling them apart by a name prefix, and
 * two cases outside it are added once.
 */
#pragma once
// Seed logs of the ".btlog" reader's fuzz target: both layouts, ordered and unordered records,
// tails shorter than a record, odd "_uid" values and refused headers. The replay test checks them
// too.
#include <string>
#include <utility>
#include <vector>

#include "btlog_gen.h"

namespace kxfuzz {

inline std::vector<std::pair<std::string, std::string>> btlogSeeds() {
  using namespace kxtest::btlog;
  const std::string tree = treeDocument(6, 3);
  const std::string oddUids =
      "<root><BehaviorTree _uid=\" 12\"><Seq _uid=\"12abc\"><A _uid=\"70000\"/></Seq></BehaviorTree>"
      "<TreeNodesModel><Action ID=\"A\" _uid=\"5\"/></TreeNodesModel>"
      "<BehaviorTree><B _uid=\"-1\"/><C _uid=\"abc\"/><D _uid=\"+7\"/></BehaviorTree></root>";
  // The leading numbers run 30, 10, 20, 10: out of order, with one value repeated.
  const std::vector<Record> unordered{{30, 1, 2}, {10, 2, 1}, {20, 3, 3}, {10, 4, 0}};

  std::vector<std::pair<std::string, std::string>> seeds;
  for (const Variant variant : {Variant::Current, Variant::Legacy}) {
    const std::string prefix = variant == Variant::Current ? "current_" : "legacy_";
    auto add = [&](const std::string& name, LogFile file) {
      file.variant = variant;
      seeds.emplace_back(prefix + name, encode(file));
    };
    add("ordered", LogFile{.xml = tree, .t0 = 1000, .records = transitions(12, 6, 3)});
    add("unordered", LogFile{.xml = tree, .t0 = 100, .records = unordered});
    // Five bytes are fewer than a record of either layout, 9 or 8 bytes in the parse check, so the
    // tail must add no transition.
    add("short_tail", LogFile{.xml = tree, .t0 = 5, .records = transitions(3, 6, 4), .tail = "\x01\x02\x03\x04\x05"});
    add("odd_uids", LogFile{.xml = oddUids, .t0 = 7, .records = transitions(2, 6, 5)});
    add("no_start_time", LogFile{.xml = tree, .t0 = std::nullopt});
    // The largest value a signed 32-bit size can hold, far beyond the end of this small file.
    add("size_past_end", LogFile{.xml = tree, .declaredSize = 0x7FFFFFFF, .t0 = std::nullopt});
    add("negative_size", LogFile{.xml = tree, .declaredSize = -1});
    add("bad_xml", LogFile{.xml = "<root><a></root>", .t0 = 0});
  }
  seeds.emplace_back("magic_only", encode(LogFile{.protocol = std::nullopt}));
  seeds.emplace_back("protocol_2", encode(LogFile{.protocol = 2, .xml = tree}));
  return seeds;
}

}  // namespace kxfuzz
