/*
 * Routes the replaced global new and delete through one malloc-based function that raises a shared
 * atomic maximum while a probe is armed. The probe object only switches and reads that file-wide
 * state. Probes must therefore not overlap: a second one clears the first's record, and its end
 * disarms both.
 */
#include "allocation_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_armed{false};
std::atomic<std::size_t> g_largest{0};

void* allocate(std::size_t size) noexcept {
  if (g_armed.load(std::memory_order_relaxed)) {
    std::size_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so a smaller size never overwrites a larger one: if 200
    // lands first, a thread holding 100 stops.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
  }
  // malloc(0) may return null, which operator new would report as bad_alloc.
  return std::malloc(size ? size : 1);
}

}  // namespace

// Every plain and array form goes through malloc and free, so they stay paired whatever the
// runtime (sanitizers included) brings.
void* operator new(std::size_t size) {
  if (void* memory = allocate(size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* memory = allocate(size)) return memory;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}

namespace kxtest {

AllocationProbe::AllocationProbe() {
  // Cleared before arming, so no size counted by this probe is wiped.
  g_largest = 0;
  g_armed = true;
}

AllocationProbe::~AllocationProbe() {
  g_armed = false;
}

// Requested bytes, counted even when malloc then fails; 0 if nothing was requested.
std::size_t AllocationProbe::largest() const {
  return g_largest;
}

}  // namespace kxtest
