#pragma once
// HostSlots: a run-wide cap on the transfers open to one host at once, shared
// by every worker's parallel picture transfers. curl's own per-host cap
// (CURLMOPT_MAX_HOST_CONNECTIONS) counts the connections of one multi handle,
// that is of one worker; this counter spans the run. It never blocks: a
// worker whose host is full drives its other transfers and asks again.
//
// Errors: none. Threads: any thread, several at once.

#include <map>
#include <mutex>
#include <string>

namespace zantiro::net {

class HostSlots {
 public:
  // `per_host` zero or below: no cap.
  explicit HostSlots(int per_host);

  // Takes one slot of `host` ("name:port") when one is free.
  bool try_acquire(const std::string& host);
  // Gives back a slot taken by try_acquire.
  void release(const std::string& host);

  int per_host() const { return per_host_; }

 private:
  const int per_host_;
  std::mutex mutex_;
  std::map<std::string, int> open_;  // hosts with at least one slot taken
};

}  // namespace zantiro::net
