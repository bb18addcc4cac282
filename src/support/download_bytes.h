#pragma once
// DownloadBytes: the plain GET that fetches pictures. http and https (with
// certificate checks); "Accept: */*", no referrer, no cookies; redirections
// followed. The whole call is bounded by 90 s (pauses not counted).
//
// Errors: never throws. Returns the body whatever the status code; empty
// bytes on an empty or malformed address, any network failure (a body cut
// short included: a truncated picture is never returned), a time-out or a stop.
// Threads: any thread, several at once; each thread keeps its connections
// alive between calls (support/http_transport.h).

#include <string>
#include <string_view>

namespace zantiro::support {

class RunControl;

// With `control`, a pause holds the transfer and a stop aborts it at once.
std::string DownloadBytes(std::string_view address, const RunControl* control = nullptr);

}  // namespace zantiro::support
