/*
 * Keeps one entry per picture address under a single mutex. claim() inserts a busy entry for a new
 * address, settle() replaces a busy entry with a saved or remembered-failed one and puts its
 * address at the front of recent_, and wait_settled() polls the entry on the condition variable. A
 * settled entry keeps an iterator into recent_, so a hit moves to the front in constant time and
 * forget_oldest() drops the back. A busy entry is never in recent_, so eviction only removes
 * settled addresses.
 */
#include "package/picture_cache.h"

#include <chrono>
#include <utility>

#include "net/run_control.h"
#include "net/time_budget.h"

namespace zantiro::package {

PictureCache::PictureCache(std::size_t capacity) : capacity_(capacity) {}

bool PictureCache::remembered_failure(model::FetchKind kind) {
  return kind == model::FetchKind::timed_out || kind == model::FetchKind::connection_failed ||
         kind == model::FetchKind::certificate;
}

PictureCache::Claim PictureCache::claim(const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(address);
  if (it == entries_.end()) {
    // The default Entry is busy, so later claimers of this address wait; the returned Claim{}
    // tells this caller to fetch.
    entries_.emplace(address, Entry{});
    return {};
  }
  Entry& entry = it->second;
  if (entry.state == State::busy) return {State::busy, {}, model::FetchKind::ok};
  // A hit counts as use: splice moves the node to the front without invalidating the iterator
  // stored in the entry.
  recent_.splice(recent_.begin(), recent_, entry.age);
  return {entry.state, entry.file, entry.failure};
}

void PictureCache::settle_saved(const std::string& address, const std::filesystem::path& file) {
  settle(address, Entry{State::saved, file, model::FetchKind::ok, {}});
}

void PictureCache::settle_failed(const std::string& address, model::FetchKind kind) {
  if (remembered_failure(kind)) {
    settle(address, Entry{State::failed, {}, kind, {}});
    return;
  }
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(address);
    // A forgotten failure erases the busy entry, so waiters see the address as gone and their next
    // claim becomes a fresh fetch.
    if (it != entries_.end() && it->second.state == State::busy) entries_.erase(it);
  }
  settled_.notify_all();
}

void PictureCache::settle(const std::string& address, Entry settled) {
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(address);
    // Only a busy entry is settled; a settle for an address that is not busy changes nothing but
    // still wakes the waiters.
    if (it != entries_.end() && it->second.state == State::busy) {
      recent_.push_front(address);
      settled.age = recent_.begin();
      it->second = std::move(settled);
      while (recent_.size() > capacity_) forget_oldest();
    }
  }
  settled_.notify_all();
}

void PictureCache::forget_oldest() {
  entries_.erase(recent_.back());
  recent_.pop_back();
}

bool PictureCache::wait_settled(const std::string& address, const net::RunControl* control,
                                const net::TimeBudget* budget) {
  // Short slices: a stop or an exhausted budget is noticed without a signal.
  constexpr auto kSlice = std::chrono::milliseconds(50);
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto it = entries_.find(address);
    // A missing entry also ends the wait (the failure was forgotten or the result evicted), and
    // the caller claims again.
    if (it == entries_.end() || it->second.state != State::busy) return true;
    if (control != nullptr && control->stop_requested()) return false;
    if (budget != nullptr && budget->exhausted()) return false;
    settled_.wait_for(lock, kSlice);
  }
}

}  // namespace zantiro::package
