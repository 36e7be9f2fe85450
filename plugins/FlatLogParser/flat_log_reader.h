#pragma once
// Reading of the runtime's older-generation logs (".fbl"): a 4-byte size, a FlatBuffers buffer of
// that size describing the tree (node models and node instances), then 12-byte transition records.
// The tree is rebuilt with the model library and written as tree XML (format 3). The plug-in hands
// the reader an opened file; tests and the fuzzer hand it a buffer.
#include <QByteArray>
#include <QIODevice>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/log_types.h"
#include "model/result.h"

namespace flatlog {

inline constexpr const char* kCorrupted = "Log file is corrupted";
inline constexpr const char* kVerificationFailed = "Flatbuffer verification failed";
// Prefix of every refusal of the tree's content; the reason follows it.
inline constexpr const char* kCorruptedPrefix = "Log file is corrupted: ";

// The longest path from the root that the tree may hold: the XML library refuses documents nested
// 99 deep, and "root" and "BehaviorTree" take two levels.
inline constexpr int kMaxDepth = 96;

inline constexpr qint64 kRecordSize = 12;

// The bytes of text a parse may go through: every name, ID, type, description and value it copies
// or looks up, and the XML it writes of them. Tables may share one string or vector, so a small
// buffer could otherwise name one long text for every node and port. The generated trees and the
// runtime's logs take a few bytes of text per byte of their buffer.
inline constexpr std::size_t kTextBytesPerBufferByte = 64;
// What any tree may take, however small its buffer: the XML's own markup.
inline constexpr std::size_t kMinTextBytes = std::size_t{1} << 20;

inline std::size_t textBytesLimit(std::size_t bufferSize) {
  return std::max(kMinTextBytes, kTextBytesPerBufferByte * bufferSize);
}

// Rebuilds the tree of a verified buffer of size bytes (aligned to 8 bytes) and returns its XML
// text; appends the node uids to uids in table order. Refuses, before anything is written, a log
// without nodes, a name or model ID holding a NUL byte, an empty model ID, a node of an unknown
// model, children lists that form no tree, a used model port or SubTree remap named like an
// attribute the node keeps for itself, more port values than the buffer's size and more text than
// textBytesLimit(size); refuses XML that the model library does not read back. Sets the model
// library's format to 3.
kestrix::Result<std::string> rebuildTree(const std::uint8_t* buffer, std::size_t size,
                                         std::vector<std::uint16_t>& uids);

// Reads count records from the device's position into out (reserved for all of them), in
// non-decreasing time order (equal times in file order). Fewer when the data ends early.
void readTransitions(QIODevice& device, qint64 count, std::vector<kestrix::LogTransition>& out);

// Reads the log from the device's position to its end; the device must know its size. On success
// treeXml holds the tree's XML and logInfo a log created by this call. On failure the error text
// says why and both are left as they were. Never throws.
kestrix::Result<void> readFlatLog(QIODevice& device, QByteArray& treeXml, std::shared_ptr<kestrix::LogInfo>& logInfo);

}  // namespace flatlog
