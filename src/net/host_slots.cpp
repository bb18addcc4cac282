#include "net/host_slots.h"

namespace zantiro::net {

HostSlots::HostSlots(int per_host, std::chrono::milliseconds retry_after)
    : per_host_(per_host), retry_after_(retry_after) {}

bool HostSlots::try_acquire(const std::string& host) {
  std::lock_guard lock(mutex_);
  int& open = open_[host];
  if (per_host_ > 0 && open >= per_host_) return false;
  ++open;
  return true;
}

void HostSlots::release(const std::string& host) {
  std::lock_guard lock(mutex_);
  const auto it = open_.find(host);
  if (it == open_.end()) return;
  // Emptied hosts go, so the map holds only the hosts in use.
  if (--it->second <= 0) open_.erase(it);
}

void HostSlots::note_unanswered(const std::string& host) {
  std::lock_guard lock(mutex_);
  Silence& silence = unanswered_[host];
  ++silence.count;
  silence.last = std::chrono::steady_clock::now();
}

void HostSlots::note_answered(const std::string& host) {
  std::lock_guard lock(mutex_);
  unanswered_.erase(host);
}

bool HostSlots::unresponsive(const std::string& host) {
  std::lock_guard lock(mutex_);
  const auto it = unanswered_.find(host);
  if (it == unanswered_.end() || it->second.count < kUnansweredLimit) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - it->second.last < retry_after_) return true;
  // This caller's transfer is the one that asks again; the others wait for
  // what it learns (or for the next retry time).
  it->second.last = now;
  return false;
}

}  // namespace zantiro::net
