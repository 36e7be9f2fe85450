#pragma once
// Gives memory back the way closing a log does: each of several jobs frees blocks another one
// made, then all of them at once collect on their own threads and give the memory back.
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "model/allocator.h"

namespace kxtest {

inline void giveBackFromJobs(int jobs) {
  std::vector<std::vector<std::unique_ptr<char[]>>> made(static_cast<std::size_t>(jobs));
  std::vector<std::thread> makers;
  for (auto& blocks : made)
    makers.emplace_back([&blocks] {
      for (int k = 0; k < 1000; ++k) blocks.push_back(std::make_unique<char[]>(64 + k % 512));
    });
  for (std::thread& maker : makers) maker.join();

  std::latch started(jobs);
  std::vector<std::thread> givers;
  for (int i = 0; i < jobs; ++i)
    givers.emplace_back([&, i] {
      made[static_cast<std::size_t>((i + 1) % jobs)].clear();
      started.arrive_and_wait();
      kestrix::collectThreadFreedMemory();
      kestrix::returnFreedMemory();
    });
  for (std::thread& giver : givers) giver.join();
}

}  // namespace kxtest
