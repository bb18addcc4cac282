#pragma once
// ConsoleListener: how zantiro-cli watches a session. It prints the session's
// operation log to the output stream as it grows, reading it by id (one line
// per entry, without the log's carriage return) unless told to be quiet; says
// on the error stream, one line each, which items of a run failed and why
// (from the run's failure events); keeps a one-line progress display on the
// error stream when asked (a terminal), cut to the terminal's width; and keeps
// the last finished event. Threads: the session calls it from its job
// threads; the command's thread reads it; one mutex orders the two.

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/run_summary.h"
#include "session/session.h"

namespace zantiro::cli {

struct ItemFailure {
  int index = 0;  // 1-based, in the run's list
  std::string id;
  std::string name;
  std::string reason;  // Chinese, as the window shows it
  std::string kind;    // its stable English name ("time-out", ...; "unknown" when none came)
};

class ConsoleListener final : public session::SessionListener {
 public:
  // `command` names the subcommand in the lines on `err`; `quiet` keeps the
  // log off `out`.
  ConsoleListener(std::ostream& out, std::ostream& err, std::string_view command, bool quiet,
                  bool show_progress);

  // The log to print; set once, right after the session is made and before
  // it logs anything.
  void attach(const session::OperationLog& log);
  void log_appended(std::uint64_t last_id) override;
  void item_failed(int index, const model::FailedItem& failure) override;
  void item_finished(int index, bool succeeded, int done, int total) override;
  void job_finished(const session::JobResult& result) override;

  // One line on the error stream, out of the progress display's way.
  void error_line(std::string_view line);
  // Prints what is still unprinted and ends the progress line, so that what
  // follows starts on a line of its own.
  void finish();
  std::optional<session::JobResult> finished_job() const;
  std::vector<ItemFailure> failures() const;

 private:
  void print_new_lines();
  void draw_progress();
  void erase_progress();

  mutable std::mutex mutex_;
  std::ostream& out_;
  std::ostream& err_;
  const std::string command_;
  const bool quiet_;
  const bool show_progress_;
  const bool shared_terminal_;
  const session::OperationLog* log_ = nullptr;
  std::uint64_t printed_id_ = 0;
  const std::chrono::steady_clock::time_point started_;
  int done_ = 0;
  int succeeded_ = 0;
  int total_ = 0;
  std::map<int, model::FailedItem> failed_;  // by item index, until its item_finished
  std::vector<ItemFailure> failures_;
  std::optional<session::JobResult> finished_;
};

}  // namespace zantiro::cli
