// The over-aligned forms of operator new: as operator_new.cpp, std::bad_alloc instead of the end of
// the process when mimalloc runs out of memory.
#ifdef KX_MIMALLOC
#include <mimalloc.h>

#include <cstddef>
#include <new>

namespace {

void* allocate(std::size_t size, std::align_val_t alignment) {
  for (;;) {
    if (void* memory = mi_malloc_aligned(size, std::size_t(alignment))) return memory;
    const std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate(size, alignment);
}
#endif
