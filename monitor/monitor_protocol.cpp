/*
 * Builds the monitor client's requests and turns the frames of replies and notifications into
 * values. A caller sends a header made from a type and an id, then gives the reply to the reader
 * for that type with the same id. Most readers first match the header against type, id and tree
 * id, then decode frame 2 either as fixed-size records or, through a bounded parser, as JSON or
 * MessagePack. The full tree has to be read first, because its reply supplies the tree id the
 * others compare with. Nothing is kept between calls, and failures come back as error texts that
 * isAnsweredFailure can sort.
 */
#include "monitor/monitor_protocol.h"

#include <cstring>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

namespace kestrix::MonitorProtocol {

namespace {

using Json = nlohmann::json;
constexpr std::string_view kErrorFrame = "error";

// Least significant byte first: 01 02 00 00 gives 513. Going through unsigned char keeps bytes
// from 0x80 up from being sign-extended into the higher bits. The caller must have checked that
// four bytes are there.
std::uint32_t readU32(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

std::uint16_t readU16(const char* bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

// The text has to begin with kMalformed, because isAnsweredFailure knows this kind of error by its
// start; wrongHeader's kind is known by its end.
kestrix::Error malformed(char type, std::string_view fault) {
  return kestrix::Error(std::string(kMalformed) + requestName(type) + ": " + std::string(fault));
}

kestrix::Error wrongHeader(char type) {
  return kestrix::Error(requestName(type) + kWrongReplyHeader);
}

bool isErrorReply(Frames reply) {
  return !reply.empty() && reply[0] == kErrorFrame;
}

// Checks the error reply and the header; returns frame 2 of a good reply, or an empty view with
// hasBody false when the reply has only one frame.
struct Body {
  // A view into the reply, not a copy, so it must not outlive the message's frames.
  std::string_view bytes;
  bool present = false;
};

Result<Body> checkedBody(Frames reply, char type, std::uint32_t id, const TreeId* treeId) {
  // The error reply is tested first: its frame is just the word, with no header to compare. The
  // size test then has to precede every read at a fixed offset.
  if (isErrorReply(reply)) return kestrix::Error(kErrorReply);
  if (reply.empty() || reply[0].size() < kReplyHeaderSize) return wrongHeader(type);
  const std::string_view header = reply[0];
  // Byte 1 holds the type, bytes 2 to 5 the request id and the tree id starts at byte 6. Comparing
  // the id keeps a late reply to an earlier request from being taken for this one.
  if (header[1] != type || readU32(header.data() + 2) != id) return wrongHeader(type);
  // A null treeId skips this comparison, for the request that is still to learn the id.
  if (treeId && std::memcmp(header.data() + 6, treeId->data(), kTreeIdSize) != 0) return wrongHeader(type);
  if (reply.size() < 2) return Body{};
  return Body{reply[1], true};
}

Result<std::string_view> requiredBody(Frames reply, char type, std::uint32_t id, const TreeId* treeId) {
  auto body = checkedBody(reply, type, id, treeId);
  if (!body) return kestrix::Error(body.error());
  if (!body->present) return malformed(type, "frame 2 is missing");
  return body->bytes;
}

// An input iterator over bytes that publishes its position, so the document builder below knows
// how many bytes are left when a container declares its size.
class TrackedIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackedIterator(const char* at, const char** cursor) : at_(at), cursor_(cursor) {}
  reference operator*() const { return *at_; }
  // Moves the shared cursor along with the iterator. Copies point at the same cursor, so the
  // position stays known even though the parser works on its own copy.
  TrackedIterator& operator++() {
    *cursor_ = ++at_;
    return *this;
  }
  TrackedIterator operator++(int) {
    TrackedIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackedIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** cursor_;
};

// Builds the document of a SAX parse, refusing nesting deeper than kMaxNesting and a container
// that declares more members than the remaining bytes can hold (one byte per element, two per
// object member), before anything is stored for it.
class BoundedBuilder final : public nlohmann::json_sax<Json> {
 public:
  BoundedBuilder(Json& root, const char* const* cursor, const char* end) : root_(root), cursor_(cursor), end_(end) {}

  std::string fault;

  bool null() override { return put(nullptr); }
  bool boolean(bool value) override { return put(value); }
  bool number_integer(number_integer_t value) override { return put(value); }
  bool number_unsigned(number_unsigned_t value) override { return put(value); }
  bool number_float(number_float_t value, const string_t&) override { return put(value); }
  bool string(string_t& value) override { return put(std::move(value)); }
  bool binary(binary_t& value) override { return put(Json::binary(std::move(value))); }

  bool start_object(std::size_t count) override {
    if (!enter(count, 2)) return false;
    return push(Json::object());
  }
  bool key(string_t& name) override {
    // Remembers where the next value goes. operator[] finds an existing member again, so with a
    // repeated key the last value wins.
    slot_ = &(*stack_.back())[name];
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t count) override {
    if (!enter(count, 1)) return false;
    return push(Json::array());
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    fault = error.what();
    return false;
  }

 private:
  bool enter(std::size_t count, std::size_t bytesPerMember) {
    // The stack holds the containers still open, so its size is the depth before this one is
    // added.
    if (stack_.size() >= static_cast<std::size_t>(kMaxNesting)) {
      fault = "nesting deeper than " + std::to_string(kMaxNesting);
      return false;
    }
    const auto left = static_cast<std::size_t>(end_ - *cursor_);
    // A count of -1 means the format declares no size, as in JSON text, and only the depth is
    // limited. Otherwise, with 10 bytes left, an array may declare up to 10 elements and an object
    // up to 5 members.
    if (count != static_cast<std::size_t>(-1) && count > left / bytesPerMember) {
      fault = "a container declares " + std::to_string(count) + " members in " + std::to_string(left) + " bytes";
      return false;
    }
    return true;
  }
  // Stores a value as the root, at the end of the open array or in the slot of the last key, and
  // returns where it now lives. Those addresses stay good while they are on the stack: an array
  // grows only after its open child has been closed and popped, and an object's members do not
  // move when others are added.
  Json* place(Json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }
  bool put(Json&& value) {
    place(std::move(value));
    return true;
  }
  bool push(Json&& container) {
    // Only containers go on the stack; the events that follow are placed inside this one until its
    // end event pops it.
    stack_.push_back(place(std::move(container)));
    return true;
  }

  Json& root_;
  const char* const* cursor_;
  const char* end_;
  std::vector<Json*> stack_;
  Json* slot_ = nullptr;
};

Result<Json> parseBounded(std::string_view bytes, nlohmann::json::input_format_t format) {
  Json root;
  const char* cursor = bytes.data();
  BoundedBuilder builder(root, &cursor, bytes.data() + bytes.size());
  const TrackedIterator first(bytes.data(), &cursor), last(bytes.data() + bytes.size(), &cursor);
  // The final true demands that the input ends with the document, so left-over bytes are an error.
  // On failure the partly built root is dropped and only the builder's fault is returned.
  if (!Json::sax_parse(first, last, &builder, format, true)) return kestrix::Error(builder.fault);
  return root;
}

}  // namespace

std::string requestHeader(char type, std::uint32_t id) {
  std::string header(kRequestHeaderSize, '\0');
  header[0] = static_cast<char>(kClientVersion);
  header[1] = type;
  // Least significant byte first, the order readU32 expects in the reply: id 513 puts 1 in byte 2
  // and 2 in byte 3.
  for (int i = 0; i < 4; ++i) header[2 + i] = static_cast<char>((id >> (8 * i)) & 0xff);
  return header;
}

std::string requestName(char type) {
  switch (type) {
    case kFullTree:
      return "Fetch FullTree";
    case kStatus:
      return "Fetch Status";
    case kBlackboard:
      return "Fetch Blackboard";
    case kTransitions:
      return "Fetch Transitions";
    case kHooks:
      return "fetch hooks";
    case kInsertHook:
      return "insertHook";
    case kRemoveHook:
      return "removeHook";
    case kRemoveAllHooks:
      return "removeAllHooks";
    case kDisableAllHooks:
      return "disableAllHooks";
    case kUnlockHook:
      return "unlockHook";
    case kRecording:
      return "startRecording";
  }
  return std::string("request ") + type;
}

bool isAnsweredFailure(std::string_view error) {
  // Tells by the text alone whether a reply did arrive but was an error, had a wrong header or
  // could not be decoded. Changing the wording in malformed or wrongHeader changes the result
  // here.
  return error == kErrorReply || error.ends_with(kWrongReplyHeader) || error.starts_with(kMalformed);
}

std::string blackboardBody(const QStringList& names) {
  return names.join(';').toStdString();
}

Result<std::string> insertHookBody(const Monitor::Hook& hook) {
  // A status without a text is refused here, before any JSON is made of the hook.
  if (!toStr(hook.desiredStatus)) return kestrix::Error(kInvalidDesiredStatus);
  return Json(hook).dump();
}

std::string removeHookBody(const Monitor::Hook& hook) {
  // A braced list of pairs that each start with a string becomes a JSON object, not an array.
  return Json{{"uid", hook.uid}, {"position", hook.position}}.dump();
}

Result<std::string> unlockHookBody(const Monitor::Hook& hook, bool removeWhenDone) {
  const char* status = toStr(hook.desiredStatus);
  if (!status) return kestrix::Error(kInvalidDesiredStatus);
  return Json{
      {"uid", hook.uid}, {"desired_status", status}, {"position", hook.position}, {"remove_when_done", removeWhenDone}}
      .dump();
}

Result<FullTree> readFullTree(Frames reply, std::uint32_t id, int& version) {
  auto body = checkedBody(reply, kFullTree, id, nullptr);
  if (!body) return kestrix::Error(body.error());
  // Set as soon as the header has matched, so the caller learns the version even when it is
  // refused below; on an earlier error it is left untouched. The unsigned cast makes a byte of 200
  // count as 200, not as a negative number that would pass the limit.
  version = static_cast<unsigned char>(reply[0][0]);
  if (version > 2) return kestrix::Error("Not compatible with server protocol " + std::to_string(version));
  if (!body->present) return malformed(kFullTree, "frame 2 is missing");
  FullTree tree;
  // This is the id that the other readers are given to compare their headers with.
  std::memcpy(tree.treeId.data(), reply[0].data() + 6, kTreeIdSize);
  tree.xml = QString::fromUtf8(body->bytes.data(), static_cast<qsizetype>(body->bytes.size()));
  return tree;
}

Result<BT::NodeStatusMap> readStatus(Frames reply, std::uint32_t id, const TreeId& treeId) {
  auto body = requiredBody(reply, kStatus, id, &treeId);
  if (!body) return kestrix::Error(body.error());
  return decodeStatuses(*body);
}

Result<Monitor::Blackboard> readBlackboard(Frames reply, std::uint32_t id, const TreeId& treeId) {
  auto body = requiredBody(reply, kBlackboard, id, &treeId);
  if (!body) return kestrix::Error(body.error());
  auto blackboard = decodeBlackboard(*body);
  // The parser's message alone does not name the request, so it is wrapped; readHooks does the
  // same.
  if (!blackboard) return malformed(kBlackboard, blackboard.error());
  return blackboard;
}

Result<std::vector<LogTransition>> readTransitions(Frames reply, std::uint32_t id, const TreeId& treeId) {
  auto body = requiredBody(reply, kTransitions, id, &treeId);
  if (!body) return kestrix::Error(body.error());
  return decodeTransitions(*body);
}

Result<std::map<std::uint16_t, Monitor::Hook>> readHooks(Frames reply, std::uint32_t id, const TreeId& treeId) {
  auto body = requiredBody(reply, kHooks, id, &treeId);
  if (!body) return kestrix::Error(body.error());
  auto hooks = decodeHooks(*body);
  if (!hooks) return malformed(kHooks, hooks.error());
  return hooks;
}

// Success rests on the header alone: a second frame is neither required nor looked at.
Result<void> readAcknowledgement(Frames reply, char type, std::uint32_t id, const TreeId& treeId) {
  auto body = checkedBody(reply, type, id, &treeId);
  if (!body) return kestrix::Error(body.error());
  return {};
}

Result<QString> readRecordingStart(Frames reply) {
  if (isErrorReply(reply)) return kestrix::Error(kErrorReply);
  // No header is compared here; the text in frame 2 is what counts, and its length is limited in
  // bytes before it is converted.
  if (reply.size() < 2) return malformed(kRecording, "frame 2 is missing");
  if (reply[1].size() > kMaxStartText)
    return malformed(kRecording, "the start text is longer than " + std::to_string(kMaxStartText) + " bytes");
  return QString::fromUtf8(reply[1].data(), static_cast<qsizetype>(reply[1].size()));
}

Result<void> readRecordingStop(Frames reply) {
  if (isErrorReply(reply)) return kestrix::Error(kErrorReply);
  return {};
}

BT::NodeStatusMap decodeStatuses(std::string_view body) {
  BT::NodeStatusMap statuses;
  // Uids are 16 bits wide, so no map ever holds more entries than that.
  statuses.reserve(std::min<std::size_t>(body.size() / kStatusRecordSize, 1u << 16));
  // Each record is a uid in two bytes and a status in the third: 05 00 02 sets uid 5 to status 2.
  // A uid that comes twice keeps its last status, and an incomplete record at the end is ignored.
  for (std::size_t at = 0; at + kStatusRecordSize <= body.size(); at += kStatusRecordSize)
    statuses[readU16(body.data() + at)] = static_cast<BT::NodeStatus>(static_cast<unsigned char>(body[at + 2]));
  return statuses;
}

std::vector<LogTransition> decodeTransitions(std::string_view body) {
  std::vector<LogTransition> transitions;
  transitions.reserve(body.size() / kTransitionRecordSize);
  for (std::size_t at = 0; at + kTransitionRecordSize <= body.size(); at += kTransitionRecordSize) {
    const char* record = body.data() + at;
    LogTransition transition;
    // The time is 48 bits wide, the low 32 first and the high 16 after them: a low part of 5 and a
    // high part of 1 give 4294967301. The high part must be widened before the shift, since
    // shifting a 32-bit value by 32 is undefined.
    transition.timestamp = static_cast<std::int64_t>(readU32(record)) | static_cast<std::int64_t>(readU16(record + 4))
                                                                            << 32;
    transition.uid = readU16(record + 6);
    transition.status = static_cast<BT::NodeStatus>(static_cast<unsigned char>(record[8]));
    transitions.push_back(transition);
  }
  return transitions;
}

Result<Monitor::Blackboard> decodeBlackboard(std::string_view body) {
  return parseBounded(body, Json::input_format_t::msgpack);
}

Result<std::map<std::uint16_t, Monitor::Hook>> decodeHooks(std::string_view body) {
  auto document = parseBounded(body, Json::input_format_t::json);
  if (!document) return kestrix::Error(document.error());
  // Iterating over an object would visit its member values as if they were hooks, so anything but
  // an array is refused.
  if (!document->is_array())
    return kestrix::Error(std::string("expected an array of hooks, got ") + document->type_name());
  std::map<std::uint16_t, Monitor::Hook> hooks;
  try {
    for (const Json& element : *document) {
      Monitor::Hook hook;
      from_json(element, hook);
      // Keyed by uid: of two hooks with the same uid the later one stays.
      hooks[hook.uid] = hook;
    }
  } catch (const Json::exception& error) {
    return kestrix::Error(error.what());
  }
  return hooks;
}

std::optional<std::int32_t> parseDecimal(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const std::size_t digitsStart = at;
  std::int64_t value = 0;
  // The limit's magnitude: 2^31 for a negative number, 2^31 - 1 otherwise.
  const std::int64_t limit = negative ? std::int64_t(1) << 31 : (std::int64_t(1) << 31) - 1;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at++] - '0');
    // Checked after every digit, so value never exceeds 2^31 before the next multiplication and
    // cannot overflow 64 bits. "2147483648" is refused, "-2147483648" is accepted.
    if (value > limit) return std::nullopt;
  }
  // At least one digit is required, so "" and "-" give nothing. Text after the digits is ignored:
  // " 12abc" gives 12.
  if (at == digitsStart) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -value : value);
}

Notification readNotification(Frames message) {
  // Anything whose second byte is not 'N' gives a default Notification, while an 'N' message
  // without exactly two frames or a readable number is reported as WrongFormat.
  if (message.empty() || message[0].size() < 2 || message[0][1] != 'N') return {};
  if (message.size() != 2) return {Notification::Kind::WrongFormat};
  const auto number = parseDecimal(message[1]);
  if (!number) return {Notification::Kind::WrongFormat};
  // Keeps the low 16 bits of the number: 65541 becomes uid 5 and -1 becomes 65535.
  return {Notification::Kind::Breakpoint, static_cast<std::uint16_t>(static_cast<std::uint32_t>(*number) & 0xffff)};
}

}  // namespace kestrix::MonitorProtocol
