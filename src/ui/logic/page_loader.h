#pragma once
// PageLoader: fetches the vendor's news and help pages off the window thread.
// load() returns at once; the fetch runs on a thread of the loader's own and
// hands its PageLoad to the callback on that thread (a window posts it on to
// its own thread). The page text comes back as UTF-8 whatever the page's
// charset (GBK pages are common).
//
// Errors: a failed fetch is a PageLoad with `error` set, never an exception;
// a status other than 2xx or an empty page count as failures. Threads:
// load() from one thread (the owner's); the callback runs on the loader's
// thread. The destructor stops the fetches at once and joins them; no
// callback runs after it returned.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/run_control.h"

namespace zantiro::ui {

struct PageLoad {
  std::string address;
  std::string html;   // UTF-8
  std::string error;  // "" or why the page could not be had
  bool ok() const { return error.empty(); }
};

// The page's bytes as UTF-8: the charset of the Content-Type header, else of
// the page's own meta tag; without either, valid UTF-8 stays and anything
// else is read as GBK.
std::string page_text_utf8(std::string_view bytes, std::string_view content_type);

class PageLoader {
 public:
  using Done = std::function<void(PageLoad)>;

  static constexpr int kTimeoutSeconds = 20;
  static constexpr std::size_t kMaxPageBytes = 4u * 1024 * 1024;

  PageLoader() = default;
  ~PageLoader();
  PageLoader(const PageLoader&) = delete;
  PageLoader& operator=(const PageLoader&) = delete;

  // Fetches `address` and calls `done` once with the outcome. An empty
  // address fails without a fetch (still on the loader's thread).
  void load(std::string address, Done done);

 private:
  net::RunControl control_;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

// The same fetch on the calling thread; `control` may stop it.
PageLoad fetch_page_text(const std::string& address, const net::RunControl* control = nullptr);

}  // namespace zantiro::ui
