// mimalloc's own operator new ends the process when memory runs out. This one fails as the
// standard's does, with std::bad_alloc, so that a load too big for the machine is reported and the
// program goes on; mimalloc's operator delete frees what it hands out.
//
// The aligned forms live in a file of their own: a program that brings its own plain operator new
// (a test's allocation probe) then takes only those from the library, without a second definition.
#ifdef KX_MIMALLOC
#include <mimalloc.h>

#include <cstddef>
#include <new>

namespace {

// As the standard's: ask the new-handler while there is one, else throw.
void* allocate(std::size_t size) {
  for (;;) {
    if (void* memory = mi_malloc(size)) return memory;
    const std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
#endif
