#include "cli/console_listener.h"

#include <unistd.h>

#include <charconv>
#include <iostream>
#include <string>
#include <string_view>

#include "cli/progress_line.h"

namespace zantiro::cli {

namespace {

constexpr std::string_view kFailed = "获取失败 第：";
constexpr std::string_view kId = "个宝贝 ID：";
constexpr std::string_view kReason = " 原因：";

std::string_view trim_line_end(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<ItemFailure> parse_failure_line(std::string_view line) {
  line = trim_line_end(line);
  const auto failed = line.find(kFailed);
  if (failed == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(failed + kFailed.size());
  ItemFailure failure;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), failure.index);
  if (error != std::errc() || failure.index < 1) return std::nullopt;
  const auto id = rest.find(kId);
  const auto reason = rest.find(kReason);
  if (id == std::string_view::npos || reason == std::string_view::npos || reason < id) {
    return std::nullopt;
  }
  failure.id = rest.substr(id + kId.size(), reason - id - kId.size());
  failure.reason = rest.substr(reason + kReason.size());
  return failure;
}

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

void ConsoleListener::set_rows(std::vector<model::ItemRow> rows) {
  std::lock_guard lock(mutex_);
  rows_ = std::move(rows);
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
    ++succeeded_;
  } else {
    // The worker logs why before it reports the item, so the reason is in.
    print_new_lines();
    ItemFailure failure;
    failure.index = index;
    if (index >= 1 && static_cast<std::size_t>(index) <= rows_.size()) {
      failure.id = rows_[static_cast<std::size_t>(index - 1)].id;
      failure.name = rows_[static_cast<std::size_t>(index - 1)].name;
    }
    const auto reason = reasons_.find(index);
    failure.reason = reason != reasons_.end() ? reason->second : "no reason logged";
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
  const std::vector<session::LogLine> lines = log_->lines_after(printed_id_);
  if (lines.empty()) return;
  if (shared_terminal_ && !quiet_) erase_progress();
  for (const session::LogLine& line : lines) {
    const std::string_view text = trim_line_end(line.text);
    if (const auto failure = parse_failure_line(text)) reasons_[failure->index] = failure->reason;
    if (!quiet_) out_ << text << '\n';
    printed_id_ = line.id;
  }
  if (quiet_) return;
  // A closed pipe on the output only stops the printing, never the work.
  out_ << std::flush;
  if (shared_terminal_) draw_progress();
}

void ConsoleListener::erase_progress() {
  if (show_progress_) err_ << "\r\033[K" << std::flush;
}

void ConsoleListener::draw_progress() {
  if (!show_progress_ || total_ == 0) return;
  Progress progress;
  progress.done = done_;
  progress.total = total_;
  progress.failed = done_ - succeeded_;
  progress.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  err_ << "\r" << progress_text(progress, terminal_width(STDERR_FILENO)) << "\033[K" << std::flush;
}

}  // namespace zantiro::cli
