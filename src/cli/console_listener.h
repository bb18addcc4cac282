#pragma once
// ConsoleListener: how zantiro-cli watches a session. It prints the session's
// operation log to the output stream as it grows, reading it by id (one line
// per entry, without the log's carriage return), keeps a one-line progress
// display on the error stream when asked (a terminal), and keeps the last
// finished event. Threads: the session calls it from its job threads; the
// command's thread reads it; one mutex orders the two.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <optional>

#include "session/session.h"

namespace zantiro::cli {

class ConsoleListener final : public session::SessionListener {
 public:
  ConsoleListener(std::ostream& out, std::ostream& err, bool show_progress);

  // The log to print; set once, right after the session is made and before
  // it logs anything.
  void attach(const session::OperationLog& log);

  void log_appended(std::uint64_t last_id) override;
  void item_finished(int index, bool succeeded, int done, int total) override;
  void job_finished(const session::JobResult& result) override;

  // Prints what is still unprinted and ends the progress line, so that what
  // follows starts on a line of its own.
  void finish();
  std::optional<session::JobResult> finished_job() const;

 private:
  void print_new_lines();
  void draw_progress();

  mutable std::mutex mutex_;
  std::ostream& out_;
  std::ostream& err_;
  const bool show_progress_;
  const bool shared_terminal_;
  const session::OperationLog* log_ = nullptr;
  std::uint64_t printed_id_ = 0;
  const std::chrono::steady_clock::time_point started_;
  int done_ = 0;
  int succeeded_ = 0;
  int total_ = 0;
  std::optional<session::JobResult> finished_;
};

}  // namespace zantiro::cli
