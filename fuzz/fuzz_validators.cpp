// Port values come from users and files: the validators must take any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/validators.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)kestrix::ValidatePortValue(text);
  (void)kestrix::ValidatePortName(text);
  (void)kestrix::ValidateModelName(text);
  return 0;
}
