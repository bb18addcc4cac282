#pragma once
// The application credentials the item requests are signed with, in the order
// of the vendor's credential document (PresetInfo), addressed 1..size().
//
// A pool is filled once at start-up and frozen: share it as
// std::shared_ptr<const CredentialPool> (or a const reference). Any number of
// threads may read it at once without locks; it has no mutable state.
// Errors: loading never throws; an unreachable server, an empty body or a body
// that is not XML give an empty pool, which the caller treats as fatal.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zantiro::openplatform {

struct AppCredential {
  std::string key;
  std::string secret;

  bool operator==(const AppCredential&) const = default;
};

class CredentialPool {
 public:
  CredentialPool() = default;
  explicit CredentialPool(std::vector<AppCredential> entries) : entries_(std::move(entries)) {}

  int size() const { return static_cast<int>(entries_.size()); }
  bool empty() const { return entries_.empty(); }
  // Position is 1-based; outside 1..size() an empty credential is returned.
  const AppCredential& at(int position) const;
  const std::vector<AppCredential>& entries() const { return entries_; }

 private:
  std::vector<AppCredential> entries_;
};

// Start-up status text and message box text when no credential could be loaded.
inline constexpr std::string_view kPresetLoadFailedMessage = "预定信息 加载失败，请重新启动--";

// One credential per child element of the root, whatever its name, in
// document order: attributes "appkey" and "appsecret" (absent reads as "").
// Deeper elements are ignored. Empty or non-XML bytes give an empty pool.
CredentialPool parse_preset_info(std::string_view bytes);

struct PresetInfoResult {
  std::shared_ptr<const CredentialPool> pool;  // never null
  // False when the HTTP transport could not be created (the window then shows
  // net::StartupRequester::kUnsupportedMessage before the failure message).
  bool transport_available = true;
  // Why the pool is empty, in the words the splash shows: "" when it is
  // not, else the transfer's reason ("连接失败", "超时", ...), "HTTP 状态 404",
  // "不是XML文件" or "文件中没有App信息".
  std::string error;

  bool ok() const { return error.empty(); }
};

// Fetches `vendor_api_base` + "/app3.xml" (joined as they stand) with the
// start-up requester and parses it. Blocks the caller for up to the
// requester's stage time-outs (`timeout_seconds`; 0 or less: its default).
// Any thread.
PresetInfoResult LoadPresetInfo(std::string_view vendor_api_base, int timeout_seconds = 0);

}  // namespace zantiro::openplatform
