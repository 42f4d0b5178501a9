#pragma once

// Which sanitizer a test program is built with. GCC names them with
// __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__; clang answers __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define KESTRIN_TEST_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define KESTRIN_TEST_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(KESTRIN_TEST_ASAN)
#define KESTRIN_TEST_ASAN 1
#endif
#if __has_feature(thread_sanitizer) && !defined(KESTRIN_TEST_TSAN)
#define KESTRIN_TEST_TSAN 1
#endif
#endif

#include <chrono>

namespace kestrin::testing {

// How many times longer than in the plain build a wait of this build may
// take: the sanitizer builds run several times slower (ThreadSanitizer most;
// with AddressSanitizer, LeakSanitizer also reads the whole heap as a
// program ends).
#if defined(KESTRIN_TEST_ASAN) || defined(KESTRIN_TEST_TSAN)
inline constexpr int kSlowdown = 5;
#else
inline constexpr int kSlowdown = 1;
#endif

// A bound or a deadline made for the plain build, for this build.
template <class Rep, class Period>
constexpr std::chrono::milliseconds Slowed(std::chrono::duration<Rep, Period> plain) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(plain) * kSlowdown;
}

// The time-out of a call or a connect that a thread of the test (the fake
// server) answers at once: long enough for a busy machine to run that thread
// late, and longer in a sanitizer build.
inline constexpr int kCallTimeoutMs = 5000 * kSlowdown;

}  // namespace kestrin::testing
