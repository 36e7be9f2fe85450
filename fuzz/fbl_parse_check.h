#pragma once
// The check behind the ".fbl" reader's fuzz target, shared with the test that replays its seeds and
// findings. Any bytes must be read or refused with one of the reader's own error texts, leaving the
// results alone when refused; a log that reads must give one uid per node entry of its buffer, in
// table order, one transition per whole record, in non-decreasing time order, and an XML text.
#include <QtEndian>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "flat_log_generated.h"
#include "fuzz/log_parse_check.h"
#include "plugins/FlatLogParser/flat_log_reader.h"

namespace kxfuzz {

inline bool knownFblError(std::string_view error) {
  return error == flatlog::kCorrupted || error == flatlog::kVerificationFailed ||
         (error.starts_with(flatlog::kCorruptedPrefix) && error.size() > std::strlen(flatlog::kCorruptedPrefix));
}

inline LogOutcome checkFblInput(const std::uint8_t* data, std::size_t size) {
  const auto [result, treeXml, log] = readLogBytes(rawBytes(data, size), flatlog::readFlatLog);
  if (!result)
    return knownFblError(result.error()) && treeXml.isNull() && !log ? LogOutcome::Refused : LogOutcome::Broken;

  // The layout, worked out from the prefix alone.
  if (size < 4) return LogOutcome::Broken;
  const std::size_t bufferSize = qFromLittleEndian<quint32>(data);
  if (bufferSize == 0 || bufferSize > size - 4) return LogOutcome::Broken;
  std::vector<std::uint64_t> aligned((bufferSize + 7) / 8);
  std::memcpy(aligned.data(), data + 4, bufferSize);
  const auto* buffer = reinterpret_cast<const std::uint8_t*>(aligned.data());
  flatbuffers::Verifier verifier(buffer, bufferSize);
  if (!fbl::VerifyLogTreeBuffer(verifier)) return LogOutcome::Broken;
  const auto* nodes = fbl::GetLogTree(buffer)->nodes();
  if (!nodes || !log || !log->uids || log->uids->size() != nodes->size() || !log->snapshots.empty())
    return LogOutcome::Broken;
  for (flatbuffers::uoffset_t i = 0; i < nodes->size(); ++i)
    if ((*log->uids)[i] != nodes->Get(i)->uid()) return LogOutcome::Broken;

  const std::size_t records = (size - 4 - bufferSize) / 12;
  if (log->transitions.size() != records) return LogOutcome::Broken;
  if (!inTimeOrder(log->transitions) || !treeXml.startsWith("<?xml") || !treeXml.contains("<root TRLIC_format=\"3\">"))
    return LogOutcome::Broken;
  return LogOutcome::Parsed;
}

}  // namespace kxfuzz
