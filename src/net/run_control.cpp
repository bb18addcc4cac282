#include "net/run_control.h"

namespace zantiro::net {

void RunControl::pause() {
  std::lock_guard lock(mutex_);
  paused_.store(true, std::memory_order_release);
}

void RunControl::resume() {
  {
    std::lock_guard lock(mutex_);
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
  }
  changed_.notify_all();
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

}  // namespace zantiro::net
