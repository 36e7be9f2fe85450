#include "model/allocator.h"

#include <cstdlib>

#ifdef KX_MIMALLOC
#include <mimalloc.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrix {

void tuneAllocator() {
#ifdef KX_MIMALLOC
  mi_option_enable(mi_option_large_os_pages);
#endif
}

void returnFreedMemory() {
#ifdef KX_MIMALLOC
  // Forced on the main thread, the collection first adopts every abandoned page.
  mi_collect(true);
#elif defined(__GLIBC__)
  malloc_trim(0);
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
