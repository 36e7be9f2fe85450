#pragma once
// What a log's replay takes besides the parsed log, judged against the memory at hand before any
// of it is built: the transitions table with the panel's filter over it, the status snapshots,
// the histories of nodes outside the log's uid list and the main tree's view, built together (the
// first ones on threads of their own). A replay that runs out of memory half-way ends the
// program, by the kernel or by an allocation that fails on a thread.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace kestrix {
struct LogInfo;
}

// Bytes of the table and its filter for each transition, above the 45 measured.
inline constexpr std::uint64_t kReplayTableBytesPerTransition = 48;

// The figures of a log that its replay's cost grows with.
struct ReplaySize {
  std::size_t transitions = 0;
  std::size_t unlisted = 0;  // transitions of nodes outside the uid list
  std::size_t uids = 0;      // the uid list's length: each snapshot holds a status for each
  std::size_t treeNodes = 0;  // of the main tree
};

ReplaySize replaySize(const kestrix::LogInfo& log, std::size_t treeNodes);

// The bytes of the replay, with one snapshot every `step` transitions.
std::uint64_t replayBytes(const ReplaySize& size, unsigned step);

// Why the replay of the log is not built with that much memory at hand, none when it may be
// built. Where the main tree's view alone does not fit, the tree's refusal; else one that names
// the log (its file name) and the memory.
std::optional<QString> replayRefusal(std::uint64_t atHand, const QString& logName, const QString& treeName,
                                     const ReplaySize& size, unsigned step);
