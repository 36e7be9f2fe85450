/*
 * Checks an immutable record of graph nodes against a plain map that goes through the same
 * changes. Random batches of insertions, replacements and removals are applied to both sides, and
 * the record made from them is compared with the map by content, by its list of differences and by
 * equality. Each derived record becomes the base of the next round, so an error would carry
 * forward and show later. A second test reads a snapshot object into a record, writes it out and
 * reads it again.
 */
#include <QRandomGenerator>
#include <map>

#include "graph/GraphRecord.h"
#include "kx_test.h"

namespace {

// Makes a new node object on each call, so two entries with equal content are still two objects.
GraphRecord::NodePtr entry(int content) {
  auto node = std::make_shared<GraphRecord::Node>();
  node->object.insert("content", content);
  return node;
}

// The record's entries as the plain map they stand for.
std::map<NodeId, int> contents(const GraphRecord& record) {
  std::map<NodeId, int> out;
  for (NodeId id : record.ids()) {
    const GraphRecord::Node* node = record.find(id);
    // A listed id without a node gives up the whole map, so the comparison with a non-empty plain
    // map fails instead of skipping the id.
    if (!node) return {};
    out[id] = node->object.value("content").toInt();
  }
  return out;
}

// Example: a = {1:5, 2:6} and b = {2:7, 3:8} give 1 (missing in b) and 2 (other content) from the
// first loop and 3 from the second, so {1, 2, 3}.
std::vector<NodeId> differences(const std::map<NodeId, int>& a, const std::map<NodeId, int>& b) {
  std::vector<NodeId> out;
  for (const auto& [id, content] : a)
    if (const auto it = b.find(id); it == b.end() || it->second != content) out.push_back(id);
  // Ids present in both maps were settled by the first loop; taking just the absent ones here
  // keeps an id from being listed twice.
  for (const auto& [id, content] : b)
    if (!a.contains(id)) out.push_back(id);
  std::ranges::sort(out);
  return out;
}

}  // namespace

class GraphRecordTest : public QObject {
  Q_OBJECT
 private slots:
  // Records derived from one another, changed in small and large batches (ids below, among and
  // above the present ones), against a plain map.
  void derivedRecordsHoldTheirEntries_data() {
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("batch");
    QTest::newRow("empty, single changes") << 1u << 0 << 1;
    QTest::newRow("one block, single changes") << 2u << 20 << 1;
    QTest::newRow("many blocks, single changes") << 3u << 3000 << 1;
    QTest::newRow("many blocks, batches") << 4u << 3000 << 40;
    QTest::newRow("many blocks, huge batches") << 5u << 3000 << 2000;
  }
  void derivedRecordsHoldTheirEntries() {
    QFETCH(quint32, seed);
    QFETCH(int, size);
    QFETCH(int, batch);
    QRandomGenerator random(seed);
    std::map<NodeId, int> plain;
    std::vector<GraphRecord::Change> initial;
    for (int i = 0; i < size; ++i) {
      // Steps of 3 leave gaps for later insertions: with size 20 the ids run 100, 103, up to 157.
      const NodeId id = NodeId(100 + 3 * i);
      plain[id] = i;
      initial.emplace_back(id, entry(i));
    }
    GraphRecord record = GraphRecord().with(initial);
    QCOMPARE(contents(record), plain);

    for (int round = 0; round < 60; ++round) {
      std::map<NodeId, int> next = plain;
      std::map<NodeId, GraphRecord::NodePtr> changes;
      for (int i = 0; i < batch; ++i) {
        // With size 20 the bound is 360, so ids 0 to 359 are drawn: below 100, between the present
        // ones, and past 157.
        const NodeId id = NodeId(random.bounded(100 + 3 * size + 200));
        if (random.bounded(3) == 0) {
          next.erase(id);
          // A null node stands for removal. The id may well be absent, in which case the change
          // must have no effect, as with the erase on the map.
          changes[id] = nullptr;
        } else {
          const int content = int(random.bounded(1000000));
          next[id] = content;
          changes[id] = entry(content);
        }
      }
      // An id drawn twice in a batch keeps its last change in both maps, and the map hands the
      // changes over in ascending order, one for each id.
      const GraphRecord derived = record.with({changes.begin(), changes.end()});
      QCOMPARE(contents(derived), next);
      QCOMPARE(contents(record), plain);  // the record it came from is untouched
      QCOMPARE(derived.differences(record), differences(next, plain));
      QCOMPARE(record.differences(derived), differences(next, plain));
      QCOMPARE(derived == record, next == plain);
      record = derived;
      plain = std::move(next);
    }
  }

  // The snapshot form and back: the same entries, the same text.
  void snapshotForm() {
    // Id 7 comes twice, its second object without a position, and the first connection names its
    // in node by the key "intNodeId".
    const QJsonObject snapshot{
        {"nodes", QJsonArray{QJsonObject{{"id", 7}, {"position", QJsonObject{{"x", 5}, {"y", 1}}}},
                             QJsonObject{{"id", 3}, {"position", QJsonObject{{"x", 2}, {"y", 9}}}},
                             QJsonObject{{"id", 7}, {"uid", 4}}}},
        {"connections",
         QJsonArray{QJsonObject{{"outNodeId", 3}, {"intNodeId", 7}}, QJsonObject{{"outNodeId", 1}, {"inNodeId", 3}},
                    QJsonObject{{"outNodeId", 3}, {"inNodeId", 99}}}},
        {"layout", 0},
        {"root-position", QJsonObject{{"x", 0}, {"y", 0}}}};
    const GraphRecord record = GraphRecord::fromSnapshot(snapshot);
    QCOMPARE(record.ids(), (std::vector<NodeId>{3, 7}));
    QCOMPARE(record.find(7)->later.size(), std::size_t(1));
    QCOMPARE(record.find(7)->parents, std::vector<NodeId>{3});
    // Node 1 has no object here, yet it stays as a parent of node 3.
    QCOMPARE(record.find(3)->parents, std::vector<NodeId>{1});
    const QJsonObject form = record.toSnapshot();
    // Nodes by id, connections by out node, a connection to a node without an object dropped,
    // the anchor the leftmost node.
    QCOMPARE(form.value("nodes").toArray().size(), 3);
    QCOMPARE(form.value("nodes").toArray().at(0).toObject().value("id").toInt(), 3);
    QCOMPARE(form.value("connections").toArray(), (QJsonArray{QJsonObject{{"outNodeId", 1}, {"inNodeId", 3}},
                                                              QJsonObject{{"outNodeId", 3}, {"inNodeId", 7}}}));
    QCOMPARE(form.value("base-position").toObject(), (QJsonObject{{"x", 2}, {"y", 9}}));
    QCOMPARE(GraphRecord::fromSnapshot(form), record);
  }
};

KX_TEST(GraphRecordTest)

#include "tst_graph_record.moc"
