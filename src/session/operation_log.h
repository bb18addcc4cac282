#pragma once
// OperationLog: the log a front end shows. Bounded: beyond `capacity` lines
// the oldest go. Every line gets the next id (1, 2, ...; ids are never reused,
// even after lines were dropped or the log cleared), and readers ask for the
// lines after the last id they saw, so a burst of worker lines costs a window
// one call per repaint. Thread-safe: any thread appends, any thread reads.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace zantiro::session {

struct LogLine {
  std::uint64_t id = 0;
  std::string text;  // stamp + message + "\r\n", as appended
};

class OperationLog {
 public:
  static constexpr std::size_t kDefaultCapacity = 20000;
  explicit OperationLog(std::size_t capacity = kDefaultCapacity);

  // Appends one whole line; returns its id.
  std::uint64_t append(std::string text);
  // The lines with an id above `after_id`, oldest first, at most `max_lines`
  // of them. Lines already dropped are simply missing (the first id returned
  // then tells how many a slow reader lost).
  std::vector<LogLine> lines_after(std::uint64_t after_id,
                                   std::size_t max_lines = static_cast<std::size_t>(-1)) const;
  // The id of the newest line, 0 before the first.
  std::uint64_t last_id() const;
  std::size_t size() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::size_t capacity_;
  std::deque<LogLine> lines_;
  std::uint64_t next_id_ = 1;
};

}  // namespace zantiro::session
