/*
 * Fetches a page over HTTP and returns its text as UTF-8. fetch_page_text runs the request with
 * the loader's timeout and size cap, and turns a failed fetch or a non-2xx status into an error.
 * On success it passes the body and its Content-Type header to page_text_utf8. page_text_utf8
 * looks for the charset in the header, then in the page's first 4096 bytes, and converts the text.
 * PageLoader runs each fetch on a thread of its own; its destructor stops them through the shared
 * RunControl and joins them.
 */
#include "ui/logic/page_loader.h"

#include <algorithm>
#include <utility>

#include "net/http_requester.h"
#include "text/text_codec.h"
#include "text/text_helpers.h"

namespace zantiro::ui {

namespace {

std::string folded(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), text::fold_ascii);
  return out;
}

// The name after "charset=" in `text`, folded, without quotes; "" if none.
std::string charset_in(std::string_view text) {
  const std::string lower = folded(text);
  const auto at = lower.find("charset=");
  if (at == std::string::npos) return {};
  // 8 is the length of "charset=". The name is read from the folded copy, so "UTF-8" comes back as
  // "utf-8".
  std::string_view rest = std::string_view(lower).substr(at + 8);
  rest = text::trim(rest, " \t\"'");
  const auto end = rest.find_first_of(" \t\r\n\"';,/>");
  return std::string(rest.substr(0, end));
}

// Where a page's meta tag says its charset: early in the head.
constexpr std::size_t kMetaWindow = 4096;

// The value of header `name` in a block of "Name: value\r\n" lines.
std::string header_value(std::string_view headers, std::string_view name) {
  const std::string wanted = folded(name);
  std::size_t start = 0;
  while (start < headers.size()) {
    std::size_t end = headers.find("\r\n", start);
    if (end == std::string_view::npos) end = headers.size();
    const std::string_view line = headers.substr(start, end - start);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && folded(text::trim(line.substr(0, colon))) == wanted) {
      return std::string(text::trim(line.substr(colon + 1)));
    }
    // This steps over the CRLF. Once start passes the end of the block, the loop ends with no
    // match.
    start = end + 2;
  }
  return {};
}

}  // namespace

std::string page_text_utf8(std::string_view bytes, std::string_view content_type) {
  std::string charset = charset_in(content_type);
  // Only the first kMetaWindow bytes are searched. A charset declared later is not seen, and
  // decode_file_text decides instead.
  if (charset.empty()) charset = charset_in(bytes.substr(0, std::min(bytes.size(), kMetaWindow)));
  if (charset == "utf-8" || charset == "utf8") return std::string(bytes);
  if (charset == "gbk" || charset == "gb2312" || charset == "gb18030" || charset == "x-gbk" ||
      charset == "cp936") {
    return text::gbk_to_utf8(bytes);
  }
  return text::decode_file_text(bytes);
}

PageLoad fetch_page_text(const std::string& address, const net::RunControl* control) {
  PageLoad load;
  load.address = address;
  if (text::trim(address).empty()) {
    load.error = "no address";
    return load;
  }
  std::string headers;
  const model::FetchResult fetched =
      net::HttpRequester{.address = address,
                         .timeout_seconds = PageLoader::kTimeoutSeconds,
                         .response_headers = &headers,
                         .max_body_bytes = PageLoader::kMaxPageBytes}
          .fetch(control);
  if (!fetched.ok()) {
    load.error = fetched.reason();
  } else if (fetched.http_status < 200 || fetched.http_status > 299) {
    load.error = "HTTP 状态 " + std::to_string(fetched.http_status);
  } else {
    load.html = page_text_utf8(fetched.bytes, header_value(headers, "Content-Type"));
  }
  return load;
}

void PageLoader::load(std::string address, Done done) {
  const std::lock_guard lock(mutex_);
  // Each call adds one thread to threads_. Threads are joined only in the destructor, under the
  // same mutex.
  threads_.emplace_back([this, address = std::move(address), done = std::move(done)] {
    PageLoad load = fetch_page_text(address, &control_);
    // A loader being destroyed reports nothing: its owner is going too.
    if (control_.stop_requested()) return;
    done(std::move(load));
  });
}

PageLoader::~PageLoader() {
  // Stopping before taking the lock lets running fetches end early. Threads that finish after this
  // see stop_requested and skip `done`. Holding the lock keeps load() from adding a thread while
  // the loop joins.
  control_.stop();
  const std::lock_guard lock(mutex_);
  for (auto& thread : threads_) thread.join();
}

}  // namespace zantiro::ui
