// Gives memory back the way closing a log does, in a program built without the custom allocator
// (so malloc is the C library's, or whatever is preloaded ahead of it): each of several jobs frees
// blocks another one made, then all of them at once collect on their own threads and give the
// memory back. Prints which allocator serves malloc and, when nothing crashed, "given back":
//   kx_allocator_probe [jobs]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "model/allocator.h"

int main(int argc, char* argv[]) {
  const int jobs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
  std::printf("allocator: %s\n", kestrix::allocatorIsCLibrary() ? "C library" : "another");

  std::vector<std::vector<std::unique_ptr<char[]>>> made(jobs);
  std::vector<std::thread> makers;
  for (int i = 0; i < jobs; ++i)
    makers.emplace_back([&blocks = made[i]] {
      for (int k = 0; k < 1000; ++k) blocks.push_back(std::make_unique<char[]>(64 + k % 512));
    });
  for (std::thread& maker : makers) maker.join();

  std::latch started(jobs);
  std::vector<std::thread> givers;
  for (int i = 0; i < jobs; ++i)
    givers.emplace_back([&, i] {
      made[(i + 1) % jobs].clear();
      started.arrive_and_wait();
      kestrix::collectThreadFreedMemory();
      kestrix::returnFreedMemory();
    });
  for (std::thread& giver : givers) giver.join();
  kestrix::returnFreedMemory();
  std::puts("given back");
  return 0;
}
