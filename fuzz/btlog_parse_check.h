#pragma once
// The check behind the ".btlog" reader's fuzz target, shared with the test that replays its seeds
// and findings. Any bytes must be read or refused with one of the reader's own error texts; a log
// that reads must hand back exactly the XML its header frames, one transition per whole record, in
// non-decreasing time order.
#include <QBuffer>
#include <QByteArray>
#include <QtEndian>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "plugins/TraceLogParser/trace_log_reader.h"

namespace kxfuzz {

enum class BtlogOutcome { Refused, Parsed, Broken };

inline bool knownBtlogError(std::string_view error) {
  return error == "Corrupted file" || error.starts_with("Not supporting protocol number [") ||
         error.starts_with("Error parsing the XML:\n");
}

inline BtlogOutcome checkBtlogInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QByteArray treeXml;
  std::shared_ptr<kestrix::LogInfo> log;
  const auto result = tracelog::readTraceLog(buffer, treeXml, log);
  if (!result) return knownBtlogError(result.error()) ? BtlogOutcome::Refused : BtlogOutcome::Broken;

  // The layout, worked out from the header alone.
  const bool current = size >= tracelog::kMagicSize && std::memcmp(data, tracelog::kMagic, tracelog::kMagicSize) == 0;
  const std::size_t sizeAt = current ? tracelog::kMagicSize + 1 : 0;
  if (size < sizeAt + 4) return BtlogOutcome::Broken;
  const auto xmlSize = qFromLittleEndian<qint32>(data + sizeAt);
  const std::size_t xmlAt = sizeAt + 4;
  if (xmlSize < 0 || xmlAt + static_cast<std::size_t>(xmlSize) > size) return BtlogOutcome::Broken;
  if (treeXml != bytes.mid(static_cast<qsizetype>(xmlAt), xmlSize)) return BtlogOutcome::Broken;
  const std::size_t recordsAt = xmlAt + static_cast<std::size_t>(xmlSize) + 8;
  const std::size_t records = size > recordsAt ? (size - recordsAt) / (current ? 9 : 8) : 0;

  if (!log || !log->uids || log->transitions.size() != records || !log->snapshots.empty()) return BtlogOutcome::Broken;
  const bool ordered = std::is_sorted(log->transitions.begin(), log->transitions.end(),
                                      [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
  return ordered ? BtlogOutcome::Parsed : BtlogOutcome::Broken;
}

}  // namespace kxfuzz
