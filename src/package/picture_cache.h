#pragma once
// PictureCache: what one collection run has learnt about picture addresses,
// so a picture that many items show (a shop's banner, its size chart) is
// fetched once per run. It maps an address to the file it was first saved
// as (a path, never bytes), or to a failure that makes fetching it again
// pointless (a time-out, a host that could not be reached). Empty and
// invalid answers are never remembered: the next item that needs the
// picture fetches it again. Bounded: beyond `capacity` the least recently
// used settled address is forgotten.
//
// One fetch per address at a time: claim() hands an address to the first
// caller, who must settle it; others see it as busy and wait_settled()
// before claiming again. A caller settles every address it claimed before it
// waits, so two workers never wait on each other.
//
// Errors: none; files may vanish behind the cache's back, so a caller treats
// a remembered file it cannot use as a failed save. Threads: any thread,
// several at once (the run's five workers).

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "model/fetch_result.h"

namespace zantiro::net {
class RunControl;
class TimeBudget;
}  // namespace zantiro::net

namespace zantiro::package {

class PictureCache {
 public:
  static constexpr std::size_t kDefaultCapacity = 4096;

  explicit PictureCache(std::size_t capacity = kDefaultCapacity);

  enum class State {
    fetch,   // the caller fetches it now and settles it afterwards
    saved,   // `file` holds the bytes (its extension from the bytes)
    failed,  // fetching it again in this run is pointless: `failure` says why
    busy,    // someone else is fetching it
  };
  struct Claim {
    State state = State::fetch;
    std::filesystem::path file;
    model::FetchKind failure = model::FetchKind::ok;
  };

  Claim claim(const std::string& address);
  // The claimed address was saved as `file`.
  void settle_saved(const std::string& address, const std::filesystem::path& file);
  // The claimed address brought nothing usable: remembered for time-outs,
  // connection failures and untrusted certificates only, forgotten for every
  // other kind.
  void settle_failed(const std::string& address, model::FetchKind kind);
  // Waits until `address` is not busy. False when `control` was stopped or
  // `budget` ran out meanwhile (either may be null); pauses hold the wait.
  bool wait_settled(const std::string& address, const net::RunControl* control,
                    const net::TimeBudget* budget);

  // True for the failures that make another fetch of an address pointless.
  static bool remembered_failure(model::FetchKind kind);

 private:
  struct Entry {
    State state = State::busy;
    std::filesystem::path file;
    model::FetchKind failure = model::FetchKind::ok;
    std::list<std::string>::iterator age;  // in recent_ when settled
  };
  void settle(const std::string& address, Entry settled);
  void forget_oldest();

  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable settled_;
  std::unordered_map<std::string, Entry> entries_;
  // Settled addresses, most recently used first; busy ones are never dropped.
  std::list<std::string> recent_;
};

}  // namespace zantiro::package
