#include "cli/console_listener.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

namespace zantiro::cli {

ConsoleListener::ConsoleListener(std::ostream& out, std::ostream& err, bool show_progress)
    : out_(out),
      err_(err),
      show_progress_(show_progress),
      // Only when both streams share the terminal must a log line move the
      // progress line out of its way.
      shared_terminal_(show_progress && &out == &std::cout && ::isatty(STDOUT_FILENO) == 1),
      started_(std::chrono::steady_clock::now()) {}

void ConsoleListener::attach(const session::OperationLog& log) {
  std::lock_guard lock(mutex_);
  log_ = &log;
}

void ConsoleListener::log_appended(std::uint64_t) {
  std::lock_guard lock(mutex_);
  print_new_lines();
}

void ConsoleListener::item_finished(int, bool succeeded, int done, int total) {
  std::lock_guard lock(mutex_);
  done_ = done;
  total_ = total;
  if (succeeded) ++succeeded_;
  draw_progress();
}

void ConsoleListener::job_finished(const session::JobResult& result) {
  std::lock_guard lock(mutex_);
  print_new_lines();
  finished_ = result;
}

void ConsoleListener::finish() {
  std::lock_guard lock(mutex_);
  print_new_lines();
  if (show_progress_) err_ << "\r\033[K" << std::flush;
}

std::optional<session::JobResult> ConsoleListener::finished_job() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void ConsoleListener::print_new_lines() {
  if (log_ == nullptr) return;
  const std::vector<session::LogLine> lines = log_->lines_after(printed_id_);
  if (lines.empty()) return;
  if (shared_terminal_) err_ << "\r\033[K" << std::flush;
  for (const session::LogLine& line : lines) {
    std::string_view text = line.text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    out_ << text << '\n';
    printed_id_ = line.id;
  }
  out_ << std::flush;
  if (shared_terminal_) draw_progress();
}

void ConsoleListener::draw_progress() {
  if (!show_progress_) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f", seconds > 0 ? done_ / seconds : 0.0);
  err_ << "\r" << done_ << "/" << total_ << " items, " << succeeded_ << " succeeded, "
       << (done_ - succeeded_) << " failed, " << rate << " items/s" << std::flush;
}

}  // namespace zantiro::cli
