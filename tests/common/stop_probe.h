#pragma once
// Measures how a blocking call ends when it is stopped: the call runs on a
// thread of its own, the probe waits for the event that shows it is under
// way, then stops it and times how long it takes to return. For tests only;
// one probe per call, from the test's thread.

#include <chrono>
#include <functional>

namespace zantiro::testing {

struct StopProbe {
  bool started = false;                     // `started` held while the call was still running
  bool ended_early = false;                 // the call returned before it was stopped
  std::chrono::duration<double> latency{};  // from the stop to the call's return
};

// Runs `call`, waits up to scaled(start_limit) for `started` to hold, then
// calls `stop` (also when `started` never held, so the call cannot outlive
// the probe) and joins the call.
StopProbe stop_while_blocked(const std::function<void()>& call,
                             const std::function<bool()>& started,
                             const std::function<void()>& stop,
                             std::chrono::milliseconds start_limit = std::chrono::seconds(10));

}  // namespace zantiro::testing
