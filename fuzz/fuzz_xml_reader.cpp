// Tree documents come from files and from the clipboard: the reader, the verifier and the writer
// must take any bytes, and what they read must round-trip to a stable text.
#include <cstdlib>

#include "fuzz/xml_roundtrip_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const kxfuzz::Outcome outcome = kxfuzz::checkXmlInput(data, size);
  if (outcome == kxfuzz::Outcome::WriterBroke || outcome == kxfuzz::Outcome::Unstable) std::abort();
  return 0;
}
