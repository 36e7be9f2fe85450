// The memory give-back of closing a log in a program built without the custom allocator (so
// malloc is the C library's, or whatever is preloaded ahead of it), from several jobs at once.
// Prints which allocator serves malloc and, when nothing crashed, "given back":
//   kx_allocator_probe [jobs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "kx_give_back_jobs.h"
#include "model/allocator.h"

int main(int argc, char* argv[]) {
  const int jobs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  std::printf("allocator: %s\n", kestrix::allocatorIsCLibrary() ? "C library" : "another");
  kxtest::giveBackFromJobs(jobs);
  kestrix::returnFreedMemory();
  std::puts("given back");
  return 0;
}
