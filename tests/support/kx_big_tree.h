#pragma once
// A generated tree file of a given number of nodes, the workload of the big-tree benchmark, the
// program run on a big file and `kx_xmltool generate`. One tree per file: controls of 2-6
// children, now and then a decorator, leaves of custom models with 2-5 ports whose values are
// numbers, words and blackboard references, and a few SubTree nodes. Deterministic for a size.
#include <QFile>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace kxtest {

inline std::string bigTreeXml(int nodeCount) {
  struct Rng {
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    int next(int bound) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return static_cast<int>((state >> 33) % static_cast<std::uint64_t>(bound));
    }
  } rng;

  struct Node {
    int kind = 0;  // 0 leaf, 1 control, 2 decorator
    std::vector<int> children;
  };
  // Breadth first: each control is promised two children when it is made, so the count comes out
  // exact; what is left at the end goes to controls below six children.
  std::vector<Node> nodes{{1, {}}};
  std::vector<int> pending{0};
  int used = 1;
  int reserved = 2;
  const int total = nodeCount < 3 ? 3 : nodeCount;
  for (std::size_t head = 0; head < pending.size(); ++head) {
    const int parent = pending[head];
    const int planned = nodes[parent].kind == 2 ? 1 : 2 + rng.next(5);
    for (int j = 0; j < planned; ++j) {
      const bool promised = nodes[parent].kind == 2 || j < 2;
      if (promised) --reserved;
      const int room = total - used - reserved - (promised ? 0 : 1);
      if (!promised && room < 0) break;
      int kind = 0;
      const bool last = head + 1 == pending.size() && j == planned - 1;
      if ((rng.next(3) == 0 || last) && room >= 2) kind = rng.next(8) == 0 && room >= 3 ? 2 : 1;
      nodes.push_back({kind, {}});
      const int id = static_cast<int>(nodes.size()) - 1;
      nodes[parent].children.push_back(id);
      ++used;
      if (kind != 0) {
        pending.push_back(id);
        reserved += kind == 2 ? 1 : 2;
      }
    }
  }
  for (std::size_t i = 0; i < nodes.size() && used < total; ++i) {
    if (nodes[i].kind != 1) continue;
    while (nodes[i].children.size() < 6 && used < total) {
      nodes.push_back({0, {}});
      nodes[i].children.push_back(static_cast<int>(nodes.size()) - 1);
      ++used;
    }
  }

  const char* const kControls[] = {"Sequence", "Fallback", "ReactiveSequence", "SequenceWithMemory"};
  const char* const kWords[] = {"left", "right", "dock", "slow", "fast", "kitchen", "garage"};
  constexpr int kActions = 8;
  constexpr int kConditions = 4;
  const auto portCount = [](int model) { return 2 + model % 4; };  // 2..5, three and a half on average

  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root TRLIC_format=\"4\">\n";
  out.reserve(static_cast<std::size_t>(total) * 160);
  out += "<BehaviorTree ID=\"BigTree\">\n";
  int leaf = 0;
  const auto write = [&](auto&& self, int id, int depth) -> void {
    const Node& n = nodes[static_cast<std::size_t>(id)];
    out.append(static_cast<std::size_t>(depth), ' ');
    if (n.kind == 1) {
      out += "<" + std::string(kControls[id % 4]) + " name=\"branch_" + std::to_string(id) + "\">\n";
      for (int child : n.children) self(self, child, depth + 1);
      out.append(static_cast<std::size_t>(depth), ' ');
      out += "</" + std::string(kControls[id % 4]) + ">\n";
      return;
    }
    if (n.kind == 2) {
      out += "<Repeat num_cycles=\"" + std::to_string(1 + id % 5) + "\">\n";
      for (int child : n.children) self(self, child, depth + 1);
      out.append(static_cast<std::size_t>(depth), ' ');
      out += "</Repeat>\n";
      return;
    }
    const int k = leaf++;
    if (k % 97 == 50) {
      out += "<SubTree ID=\"Refill" + std::to_string(k % 3) + "\" litres=\"" + std::to_string(k % 9 + 1) +
             "\" tank=\"{tank_" + std::to_string(k % 5) + "}\"/>\n";
      return;
    }
    const bool condition = k % 5 == 4;
    const int model = condition ? k % kConditions : k % kActions;
    out += condition ? "<Check" : "<Do";
    out += std::to_string(model);
    if (k % 2 == 0) out += " name=\"step_" + std::to_string(k) + "\"";
    for (int p = 0; p < portCount(model); ++p) {
      out += " p" + std::to_string(p) + "=\"";
      if (p == 0 || (k + p) % 3 == 0)
        out += "{key_" + std::to_string((k + p) % 200) + "}";
      else if (p % 2)
        out += std::to_string((k * 7 + p) % 1000);
      else
        out += kWords[(k + p) % 7];
      out += "\"";
    }
    out += "/>\n";
  };
  write(write, 0, 1);
  out += "</BehaviorTree>\n<TreeNodesModel>\n";
  for (int m = 0; m < kActions + kConditions; ++m) {
    const bool condition = m >= kActions;
    const int model = condition ? m - kActions : m;
    out += condition ? "<Condition ID=\"Check" : "<Action ID=\"Do";
    out += std::to_string(model) + "\" editable=\"true\">\n";
    for (int p = 0; p < portCount(model); ++p) {
      // The first port of an action writes its key; the rest read.
      const bool output = p == 0 && !condition;
      out += output ? "<output_port" : "<input_port";
      out += " name=\"p" + std::to_string(p) + "\"";
      if (p % 2) out += " type=\"int\"";
      out += output ? "/>\n" : "/>\n";
    }
    out += condition ? "</Condition>\n" : "</Action>\n";
  }
  for (int s = 0; s < 3; ++s)
    out += "<SubTree ID=\"Refill" + std::to_string(s) +
           "\" editable=\"true\">\n<input_port name=\"litres\" type=\"int\"/>\n<inout_port name=\"tank\"/>\n</SubTree>\n";
  out += "</TreeNodesModel>\n</root>\n";
  return out;
}

// Writes bigTreeXml(nodeCount) to the file; false when it could not be written.
inline bool writeBigTree(const QString& path, int nodeCount) {
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return false;
  const QByteArray xml = QByteArray::fromStdString(bigTreeXml(nodeCount));
  return out.write(xml) == xml.size();
}

}  // namespace kxtest
