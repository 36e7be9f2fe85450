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

// Whether the build has mimalloc, and whether the memory that malloc hands out comes from it.
bool builtWithMimalloc();
bool allocatorIsMimalloc();

}  // namespace kestrix
