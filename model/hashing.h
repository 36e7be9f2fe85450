#pragma once
#include <cstdint>
#include <string_view>

namespace kestrix {

// 64-bit FNV-1a over bytes.
std::uint64_t fnv1a(const void* data, std::size_t size);

inline std::uint64_t hashText(std::string_view text) { return fnv1a(text.data(), text.size()); }

// A 32-bit integer hashes as its four bytes, lowest first.
std::uint64_t hashInt(std::int32_t value);

// A 64-bit sub-hash folded into a larger hash: its eight bytes, lowest first.
std::uint64_t hashValue(std::uint64_t value);

// Folds a field hash into a running seed (golden-ratio mix).
inline void hashCombine(std::uint64_t& seed, std::uint64_t h) {
  seed ^= h + 0x9e3779b9ULL + (seed << 6) + (seed >> 2);
}

}  // namespace kestrix
