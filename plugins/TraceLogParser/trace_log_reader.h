#pragma once
// Reading of the runtime's second-generation file logs (".btlog"): the tree's XML text, the uids
// of its nodes and the recorded status transitions. The plug-in hands it an opened file; tests and
// the fuzzer hand it a buffer.
#include <QByteArray>
#include <QIODevice>
#include <memory>

#include "model/log_types.h"
#include "model/result.h"

namespace tracelog {

// Magic that opens a file of the current generation; files without it are of the legacy layout.
inline constexpr char kMagic[] = "TRLIC4-FileLogger2";
inline constexpr int kMagicSize = sizeof(kMagic) - 1;

// Reads the log from the device's position to its end. On success treeXml holds the file's XML
// bytes unchanged and logInfo a log created by this call, its transitions in non-decreasing time
// order (equal times in file order). On failure the error text says why; logInfo is replaced only
// once the XML has parsed, so an earlier failure leaves the previous log in place, and treeXml holds
// the XML bytes read so far. Never throws.
kestrix::Result<void> readTraceLog(QIODevice& device, QByteArray& treeXml, std::shared_ptr<kestrix::LogInfo>& logInfo);

}  // namespace tracelog
