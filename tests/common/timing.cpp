/*
 * Works out the test time multiplier once. An environment value of at least 1 wins. Otherwise the
 * multiplier is 8 under ThreadSanitizer, 4 under AddressSanitizer and 1 in other builds, with
 * sanitizers detected through Clang's __has_feature or GCC's __SANITIZE_* macros. wait_until polls
 * its condition every 5 ms against a deadline stretched by that multiplier.
 */
#include "common/timing.h"

#include <cstdlib>
#include <string>
#include <thread>

namespace zantiro::testing {

namespace {

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZANTIRO_TEST_TSAN 1
#endif
#if __has_feature(address_sanitizer)
#define ZANTIRO_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define ZANTIRO_TEST_TSAN 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZANTIRO_TEST_ASAN 1
#endif

int build_scale() {
#if defined(ZANTIRO_TEST_TSAN)
  return 8;
#elif defined(ZANTIRO_TEST_ASAN)
  return 4;
#else
  return 1;
#endif
}

}  // namespace

int time_scale() {
  static const int scale = [] {
    if (const char* text = std::getenv("ZANTIRO_TEST_TIME_SCALE")) {
      try {
        const int v = std::stoi(text);
        // A value such as "0", or text stoi rejects, falls back to the build's scale.
        if (v >= 1) return v;
      } catch (...) {
      }
    }
    return build_scale();
  }();
  return scale;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
  for (;;) {
    // The condition is checked before the deadline, so it gets at least one call even with a zero
    // limit.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace zantiro::testing
