/*
 * Implements ConsoleListener, which the session calls from its job threads and the command reads
 * from its own; every public method takes the one mutex first. Events print newly logged lines to
 * out by id, report failed items on err, and redraw a progress line on err. item_failed only
 * stores a failure's details by index; the matching item_finished later takes them out, prints the
 * failure line and adds it to failures(). erase_progress and draw_progress bracket the writes to
 * err so each line starts clean.
 */
#include "cli/console_listener.h"

#include <unistd.h>

#include <iostream>
#include <string>
#include <string_view>

#include "cli/progress_line.h"

namespace zantiro::cli {

namespace {

// Strips any run of trailing '\n' and '\r', so a line ending in "\r\n" prints with only the
// listener's own '\n'.
std::string_view trim_line_end(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

ConsoleListener::ConsoleListener(std::ostream& out, std::ostream& err, std::string_view command,
                                 bool quiet, bool show_progress)
    : out_(out),
      err_(err),
      command_(command),
      quiet_(quiet),
      show_progress_(show_progress),
      // Only when both streams share the terminal must a log line move the
      // progress line out of its way.
      shared_terminal_(show_progress && &out == &std::cout && ::isatty(STDOUT_FILENO) == 1),
      started_(std::chrono::steady_clock::now()) {}

void ConsoleListener::attach(const session::OperationLog& log) {
  std::lock_guard lock(mutex_);
  log_ = &log;
}

void ConsoleListener::item_failed(int index, const model::FailedItem& failure) {
  std::lock_guard lock(mutex_);
  // Only stored here; item_finished prints it after the item's own log lines. A second failure for
  // the same index replaces the first.
  failed_[index] = failure;
}

void ConsoleListener::log_appended(std::uint64_t) {
  std::lock_guard lock(mutex_);
  print_new_lines();
}

void ConsoleListener::item_finished(int index, bool succeeded, int done, int total) {
  std::lock_guard lock(mutex_);
  done_ = done;
  total_ = total;
  if (succeeded) {
    // Successes only feed the progress line's failed count, which is done minus succeeded.
    ++succeeded_;
  } else {
    // The item's own log lines come before the line that says it failed.
    print_new_lines();
    ItemFailure failure;
    failure.index = index;
    if (const auto it = failed_.find(index); it != failed_.end()) {
      failure.id = it->second.row.id;
      failure.name = it->second.row.name;
      failure.reason = it->second.reason;
      failure.kind = it->second.kind;
      failed_.erase(it);
    }
    // A failure with no stored event, or with an empty reason or kind, still gets a fixed default
    // reason and the kind "unknown".
    if (failure.reason.empty()) failure.reason = "没有给出原因";
    if (failure.kind.empty()) failure.kind = "unknown";
    erase_progress();
    err_ << "zantiro-cli " << command_ << ": item " << index << "/" << total << " failed (id "
         << failure.id << ", " << failure.name << "): " << failure.reason << "\n"
         << std::flush;
    failures_.push_back(std::move(failure));
  }
  draw_progress();
}

void ConsoleListener::job_finished(const session::JobResult& result) {
  std::lock_guard lock(mutex_);
  print_new_lines();
  finished_ = result;
}

void ConsoleListener::error_line(std::string_view line) {
  std::lock_guard lock(mutex_);
  erase_progress();
  err_ << line << "\n" << std::flush;
  draw_progress();
}

void ConsoleListener::finish() {
  std::lock_guard lock(mutex_);
  print_new_lines();
  erase_progress();
}

std::optional<session::JobResult> ConsoleListener::finished_job() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

std::vector<ItemFailure> ConsoleListener::failures() const {
  std::lock_guard lock(mutex_);
  return failures_;
}

void ConsoleListener::print_new_lines() {
  if (log_ == nullptr) return;
  // Asks only for lines after the last printed id, so each line is handled once even when several
  // events call this.
  const std::vector<session::LogLine> lines = log_->lines_after(printed_id_);
  if (lines.empty()) return;
  if (shared_terminal_ && !quiet_) erase_progress();
  for (const session::LogLine& line : lines) {
    const std::string_view text = trim_line_end(line.text);
    if (!quiet_) out_ << text << '\n';
    printed_id_ = line.id;
  }
  if (quiet_) return;
  // A closed pipe on the output only stops the printing, never the work.
  out_ << std::flush;
  if (shared_terminal_) draw_progress();
}

void ConsoleListener::erase_progress() {
  // "\r" returns to the line start and ESC[K clears to the end, leaving the cursor where the next
  // text starts the line.
  if (show_progress_) err_ << "\r\033[K" << std::flush;
}

void ConsoleListener::draw_progress() {
  // Nothing is drawn before the first item_finished has set total_.
  if (!show_progress_ || total_ == 0) return;
  Progress progress;
  progress.done = done_;
  progress.total = total_;
  // The failed count comes from the counters: done 7 with succeeded 5 shows 2 failed.
  progress.failed = done_ - succeeded_;
  progress.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  // Redraws in place: the text is cut to the width of stderr's terminal, and the rest of the line
  // is cleared.
  err_ << "\r" << progress_text(progress, terminal_width(STDERR_FILENO)) << "\033[K" << std::flush;
}

}  // namespace zantiro::cli
