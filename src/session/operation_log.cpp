/*
 * A bounded, thread-safe line log. append gives each line the next id and drops the oldest lines
 * past capacity. Readers page forward with lines_after, passing the last id they saw. Neither
 * clear nor dropping lines resets the id counter.
 */
#include "session/operation_log.h"

#include <algorithm>
#include <utility>

namespace zantiro::session {

// A capacity of zero is raised to one, so append always keeps at least the newest line.
OperationLog::OperationLog(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

std::uint64_t OperationLog::append(std::string text) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  lines_.push_back(LogLine{id, std::move(text)});
  while (lines_.size() > capacity_) lines_.pop_front();
  return id;
}

std::vector<LogLine> OperationLog::lines_after(std::uint64_t after_id,
                                               std::size_t max_lines) const {
  std::lock_guard lock(mutex_);
  std::vector<LogLine> out;
  // Also returns nothing for a reader who has already seen the newest id.
  if (lines_.empty() || after_id >= lines_.back().id) return out;
  // Ids are consecutive inside the deque, so the first wanted line is found
  // by arithmetic rather than a search.
  const std::uint64_t first_id = lines_.front().id;
  // Example: with front id 5, after_id 7 gives start 3, which is id 8. An after_id of 2, older
  // than any kept line, gives 0, so dropped lines are skipped.
  const std::size_t start =
      after_id < first_id ? 0 : static_cast<std::size_t>(after_id - first_id + 1);
  const std::size_t count = std::min(max_lines, lines_.size() - start);
  out.reserve(count);
  for (std::size_t i = start; i < start + count; ++i) out.push_back(lines_[i]);
  return out;
}

std::uint64_t OperationLog::last_id() const {
  std::lock_guard lock(mutex_);
  // Stays the last id handed out even after clear, because next_id_ is never reset.
  return next_id_ - 1;
}

std::size_t OperationLog::size() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

void OperationLog::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace zantiro::session
