/*
 * Pins down how a tree's identity, the pair of file and name, is compared, hashed, carried in a
 * QVariant and turned into bytes and back, and which text belongs to each tree error. The payload
 * tests feed the reader both the writer's own output and bytes built by hand with stream(), so the
 * byte layout is checked apart from the writer. The three test classes share no state, and rows
 * from the _data slots drive the repetitive cases.
 */
#include <QDataStream>
#include <QHash>
#include <QVariant>
#include <map>

#include "kx_test.h"
#include "views/TreeError.h"
#include "views/TreeID.h"

namespace {

// Builds a payload by hand, so that a test can produce bytes writeTreeIdPayload() would not. The
// stream writes straight into the array, so the bytes are complete once write returns, before the
// stream is destroyed.
QByteArray stream(const std::function<void(QDataStream&)>& write) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  write(out);
  return bytes;
}

}  // namespace

class TreeIdPayloadTest : public QObject {
  Q_OBJECT
 private slots:
  void roundTripKeepsTheOrder() {
    const QByteArray payload = writeTreeIdPayload(TreeID("/home/u/robot.xml", "Main"));
    QCOMPARE(readTreeIdPayload(payload), std::optional<TreeID>(TreeID("/home/u/robot.xml", "Main")));
    // Written by another party as two QVariant strings: the first is the file.
    const QByteArray swapped =
        stream([](QDataStream& out) { out << QVariant(QString("Main")) << QVariant(QString("/f")); });
    // The reader goes by position alone: "Main" comes back as the file although "/f" looks more
    // like a path.
    QCOMPARE(readTreeIdPayload(swapped), std::optional<TreeID>(TreeID("Main", "/f")));
    // An empty id is a valid payload and comes back as an engaged optional, unlike the empty byte
    // array below, which gives nullopt.
    QCOMPARE(readTreeIdPayload(writeTreeIdPayload(TreeID())), std::optional<TreeID>(TreeID()));
  }

  void foreignBytesGiveNoTree_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one string") << stream([](QDataStream& out) { out << QVariant(QString("/f")); });
    // A QVariant holding an int converts to a string on request, so this row holds only if the
    // reader looks at the stored type.
    QTest::newRow("numbers") << stream([](QDataStream& out) { out << QVariant(1) << QVariant(2); });
    QTest::newRow("truncated") << writeTreeIdPayload(TreeID("/home/u/robot.xml", "Main")).chopped(3);
    // The bytes imitate a streamed QVariant: type id, null flag, then a count of 0xfffffff0
    // (4294967280) with no elements behind it. The reader has to come back with nullopt whatever
    // length is claimed.
    QTest::newRow("claimed huge list") << stream(
        [](QDataStream& out) { out << quint32(QMetaType::QStringList) << qint8(0) << quint32(0xfffffff0); });
    QTest::newRow("claimed huge string") << stream(
        [](QDataStream& out) { out << quint32(QMetaType::QString) << qint8(0) << quint32(0xfffffff0); });
  }

  void foreignBytesGiveNoTree() {
    QFETCH(QByteArray, payload);
    QCOMPARE(readTreeIdPayload(payload), std::nullopt);
  }
};

class TreeIdTest : public QObject {
  Q_OBJECT
 private slots:
  void order_data() {
    QTest::addColumn<TreeID>("first");
    QTest::addColumn<TreeID>("second");
    QTest::newRow("file decides before name") << TreeID("/a.xml", "Z") << TreeID("/b.xml", "A");
    QTest::newRow("name within one file") << TreeID("/a.xml", "Alpha") << TreeID("/a.xml", "Beta");
    QTest::newRow("capitals first") << TreeID("/A.xml", "Main") << TreeID("/a.xml", "Main");
    QTest::newRow("capital name first") << TreeID("/a.xml", "Zed") << TreeID("/a.xml", "alpha");
    QTest::newRow("empty file first") << TreeID("", "Zed") << TreeID("/", "");
    QTest::newRow("empty id first") << TreeID() << TreeID("", "A");
    // UTF-16 code units, not code points: a surrogate pair sorts before U+FFFD.
    QTest::newRow("by code unit") << TreeID("/x", QString::fromUtf16(u"\U0001F600"))
                                  << TreeID("/x", QString::fromUtf16(u"\uFFFD"));
  }
  void order() {
    QFETCH(TreeID, first);
    QFETCH(TreeID, second);
    QVERIFY(first < second);
    QVERIFY(!(second < first));
    QVERIFY(!(first == second));
    // The larger id is listed first, so finding first at begin() shows the map sorted by operator<
    // and did not keep the order of insertion.
    std::map<TreeID, int> map{{second, 2}, {first, 1}};
    QCOMPARE(map.begin()->first, first);
  }

  void equalityIsExact() {
    QVERIFY(TreeID("/a.xml", "Main") == TreeID("/a.xml", "Main"));
    QVERIFY(!(TreeID("/a.xml", "Main") == TreeID("/A.xml", "Main")));
    QVERIFY(!(TreeID("/a.xml", "Main") == TreeID("/a.xml", "main")));
    QVERIFY(!(TreeID("/a.xml", "Main") < TreeID("/a.xml", "Main")));
    QVERIFY(TreeID() == TreeID("", ""));
  }

  void hashAndMetaType() {
    QHash<TreeID, int> hash;
    hash[TreeID("/a.xml", "Main")] = 1;
    hash[TreeID("/A.xml", "Main")] = 2;
    // Overwrites the value 1 under an equal key, which leaves two entries; the file that differs
    // only in case keeps its own.
    hash[TreeID("/a.xml", "Main")] = 3;
    QCOMPARE(hash.size(), 2);
    QCOMPARE(hash.value(TreeID("/a.xml", "Main")), 3);
    // File and name must not be interchangeable.
    QVERIFY(qHash(TreeID("a", "b")) != qHash(TreeID("b", "a")));

    QCOMPARE(QByteArray(QMetaType::fromType<TreeID>().name()), QByteArray("TreeID"));
    // fromName() finds only types registered under that name, so the lookup by text depends on
    // TreeID being registered by then.
    QCOMPARE(QMetaType::fromName("TreeID"), QMetaType::fromType<TreeID>());
    const QVariant carried = QVariant::fromValue(TreeID("/a.xml", "Main"));
    QCOMPARE(carried.value<TreeID>(), TreeID("/a.xml", "Main"));
  }
};

class TreeErrorTest : public QObject {
  Q_OBJECT
 private slots:
  void texts_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("nodes not connected") << 0 << "One or more nodes are not connected";
    QTest::newRow("self reference") << 1 << "This tree references itself (infinite recursion)";
    QTest::newRow("circular dependency") << 2 << "This tree is part of a circular dependency";
    // Numbers on either side of the table, 3 and -1, must give an empty text instead of reading
    // outside it.
    QTest::newRow("above the table") << 3 << QString();
    QTest::newRow("negative") << -1 << QString();
  }
  void texts() {
    QFETCH(int, value);
    QFETCH(QString, text);
    QCOMPARE(treeErrorText(TreeError(value)), text);
    // The rows use bare numbers, so the enumerators at both ends are tied to 0 and 2 here;
    // renumbering them would otherwise shift the texts unnoticed.
    QCOMPARE(int(TreeError::NodesNotConnected), 0);
    QCOMPARE(int(TreeError::CircularDependency), 2);
  }
};

KX_TEST(TreeIdPayloadTest)
KX_TEST(TreeIdTest)
KX_TEST(TreeErrorTest)
#include "tst_tree_id.moc"
