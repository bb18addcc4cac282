/*
 * Measures working time since construction by subtracting the pause time the run control gained
 * since then, so pauses before the budget began never count against it.
 */
#include "net/time_budget.h"

#include <algorithm>

#include "net/run_control.h"

namespace zantiro::net {

TimeBudget::TimeBudget(const RunControl* control, std::chrono::milliseconds limit)
    : control_(control), limit_(limit), start_(std::chrono::steady_clock::now()) {
  if (control_ != nullptr) paused_at_start_ = control_->paused_time();
}

std::optional<std::chrono::milliseconds> TimeBudget::left() const {
  if (limit_ <= std::chrono::milliseconds::zero()) return std::nullopt;
  auto worked = std::chrono::steady_clock::now() - start_;
  if (control_ != nullptr) worked -= control_->paused_time() - paused_at_start_;
  // For example, a 5000 ms limit with 7000 ms elapsed and 3000 ms paused leaves 1000 ms; any
  // overrun is clamped to zero.
  const auto rest = limit_ - std::chrono::duration_cast<std::chrono::milliseconds>(worked);
  return std::max(rest, std::chrono::milliseconds::zero());
}

bool TimeBudget::exhausted() const {
  const auto rest = left();
  return rest && *rest <= std::chrono::milliseconds::zero();
}

}  // namespace zantiro::net
