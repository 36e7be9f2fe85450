#pragma once
// Runs a test's work with a given memory at hand: the address space is limited so that, of it,
// exactly that much is left besides what the program keeps room for (its build reserve, the
// shared pool's threads still to start). For child processes only: the limit stays until the
// process ends.
#include <cstdint>

#include "kx_address_space.h"
#include "model/system_memory.h"

namespace kxtest {

inline bool leaveMemoryAtHand(std::uint64_t bytes) {
  // Under a limit far off, the room it leaves tells what the program keeps besides.
  constexpr std::uint64_t kFar = std::uint64_t(1) << 40;
  if (!limitAddressSpace(kFar)) return false;
  const auto room = kestrix::addressSpaceRoom(kestrix::poolThreadsToCome());
  if (!room || *room > kFar) return false;
  return limitAddressSpace(bytes + (kFar - *room));
}

}  // namespace kxtest
