#pragma once
// HostSlots: a run-wide cap on the transfers open to one host at once, shared
// by every worker's parallel picture transfers. curl's own per-host cap
// (CURLMOPT_MAX_HOST_CONNECTIONS) counts the connections of one multi handle,
// that is of one worker; this counter spans the run. It never blocks: a
// worker whose host is full drives its other transfers and asks again.
//
// It also keeps which hosts stopped answering in this run: after
// kUnansweredLimit time-outs or failed connections with no answer in
// between, a host is unresponsive and its further transfers fail at once
// (a dead host must not cost a time-out per picture); any answer from it
// trusts it again. So that an answer can come at all, one transfer to an
// unresponsive host is let through once `retry_after` has passed since its
// last failure or the last such try.
//
// Errors: none. Threads: any thread, several at once.

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace zantiro::net {

class HostSlots {
 public:
  static constexpr std::chrono::milliseconds kDefaultRetryAfter{60000};

  // `per_host` zero or below: no cap.
  explicit HostSlots(int per_host, std::chrono::milliseconds retry_after = kDefaultRetryAfter);

  // Takes one slot of `host` ("name:port") when one is free.
  bool try_acquire(const std::string& host);
  // Gives back a slot taken by try_acquire.
  void release(const std::string& host);

  int per_host() const { return per_host_; }

  static constexpr int kUnansweredLimit = 2;
  // A transfer to `host` timed out or could not connect.
  void note_unanswered(const std::string& host);
  // `host` answered (whatever the status).
  void note_answered(const std::string& host);
  // True when a transfer to `host` is not to be sent now; a false answer
  // for an unresponsive host (its retry) counts as that retry.
  bool unresponsive(const std::string& host);

 private:
  const int per_host_;
  std::mutex mutex_;
  std::map<std::string, int> open_;  // hosts with at least one slot taken
  struct Silence {
    int count = 0;  // transfers unanswered since the last answer
    std::chrono::steady_clock::time_point last;
  };
  const std::chrono::milliseconds retry_after_;
  std::map<std::string, Silence> unanswered_;  // hosts whose last transfers went unanswered
};

}  // namespace zantiro::net
