#pragma once
// download_pictures: fetches and saves one stage's pictures the way the whole
// run shares the network. Up to `parallel` transfers at once on the calling
// thread (curl multi), capped per host across the run; an address that
// appears more than once is fetched once and the others get their own file
// from the first; with the run's PictureCache, an address another item
// already saved is linked (or copied) instead of fetched, and one that timed
// out or could not connect is not tried again; a host that stopped answering
// in this run fails its further pictures at once as "主机无响应"
// (net::HostSlots). A picture whose answer was
// empty or invalid is fetched once more when the stage asks for it. Bytes
// are written as each transfer ends and never kept beyond it; the part of a
// body beyond net::kPictureBytesInMemory waits in a file on the disk of the
// first task's folder instead of memory, however many arrive at once, and
// goes when its transfer fails or is written (checked before the rename
// puts it in place); a WebP answer
// is written as JPEG, and one that does not convert is a failed picture
// with the converter's reason (package/picture_fetcher.h).
//
// Errors: never throws; each picture's outcome says what became of it.
// Threads: the calling worker's; the cache and host slots are shared by the
// run's workers and the control, budget and fetcher must outlive the call.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "model/fetch_result.h"
#include "package/picture_fetcher.h"

namespace zantiro::net {
class HostSlots;
class RunControl;
class TimeBudget;
}  // namespace zantiro::net

namespace zantiro::package {

class PictureCache;
struct ItemJob;

struct PictureTask {
  std::string address;  // as it is fetched
  std::filesystem::path folder;
  std::string stem;  // the file name without its extension
  // The extension the bytes call for (SniffPictureType); else ".tbi".
  bool typed_extension = false;
};

struct PictureOutcome {
  enum class State {
    saved,
    not_fetched,  // no usable bytes: `reason` says why
    not_written,  // fetched, but the file could not be made: `reason` says why
    skipped,      // the item's time budget ran out first
    stopped,
  };
  State state = State::stopped;
  std::filesystem::path file;  // when saved
  std::string reason;
  // Fetched a second time; `first_reason` says why the first one failed.
  bool retried = false;
  std::string first_reason;
};

// How a stage reaches the pictures.
struct PictureSetup {
  // Empty: the network, `parallel` at a time. A given fetcher is called one
  // picture after another (fuzzing, tools).
  PictureFetcher fetcher;
  const net::RunControl* control = nullptr;
  std::size_t max_bytes = 0;
  std::chrono::milliseconds timeout{0};
  int parallel = 1;
  net::HostSlots* hosts = nullptr;
  const net::TimeBudget* budget = nullptr;
  PictureCache* cache = nullptr;
};

// The setup of one item's stage from its job and the options of the moment.
PictureSetup picture_setup(const ItemJob& job, std::size_t max_bytes, int parallel,
                           std::chrono::milliseconds timeout, const PictureFetcher& fetcher);

// One outcome per task, in the tasks' order. `retry_once`: an empty or
// invalid answer (empty body, error status, cut short, too large, no
// picture) is fetched once more; a time-out or a failed connection never is.
std::vector<PictureOutcome> download_pictures(const std::vector<PictureTask>& tasks,
                                              const PictureSetup& setup, bool retry_once);

// Gives `target` the bytes of `source`: a hard link, or a copy where linking
// fails; replaces an older `target` whole. "" when done, else why not.
std::string link_or_copy(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace zantiro::package
