#pragma once
// The check behind the ".btlog" reader's fuzz target, shared with the test that replays its seeds
// and findings. Any bytes must be read or refused with one of the reader's own error texts; a log
// that reads must hand back exactly the XML its header frames, one transition per whole record, in
// non-decreasing time order.
#include <QByteArray>
#include <QtEndian>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz/log_parse_check.h"
#include "plugins/TraceLogParser/trace_log_reader.h"

namespace kxfuzz {

inline bool knownBtlogError(std::string_view error) {
  return error == "Corrupted file" || error.starts_with("Not supporting protocol number [") ||
         error.starts_with("Error parsing the XML:\n");
}

inline LogOutcome checkBtlogInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes = rawBytes(data, size);
  const auto [result, treeXml, log] = readLogBytes(bytes, tracelog::readTraceLog);
  if (!result) return knownBtlogError(result.error()) ? LogOutcome::Refused : LogOutcome::Broken;

  // The layout, worked out from the header alone.
  const bool current = size >= tracelog::kMagicSize && std::memcmp(data, tracelog::kMagic, tracelog::kMagicSize) == 0;
  const std::size_t sizeAt = current ? tracelog::kMagicSize + 1 : 0;
  if (size < sizeAt + 4) return LogOutcome::Broken;
  const auto xmlSize = qFromLittleEndian<qint32>(data + sizeAt);
  const std::size_t xmlAt = sizeAt + 4;
  if (xmlSize < 0 || xmlAt + static_cast<std::size_t>(xmlSize) > size) return LogOutcome::Broken;
  if (treeXml != bytes.mid(static_cast<qsizetype>(xmlAt), xmlSize)) return LogOutcome::Broken;
  const std::size_t recordsAt = xmlAt + static_cast<std::size_t>(xmlSize) + 8;
  const std::size_t records = size > recordsAt ? (size - recordsAt) / (current ? 9 : 8) : 0;

  if (!log || !log->uids || log->transitions.size() != records || !log->snapshots.empty()) return LogOutcome::Broken;
  return inTimeOrder(log->transitions) ? LogOutcome::Parsed : LogOutcome::Broken;
}

}  // namespace kxfuzz
