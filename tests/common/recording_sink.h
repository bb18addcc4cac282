/*
 * Collects every EventSink callback into vectors behind one mutex, so test threads can read while
 * workers still report. Getters return copies taken under the lock, so a test never sees a vector
 * in the middle of an append. item_failed checks the finishes recorded so far to flag a failure
 * told after its item ended. in_list_order puts failures told in any thread order back into index
 * order.
 */
#pragma once
// An EventSink that keeps everything it is told, for assertions. Thread-safe.

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/event_sink.h"

namespace zantiro::testing {

// Failures told as (index, failure) from several threads, in list order.
inline std::vector<model::FailedItem> in_list_order(
    std::vector<std::pair<int, model::FailedItem>> told) {
  // stable_sort keeps failures for the same index in the order they were told, so
  // (3,a),(1,b),(3,c) becomes b,a,c.
  std::stable_sort(told.begin(), told.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<model::FailedItem> in_order;
  for (auto& entry : told) in_order.push_back(std::move(entry.second));
  return in_order;
}

class RecordingSink : public model::EventSink {
 public:
  void log_line(const std::string& text) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(text);
  }
  void rows_appended(const std::vector<model::ItemRow>& rows) override {
    std::lock_guard lock(mutex_);
    rows_.insert(rows_.end(), rows.begin(), rows.end());
  }
  void item_failed(int index, const model::FailedItem& failure) override {
    std::lock_guard lock(mutex_);
    failures_.emplace_back(index, failure);
    // Only finishes already recorded are seen, so this flags a finish that came first; a failure
    // told before its finish leaves the flag false.
    for (const auto& item : items_) {
      if (item.first == index) failed_after_finished_ = true;
    }
  }
  void item_finished(int index, bool succeeded) override {
    std::lock_guard lock(mutex_);
    items_.emplace_back(index, succeeded);
  }
  void run_finished(const model::RunSummary& summary) override {
    std::lock_guard lock(mutex_);
    summary_ = summary;
    // Counted rather than flagged, so a test can tell one run_finished from several; summary_
    // keeps the last one.
    ++runs_finished_;
  }
  void crawl_finished() override {
    std::lock_guard lock(mutex_);
    ++crawls_finished_;
  }

  std::vector<std::string> lines() const { std::lock_guard lock(mutex_); return lines_; }
  std::vector<model::ItemRow> rows() const { std::lock_guard lock(mutex_); return rows_; }
  std::vector<std::pair<int, bool>> items() const { std::lock_guard lock(mutex_); return items_; }
  std::optional<model::RunSummary> summary() const { std::lock_guard lock(mutex_); return summary_; }
  // The failures told, in list order.
  std::vector<model::FailedItem> failures() const {
    std::lock_guard lock(mutex_);
    return in_list_order(failures_);
  }
  // Whether an item_failed came after that item's item_finished.
  bool failed_after_finished() const { std::lock_guard lock(mutex_); return failed_after_finished_; }
  int runs_finished() const { std::lock_guard lock(mutex_); return runs_finished_; }
  int crawls_finished() const { std::lock_guard lock(mutex_); return crawls_finished_; }

 private:
  // mutable so the const getters can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<model::ItemRow> rows_;
  std::vector<std::pair<int, bool>> items_;
  std::vector<std::pair<int, model::FailedItem>> failures_;
  bool failed_after_finished_ = false;
  std::optional<model::RunSummary> summary_;
  int runs_finished_ = 0;
  int crawls_finished_ = 0;
};

}  // namespace zantiro::testing
