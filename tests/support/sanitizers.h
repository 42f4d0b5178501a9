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
