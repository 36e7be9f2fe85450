/*
 * Checks the conversions between enum values and their texts, the attribute names that depend on
 * the file format, and the marking of a status as idle. Values without a name must give a null
 * pointer, and texts without a match must leave the caller's status as it was. The current format
 * is state shared by the whole process, so the tests that change it set it themselves and finish
 * with V4.
 */
#include "kx_test.h"
#include "model/NodeModel.h"
#include "model/bt_enums.h"

class EnumNamesTest : public QObject {
  Q_OBJECT
 private slots:
  void statusNames_data() {
    QTest::addColumn<int>("value");
    // A null QString differs from an empty one, so a row can say that there is no name at all.
    QTest::addColumn<QString>("name");  // null string: no name
    QTest::newRow("idle") << 0 << "IDLE";
    QTest::newRow("skipped") << 4 << "SKIPPED";
    QTest::newRow("5") << 5 << QString();
    QTest::newRow("10") << 10 << QString();
    // The idle-from values lie 10 above the status they came from: RUNNING is 1 and gives 11,
    // FAILURE is 3 and gives 13. The gap from 5 to 10 has no names.
    QTest::newRow("idle from running") << 11 << "IDLE_FROM_RUNNING";
    QTest::newRow("idle from failure") << 13 << "IDLE_FROM_FAILURE";
    QTest::newRow("14") << 14 << QString();
    QTest::newRow("-1") << -1 << QString();
  }
  void statusNames() {
    QFETCH(int, value);
    QFETCH(QString, name);
    const char* text = toStr(static_cast<BT::NodeStatus>(value));
    QCOMPARE(text == nullptr, name.isNull());
    if (text) QCOMPARE(QString::fromUtf8(text), name);
  }

  void statusFromName_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("expected");  // the status afterwards, starting from FAILURE
    QTest::addColumn<bool>("matched");
    QTest::newRow("idle") << QByteArray("IDLE") << 0 << true;
    QTest::newRow("running") << QByteArray("RUNNING") << 1 << true;
    QTest::newRow("success") << QByteArray("SUCCESS") << 2 << true;
    QTest::newRow("failure") << QByteArray("FAILURE") << 3 << true;
    QTest::newRow("skipped") << QByteArray("SKIPPED") << 4 << true;
    QTest::newRow("lower case") << QByteArray("skipped") << 3 << false;
    QTest::newRow("idle-from names are not read") << QByteArray("IDLE_FROM_SUCCESS") << 3 << false;
    QTest::newRow("trailing blank") << QByteArray("SUCCESS ") << 3 << false;
    QTest::newRow("prefix only") << QByteArray("SUCC") << 3 << false;
    QTest::newRow("empty") << QByteArray() << 3 << false;
    // The explicit length 6 keeps the bytes behind the null. Built from the literal alone, the
    // array would end at IDLE and would match.
    QTest::newRow("embedded null") << QByteArray("IDLE\0X", 6) << 3 << false;
  }
  void statusFromName() {
    QFETCH(QByteArray, name);
    QFETCH(int, expected);
    QFETCH(bool, matched);
    // Starting from FAILURE, which is 3, makes an untouched status visible in the rows that expect
    // no match. In the failure row the number is the same either way, so there the returned bool
    // tells the cases apart.
    BT::NodeStatus status = BT::NodeStatus::FAILURE;
    // The leading :: is needed because this slot has the same name and would hide the free
    // function.
    QCOMPARE(::statusFromName(std::string_view(name.constData(), name.size()), status), matched);
    QCOMPARE(static_cast<int>(status), expected);
  }

  void otherEnums() {
    QCOMPARE(toStr(BT::NodeType::Undefined), "Undefined");
    QCOMPARE(toStr(BT::NodeType::SubTree), "SubTree");
    QVERIFY(toStr(static_cast<BT::NodeType>(6)) == nullptr);
    QVERIFY(toStr(static_cast<BT::NodeType>(-1)) == nullptr);
    QCOMPARE(toStr(PortDirection::Remapping), "Remapping");
    QVERIFY(toStr(static_cast<PortDirection>(4)) == nullptr);
    QCOMPARE(toStr(SpecialAttribute::FullPath), "_fullpath");
    QVERIFY(toStr(static_cast<SpecialAttribute>(11)) == nullptr);
  }

  void allSpecialAttributes() {
    const auto& all = kestrix::AllSpecialAttributes();
    QCOMPARE(all.size(), std::size_t(11));
    QCOMPARE(all.front(), SpecialAttribute::Description);
    QCOMPARE(all.back(), SpecialAttribute::FullPath);
    // Equal addresses show that repeated calls return one shared list, not a fresh copy.
    QCOMPARE(&kestrix::AllSpecialAttributes(), &all);
    // The position in the list equals the enum value, so the list must keep the order of the enum
    // without gaps.
    for (std::size_t i = 0; i < all.size(); ++i) QCOMPARE(static_cast<int>(all[i]), int(i));
  }

  void autoremapNameFollowsFormat() {
    kestrix::NodeModel plain, autoRemap;
    autoRemap.setFlag(kestrix::NodeModel::AutoRemap, true);
    const auto attr = SpecialAttribute::Autoremap;

    kestrix::setCurrentFormat(BT::BTFormat::V3);
    // In V3 the name depends on the model's AutoRemap flag. In V4 both models give the same name.
    QCOMPARE(kestrix::specialAttributeName(attr, autoRemap), "__autoremap");
    QCOMPARE(kestrix::specialAttributeName(attr, plain), "__shared_blackboard");
    QCOMPARE(kestrix::specialAttributeName(SpecialAttribute::While, plain), "_while");

    kestrix::setCurrentFormat(BT::BTFormat::V4);
    QCOMPARE(kestrix::specialAttributeName(attr, autoRemap), "_autoremap");
    QCOMPARE(kestrix::specialAttributeName(attr, plain), "_autoremap");
  }

  void formatSetterRefusesOtherValues() {
    QVERIFY(kestrix::setCurrentFormat(BT::BTFormat::V3));
    QVERIFY(!kestrix::setCurrentFormat(static_cast<BT::BTFormat>(5)));
    QVERIFY(!kestrix::setCurrentFormat(static_cast<BT::BTFormat>(0)));
    // The two refused values must leave the format set before them in place.
    QCOMPARE(kestrix::currentFormat(), BT::BTFormat::V3);
    QVERIFY(kestrix::setCurrentFormat(BT::BTFormat::V4));
    QCOMPARE(kestrix::currentFormat(), BT::BTFormat::V4);
  }

  void markIdle() {
    using S = BT::NodeStatus;
    QCOMPARE(kestrix::markIdle(S::RUNNING), S::IDLE_FROM_RUNNING);
    QCOMPARE(kestrix::markIdle(S::SUCCESS), S::IDLE_FROM_SUCCESS);
    QCOMPARE(kestrix::markIdle(S::FAILURE), S::IDLE_FROM_FAILURE);
    // Statuses other than the three finished or running ones come back unchanged, so marking twice
    // gives the same result as marking once.
    QCOMPARE(kestrix::markIdle(S::IDLE), S::IDLE);
    QCOMPARE(kestrix::markIdle(S::SKIPPED), S::SKIPPED);
    QCOMPARE(kestrix::markIdle(S::IDLE_FROM_SUCCESS), S::IDLE_FROM_SUCCESS);
  }
};

KX_TEST(EnumNamesTest)
#include "tst_enums.moc"
