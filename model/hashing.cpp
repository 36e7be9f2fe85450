/*
 * Computes FNV-1a over raw bytes or over an integer's own bytes, both starting from the same
 * basis.
 */
#include "model/hashing.h"

namespace kestrix {

namespace {
constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kPrime = 0x100000001b3ULL;

template <typename T>
std::uint64_t hashLittleEndian(T value) {
  std::uint64_t h = kOffsetBasis;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    // Shifting takes the bytes by value, lowest first, so the hash does not depend on the
    // machine's byte order.
    h ^= static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    h *= kPrime;
  }
  return h;
}
}  // namespace

// With size 0 the result is the offset basis and data is not read.
std::uint64_t fnv1a(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::uint64_t h = kOffsetBasis;
  for (std::size_t i = 0; i < size; ++i) {
    h ^= bytes[i];
    h *= kPrime;
  }
  return h;
}

std::uint64_t hashInt(std::int32_t value) { return hashLittleEndian(static_cast<std::uint32_t>(value)); }

std::uint64_t hashValue(std::uint64_t value) { return hashLittleEndian(value); }

}  // namespace kestrix
