#include <QDataStream>

#include "kx_test.h"
#include "views/TreeID.h"

namespace {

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
    QCOMPARE(readTreeIdPayload(swapped), std::optional<TreeID>(TreeID("Main", "/f")));
    QCOMPARE(readTreeIdPayload(writeTreeIdPayload(TreeID())), std::optional<TreeID>(TreeID()));
  }

  void foreignBytesGiveNoTree_data() {
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one string") << stream([](QDataStream& out) { out << QVariant(QString("/f")); });
    QTest::newRow("numbers") << stream([](QDataStream& out) { out << QVariant(1) << QVariant(2); });
    QTest::newRow("truncated") << writeTreeIdPayload(TreeID("/home/u/robot.xml", "Main")).chopped(3);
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

KX_TEST(TreeIdPayloadTest)
#include "tst_tree_id.moc"
