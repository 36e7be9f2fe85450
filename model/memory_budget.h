#pragma once
// The rule every big job of the program (a tree view, a log's replay, a project's files) is
// judged by before it starts: it is refused only where its estimate does not fit the memory at
// hand (system_memory.h) after a margin the program keeps for everything else it does meanwhile.
#include <QString>
#include <cstdint>
#include <optional>

namespace kestrix {

// Below this much memory at hand a job under way stops with its refusal. The toolkit's own
// allocations (a signal connection, a container of its own) are not checked and may fail without
// an exception, so a job must stop before memory runs out, not at the allocation that fails; and
// the allocator takes address space in segments of 32 MiB, which it may map twice as large to
// align them.
inline constexpr std::uint64_t kMemoryFloor = std::uint64_t(64) << 20;

// Kept besides any job: the floor, and what the program still takes once a job is done: painting
// the window and its pictures, with the heaps of the threads that paint, measured at 7 MB with a
// tree of 2,000 nodes under X and 10 MB at 200 % scaling, three times over. (A view's undo records
// are in its estimate per node.)
inline constexpr std::uint64_t kMemoryMargin = kMemoryFloor + (std::uint64_t(32) << 20);

// What is left of that much memory at hand for a job, after the margin.
std::uint64_t roomBeyondMargin(std::uint64_t atHand);

// Whether the memory at hand has fallen below the floor; false when it cannot be read.
bool memoryLow();

// "1,234 MB", rounded up, for messages.
QString megabytesText(std::uint64_t bytes);

}  // namespace kestrix
