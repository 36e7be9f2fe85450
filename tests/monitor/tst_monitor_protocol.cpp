// The wire format alone: replies are built byte by byte here, without sockets.
#include <QByteArray>
#include <QList>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "allocation_probe.h"
#include "kx_test.h"
#include "monitor/monitor_protocol.h"

namespace proto = kestrix::MonitorProtocol;
using kestrix::Monitor::Hook;
using kestrix::Monitor::HookMode;

namespace {

// Four different bytes, so a reader that takes them in the wrong order gets another id.
constexpr std::uint32_t kId = 0x0a0b0c0d;

// Fills the id with consecutive bytes, 0x11, 0x12 and so on by default. Ids made from different
// starts differ in every byte.
proto::TreeId treeId(std::uint8_t first = 0x11) {
  proto::TreeId id{};
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(first + i);
  return id;
}

// Takes ints so that values above 0x7f can be written without a cast at each call. Zero bytes are
// kept, because nothing here treats the data as a terminated string.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Builds frame 1 of a reply: version, type, request id with its lowest byte first, then the tree
// id. kId goes out as 0d 0c 0b 0a. Each part can be replaced alone, which lets a test spoil just
// one of them.
std::string header(char type, std::uint32_t id = kId, const proto::TreeId& tree = treeId(), int version = 2) {
  std::string out;
  out.push_back(static_cast<char>(version));
  out.push_back(type);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((id >> (8 * i)) & 0xff));
  out.append(reinterpret_cast<const char*>(tree.data()), tree.size());
  return out;
}

// Owns the frames of a reply and views them as the codec does.
struct Reply {
  std::vector<std::string> frames;
  // The views point into frames and are valid only while this Reply lives and its frames stay
  // unchanged. A temporary, as in reply(...).views(), lasts until the end of the whole expression,
  // which covers the call that reads it.
  std::vector<std::string_view> views() const { return {frames.begin(), frames.end()}; }
};

// Leaving out the second argument gives a reply of one frame. That differs from passing an empty
// string, which gives a second frame of length zero.
Reply reply(std::string first, std::optional<std::string> second = std::nullopt) {
  Reply r{{std::move(first)}};
  if (second) r.frames.push_back(std::move(*second));
  return r;
}

// The error text of a result; empty on success.
template <typename T>
std::string errorText(const kestrix::Result<T>& result) {
  return result ? std::string() : result.error();
}

// The error of any reader, for the requests whose reply header is checked.
std::string errorOf(char type, const Reply& r) {
  // Held in a variable because the views must outlive the reader's call in whichever case is
  // taken.
  const auto frames = r.views();
  const auto id = treeId();
  switch (type) {
    case 'S':
      return errorText(proto::readStatus(frames, kId, id));
    case 'B':
      return errorText(proto::readBlackboard(frames, kId, id));
    case 't':
      return errorText(proto::readTransitions(frames, kId, id));
    case 'D':
      return errorText(proto::readHooks(frames, kId, id));
    // This reader gets no tree id to compare with, and needs a variable to store the server's
    // version in, hence the braces around the case.
    case 'T': {
      int version = -1;
      return errorText(proto::readFullTree(frames, kId, version));
    }
    default:
      return errorText(proto::readAcknowledgement(frames, type, kId, id));
  }
}

// The smallest second frame each reader accepts, so that in wrongHeader() only the header can
// cause a failure. Statuses and transitions may be empty, and the acknowledgements get an empty
// frame too.
std::string validBody(char type) {
  switch (type) {
    case 'B':
      return bytes({0x80});  // an empty map
    case 'D':
      return "[]";
    case 'T':
      return "<root/>";
    default:
      return "";
  }
}

}  // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus _data. The rows hold
// the inputs and expected results, so a new case usually needs only a new row.
class MonitorCodecTest : public QObject {
  Q_OBJECT
 private slots:
  void requestHeader() {
    // The id's bytes are 1, 2, 3, 4 from lowest to highest, so the expected text shows the
    // little-endian order directly. No tree id is sent with a request.
    QCOMPARE(QByteArray::fromStdString(proto::requestHeader('S', 0x04030201)), QByteArray("\x02S\x01\x02\x03\x04", 6));
  }

  void requestBodies() {
    Hook hook(1005);
    // The JSON is compared as exact text, which works because nlohmann::json keeps the keys of an
    // object sorted by default. Removing a hook sends no status, so this builder returns a plain
    // string and not a result.
    QCOMPARE(QByteArray::fromStdString(proto::removeHookBody(hook)), QByteArray(R"({"position":0,"uid":1005})"));
    hook.desiredStatus = BT::NodeStatus::SUCCESS;
    QCOMPARE(QByteArray::fromStdString(*proto::unlockHookBody(hook, false)),
             QByteArray(R"({"desired_status":"SUCCESS","position":0,"remove_when_done":false,"uid":1005})"));
    hook.mode = HookMode::Breakpoint;
    QCOMPARE(
        QByteArray::fromStdString(*proto::insertHookBody(hook)),
        QByteArray(R"({"desired_status":"SUCCESS","enabled":true,"mode":0,"once":false,"position":0,"uid":1005})"));
    // Names are joined with semicolons and sent as UTF-8, where ä takes the two bytes c3 a4.
    QCOMPARE(QByteArray::fromStdString(proto::blackboardBody({"Main", "Sub/ä"})), QByteArray("Main;Sub/\xc3\xa4"));
    QCOMPARE(QByteArray::fromStdString(proto::blackboardBody({})), QByteArray());

    // The builders that write a status must refuse this value with an error instead of returning a
    // body.
    hook.desiredStatus = static_cast<BT::NodeStatus>(7);
    QCOMPARE(proto::insertHookBody(hook).error(), std::string("Invalid desired status"));
    QCOMPARE(proto::unlockHookBody(hook, true).error(), std::string("Invalid desired status"));
  }

  void statuses_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QList<int>>("expected");  // uid, status pairs, by uid
    QTest::newRow("empty frame: one empty map") << QByteArray() << QList<int>{};
    // A record is three bytes, two for the uid and one for the status. Here uid 7 comes first with
    // status 1 and then with 2, so one entry with 2 remains.
    QTest::newRow("later status of a uid wins") << QByteArray("\x07\x00\x01\x07\x00\x02", 6) << QList<int>{7, 2};
    // After the record for uid 7, the bytes 09 00 lack a status, so uid 9 must not appear in the
    // map.
    QTest::newRow("trailing bytes ignored") << QByteArray("\x07\x00\x01\x09\x00", 5) << QList<int>{7, 1};
    QTest::newRow("two bytes only") << QByteArray("\x07\x00", 2) << QList<int>{};
    QTest::newRow("uid is little-endian, status not filtered")
        << QByteArray("\x34\x12\xc8", 3) << QList<int>{0x1234, 200};
  }
  void statuses() {
    QFETCH(QByteArray, frame);
    QFETCH(QList<int>, expected);
    const auto map = proto::readStatus(reply(header('S'), frame.toStdString()).views(), kId, treeId());
    QVERIFY(map.has_value());
    // Comparing the sizes catches uids that were not expected, as the loop below looks up only the
    // expected ones. Each entry takes two places in the list.
    QCOMPARE(int(map->size()) * 2, expected.size());
    for (qsizetype i = 0; i < expected.size(); i += 2) {
      QVERIFY(map->contains(std::uint16_t(expected[i])));
      QCOMPARE(static_cast<int>(map->at(std::uint16_t(expected[i]))), expected[i + 1]);
    }
  }

  void transitions() {
    // A record is nine bytes: six for the timestamp, two for the uid and one for the status,
    // lowest byte first. The timestamp here is 1 + 2 * 2^32 = 8589934593, which shows that the
    // upper bytes are read as well.
    std::string frame = bytes({0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x05, 0x00, 0x02});
    // Six bytes of ff must give 2^48 - 1 and not -1, so the timestamp is not sign-extended. The
    // status byte 0d is 13 and must come out as IDLE_FROM_FAILURE.
    frame += bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x0d});
    frame += bytes({0x01, 0x02, 0x03});  // part of a record: ignored
    const auto list = proto::readTransitions(reply(header('t'), frame).views(), kId, treeId());
    QVERIFY(list.has_value());
    QCOMPARE(list->size(), std::size_t(2));
    QCOMPARE((*list)[0].timestamp, std::int64_t(8589934593));
    QCOMPARE((*list)[0].uid, std::uint16_t(5));
    QCOMPARE((*list)[0].status, BT::NodeStatus::SUCCESS);
    QCOMPARE((*list)[1].timestamp, (std::int64_t(1) << 48) - 1);  // 48 bits at most
    QCOMPARE((*list)[1].uid, std::uint16_t(0xffff));
    QCOMPARE((*list)[1].status, BT::NodeStatus::IDLE_FROM_FAILURE);
    QVERIFY(proto::readTransitions(reply(header('t'), "").views(), kId, treeId())->empty());
  }

  // Every checked reply with a header that does not match fails with the request's own text.
  void wrongHeader_data() {
    QTest::addColumn<char>("type");
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QByteArray>("error");
    const QList<std::pair<char, const char*>> requests = {
        {'T', "Fetch FullTree"},  {'S', "Fetch Status"}, {'B', "Fetch Blackboard"}, {'t', "Fetch Transitions"},
        {'D', "fetch hooks"},     {'I', "insertHook"},   {'R', "removeHook"},       {'A', "removeAllHooks"},
        {'X', "disableAllHooks"}, {'U', "unlockHook"}};
    // Each of the ten requests gets seven rows, four broken headers plus the tree id, the error
    // reply and the good reply, 70 in all.
    for (const auto& [type, name] : requests) {
      const QByteArray wrong = QByteArray(name) + ": Wrong ReplyHeader";
      for (const char* fault : {"type", "id", "21-byte frame 1", "empty frame 1"})
        QTest::newRow(qPrintable(QString("%1 %2").arg(type).arg(fault))) << type << QByteArray(fault) << wrong;
      // The full tree's id is taken, not compared.
      QTest::newRow(qPrintable(QString("%1 tree id").arg(type)))
          << type << QByteArray("tree id") << (type == 'T' ? QByteArray() : wrong);
      // The server's refusal has its own text, the same for each request, and must not be reported
      // as a wrong header.
      QTest::newRow(qPrintable(QString("%1 error reply").arg(type)))
          << type << QByteArray("error reply") << QByteArray("Server doesn't recognize the request");
      // The counterpart of the failing rows: with nothing spoiled the same reply is accepted, so
      // those rows fail because of their first frame alone.
      QTest::newRow(qPrintable(QString("%1 good").arg(type))) << type << QByteArray("none") << QByteArray();
    }
  }
  void wrongHeader() {
    QFETCH(char, type);
    QFETCH(QByteArray, fault);
    QFETCH(QByteArray, error);
    std::string first = header(type);
    // The replacement type has to differ from the requested one, so 'S' itself gets 'T'.
    if (fault == "type") first = header(type == 'S' ? 'T' : 'S');
    if (fault == "id") first = header(type, kId + 1);
    if (fault == "tree id") first = header(type, kId, treeId(0x50));
    if (fault == "21-byte frame 1") first.resize(21);
    if (fault == "empty frame 1") first.clear();
    if (fault == "error reply") first = "error";
    QCOMPARE(QByteArray::fromStdString(errorOf(type, reply(first, validBody(type)))), error);
  }

  // Recording replies are not checked; only the error reply and a bad start text fail them.
  void recordingReplies() {
    // Version 9, id 0 and a foreign tree id would fail a checked reader; here the start text is
    // still returned.
    const Reply start = reply(header('Z', 0, treeId(0x70), 9), "1700000000000000");
    QCOMPARE(proto::readRecordingStart(start.views()).value(), QString("1700000000000000"));
    QVERIFY(proto::readRecordingStop(reply("anything").views()).has_value());
    QCOMPARE(proto::readRecordingStart(reply("error").views()).error(),
             std::string("Server doesn't recognize the request"));
    QCOMPARE(proto::readRecordingStop(reply("error").views()).error(),
             std::string("Server doesn't recognize the request"));
    // 64 characters are the longest start text accepted. One more is refused, and so is a reply
    // without a second frame.
    QCOMPARE(proto::readRecordingStart(reply(header('r'), std::string(64, '7')).views())->size(), 64);
    const std::string tooLong = proto::readRecordingStart(reply(header('r'), std::string(65, '7')).views()).error();
    QVERIFY2(tooLong.starts_with("Malformed reply: startRecording: "), tooLong.c_str());
    QVERIFY(
        proto::readRecordingStart(reply(header('r')).views()).error().starts_with("Malformed reply: startRecording: "));
  }

  void fullTreeVersions_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("0") << 0 << QByteArray();
    QTest::newRow("1") << 1 << QByteArray();
    QTest::newRow("2") << 2 << QByteArray();
    QTest::newRow("3") << 3 << QByteArray("Not compatible with server protocol 3");
    // The largest value a byte can hold. It must be read as unsigned, or the message would name
    // -1.
    QTest::newRow("255") << 255 << QByteArray("Not compatible with server protocol 255");
  }
  void fullTreeVersions() {
    QFETCH(int, version);
    QFETCH(QByteArray, error);
    // Starts at a value no version byte can give, so the comparison below proves that the reader
    // has written it.
    int stored = -1;
    const auto tree = proto::readFullTree(
        reply(header('T', kId, treeId(0x30), version), "<root>\xc3\xa4</root>").views(), kId, stored);
    QCOMPARE(stored, version);  // kept also when refused
    QCOMPARE(QByteArray::fromStdString(errorText(tree)), error);
    if (tree) {
      QCOMPARE(tree->xml, QString::fromUtf8("<root>ä</root>"));
      QVERIFY(tree->treeId == treeId(0x30));
    }
  }

  void fullTreeVersionNotTakenFromWrongReply() {
    // The reply has a wrong id and also version 3. The stored 1 must survive, so the header has to
    // be accepted before its version is taken over.
    int stored = 1;
    QVERIFY(!proto::readFullTree(reply(header('T', kId + 1, treeId(), 3), "<root/>").views(), kId, stored));
    QCOMPARE(stored, 1);
  }

  void blackboard() {
    const nlohmann::json value = {{"Main", {{"goal", 3}, {"name", "dock"}}}};
    // Packed by the library's own encoder, so the test does not depend on which MessagePack form
    // it picks for numbers and strings.
    const std::vector<std::uint8_t> packed = nlohmann::json::to_msgpack(value);
    const auto decoded =
        proto::readBlackboard(reply(header('B'), std::string(packed.begin(), packed.end())).views(), kId, treeId());
    QVERIFY(decoded.has_value());
    QVERIFY(*decoded == value);
  }

  // Bodies that must fail without crashing and without allocating what they declare.
  void malformedBodies_data() {
    QTest::addColumn<char>("type");
    QTest::addColumn<QByteArray>("body");
    // Tells an empty second frame from an absent one, since the body column is empty in both
    // cases.
    QTest::addColumn<bool>("hasBody");
    QTest::addColumn<QByteArray>("fault");  // part of the error after the prefix
    const auto nested = [](int depth) {
      // In MessagePack 0x91 opens an array of one element and 0xc0 is nil, so each byte adds one
      // level. nested(65) is otherwise well formed and fails only for being one level over the
      // limit.
      QByteArray body(depth, char(0x91));  // arrays of one element
      return body + char(0xc0);
    };
    QTest::newRow("B nested 10000 deep") << 'B' << nested(10000) << true << QByteArray("nesting deeper than 64");
    QTest::newRow("B nested 65 deep") << 'B' << nested(65) << true << QByteArray("nesting deeper than 64");
    // 0xdd starts an array with a four-byte count. All five bytes are used up by then, so the
    // count must be refused before room is made for the members.
    QTest::newRow("B array of 2^32-1 in 5 bytes")
        << 'B' << QByteArray("\xdd\xff\xff\xff\xff", 5) << true << QByteArray("declares 4294967295 members in 0 bytes");
    // 0x83 announces three pairs, which need at least six bytes as each key and value takes one or
    // more. Only four follow, though they would be enough for three single values.
    QTest::newRow("B map of 3 pairs in 4 bytes")
        << 'B' << QByteArray("\x83\xc0\xc0\xc0\xc0", 5) << true << QByteArray("declares 3 members in 4 bytes");
    // The literal is split because the letters a, b and c are hex digits and would otherwise be
    // read as part of the last \xff. The size is 5 header bytes plus 3 letters.
    QTest::newRow("B string of 4 GiB in 3 bytes") << 'B'
                                                  << QByteArray(
                                                         "\xdb\xff\xff\xff\xff"
                                                         "abc",
                                                         8)
                                                  << true << QByteArray("unexpected end of input");
    QTest::newRow("B byte after the value")
        << 'B' << QByteArray("\xc0\xc0", 2) << true << QByteArray("expected end of input");
    QTest::newRow("B empty") << 'B' << QByteArray() << true << QByteArray("unexpected end of input");
    QTest::newRow("B no frame 2") << 'B' << QByteArray() << false << QByteArray("frame 2 is missing");
    QTest::newRow("T no frame 2") << 'T' << QByteArray() << false << QByteArray("frame 2 is missing");
    QTest::newRow("S no frame 2") << 'S' << QByteArray() << false << QByteArray("frame 2 is missing");
    QTest::newRow("t no frame 2") << 't' << QByteArray() << false << QByteArray("frame 2 is missing");
    QTest::newRow("D no frame 2") << 'D' << QByteArray() << false << QByteArray("frame 2 is missing");
    QTest::newRow("D not JSON") << 'D' << QByteArray("[{") << true << QByteArray("parse error");
    QTest::newRow("D not an array") << 'D' << QByteArray("{}") << true << QByteArray("expected an array of hooks");
    // A number is not converted to a bool, so one bad member refuses the whole list.
    QTest::newRow("D hook refused") << 'D' << QByteArray(R"([{"enabled":1}])") << true
                                    << QByteArray("type must be boolean");
    // The brackets are never closed either, but the depth must be reported first, before the
    // parser reaches the end of the text.
    QTest::newRow("D nested 100 deep") << 'D' << QByteArray(100, '[') << true << QByteArray("nesting deeper than 64");
  }
  void malformedBodies() {
    QFETCH(char, type);
    QFETCH(QByteArray, body);
    QFETCH(bool, hasBody);
    QFETCH(QByteArray, fault);
    const Reply r = hasBody ? reply(header(type), body.toStdString()) : reply(header(type));
    std::string error;
    {
      // The inner block limits the probe to the reader's call. The reply is built before it and
      // the expected prefix after it, so neither counts towards the 65536 bytes allowed.
      kxtest::AllocationProbe probe;
      error = errorOf(type, r);
      QVERIFY2(probe.largest() < 64 * 1024, qPrintable(QString("largest allocation %1").arg(probe.largest())));
    }
    const std::string prefix = "Malformed reply: " + proto::requestName(type) + ": ";
    QVERIFY2(error.starts_with(prefix), error.c_str());
    QVERIFY2(error.find(fault.toStdString()) != std::string::npos, error.c_str());
  }

  // Guards malformedBodies(): a probe that recorded nothing would let its size check pass every
  // time.
  void allocationProbeSeesAllocations() {
    kxtest::AllocationProbe probe;
    auto block = std::make_unique<std::vector<char>>(1 << 20);
    QVERIFY(probe.largest() >= std::size_t(1 << 20));
  }

  void nestingAtTheLimitIsRead() {
    // 64 arrays around a nil are read, and the array put in front below makes 65, which is
    // refused.
    std::string body(64, char(0x91));
    body.push_back(char(0xc0));
    QVERIFY(proto::decodeBlackboard(body).has_value());
    body.insert(0, 1, char(0x91));
    QVERIFY(!proto::decodeBlackboard(body).has_value());

    // A hook inside the list, with an ignored member nested to the limit.
    const auto hooks = [](int arrays) {
      return R"([{"x":)" + std::string(arrays, '[') + std::string(arrays, ']') +
             R"(,"enabled":true,"uid":1,"once":false,"mode":0,"position":0,"desired_status":"SKIPPED"}])";
    };
    // The list and the hook object use two levels, so 62 arrays inside reach 64 and 63 go over it.
    // The depth counts even in a member the hook does not use.
    QVERIFY(proto::decodeHooks(hooks(62)).has_value());
    QVERIFY(!proto::decodeHooks(hooks(63)).has_value());
  }

  void hooksByUid() {
    const std::string body =
        R"([{"enabled":true,"uid":9,"once":false,"mode":0,"position":0,"desired_status":"SKIPPED"},)"
        R"({"enabled":true,"uid":3,"once":false,"mode":1,"position":0,"desired_status":"FAILURE"},)"
        R"({"enabled":false,"uid":9,"once":true,"mode":1,"position":4,"desired_status":"SUCCESS"}])";
    const auto hooks = proto::readHooks(reply(header('D'), body).views(), kId, treeId());
    QVERIFY(hooks.has_value());
    QCOMPARE(hooks->size(), std::size_t(2));
    // Uid 9 comes first in the text but 3 is first in the map, so the entries are ordered by uid
    // and not by arrival.
    QCOMPARE(hooks->begin()->first, std::uint16_t(3));
    const Hook& later = hooks->at(9);  // the later element replaced the earlier
    QVERIFY(!later.enabled);
    QCOMPARE(later.position, 4);
    QCOMPARE(later.desiredStatus, BT::NodeStatus::SUCCESS);
  }
};

// Covers how a notification's frames become a kind and a uid. The type in frame 1 decides whether
// the message is ignored; after that, a wrong frame count or unreadable uid gives WrongFormat. The
// uid is decimal text that must fit a signed 32-bit number, of which the low 16 bits are kept.
class NotificationTest : public QObject {
  Q_OBJECT
 private slots:
  void decode_data() {
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<int>("kind");  // Notification::Kind
    QTest::addColumn<int>("uid");
    const int ignored = int(proto::Notification::Kind::Ignored);
    const int wrong = int(proto::Notification::Kind::WrongFormat);
    const int reached = int(proto::Notification::Kind::Breakpoint);
    const QByteArray n("\x02N", 2);
    QTest::newRow("digits then letters") << QList<QByteArray>{n, "42abc"} << reached << 42;
    // 70000 - 65536 = 4464, so a uid above 65535 wraps instead of being refused.
    QTest::newRow("low 16 bits") << QList<QByteArray>{n, "70000"} << reached << 4464;
    QTest::newRow("minus one") << QList<QByteArray>{n, "-1"} << reached << 65535;
    QTest::newRow("leading blank") << QList<QByteArray>{n, " 12"} << reached << 12;
    QTest::newRow("leading tab and plus") << QList<QByteArray>{n, "\t+7"} << reached << 7;
    // 2147483647 is 0x7fffffff, whose low half is 65535. The row "just beyond" is one higher and
    // no longer fits.
    QTest::newRow("largest 32-bit") << QList<QByteArray>{n, "2147483647"} << reached << 65535;
    QTest::newRow("smallest 32-bit") << QList<QByteArray>{n, "-2147483648"} << reached << 0;
    QTest::newRow("longer frame 1") << QList<QByteArray>{QByteArray("\x02Nxyz", 5), "5"} << reached << 5;
    QTest::newRow("no digits") << QList<QByteArray>{n, "abc"} << wrong << 0;
    QTest::newRow("sign only") << QList<QByteArray>{n, "-"} << wrong << 0;
    QTest::newRow("empty uid") << QList<QByteArray>{n, ""} << wrong << 0;
    QTest::newRow("beyond 32 bits") << QList<QByteArray>{n, "99999999999"} << wrong << 0;
    QTest::newRow("just beyond") << QList<QByteArray>{n, "2147483648"} << wrong << 0;
    QTest::newRow("three frames") << QList<QByteArray>{n, "7", "x"} << wrong << 0;
    QTest::newRow("one frame") << QList<QByteArray>{n} << wrong << 0;
    // The uid is readable here, so it is the type alone that makes the message ignored.
    QTest::newRow("other type") << QList<QByteArray>{QByteArray("\x02X", 2), "7"} << ignored << 0;
    QTest::newRow("1-byte frame 1") << QList<QByteArray>{QByteArray("N"), "7"} << ignored << 0;
    QTest::newRow("no frames") << QList<QByteArray>{} << ignored << 0;
  }
  void decode() {
    QFETCH(QList<QByteArray>, frames);
    std::vector<std::string_view> views;
    // The views point into the fetched list, which stays alive to the end of the test. The size is
    // passed along so that an empty frame or a zero byte is handled by length.
    for (const QByteArray& frame : frames) views.emplace_back(frame.constData(), frame.size());
    const auto notification = proto::readNotification(views);
    // QTEST compares with the named column of the current row, so these two columns need no
    // QFETCH. Rows without a breakpoint also expect uid 0.
    QTEST(int(notification.kind), "kind");
    QTEST(int(notification.uid), "uid");
  }
};

KX_TEST(MonitorCodecTest)
KX_TEST(NotificationTest)
#include "tst_monitor_protocol.moc"
