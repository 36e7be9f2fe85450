#pragma once
// Whether the compiler built this code with AddressSanitizer or ThreadSanitizer. Both take many
// times the memory a program asks for (shadow memory, freed blocks held back in quarantine) and
// reserve terabytes of address space before main runs: a test that judges memory, or starts a
// child under an address-space limit, or judges the time of a large input, measures the
// sanitizer there, and skips with its reason.
#include <QTest>

namespace kxtest {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// The reasons to skip there.
inline constexpr char kSanitizerTakesTheMemory[] =
    "sanitized build: the memory judged is mostly the sanitizer's (shadow memory, freed blocks held back)";
inline constexpr char kSanitizerTakesTheAddressSpace[] =
    "sanitized build: the sanitizer reserves more address space at start than the limit leaves";
inline constexpr char kSanitizerTakesTheTime[] =
    "sanitized build: the time judged is mostly the sanitizer's (every large block mapped and its "
    "shadow cleared afresh), and the large input outlasts the test's time limit";

}  // namespace kxtest

// Skips the running test function in a sanitized build with the reason (a text that says why its
// measurement means nothing there).
#define KX_SKIP_IF_SANITIZED(reason)                      \
  do {                                                    \
    if constexpr (kxtest::kSanitizedBuild) QSKIP(reason); \
  } while (false)
