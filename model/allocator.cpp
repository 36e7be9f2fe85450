#include "model/allocator.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#ifdef KX_MIMALLOC
#include <mimalloc.h>
#endif

#ifdef KX_MIMALLOC
namespace {

// As the standard's operator new: ask the new-handler while there is one, else throw.
template <typename Allocate>
void* allocateOrThrow(Allocate allocate) {
  for (;;) {
    if (void* memory = allocate()) return memory;
    const std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

// mimalloc's own operator new aborts the process when memory runs out. These fail as the standard's
// do, with std::bad_alloc, so that a load too big for the machine is reported and the program goes
// on. mimalloc's operator delete frees what they hand out.
void* operator new(std::size_t size) {
  return allocateOrThrow([size] { return mi_malloc(size); });
}
void* operator new[](std::size_t size) {
  return allocateOrThrow([size] { return mi_malloc(size); });
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocateOrThrow([=] { return mi_malloc_aligned(size, std::size_t(alignment)); });
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocateOrThrow([=] { return mi_malloc_aligned(size, std::size_t(alignment)); });
}
#endif

namespace kestrix {

void tuneAllocator() {
#ifdef KX_MIMALLOC
  mi_option_enable(mi_option_large_os_pages);
#endif
}

bool builtWithMimalloc() {
#ifdef KX_MIMALLOC
  return true;
#else
  return false;
#endif
}

bool allocatorIsMimalloc() {
#ifdef KX_MIMALLOC
  auto* probe = static_cast<char*>(std::malloc(32));
  if (!probe) return false;
  *probe = 0;
  const bool ours = mi_is_in_heap_region(probe);
  std::free(probe);
  return ours;
#else
  return false;
#endif
}

}  // namespace kestrix
