// Logs come from anywhere: the ".btlog" reader must take any bytes without crashing, without an
// allocation that a declared size asks for but the bytes do not back (run with -malloc_limit_mb),
// and what it reads must match the file.
#include <cstdlib>

#include "fuzz/btlog_parse_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (kxfuzz::checkBtlogInput(data, size) == kxfuzz::LogOutcome::Broken) std::abort();
  return 0;
}
