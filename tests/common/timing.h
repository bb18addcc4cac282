#pragma once
// Time bounds and event waits for tests. Sanitizer builds and a busy CI
// machine run many times slower than a plain build, so every bound a test
// keeps goes through scaled(); waits poll for the event and return as soon as
// it happens, so a wide bound costs nothing when things go well. Thread-safe.

#include <chrono>
#include <functional>

namespace zantiro::testing {

// How many times slower than a plain build this one may run: 1 plain, 4 with
// AddressSanitizer, 8 with ThreadSanitizer. ZANTIRO_TEST_TIME_SCALE (a whole
// number >= 1) in the environment overrides it, e.g. on a loaded machine.
int time_scale();

template <class Rep, class Period>
std::chrono::milliseconds scaled(std::chrono::duration<Rep, Period> span) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(span) * time_scale();
}

// Calls `condition` every few milliseconds until it holds (true) or
// scaled(limit) has passed (false).
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit);

}  // namespace zantiro::testing
