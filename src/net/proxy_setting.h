#pragma once
// The user's proxy for every request the program makes: one process-wide
// value, because the requests (gateway calls, the credential document, pages,
// pictures, the window's news and help pages) start in many modules that do
// not all hold the processing options; the session sets it from its settings
// at start-up and on every change or save, and the transport reads it at the
// start of each transfer, so a change applies from the next request on. A
// collection run fixes the proxy it started with on its run control
// (RunControl::fix_proxy), so a change meanwhile waits for the next run.
//
// The value is what the user typed: "http://host:port", "socks5://host:port",
// "socks5h://host:port", or a bare "host:port" (an HTTP proxy); it serves
// http and https addresses alike. Empty: the transport sets no proxy, so
// libcurl applies http_proxy, https_proxy, ALL_PROXY and no_proxy itself.
// A requester's own proxy (HttpRequester::proxy, StartupRequester::proxy)
// takes precedence for the addresses it covers.
// Errors: none here; a proxy that cannot be reached fails the request like
// any unreachable host. Threads: any thread; guarded by a mutex.

#include <string>
#include <string_view>

namespace zantiro::net {

// Surrounding blanks are removed.
void set_process_proxy(std::string_view proxy);
std::string process_proxy();

}  // namespace zantiro::net
