/*
 * Checks the starting values of a Hook and its conversion to and from JSON. Writing is compared
 * byte for byte with the expected text, while reading goes through a table whose rows feed one
 * JSON text each to from_json and list the fields and error expected afterwards. Since a failed
 * read keeps what it had already assigned, the failure rows also pin down the order in which
 * members are read. A final round trip joins both directions.
 */
#include <nlohmann/json.hpp>

#include "kx_test.h"
#include "monitor/Hook.h"

using kestrix::Monitor::Hook;
using kestrix::Monitor::HookMode;
using Json = nlohmann::json;

class HookJsonTest : public QObject {
  Q_OBJECT
 private slots:
  void constructedForUid() {
    const Hook hook(1005);
    QCOMPARE(hook.uid, 1005);
    QVERIFY(hook.enabled);
    QCOMPARE(hook.position, 0);
    QCOMPARE(hook.mode, HookMode::None);
    QVERIFY(!hook.locked);
    QVERIFY(!hook.once);
    QCOMPARE(hook.desiredStatus, BT::NodeStatus::SKIPPED);
  }

  void writtenSortedWithoutLocked() {
    Hook hook(1005);
    hook.mode = HookMode::Breakpoint;
    hook.locked = true;  // client only: never on the wire
    // The comparison covers the raw text, so key order and spacing count: nlohmann's default
    // object type keeps its keys sorted, and dump() without an argument adds no whitespace.
    QCOMPARE(
        QByteArray::fromStdString(Json(hook).dump()),
        QByteArray(R"({"desired_status":"SKIPPED","enabled":true,"mode":0,"once":false,"position":0,"uid":1005})"));

    hook.mode = static_cast<HookMode>(7);  // carried unchanged
    hook.desiredStatus = BT::NodeStatus::FAILURE;
    hook.position = -3;
    QCOMPARE(
        QByteArray::fromStdString(Json(hook).dump()),
        QByteArray(R"({"desired_status":"FAILURE","enabled":true,"mode":7,"once":false,"position":-3,"uid":1005})"));
  }

  void statusWithoutNameWrittenAsNull() {
    Hook hook(3);
    // No enumerator has the value 7, so there is no name to write and the member becomes null. An
    // unknown mode is written as its number instead, because mode travels as an integer.
    hook.desiredStatus = static_cast<BT::NodeStatus>(7);
    QVERIFY(Json(hook).at("desired_status").is_null());
  }

  // Each row reads a JSON text into a hook that starts as Hook(1) with locked set. The expected
  // fields are those after the read (also after a failure: earlier members are already assigned).
  void read_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QByteArray>("error");  // part of the error text; empty: success
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("uid");
    QTest::addColumn<bool>("once");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("status");

    // The streamed values must follow the order and types of the addColumn calls above. The lambda
    // keeps that order in one place and turns the C strings into the QByteArray columns.
    const auto row = [](const char* name, const char* json, const char* error, bool enabled, int uid, bool once,
                        int mode, int position, int status) {
      QTest::newRow(name) << QByteArray(json) << QByteArray(error) << enabled << uid << once << mode << position
                          << status;
    };
    // Defaults of Hook(1): enabled, uid 1, not once, mode 2, position 0, SKIPPED (4).
    row("all members", R"({"enabled":false,"uid":9,"once":true,"mode":1,"position":5,"desired_status":"FAILURE"})", "",
        false, 9, true, 1, 5, 3);
    // The uid field holds 16 bits, so 70000 becomes 70000 - 65536 = 4464.
    row("uid keeps its low 16 bits",
        R"({"enabled":true,"uid":70000,"once":false,"mode":0,"position":0,"desired_status":"SUCCESS"})", "", true, 4464,
        false, 0, 0, 2);
    row("negative uid", R"({"enabled":true,"uid":-1,"once":false,"mode":0,"position":0,"desired_status":"SUCCESS"})",
        "", true, 65535, false, 0, 0, 2);
    row("lower-case status is no name",
        R"({"enabled":true,"uid":2,"once":false,"mode":0,"position":0,"desired_status":"skipped"})", "", true, 2, false,
        0, 0, 4);
    row("idle-from status is not read",
        R"({"enabled":true,"uid":2,"once":false,"mode":0,"position":0,"desired_status":"IDLE_FROM_SUCCESS"})", "", true,
        2, false, 0, 0, 4);
    // A boolean is accepted where a number is expected, but not the reverse: the row with
    // "enabled":1 below fails.
    row("boolean mode counts as 1",
        R"({"enabled":true,"uid":2,"once":false,"mode":true,"position":0,"desired_status":"IDLE"})", "", true, 2, false,
        1, 0, 0);
    row("fraction truncated toward zero",
        R"({"enabled":true,"uid":2.9,"once":false,"mode":0,"position":-2.9,"desired_status":"RUNNING"})", "", true, 2,
        false, 0, -2, 1);
    row("mode outside the enum kept",
        R"({"enabled":true,"uid":2,"once":false,"mode":9,"position":0,"desired_status":"SUCCESS"})", "", true, 2, false,
        9, 0, 2);
    row("lowest position",
        R"({"enabled":true,"uid":2,"once":false,"mode":0,"position":-2147483648,"desired_status":"SUCCESS"})", "", true,
        2, false, 0, INT32_MIN, 2);
    row("other members ignored",
        R"({"locked":false,"enabled":true,"uid":2,"once":false,"mode":0,"position":0,"desired_status":"SUCCESS","x":[1]})",
        "", true, 2, false, 0, 0, 2);

    // The very first lookup fails on an array, so the hook keeps the starting values throughout.
    row("not an object", R"([1,2])", "cannot use at()", true, 1, false, 2, 0, 4);
    row("enabled as number", R"({"enabled":1,"uid":2,"once":false,"mode":0,"position":0,"desired_status":"SUCCESS"})",
        "type must be boolean", true, 1, false, 2, 0, 4);
    // enabled and uid are read before once is looked up, so they already hold false and 2 when the
    // error is thrown, while mode stays at 2.
    row("once missing", R"({"enabled":false,"uid":2,"mode":0,"position":0,"desired_status":"SUCCESS"})",
        "'once' not found", false, 2, false, 2, 0, 4);
    // The 32-bit check comes before the cut to 16 bits: 70000 passes and wraps, 1e12 throws and
    // leaves uid at 1.
    row("uid beyond 32 bits",
        R"({"enabled":false,"uid":1e12,"once":false,"mode":0,"position":0,"desired_status":"SUCCESS"})", "32-bit",
        false, 1, false, 2, 0, 4);
    // 2147483648 is one above the largest 32-bit signed value. The members read earlier, up to
    // mode 0, stay assigned.
    row("position beyond 32 bits",
        R"({"enabled":true,"uid":2,"once":true,"mode":0,"position":2147483648,"desired_status":"SUCCESS"})", "32-bit",
        true, 2, true, 0, 0, 4);
    row("mode as text", R"({"enabled":true,"uid":2,"once":true,"mode":"0","position":0,"desired_status":"SUCCESS"})",
        "type must be number", true, 2, true, 2, 0, 4);
    row("status as number", R"({"enabled":true,"uid":2,"once":true,"mode":1,"position":3,"desired_status":2})",
        "type must be string", true, 2, true, 1, 3, 4);
    row("status missing", R"({"enabled":true,"uid":2,"once":true,"mode":1,"position":3})", "'desired_status' not found",
        true, 2, true, 1, 3, 4);
  }
  void read() {
    QFETCH(QByteArray, json);
    QFETCH(QByteArray, error);
    Hook hook(1);
    hook.locked = true;
    QString thrown;
    try {
      from_json(Json::parse(json.toStdString()), hook);
    } catch (const Json::exception& e) {
      thrown = QString::fromUtf8(e.what());
    }
    // The error column holds only a fragment, so the match does not depend on the prefix and
    // numbering that the JSON library puts around its messages.
    if (error.isEmpty())
      QVERIFY2(thrown.isEmpty(), qPrintable(thrown));
    else
      QVERIFY2(thrown.contains(QString::fromUtf8(error)), qPrintable(thrown));
    QTEST(hook.enabled, "enabled");
    // QTEST needs the same type as the fetched column, hence the conversions of the narrower uid
    // and of the enums to int.
    QTEST(int(hook.uid), "uid");
    QTEST(hook.once, "once");
    QTEST(static_cast<int>(hook.mode), "mode");
    QTEST(int(hook.position), "position");
    QTEST(static_cast<int>(hook.desiredStatus), "status");
    QVERIFY(hook.locked);  // never read
  }

  void roundTrip() {
    Hook hook(77);
    hook.enabled = false;
    hook.position = 12;
    hook.mode = HookMode::Replace;
    hook.once = true;
    hook.desiredStatus = BT::NodeStatus::FAILURE;
    // The fields set above differ from a new hook's defaults, so one lost on the way would show.
    // Comparing the JSON forms leaves out locked, which is not written.
    Hook back;
    from_json(Json::parse(Json(hook).dump()), back);
    QVERIFY(Json(back) == Json(hook));
  }
};

KX_TEST(HookJsonTest)
#include "tst_hook.moc"
