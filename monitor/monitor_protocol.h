#pragma once
// The monitor protocol's wire format: request headers and bodies, reply checks and decoding, and
// breakpoint notifications. Everything here works on plain bytes; the sockets are the client's.
//
// A request is frame 1, a 6-byte header (protocol 2, type character, 32-bit id, little-endian),
// and for some types a frame 2 body. A reply is frame 1, a 22-byte header (protocol, type, id and
// the 16-byte tree id), then frame 2; a server that does not know a request answers the one frame
// "error". Input from the peer is bounded: nesting deeper than kMaxNesting, a declared count the
// remaining bytes cannot hold, a start text longer than kMaxStartText or a missing frame make the
// reply malformed.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/bt_enums.h"
#include "model/log_types.h"
#include "model/result.h"
#include "monitor/Hook.h"
#include "monitor/monitor_types.h"

namespace kestrix::MonitorProtocol {

inline constexpr std::uint8_t kClientVersion = 2;
inline constexpr std::size_t kRequestHeaderSize = 6;
inline constexpr std::size_t kReplyHeaderSize = 22;
inline constexpr std::size_t kTreeIdSize = 16;
inline constexpr std::size_t kStatusRecordSize = 3;
inline constexpr std::size_t kTransitionRecordSize = 9;
inline constexpr int kMaxNesting = 64;                 // MessagePack and JSON bodies
inline constexpr std::size_t kMaxStartText = 64;       // bytes of a recording start reply
inline constexpr int kMaxRequestReplySize = 64 << 20;  // bytes of one reply frame
inline constexpr int kMaxNotificationSize = 4 << 10;   // bytes of one notification frame

using TreeId = std::array<std::uint8_t, kTreeIdSize>;
// The frames of one message, viewed in place.
using Frames = std::span<const std::string_view>;

// Request types.
inline constexpr char kFullTree = 'T';
inline constexpr char kStatus = 'S';
inline constexpr char kBlackboard = 'B';
inline constexpr char kTransitions = 't';
inline constexpr char kHooks = 'D';
inline constexpr char kInsertHook = 'I';
inline constexpr char kRemoveHook = 'R';
inline constexpr char kRemoveAllHooks = 'A';
inline constexpr char kDisableAllHooks = 'X';
inline constexpr char kUnlockHook = 'U';
inline constexpr char kRecording = 'r';

// Error texts shared by the codec and the client.
inline constexpr char kErrorReply[] = "Server doesn't recognize the request";
inline constexpr char kMalformed[] = "Malformed reply: ";
inline constexpr char kInvalidDesiredStatus[] = "Invalid desired status";
inline constexpr char kWrongReplyHeader[] = ": Wrong ReplyHeader";  // after the request's name

// Whether a failed request's error text comes from a reply the server sent (its error reply, a
// header that does not match the request, a body that does not decode). Time-outs, an aborted
// wait, a missing connection and socket errors mean no answer came.
bool isAnsweredFailure(std::string_view error);

// The 6-byte request header.
std::string requestHeader(char type, std::uint32_t id);

// The name of a request in its error texts ("Fetch Status", "fetch hooks", "insertHook" ...).
std::string requestName(char type);

// Request bodies.
std::string blackboardBody(const QStringList& names);           // the names joined with ";", UTF-8
Result<std::string> insertHookBody(const Monitor::Hook& hook);  // fails for a status without a name
std::string removeHookBody(const Monitor::Hook& hook);
Result<std::string> unlockHookBody(const Monitor::Hook& hook, bool removeWhenDone);

// The tree of a full-tree reply.
struct FullTree {
  TreeId treeId{};
  QString xml;
};

// Replies. Each fails with "Server doesn't recognize the request" for the error reply, with the
// request's "<name>: Wrong ReplyHeader" when the header's type, id or (but for the full tree)
// tree id differs or frame 1 is too short, and with "Malformed reply: <name>: <fault>" when the
// body it reads is missing or does not decode.

// A full-tree reply; version receives the server's protocol byte once type and id match, also
// when the version is refused ("Not compatible with server protocol <n>").
Result<FullTree> readFullTree(Frames reply, std::uint32_t id, int& version);
Result<BT::NodeStatusMap> readStatus(Frames reply, std::uint32_t id, const TreeId& treeId);
Result<Monitor::Blackboard> readBlackboard(Frames reply, std::uint32_t id, const TreeId& treeId);
Result<std::vector<LogTransition>> readTransitions(Frames reply, std::uint32_t id, const TreeId& treeId);
Result<std::map<std::uint16_t, Monitor::Hook>> readHooks(Frames reply, std::uint32_t id, const TreeId& treeId);
// The replies to "I", "R", "A", "X" and "U", whose body is not read.
Result<void> readAcknowledgement(Frames reply, char type, std::uint32_t id, const TreeId& treeId);
// The recording replies, whose header is not checked; a start returns its text.
Result<QString> readRecordingStart(Frames reply);
Result<void> readRecordingStop(Frames reply);

// Bodies, decoded on their own. A status or transitions body is read a whole record at a time;
// trailing bytes are ignored. A later status of the same uid replaces the earlier one.
BT::NodeStatusMap decodeStatuses(std::string_view body);
std::vector<LogTransition> decodeTransitions(std::string_view body);
// Exactly one MessagePack value; the error names the fault.
Result<Monitor::Blackboard> decodeBlackboard(std::string_view body);
// A JSON array of hooks, by uid, a later hook replacing an earlier one of the same uid.
Result<std::map<std::uint16_t, Monitor::Hook>> decodeHooks(std::string_view body);

// A message from the notification socket.
struct Notification {
  enum class Kind {
    Ignored,      // not a breakpoint notification
    WrongFormat,  // a breakpoint notification that cannot be read ("breakPoint wrong format")
    Breakpoint,   // uid holds the node
  };
  Kind kind = Kind::Ignored;
  std::uint16_t uid = 0;
};
Notification readNotification(Frames message);

// A decimal number read the way the C library reads one: blanks skipped, an optional sign, then
// digits; whatever follows is ignored. Fails when there are no digits or the number does not fit
// 32 signed bits.
std::optional<std::int32_t> parseDecimal(std::string_view text);

}  // namespace kestrix::MonitorProtocol
