#include "model/allocator.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#ifdef KX_MIMALLOC
#include <mimalloc.h>
#endif
#ifdef __GLIBC__
#include <gnu/lib-names.h>
#include <malloc.h>
#endif

namespace kestrix {

void tuneAllocator() {
#ifdef KX_MIMALLOC
  mi_option_enable(mi_option_large_os_pages);
#endif
}

void returnFreedMemory() {
  static std::mutex oneAtATime;
  const std::lock_guard lock(oneAtATime);
#ifdef KX_MIMALLOC
  // Forced on the main thread, the collection first adopts every abandoned page.
  mi_collect(true);
#elif defined(__GLIBC__)
  static const bool trimmable = allocatorIsCLibrary();
  if (trimmable) malloc_trim(0);
#endif
}

void collectThreadFreedMemory() {
#ifdef KX_MIMALLOC
  mi_collect(true);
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

bool allocatorIsCLibrary() {
#ifdef __GLIBC__
  // The malloc that the process's own calls reach, against the C library's: an allocator linked
  // or preloaded ahead of it (or a sanitizer's) is found first.
  void* const library = dlopen(LIBC_SO, RTLD_LAZY | RTLD_NOLOAD);
  if (!library) return false;
  const bool own = dlsym(RTLD_DEFAULT, "malloc") == dlsym(library, "malloc");
  dlclose(library);
  return own;
#else
  return false;
#endif
}

}  // namespace kestrix
