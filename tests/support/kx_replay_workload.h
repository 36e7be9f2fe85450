#pragma once
// Seeded generator of replay workloads, shared by the replay tests and benchmarks: a project of a
// main tree "MainTree" that holds one SubTree node of a second tree "Arm", as tree XML, and a log
// over its nodes and over a few uids that no tree holds. The same shape and seed give the same
// project and log on every platform. Model library only; kx_replay_project.h loads the project
// into a data controller.
//
// Nodes are numbered in tree order: MainTree takes uids 1..mainTreeNodes (uid 1 is its root),
// Arm the next armTreeNodes. Names read like "MoveBase_17": the node's kind, "_", its uid.
// Strangers (uids no tree holds) count down from 65535 and are not in the log's uid list.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kx_log_gen_support.h"
#include "model/bt_enums.h"
#include "model/log_types.h"

namespace kxtest::replay {

struct WorkloadShape {
  int mainTreeNodes = 1000;
  int armTreeNodes = 1000;  // 0: no "Arm" tree and no SubTree node
  std::size_t transitions = 10'000'000;
  int strangerUids = 50;
  int strangerPercent = 1;  // share of the transitions that fall on strangers
  Microseconds firstTime = 1'700'000'000'000'000;
  int maxStep = 400;          // µs between transitions
  int equalTimePercent = 10;  // share of transitions at the time of the one before
  std::uint64_t seed = 0x5EED;
};

// Deterministic numbers, the same everywhere: the log generators' splitmix64.
using Random = loggen::SplitMix;

inline int treeNodeCount(const WorkloadShape& shape) {
  return shape.mainTreeNodes + shape.armTreeNodes;
}

inline std::uint16_t strangerUid(int k) {
  return static_cast<std::uint16_t>(65535 - k);
}

inline const std::array<const char*, 8>& actionKinds() {
  static const std::array<const char*, 8> kinds{"MoveBase", "MoveArm",      "Grasp",    "Release",
                                                "Detect",   "CheckBattery", "Navigate", "Dock"};
  return kinds;
}

namespace detail {

// One tree's nodes in tree order. Every control holds 1 to 10 children.
struct TreeWriter {
  QByteArray xml;
  int uid;
  void leaf(const char* kind) {
    xml += QByteArray("<") + kind + " name=\"" + kind + "_" + QByteArray::number(uid) + "\" _uid=\"" +
           QByteArray::number(uid) + "\"/>";
    ++uid;
  }
  void subTree(const char* id) {
    xml += QByteArray("<SubTree ID=\"") + id + "\" name=\"" + id + "Task_" + QByteArray::number(uid) + "\" _uid=\"" +
           QByteArray::number(uid) + "\"/>";
    ++uid;
  }
  void open(const char* kind) {
    xml += QByteArray("<") + kind + " name=\"" + kind + "_" + QByteArray::number(uid) + "\" _uid=\"" +
           QByteArray::number(uid) + "\">";
    ++uid;
  }
  void close(const char* kind) { xml += QByteArray("</") + kind + ">"; }
};

// nodes >= 1. The SubTree node, when asked for, is the leaf with the middle uid.
inline QByteArray treeBody(int firstUid, int nodes, const char* subTreeId) {
  TreeWriter w{{}, firstUid};
  const int subTreeUid = subTreeId ? firstUid + nodes / 2 : -1;
  const auto leafAt = [&](int k) {
    if (w.uid == subTreeUid)
      w.subTree(subTreeId);
    else
      w.leaf(actionKinds()[std::size_t(k) % actionKinds().size()]);
  };
  if (nodes == 1) {
    leafAt(0);
    return w.xml;
  }
  w.open("Sequence");
  int remaining = nodes - 1;
  int k = 0;
  while (remaining > 0) {
    if (remaining == 1 || w.uid == subTreeUid) {  // the SubTree node is always a leaf
      leafAt(k++);
      --remaining;
      continue;
    }
    const char* control = (k % 2 == 0) ? "Sequence" : "Fallback";
    const int leaves = std::min(10, remaining - 1);
    w.open(control);
    for (int j = 0; j < leaves; ++j) leafAt(k++);
    w.close(control);
    remaining -= leaves + 1;
  }
  w.close("Sequence");
  return w.xml;
}

}  // namespace detail

// Tree XML of the project in the given format; the main tree is named by main_tree_to_execute.
inline QByteArray projectXml(const WorkloadShape& shape, BT::BTFormat format = BT::BTFormat::V4) {
  const QByteArray version = format == BT::BTFormat::V3 ? "3" : "4";
  const bool arm = shape.armTreeNodes > 0;
  QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root TRLIC_format=\"" + version +
                   "\" main_tree_to_execute=\"MainTree\">\n";
  xml += "<BehaviorTree ID=\"MainTree\">" + detail::treeBody(1, shape.mainTreeNodes, arm ? "Arm" : nullptr) +
         "</BehaviorTree>\n";
  if (arm)
    xml += "<BehaviorTree ID=\"Arm\">" + detail::treeBody(shape.mainTreeNodes + 1, shape.armTreeNodes, nullptr) +
           "</BehaviorTree>\n";
  xml += "<TreeNodesModel>";
  for (const char* kind : actionKinds()) xml += QByteArray("<Action ID=\"") + kind + "\"/>";
  xml += "</TreeNodesModel>\n</root>\n";
  return xml;
}

// The log: the tree nodes as its uid list, and transitions in time order. Each node cycles
// RUNNING, SUCCESS or FAILURE, IDLE; the transition's node is drawn at random.
inline std::shared_ptr<kestrix::LogInfo> makeLog(const WorkloadShape& shape) {
  auto log = std::make_shared<kestrix::LogInfo>();
  const int nodes = treeNodeCount(shape);
  log->uids = std::make_shared<std::vector<std::uint16_t>>();
  log->uids->reserve(std::size_t(nodes));
  for (int uid = 1; uid <= nodes; ++uid) log->uids->push_back(std::uint16_t(uid));

  Random random(shape.seed);
  std::vector<std::uint8_t> phase(std::size_t(1) << 16, 0);
  log->transitions.reserve(shape.transitions);
  Microseconds time = shape.firstTime;
  for (std::size_t i = 0; i < shape.transitions; ++i) {
    if (i > 0 && random.below(100) >= shape.equalTimePercent) time += 1 + random.below(shape.maxStep);
    std::uint16_t uid = 0;
    if (shape.strangerUids > 0 && (nodes == 0 || random.below(100) < shape.strangerPercent))
      uid = strangerUid(random.below(shape.strangerUids));
    else
      uid = std::uint16_t(1 + random.below(nodes));
    BT::NodeStatus status = BT::NodeStatus::IDLE;
    switch (phase[uid]) {
      case 0:
        status = BT::NodeStatus::RUNNING;
        break;
      case 1:
        status = random.below(3) == 0 ? BT::NodeStatus::FAILURE : BT::NodeStatus::SUCCESS;
        break;
      default:
        break;
    }
    phase[uid] = std::uint8_t((phase[uid] + 1) % 3);
    log->transitions.push_back(kestrix::LogTransition{time, uid, status});
  }
  return log;
}

}  // namespace kxtest::replay
