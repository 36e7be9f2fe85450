/*
 * Judges whether a tree's nodes fit into the memory left beyond a margin, and words the refusal if
 * not. The overload without a memory figure reads the current one and passes it on.
 */
#include "graph/canvas_budget.h"

#include "model/memory_budget.h"
#include "model/system_memory.h"
#include "views/display_text.h"

std::uint64_t canvasRoom(std::uint64_t atHand) {
  // Rounds down: 40,000 bytes beyond the margin give room for 2 nodes at 16,384 each.
  return kestrix::roomBeyondMargin(atHand) / kCanvasBytesPerNode;
}

std::optional<QString> canvasRefusal(std::uint64_t atHand, const QString& treeName, std::size_t nodes) {
  const std::uint64_t room = canvasRoom(atHand);
  // A tree that fills the room exactly is still built.
  if (nodes <= room) return std::nullopt;
  return QStringLiteral("The tree [%1] has %L2 nodes, more than the memory at hand can show (room for about %L3).")
      .arg(displayText(treeName))
      .arg(qulonglong(nodes))
      .arg(qulonglong(room));
}

std::optional<QString> canvasRefusal(const QString& treeName, std::size_t nodes) {
  const std::optional<std::uint64_t> atHand = kestrix::memoryAtHand();
  if (!atHand) return std::nullopt;  // nothing to judge by: built as always
  return canvasRefusal(*atHand, treeName, nodes);
}

QString canvasExhaustedText(const QString& treeName, std::size_t nodes) {
  return QStringLiteral("The tree [%1] cannot be shown: the memory ran out while its %L2 nodes were being built.")
      .arg(displayText(treeName))
      .arg(qulonglong(nodes));
}
