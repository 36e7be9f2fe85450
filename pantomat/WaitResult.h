#pragma once
#include <QString>

namespace pantomat {

// The outcome of one wait.
struct WaitResult {
  bool success = false;
  int elapsedMs = 0;  // from the start of the wait to its end, on success and on failure
  QString error;      // empty on success
};

}  // namespace pantomat
