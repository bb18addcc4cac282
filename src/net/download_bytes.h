#pragma once
// DownloadBytes / fetch_picture: the plain GET that fetches pictures. http
// and https (with certificate checks); "Accept: */*", no referrer, no
// cookies; redirections followed, to http and https only. Picture addresses
// are outside input: a host that resolves to a link-local address is never
// contacted (net/http_transport.h). The whole call is bounded by 90 s
// (pauses not counted).
//
// Errors: never throws. fetch_picture says what went wrong in its
// FetchResult: a status other than 2xx, an empty body, a body cut short or
// larger than `max_bytes` (0: no bound; the transfer ends as soon as it goes
// over) all come back without bytes. DownloadBytes is the older form: the
// body whatever the status code, empty bytes on any failure, a body over
// kDefaultMaxPictureBytes included.
// Threads: any thread, several at once; each thread keeps its connections
// alive between calls (net/http_transport.h).

#include <cstddef>
#include <string>
#include <string_view>

#include "model/fetch_result.h"

namespace zantiro::net {

class RunControl;

// The default bound of one picture's size.
inline constexpr std::size_t kDefaultMaxPictureBytes = 32u * 1024 * 1024;

// With `control`, a pause holds the transfer and a stop aborts it at once.
model::FetchResult fetch_picture(std::string_view address, const RunControl* control = nullptr,
                                 std::size_t max_bytes = kDefaultMaxPictureBytes);

std::string DownloadBytes(std::string_view address, const RunControl* control = nullptr);

}  // namespace zantiro::net
