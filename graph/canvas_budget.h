#pragma once
// How many nodes a tree view may build. Every node of a view costs memory of its own (its item and
// drawing, its graph copy, its part of the undo snapshot, its widget once shown): 13 to 14 KB on
// generated trees, measured on the program's peak. A program whose memory runs out half-way
// through building or painting its canvas cannot go on, so a tree beyond what memory allows is
// refused before anything of it is built, and an allocation that fails all the same while building
// ends in the same refusal.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

// The estimate per node, above what was measured: a refusal is better than a crash.
inline constexpr std::uint64_t kCanvasBytesPerNode = 16 * 1024;
// Kept free for everything else the program does meanwhile, painting the view first of all.
inline constexpr std::uint64_t kCanvasReserve = std::uint64_t(256) << 20;

// Below this much memory at hand a build under way stops with the same refusal. The toolkit's own
// allocations (a signal connection, a container of its own) are not checked and fail without an
// exception, so the build must stop before memory runs out, not at the allocation that fails.
inline constexpr std::uint64_t kCanvasFloor = kCanvasReserve / 4;
// Nodes built between two looks at the memory at hand: a look reads a few files of the system,
// and the nodes built in between take far less than the floor.
inline constexpr std::size_t kCanvasLookEvery = 64;

// Bytes the process can still take: the least of what its address-space limit, its control
// group's memory limit and the system's available memory and swap leave. None when none of them
// can be read.
std::optional<std::uint64_t> memoryAtHand();

// Whether the memory at hand has fallen below the floor; false when it cannot be read.
bool canvasMemoryLow();

// How many more nodes fit into that many bytes.
std::uint64_t canvasRoom(std::uint64_t bytes);

// Why a view of that many more nodes is not built, none when it may be built. The tree's name
// goes into the text.
std::optional<QString> canvasRefusal(const QString& treeName, std::size_t nodes);

// The text of a build that ran out of memory half-way.
QString canvasExhaustedText(const QString& treeName, std::size_t nodes);

// Thrown by a build that is refused; what() holds the text for the user (UTF-8).
class CanvasRefused : public std::runtime_error {
 public:
  explicit CanvasRefused(const QString& text) : std::runtime_error(text.toStdString()) {}
};
