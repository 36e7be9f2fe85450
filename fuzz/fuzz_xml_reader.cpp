// Tree documents come from files and from the clipboard: the reader, the verifier and the writer
// must take any bytes, and what they read must come back the same after a save.
#include <cstdlib>

#include "fuzz/xml_roundtrip_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (kxfuzz::isFault(kxfuzz::checkXmlInput(data, size))) std::abort();
  return 0;
}
