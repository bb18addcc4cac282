#pragma once
// TimeBudget: how long one piece of work (an item's pictures) may take, on a
// clock that leaves out the pauses of its run control, so a user's pause
// never uses it up. Started when constructed.
//
// Errors: none. Threads: read from any thread; built and dropped by one.

#include <chrono>
#include <optional>

namespace zantiro::net {

class RunControl;

class TimeBudget {
 public:
  // `limit` zero or below: no bound. `control` may be null (pauses then
  // count); it must outlive the budget.
  TimeBudget(const RunControl* control, std::chrono::milliseconds limit);

  // Working time left, at least zero; nullopt when there is no bound.
  std::optional<std::chrono::milliseconds> left() const;
  bool exhausted() const;

 private:
  const RunControl* control_;
  std::chrono::milliseconds limit_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::duration paused_at_start_{};
};

}  // namespace zantiro::net
