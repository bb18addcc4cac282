#pragma once
// DownloadBytes / fetch_picture / fetch_pictures: the plain GETs that fetch
// pictures. http and https (with certificate checks; HTTP/2 where the host
// offers it); "Accept: */*", no referrer, no cookies; redirections followed,
// to http and https only. Picture addresses are outside input: a host that
// resolves to a link-local address is never contacted
// (net/http_transport.h). Each transfer is bounded by 90 s unless the caller
// says otherwise (pauses not counted).
//
// Errors: never throws. fetch_picture says what went wrong in its
// FetchResult: a status other than 2xx, an empty body, a body cut short or
// larger than `max_bytes` (0: no bound; the transfer ends as soon as it goes
// over) all come back without bytes. DownloadBytes is the older form: the
// body whatever the status code, empty bytes on any failure, a body over
// kDefaultMaxPictureBytes included. fetch_pictures may keep a large body on
// disk instead of memory (FetchedPicture::body_file).
// Threads: any thread, several at once; each thread keeps its connections
// alive between calls (net/http_transport.h).

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/fetch_result.h"
#include "net/body_file.h"
#include "net/http_transport.h"

namespace zantiro::net {

class RunControl;

// The default bound of one picture's size.
inline constexpr std::size_t kDefaultMaxPictureBytes = 32u * 1024 * 1024;
// The default bound of one picture's transfer.
inline constexpr std::chrono::seconds kDefaultPictureTimeout{90};
// The most of one picture's body fetch_pictures keeps in memory; the rest of
// a larger one goes to disk as it arrives. Pictures of items are rarely
// larger, and a run's transfers at once then hold a few tens of MiB at most.
inline constexpr std::size_t kPictureBytesInMemory = 2u * 1024 * 1024;

// With `control`, a pause holds the transfer and a stop aborts it at once.
model::FetchResult fetch_picture(std::string_view address, const RunControl* control = nullptr,
                                 std::size_t max_bytes = kDefaultMaxPictureBytes);

std::string DownloadBytes(std::string_view address, const RunControl* control = nullptr);

struct PictureFetchOptions {
  std::size_t max_bytes = kDefaultMaxPictureBytes;
  std::chrono::milliseconds timeout = kDefaultPictureTimeout;
  TransferLimits limits;
  // A body over `memory_bytes` goes on to a file on this folder's disk (see
  // TransferRequest::body_folder); empty: every body stays in memory.
  std::filesystem::path body_folder;
  std::size_t memory_bytes = kPictureBytesInMemory;
};

// One picture as fetch_pictures hands it over.
struct FetchedPicture {
  // ok with empty bytes when `body_file` holds them.
  model::FetchResult fetch;
  std::optional<BodyFile> body_file;
  // Why the body could not be kept on disk; the fetch failed then.
  std::string disk_error;
};

// Fetches every address as fetch_picture does, several at once (see
// perform_transfers); `done` gets each address's result on the calling
// thread as it ends. A budget that runs out ends the rest as out_of_time.
void fetch_pictures(const std::vector<std::string>& addresses, const RunControl* control,
                    const PictureFetchOptions& options,
                    const std::function<void(std::size_t index, FetchedPicture&&)>& done);

}  // namespace zantiro::net
