#pragma once
// Address space held back while a tree view is built, given up at the first allocation that fails
// anywhere in the program. Building a big view can use up the memory at hand; the allocation that
// fails first is then as likely one of a thread the toolkit starts meanwhile (to paint the progress
// bar, say) as one of the build itself, and a thread that cannot start ends the whole program.
// With the reserve given up, that allocation is made all the same, and the build, which sees that
// the memory ran out, stops and gives back what it took.
//
// One reserve at a time, on the main thread: a build inside a build (a subtree being expanded)
// shares the outer one. The allocator's new-handler is ours while it lives.
#include <cstddef>

#include "model/system_memory.h"

class BuildMemoryReserve {
 public:
  explicit BuildMemoryReserve(std::size_t bytes = kDefaultBytes);
  ~BuildMemoryReserve();
  BuildMemoryReserve(const BuildMemoryReserve&) = delete;
  BuildMemoryReserve& operator=(const BuildMemoryReserve&) = delete;

  // Whether an allocation failed while the reserve lived (from any thread).
  bool ranOut() const;

  // Room for the thread that fails and for giving the build's memory back: a few thread stacks and
  // the allocator's first block of each.
  static constexpr std::size_t kDefaultBytes = kestrix::kBuildReserveBytes;

 private:
  bool outer_ = false;  // this one installed the handler
};
