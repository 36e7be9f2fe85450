#pragma once
// The program runs on mimalloc where the build has it (linked in place of the C library's
// allocator): trees, documents and logs are made of many small strings and nodes, which mimalloc
// allocates and frees markedly faster than the C library does. A failed allocation throws
// std::bad_alloc, as with the standard allocator (mimalloc alone would end the process): the model
// library brings that operator new (operator_new.cpp).
namespace kestrix {

// Lets the allocator back its memory with the system's large (2 MiB) pages where the system grants
// them, so that walking a large tree or document misses the address cache far less often. Call it
// first thing in main; without mimalloc in the build it does nothing.
void tuneAllocator();

// Hands the memory of freed blocks back to the system where the allocator can, after a large
// structure has gone. With mimalloc this also takes over the pages of threads that have ended:
// what such a thread made and another thread freed stays with the ended thread's pages, unused
// and resident, until a thread adopts them; the main thread adopts them all here. On the C
// library's allocator it trims its heap, and only where that allocator is the one in use: the
// trim sets the C library's heap up on its first call, which is not safe beside another
// allocator (a sanitizer's, or one preloaded). Costs a walk over the allocator's pages: for the
// end of a big job, not for a loop; calls from several threads at once take turns.
void returnFreedMemory();

// With mimalloc, gives back what other threads freed of the blocks the calling thread made:
// those wait in the thread's own pages until it collects them. Call it on each thread that built
// a large structure freed elsewhere, before returnFreedMemory. Does nothing on other allocators,
// whose frees need no help from the thread that allocated.
void collectThreadFreedMemory();

// Whether the build has mimalloc, and whether the memory that malloc hands out comes from it.
bool builtWithMimalloc();
bool allocatorIsMimalloc();
// Whether malloc is the C library's own, not one put ahead of it (mimalloc, a sanitizer's).
bool allocatorIsCLibrary();

}  // namespace kestrix
