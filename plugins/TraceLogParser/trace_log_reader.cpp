#include "plugins/TraceLogParser/trace_log_reader.h"

#include <fmt/format.h>
#include <tinyxml2.h>

#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "model/xml_text.h"
#include "plugins/log_parser_support.h"

namespace tracelog {

namespace {

using kestrix::Error;
using kestrix::LogTransition;
using kestrix::Result;
using logparser::readUpTo;

constexpr const char* kCorrupted = "Corrupted file";
// The only protocol of the current generation; a file that ends before its protocol byte counts
// as this one.
constexpr unsigned kProtocol = 1;
constexpr unsigned kMissingProtocol = 255;
// The legacy header's first 18 bytes hold the size field and the first 14 bytes of the XML.
constexpr std::int32_t kLegacyMinimumXml = kMagicSize - 4;
constexpr qint64 kCurrentRecord = 9;
constexpr qint64 kLegacyRecord = 8;
// Records are read this many at a time: large enough that reading costs few calls, small enough
// that the buffer is nothing next to the transitions.
constexpr qint64 kRecordsPerRead = 1 << 16;
// Streams (no size known beforehand) grow the XML by this much at a time.
constexpr qint64 kStreamStep = 1 << 20;

// Bytes still to come: what is left of a file or buffer; a stream may bring any number.
qint64 bytesLeft(const QIODevice& device) {
  return device.isSequential() ? std::numeric_limits<qint64>::max() : device.size() - device.pos();
}

// Appends up to size bytes. A file's size was checked against the declared one before, so its
// bytes come in one read; a stream grows the text only as bytes really arrive.
void appendUpTo(QIODevice& device, QByteArray& out, qint64 size) {
  const qint64 step = device.isSequential() ? kStreamStep : size;
  while (size > 0) {
    const qint64 want = std::min(size, step);
    const qsizetype start = out.size();
    out.resize(start + want);
    const qint64 got = readUpTo(device, out.data() + start, want);
    out.resize(start + got);
    if (got < want) return;
    size -= got;
  }
}

// The value of a "_uid" attribute as the standard string-to-int conversion reads it: blanks, an
// optional sign, decimal digits up to the first other character. No digits, or a number outside
// the 32-bit signed range, is no uid.
std::optional<std::uint16_t> uidValue(const char* text) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (end == text || errno == ERANGE) return std::nullopt;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value));
}

void addUid(const tinyxml2::XMLElement& element, std::vector<std::uint16_t>& uids) {
  if (const char* text = element.Attribute("_uid")) {
    if (const auto uid = uidValue(text)) uids.push_back(*uid);
  }
}

// The uids of every element of every "BehaviorTree" child of the root, the trees' own included, in
// depth-first pre-order. The XML library bounds the nesting; the walk needs no stack anyway.
void collectUids(const tinyxml2::XMLDocument& doc, std::vector<std::uint16_t>& uids) {
  const tinyxml2::XMLElement* root = doc.FirstChildElement();
  if (!root) return;
  for (const tinyxml2::XMLElement* tree = root->FirstChildElement("BehaviorTree"); tree;
       tree = tree->NextSiblingElement("BehaviorTree")) {
    const tinyxml2::XMLElement* element = tree;
    while (element) {
      addUid(*element, uids);
      if (const tinyxml2::XMLElement* child = element->FirstChildElement()) {
        element = child;
        continue;
      }
      while (element != tree && !element->NextSiblingElement()) element = element->Parent()->ToElement();
      element = element == tree ? nullptr : element->NextSiblingElement();
    }
  }
}

// Decodes count records of one layout. Times wrap around in 64 bits, as the runtime's own sums do.
struct Decoded {
  logparser::TransitionCollector& out;
  std::uint64_t t0;

  void add(std::uint64_t offset, std::uint16_t uid, std::uint32_t status) {
    out.add(static_cast<std::int64_t>(t0 + offset), uid, status);
  }

  void current(const uchar* data, qint64 count) {
    for (qint64 i = 0; i < count; ++i, data += kCurrentRecord) {
      const std::uint64_t offset =
          qFromLittleEndian<quint32>(data) | (std::uint64_t{qFromLittleEndian<quint16>(data + 4)} << 32);
      add(offset, qFromLittleEndian<quint16>(data + 6), data[8]);
    }
  }

  void legacy(const uchar* data, qint64 count) {
    for (qint64 i = 0; i < count; ++i, data += kLegacyRecord) {
      const std::uint64_t word = qFromLittleEndian<quint64>(data);
      add(word & ((std::uint64_t{1} << 45) - 1), static_cast<std::uint16_t>(word >> 45),
          static_cast<std::uint32_t>(word >> 61));
    }
  }
};

// The start time and the records after it, up to the last whole record.
void readRecords(QIODevice& device, bool current, std::vector<LogTransition>& out) {
  char startTime[8] = {};
  if (readUpTo(device, startTime, sizeof startTime) < qint64{sizeof startTime}) return;
  const std::uint64_t t0 = qFromLittleEndian<quint64>(startTime);
  const qint64 recordSize = current ? kCurrentRecord : kLegacyRecord;
  if (!device.isSequential()) out.reserve(static_cast<std::size_t>(bytesLeft(device) / recordSize));

  std::vector<char> buffer(static_cast<std::size_t>(recordSize * kRecordsPerRead));
  logparser::TransitionCollector collector(out);
  Decoded decoded{collector, t0};
  for (;;) {
    const qint64 got = readUpTo(device, buffer.data(), static_cast<qint64>(buffer.size()));
    const auto* data = reinterpret_cast<const uchar*>(buffer.data());
    if (current)
      decoded.current(data, got / recordSize);
    else
      decoded.legacy(data, got / recordSize);
    if (got < static_cast<qint64>(buffer.size())) break;  // the end, or a tail shorter than a record
  }
  collector.finish();
}

Result<void> read(QIODevice& device, QByteArray& treeXml, std::shared_ptr<kestrix::LogInfo>& logInfo) {
  char head[kMagicSize];
  const qint64 headSize = readUpTo(device, head, kMagicSize);
  const bool current = headSize == kMagicSize && std::memcmp(head, kMagic, kMagicSize) == 0;

  // Every declared size is checked against the bytes really left before anything is allocated.
  if (current) {
    unsigned char protocol = kMissingProtocol;
    if (readUpTo(device, reinterpret_cast<char*>(&protocol), 1) < 1) protocol = kMissingProtocol;
    if (protocol != kProtocol) return Error(fmt::format("Not supporting protocol number [{}]", protocol));
    char sizeField[4];
    if (readUpTo(device, sizeField, sizeof sizeField) < qint64{sizeof sizeField}) return Error(kCorrupted);
    const auto size = qFromLittleEndian<qint32>(sizeField);
    if (size < 0 || size > bytesLeft(device)) return Error(kCorrupted);
    treeXml = QByteArray();
    appendUpTo(device, treeXml, size);
    if (treeXml.size() != size) return Error(kCorrupted);
  } else {
    if (headSize < kMagicSize) return Error(kCorrupted);
    const auto size = qFromLittleEndian<qint32>(head);
    if (size < kLegacyMinimumXml) return Error(kCorrupted);
    treeXml = QByteArray(head + 4, kLegacyMinimumXml);
    if (size - kLegacyMinimumXml > bytesLeft(device)) return Error(kCorrupted);
    appendUpTo(device, treeXml, size - kLegacyMinimumXml);
    if (treeXml.size() != size) return Error(kCorrupted);
  }

  auto log = std::make_shared<kestrix::LogInfo>();
  log->uids = std::make_shared<std::vector<std::uint16_t>>();
  {
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    const auto parsed =
        kestrix::ParseXmlText(doc, std::string_view(treeXml.constData(), static_cast<std::size_t>(treeXml.size())));
    if (!parsed) return Error(fmt::format("Error parsing the XML:\n{}", parsed.error()));
    logInfo = log;
    collectUids(doc, *log->uids);
  }  // the document is freed before the records take their memory
  readRecords(device, current, log->transitions);
  return {};
}

}  // namespace

Result<void> readTraceLog(QIODevice& device, QByteArray& treeXml, std::shared_ptr<kestrix::LogInfo>& logInfo) {
  return logparser::readWithoutThrowing([&] { return read(device, treeXml, logInfo); });
}

}  // namespace tracelog
