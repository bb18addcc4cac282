/*
 * Gates a long job on pause and stop. Every change to the atomic flags happens under mutex_ and is
 * followed by notify_all, so waiters on changed_ re-check their predicates, while paused() and
 * stop_requested() can still be polled without the lock. Closed pauses are summed into
 * paused_before_, and pause_began_ marks the open one.
 */
#include "net/run_control.h"

#include <utility>

namespace zantiro::net {

void RunControl::pause() {
  {
    std::lock_guard lock(mutex_);
    // Only the first pause() of a pause stamps its start, so calling pause() again does not drop
    // time already paused.
    if (!paused()) pause_began_ = std::chrono::steady_clock::now();
    paused_.store(true, std::memory_order_release);
  }
  // A working-time wait must stop its clock now, not when its slice ends.
  changed_.notify_all();
}

void RunControl::resume() {
  {
    std::lock_guard lock(mutex_);
    // The open pause is added only if one was open, so resume() while running adds nothing.
    if (paused()) paused_before_ += std::chrono::steady_clock::now() - pause_began_;
    paused_.store(false, std::memory_order_release);
  }
  changed_.notify_all();
}

void RunControl::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_.store(true, std::memory_order_release);
  }
  changed_.notify_all();
}

void RunControl::reset() {
  {
    std::lock_guard lock(mutex_);
    stopped_.store(false, std::memory_order_release);
    paused_.store(false, std::memory_order_release);
    paused_before_ = {};
    proxy_.reset();
  }
  changed_.notify_all();
}

void RunControl::fix_proxy(std::string proxy) {
  std::lock_guard lock(mutex_);
  proxy_ = std::move(proxy);
}

std::optional<std::string> RunControl::fixed_proxy() const {
  std::lock_guard lock(mutex_);
  return proxy_;
}

bool RunControl::checkpoint() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return stop_requested() || !paused(); });
  return !stop_requested();
}

bool RunControl::checkpoint_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [this] { return stop_requested() || !paused(); });
  return !stop_requested();
}

bool RunControl::sleep_for(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, duration, [this] { return stop_requested(); });
  return !stop_requested();
}

bool RunControl::wait_working(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  std::chrono::steady_clock::duration left = duration;
  for (;;) {
    changed_.wait(lock, [this] { return stop_requested() || !paused(); });
    if (stop_requested()) return false;
    // Checked after the pause wait, so a stop during a pause wins over a used-up duration.
    if (left <= std::chrono::steady_clock::duration::zero()) return true;
    const auto began = std::chrono::steady_clock::now();
    changed_.wait_for(lock, left, [this] { return stop_requested() || paused(); });
    // Only unpaused time is subtracted. For example, 1000 ms asked and a pause after 300 ms leaves
    // 700 ms to wait once resumed.
    left -= std::chrono::steady_clock::now() - began;
  }
}

std::chrono::steady_clock::duration RunControl::paused_time() const {
  std::lock_guard lock(mutex_);
  if (!paused()) return paused_before_;
  return paused_before_ + (std::chrono::steady_clock::now() - pause_began_);
}

}  // namespace zantiro::net
