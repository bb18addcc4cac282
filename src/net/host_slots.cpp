#include "net/host_slots.h"

namespace zantiro::net {

HostSlots::HostSlots(int per_host) : per_host_(per_host) {}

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

}  // namespace zantiro::net
