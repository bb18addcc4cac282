/*
 * Runs one stage's picture tasks through a Downloads object. run() makes the first task of each
 * address its leader, claims the leaders in the shared cache, and fetches the claimed ones through
 * fetch_and_save(). It waits on those another worker is fetching and claims them again, then gives
 * every follower the leader's outcome or a file of its own. fetch() either calls a given fetcher
 * one address at a time or hands all addresses to net::fetch_pictures. Each result reaches
 * finish(), which writes the file, records the outcome and settles the cache entry. outcomes_ is
 * indexed like tasks_ and starts at stopped.
 */
#include "package/picture_downloads.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include "net/download_bytes.h"
#include "net/run_control.h"
#include "net/time_budget.h"
#include "package/item_job.h"
#include "package/picture_cache.h"
#include "package/picture_type.h"
#include "text/atomic_file.h"

namespace zantiro::package {
namespace {

namespace fs = std::filesystem;
using State = PictureOutcome::State;
using Done = std::function<void(std::size_t, net::FetchedPicture&&)>;

// These are the answer kinds that may differ on a second try; a time-out, a failed connection, a
// stop or an exhausted budget falls to false.
bool worth_another_fetch(model::FetchKind kind) {
  switch (kind) {
    case model::FetchKind::empty_body:
    case model::FetchKind::http_status:
    case model::FetchKind::truncated:
    case model::FetchKind::too_large:
    case model::FetchKind::not_a_picture:
      return true;
    default:
      return false;
  }
}

// A stop and an exhausted budget are reported as such; every other failed kind counts as not
// fetched.
State state_of_failure(model::FetchKind kind) {
  if (kind == model::FetchKind::stopped) return State::stopped;
  if (kind == model::FetchKind::out_of_time) return State::skipped;
  return State::not_fetched;
}

// The first bytes of a file, enough for SniffPictureType.
std::string file_head(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(kSniffedBytes, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // gcount is the number of bytes actually read, so a file shorter than kSniffedBytes yields a
  // shorter head and an unreadable one yields an empty head.
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return head;
}

fs::path target_of(const PictureTask& task, std::string_view bytes) {
  const std::string extension = task.typed_extension ? SniffPictureType(bytes) : "tbi";
  return task.folder / (task.stem + "." + extension);
}

class Downloads {
 public:
  Downloads(const std::vector<PictureTask>& tasks, const PictureSetup& setup, bool retry_once)
      : tasks_(tasks), setup_(setup), retry_once_(retry_once), outcomes_(tasks.size()) {}

  std::vector<PictureOutcome> run();

 private:
  void fetch(const std::vector<std::size_t>& which, const Done& done) const;
  // Fetches the given leaders (and once more those that merit it) and
  // settles each of them in the cache.
  void fetch_and_save(const std::vector<std::size_t>& which);
  // `why`: a reason more telling than the fetch's kind, or "".
  void finish(std::size_t i, net::FetchedPicture&& fetched, std::string why = {});
  void place(std::size_t i, const fs::path& source);
  bool stopped() const { return setup_.control != nullptr && setup_.control->stop_requested(); }

  const std::vector<PictureTask>& tasks_;
  const PictureSetup& setup_;
  const bool retry_once_;
  std::vector<PictureOutcome> outcomes_;
};

void Downloads::fetch(const std::vector<std::size_t>& which, const Done& done) const {
  if (which.empty()) return;
  if (setup_.fetcher) {
    // The fetcher is called in order, and stop and budget are checked before each call, so the
    // remaining addresses are reported without being fetched; `k` is the position in `which`, as
    // on the network path.
    for (std::size_t k = 0; k < which.size(); ++k) {
      model::FetchResult fetched;
      if (stopped()) {
        fetched.kind = model::FetchKind::stopped;
      } else if (setup_.budget != nullptr && setup_.budget->exhausted()) {
        fetched.kind = model::FetchKind::out_of_time;
      } else {
        fetched = setup_.fetcher(tasks_[which[k]].address, setup_.control, setup_.max_bytes);
      }
      done(k, {std::move(fetched), std::nullopt, {}});
    }
    return;
  }
  std::vector<std::string> addresses;
  addresses.reserve(which.size());
  for (const std::size_t i : which) addresses.push_back(tasks_[i].address);
  net::PictureFetchOptions options;
  options.max_bytes = setup_.max_bytes;
  // A zero or negative timeout leaves the options' own default in place.
  if (setup_.timeout > std::chrono::milliseconds::zero()) options.timeout = setup_.timeout;
  options.limits.max_parallel = setup_.parallel;
  options.limits.hosts = setup_.hosts;
  options.limits.budget = setup_.budget;
  // Large bodies wait on the disk their picture goes to, not in memory.
  options.body_folder = tasks_[which.front()].folder;
  net::fetch_pictures(addresses, setup_.control, options, done);
}

void Downloads::fetch_and_save(const std::vector<std::size_t>& which) {
  std::vector<std::size_t> again;
  // In the first pass, a failure that may differ next time is queued in `again` with its first
  // reason, and its cache claim stays busy; every other result is finished at once.
  fetch(which, [&](std::size_t k, net::FetchedPicture&& fetched) {
    const std::size_t i = which[k];
    std::string why = keep_storable_picture(fetched.fetch, fetched.body_file);
    // A result with a disk error is never retried; finish reports it as not written.
    if (!fetched.fetch.ok() && fetched.disk_error.empty() && retry_once_ &&
        worth_another_fetch(fetched.fetch.kind)) {
      outcomes_[i].retried = true;
      outcomes_[i].first_reason = why.empty() ? fetched.fetch.reason() : std::move(why);
      again.push_back(i);
      return;
    }
    finish(i, std::move(fetched), std::move(why));
  });
  // In the second pass every result is final, so each retried task is finished and its cache claim
  // is settled, whatever its kind.
  fetch(again, [&](std::size_t k, net::FetchedPicture&& fetched) {
    std::string why = keep_storable_picture(fetched.fetch, fetched.body_file);
    finish(again[k], std::move(fetched), std::move(why));
  });
}

void Downloads::finish(std::size_t i, net::FetchedPicture&& picture, std::string why) {
  const PictureTask& task = tasks_[i];
  PictureOutcome& outcome = outcomes_[i];
  const model::FetchResult& fetched = picture.fetch;
  std::string error = std::move(picture.disk_error);
  // For a failed fetch without a disk error, the cache remembers only the kinds that
  // remembered_failure accepts and forgets the rest.
  if (!fetched.ok() && error.empty()) {
    outcome.state = state_of_failure(fetched.kind);
    outcome.reason = why.empty() ? fetched.reason() : std::move(why);
    if (setup_.cache != nullptr) setup_.cache->settle_failed(task.address, fetched.kind);
    return;
  }
  fs::path file;
  if (!error.empty()) {
    // The body had nowhere to wait: this folder's disk refused it.
  } else if (const std::optional<net::BodyFile>& body = picture.body_file) {
    // A body waiting on disk is named from its first bytes and streamed into the target, so it is
    // never read whole into memory.
    file = target_of(task, body->head(kSniffedBytes));
    error = text::write_file_atomically_checked(file, [&body](const auto& put) {
              return body->read(put).error;
            }).error;
  } else {
    file = target_of(task, fetched.bytes);
    error = text::write_file_atomically(file, fetched.bytes).error;
  }
  if (!error.empty()) {
    outcome.state = State::not_written;
    outcome.reason = std::move(error);
    // Nothing is known about the address itself: the next item tries it.
    if (setup_.cache != nullptr) setup_.cache->settle_failed(task.address, model::FetchKind::ok);
    return;
  }
  outcome.state = State::saved;
  outcome.file = file;
  if (setup_.cache != nullptr) setup_.cache->settle_saved(task.address, file);
}

void Downloads::place(std::size_t i, const fs::path& source) {
  const PictureTask& task = tasks_[i];
  PictureOutcome& outcome = outcomes_[i];
  // If the source has vanished from the cache, link_or_copy fails and the task is reported as not
  // written.
  const fs::path file = target_of(task, task.typed_extension ? file_head(source) : std::string());
  std::string error = link_or_copy(source, file);
  if (!error.empty()) {
    outcome.state = State::not_written;
    outcome.reason = std::move(error);
    return;
  }
  outcome.state = State::saved;
  outcome.file = file;
}

std::vector<PictureOutcome> Downloads::run() {
  // The first task of each address speaks for the others.
  std::vector<std::size_t> leader(tasks_.size());
  std::vector<std::size_t> open;
  {
    std::map<std::string, std::size_t> first;
    for (std::size_t i = 0; i < tasks_.size(); ++i) {
      // emplace keeps the first index for an address. For example, tasks with addresses A, B, A
      // get leaders 0, 1, 0 and open = {0, 1}.
      leader[i] = first.emplace(tasks_[i].address, i).first->second;
      if (leader[i] == i) open.push_back(i);
    }
  }
  while (!open.empty()) {
    std::vector<std::size_t> to_fetch;
    std::vector<std::size_t> busy;
    for (const std::size_t i : open) {
      // Without a cache every leader is fetched, busy stays empty, and the loop ends after one
      // pass.
      if (setup_.cache == nullptr) {
        to_fetch.push_back(i);
        continue;
      }
      const PictureCache::Claim claim = setup_.cache->claim(tasks_[i].address);
      switch (claim.state) {
        case PictureCache::State::fetch:
          to_fetch.push_back(i);
          break;
        case PictureCache::State::saved:
          place(i, claim.file);
          break;
        // A remembered failure is reported with the reason of its kind, as if this task had
        // fetched it.
        case PictureCache::State::failed: {
          model::FetchResult remembered;
          remembered.kind = claim.failure;
          outcomes_[i].state = State::not_fetched;
          outcomes_[i].reason = remembered.reason();
          break;
        }
        case PictureCache::State::busy:
          busy.push_back(i);
          break;
      }
    }
    // Every claim is settled here, before this worker waits for another's.
    fetch_and_save(to_fetch);
    open.clear();
    for (const std::size_t i : busy) {
      // True means the other fetch settled or its entry is gone. On the next pass this task is
      // claimed again and may be placed, reported as failed, or fetched by this worker.
      if (setup_.cache->wait_settled(tasks_[i].address, setup_.control, setup_.budget)) {
        open.push_back(i);
      } else {
        // A failed wait is reported as stopped if a stop was requested; otherwise the budget ran
        // out.
        outcomes_[i].state = stopped() ? State::stopped : State::skipped;
      }
    }
  }
  for (std::size_t i = 0; i < tasks_.size(); ++i) {
    const std::size_t first = leader[i];
    if (first == i) continue;
    const PictureOutcome& original = outcomes_[first];
    // A follower of a failed leader copies the leader's whole outcome, its reasons and retry flag
    // included. A follower of a saved leader gets its own file under its own stem.
    if (original.state != State::saved) {
      outcomes_[i] = original;
      continue;
    }
    place(i, original.file);
  }
  return std::move(outcomes_);
}

}  // namespace

PictureSetup picture_setup(const ItemJob& job, std::size_t max_bytes, int parallel,
                           std::chrono::milliseconds timeout, const PictureFetcher& fetcher) {
  PictureSetup setup;
  setup.fetcher = fetcher;
  setup.control = job.control;
  setup.max_bytes = max_bytes;
  setup.timeout = timeout;
  setup.parallel = parallel;
  setup.hosts = job.hosts;
  setup.budget = job.budget;
  setup.cache = job.cache;
  return setup;
}

std::vector<PictureOutcome> download_pictures(const std::vector<PictureTask>& tasks,
                                              const PictureSetup& setup, bool retry_once) {
  return Downloads(tasks, setup, retry_once).run();
}

std::string link_or_copy(const fs::path& source, const fs::path& target) {
  std::error_code error;
  // The same file already (two items of one title share a folder).
  if (fs::equivalent(source, target, error)) return {};
  fs::path temporary = target;
  // The random suffix keeps the temporaries of workers placing the same target apart, and the
  // target itself changes only at the final rename.
  temporary += ".link-" + std::to_string(std::random_device{}());
  error.clear();
  // A hard link can fail, for example across filesystems; a copy then takes its place.
  fs::create_hard_link(source, temporary, error);
  if (error) {
    error.clear();
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
    if (error) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return "cannot copy " + source.string() + ": " + error.message();
    }
  }
  // rename replaces an existing target. On failure the temporary is removed, so no stray file
  // stays in the folder.
  fs::rename(temporary, target, error);
  if (error) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return "cannot rename " + temporary.string() + ": " + error.message();
  }
  return {};
}

}  // namespace zantiro::package
