#include "net/extra_ca_file.h"

#include <memory>
#include <mutex>
#include <utility>

#include <curl/curl.h>

#include "net/http_transport.h"
#include "text/atomic_file.h"

namespace zantiro::net {
namespace {

struct CaSetting {
  std::mutex mutex;
  std::shared_ptr<const std::string> bundle;
};

CaSetting& setting() {
  static CaSetting instance;
  return instance;
}

// The CA bundle libcurl verifies against when it is given none; "" when it
// was built without one (it then relies on its CA folder alone, which a
// bundle of ours does not replace).
std::string system_bundle() {
  if (!transport_available()) return {};
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(),
                                                                 curl_easy_cleanup);
  if (!easy) return {};
  char* path = nullptr;
  if (curl_easy_getinfo(easy.get(), CURLINFO_CAINFO, &path) != CURLE_OK || path == nullptr) {
    return {};
  }
  return text::read_file_bytes(path).bytes;
}

}  // namespace

text::Outcome set_extra_ca_file(const std::filesystem::path& path) {
  std::shared_ptr<const std::string> bundle;
  if (!path.empty()) {
    text::ReadResult read = text::read_file_bytes(path);
    if (!read.ok()) {
      return {"CA file: " + read.error};
    }
    std::string& extra = read.bytes;
    if (extra.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
      return {"CA file: no PEM certificate in " + path.string()};
    }
    std::string whole = system_bundle();
    if (!whole.empty() && whole.back() != '\n') whole += '\n';
    whole += extra;
    bundle = std::make_shared<const std::string>(std::move(whole));
  }
  CaSetting& s = setting();
  std::lock_guard lock(s.mutex);
  s.bundle = std::move(bundle);
  return {};
}

std::shared_ptr<const std::string> extra_ca_bundle() {
  CaSetting& s = setting();
  std::lock_guard lock(s.mutex);
  return s.bundle;
}

}  // namespace zantiro::net
