#include "graph/BuildMemoryReserve.h"

#include <sys/mman.h>

#include <atomic>
#include <new>

#include "model/system_memory.h"

namespace {

// Mapped without access: it takes address space (what a limit on it counts) but no memory.
std::atomic<void*> reserve{nullptr};
std::size_t reserveBytes = 0;
std::atomic<bool> memoryRanOut{false};
std::new_handler previous = nullptr;

void giveUpReserve() {
  memoryRanOut.store(true);
  if (void* held = reserve.exchange(nullptr)) {
    munmap(held, reserveBytes);
    kestrix::setBuildReserveMapped(0);
    return;  // the allocator tries again
  }
  if (previous) {
    previous();
    return;
  }
  throw std::bad_alloc();
}

}  // namespace

BuildMemoryReserve::BuildMemoryReserve(std::size_t bytes) {
  if (std::get_new_handler() == giveUpReserve) return;  // inside an outer build
  outer_ = true;
  memoryRanOut.store(false);
  reserveBytes = bytes;
  void* held = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // Without it (the memory is already short) a failure still reads as running out.
  reserve.store(held == MAP_FAILED ? nullptr : held);
  if (held != MAP_FAILED) kestrix::setBuildReserveMapped(bytes);
  previous = std::set_new_handler(giveUpReserve);
}

BuildMemoryReserve::~BuildMemoryReserve() {
  if (!outer_) return;
  std::set_new_handler(previous);
  if (void* held = reserve.exchange(nullptr)) {
    munmap(held, reserveBytes);
    kestrix::setBuildReserveMapped(0);
  }
}

bool BuildMemoryReserve::ranOut() const {
  return memoryRanOut.load();
}
