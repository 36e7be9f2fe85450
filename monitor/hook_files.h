#pragma once
// Hook files (".bthooks"): the hooks of the live monitor as JSON, each labelled with the tree and
// node names it had when it was saved.
#include <QByteArray>
#include <QString>
#include <vector>

#include "model/result.h"
#include "monitor/Hook.h"

namespace kestrix::Monitor {

struct HookFileEntry {
  Hook::Ptr hook;
  QString treeName;
  QString nodeName;
};

// Files above this size are refused before they are read.
inline constexpr qint64 kMaxHookFileSize = qint64(16) * 1024 * 1024;
// Deeper nesting is refused while parsing.
inline constexpr int kMaxHookFileDepth = 64;

// {"Hooks": [...]} with the entries in the given order, 2-space indent, keys in ascending order,
// text as UTF-8, no final line break; no entries at all give "null".
QByteArray hookFileText(const std::vector<HookFileEntry>& entries);

// Every entry of a hook file, checked before any is returned. Errors: "Invalid JSON: " + the
// parser's message; "Invalid file. Root element [Hooks] expected."; "Invalid hook entry n: " + why
// (n counted from 1).
kestrix::Result<std::vector<HookFileEntry>> readHookFile(const QByteArray& text);

}  // namespace kestrix::Monitor
