#pragma once
// What the checks behind the log readers' fuzz targets share: the outcome of one input, reading raw
// bytes through a buffer as the plug-ins read a file, and the time order the readers promise.
#include <QBuffer>
#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/log_types.h"
#include "model/result.h"

namespace kxfuzz {

enum class LogOutcome { Refused, Parsed, Broken };

// The input's bytes, not copied.
inline QByteArray rawBytes(const std::uint8_t* data, std::size_t size) {
  return QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// What a reader left: its result, the tree text and the log.
struct LogRead {
  kestrix::Result<void> result;
  QByteArray treeXml;
  std::shared_ptr<kestrix::LogInfo> log;
};

// Reads the bytes with a reader called as read(device, treeXml, log), starting from nothing.
template <typename Reader>
LogRead readLogBytes(const QByteArray& bytes, Reader read) {
  QBuffer device;
  device.setData(bytes);
  device.open(QIODevice::ReadOnly);
  LogRead out;
  out.result = read(device, out.treeXml, out.log);
  return out;
}

inline bool inTimeOrder(const std::vector<kestrix::LogTransition>& transitions) {
  return std::is_sorted(transitions.begin(), transitions.end(),
                        [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; });
}

}  // namespace kxfuzz
