/*
 * Works out the room, the low-memory test and the message text for the memory rule.
 */
#include "model/memory_budget.h"

#include "model/system_memory.h"

namespace kestrix {

std::uint64_t roomBeyondMargin(std::uint64_t atHand) {
  // The comparison keeps the unsigned subtraction from wrapping to a huge room.
  return atHand > kMemoryMargin ? atHand - kMemoryMargin : 0;
}

bool memoryLow() {
  const std::optional<std::uint64_t> bytes = memoryAtHand();
  return bytes && *bytes < kMemoryFloor;
}

QString megabytesText(std::uint64_t bytes) {
  constexpr std::uint64_t kMegabyte = std::uint64_t(1) << 20;
  return QStringLiteral("%L1 MB").arg(qulonglong((bytes + kMegabyte - 1) / kMegabyte));
}

}  // namespace kestrix
