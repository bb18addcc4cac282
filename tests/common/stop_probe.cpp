/*
 * Runs the call on a worker thread and polls until it has returned or reports started. It then
 * stops the call and measures the time from stop() to the join.
 */
#include "common/stop_probe.h"

#include <atomic>
#include <thread>

#include "common/timing.h"

namespace zantiro::testing {

StopProbe stop_while_blocked(const std::function<void()>& call,
                             const std::function<bool()>& started,
                             const std::function<void()>& stop,
                             std::chrono::milliseconds start_limit) {
  StopProbe probe;
  std::atomic<bool> returned{false};
  std::thread worker([&] {
    call();
    returned = true;
  });
  // returned is checked too, so a call that ends by itself does not make the wait run to its
  // limit.
  const bool seen = wait_until([&] { return returned || started(); }, start_limit);
  probe.ended_early = returned;
  probe.started = seen && !probe.ended_early;
  const auto stop_at = std::chrono::steady_clock::now();
  stop();
  worker.join();
  probe.latency = std::chrono::steady_clock::now() - stop_at;
  return probe;
}

}  // namespace zantiro::testing
