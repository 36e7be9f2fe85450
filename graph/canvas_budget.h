#pragma once
// How many nodes a tree view may build. Every node of a view costs memory of its own (its item and
// drawing, its graph copy, its part of the undo snapshot, its widget once shown): 13 to 14 KB on
// generated trees, measured on the program's peak. A program whose memory runs out half-way
// through building or painting its canvas cannot go on, so a tree beyond what memory allows is
// refused before anything of it is built (by the rule of model/memory_budget.h), and an allocation
// that fails all the same while building ends in the same refusal.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

// The estimate per node, above what was measured: a refusal is better than a crash.
inline constexpr std::uint64_t kCanvasBytesPerNode = 16 * 1024;

// Nodes built between two looks at the memory at hand: a look reads a few files of the system,
// and the nodes built in between take far less than the floor.
inline constexpr std::size_t kCanvasLookEvery = 64;

// How many nodes fit into that much memory at hand.
std::uint64_t canvasRoom(std::uint64_t atHand);

// Why a view of that many more nodes is not built with that much memory at hand, none when it
// may be built. The tree's name goes into the text.
std::optional<QString> canvasRefusal(std::uint64_t atHand, const QString& treeName, std::size_t nodes);
// The same with the memory at hand now; none when it cannot be read.
std::optional<QString> canvasRefusal(const QString& treeName, std::size_t nodes);

// The text of a build that ran out of memory half-way.
QString canvasExhaustedText(const QString& treeName, std::size_t nodes);

// Thrown by a build that is refused; what() holds the text for the user (UTF-8).
class CanvasRefused : public std::runtime_error {
 public:
  explicit CanvasRefused(const QString& text) : std::runtime_error(text.toStdString()) {}
};
