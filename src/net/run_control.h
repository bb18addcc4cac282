#pragma once
// Pause, continue and stop for one long job (a collection run, a crawl).
// The driver (window, CLI, test) calls pause/resume/stop from any thread; the
// workers call checkpoint() between steps and the HTTP layer polls
// stop_requested()/paused() inside transfers; paused_time() lets a clock
// leave pauses out. The job's proxy, when fixed at its start, is what every
// transfer under this control uses, whatever the process proxy becomes
// meanwhile. All members are thread-safe.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace zantiro::net {

class RunControl {
 public:
  void pause();
  void resume();
  // Final for this job: wakes every waiter, checkpoint() returns false from now on.
  void stop();
  // Back to running and not stopped, for the next job; the fixed proxy is
  // cleared.
  void reset();

  // Fixes the proxy of the job's transfers (net/proxy_setting.h for the
  // forms; "" fixes no proxy of ours: the proxy variables apply); until it
  // is fixed, transfers read the process proxy.
  void fix_proxy(std::string proxy);
  std::optional<std::string> fixed_proxy() const;

  bool paused() const { return paused_.load(std::memory_order_acquire); }
  bool stop_requested() const { return stopped_.load(std::memory_order_acquire); }

  // Blocks while paused. Returns false once stop() was called (at once, or
  // as soon as a stop ends the pause), true when the caller may go on.
  bool checkpoint();

  // Like checkpoint(), but gives up waiting after `limit` (returns true then
  // too unless stopped), so a polling caller can keep its own clock.
  bool checkpoint_for(std::chrono::milliseconds limit);

  // Sleeps up to `duration`, cut short by stop(); false when stopped.
  bool sleep_for(std::chrono::milliseconds duration);

  // Waits until `duration` of working time has passed: a pause holds the
  // wait and its time does not count, a stop ends it at once (false).
  bool wait_working(std::chrono::milliseconds duration);

  // How long the job has been paused since the last reset, the pause under
  // way included; a clock that subtracts it counts only working time.
  std::chrono::steady_clock::duration paused_time() const;

 private:
  std::atomic<bool> paused_{false};
  std::atomic<bool> stopped_{false};
  // Guarded by mutex_.
  std::chrono::steady_clock::time_point pause_began_{};
  std::chrono::steady_clock::duration paused_before_{};
  std::optional<std::string> proxy_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace zantiro::net
