#include <QHash>
#include <QSet>
#include <QVariant>
#include <unordered_map>

#include "kx_test.h"
#include "model/canvas_types.h"

using BtGraphics::ConnectionId;

class ConnectionIdTest : public QObject {
  Q_OBJECT
 private slots:
  void keysBothContainerKinds() {
    const ConnectionId ab{1, 2};
    const ConnectionId ba{2, 1};
    QVERIFY(ab == ConnectionId({1, 2}));
    QVERIFY(!(ab == ba));
    // Swapped ends are different connections and must not collide by construction.
    QVERIFY(std::hash<ConnectionId>{}(ab) != std::hash<ConnectionId>{}(ba));
    QVERIFY(qHash(ab) != qHash(ba));

    BtGraphics::ConnectionIdSet set{ab, ba, ab};
    QCOMPARE(set.size(), size_t(2));
    QSet<ConnectionId> qset{ab, ba, ab};
    QCOMPARE(qset.size(), 2);
    QHash<ConnectionId, int> qhash;
    qhash[ab] = 1;
    qhash[ba] = 2;
    QCOMPARE(qhash.value(ConnectionId{1, 2}), 1);
  }

  void manyIdsSpreadOverBuckets() {
    // Ids of one graph are small consecutive numbers; they must not pile up in few buckets.
    std::unordered_map<ConnectionId, int> map;
    for (NodeId i = 0; i < 2000; ++i) map[ConnectionId{i, i + 1}] = int(i);
    QCOMPARE(map.size(), size_t(2000));
    size_t largest = 0;
    for (size_t b = 0; b < map.bucket_count(); ++b) largest = std::max(largest, map.bucket_size(b));
    QVERIFY2(largest <= 8, qPrintable(QString::number(largest)));
  }

  void travelsInVariants() {
    const ConnectionId id{7, InvalidNodeId};
    const QVariant v = QVariant::fromValue(id);
    QVERIFY(v.isValid());
    QCOMPARE(v.value<ConnectionId>().outNodeId, NodeId(7));
    QCOMPARE(v.value<ConnectionId>().inNodeId, InvalidNodeId);
    QCOMPARE(InvalidNodeId, NodeId(0xFFFFFFFFu));
    // A default id names no connection.
    QCOMPARE(ConnectionId{}.outNodeId, InvalidNodeId);
  }
};

KX_TEST(ConnectionIdTest)
#include "tst_canvas_types.moc"
