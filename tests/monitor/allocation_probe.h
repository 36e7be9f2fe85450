#pragma once
// Records the largest single allocation made through operator new, on any thread, while armed:
// shows that a hostile declared size never turns into an allocation of that size.
#include <cstddef>

namespace kxtest {

class AllocationProbe {
 public:
  AllocationProbe();   // arms and resets the record
  ~AllocationProbe();  // disarms
  AllocationProbe(const AllocationProbe&) = delete;
  AllocationProbe& operator=(const AllocationProbe&) = delete;

  std::size_t largest() const;
};

}  // namespace kxtest
