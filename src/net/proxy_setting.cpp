/*
 * Keeps one process-wide proxy string behind a mutex in a function-local static; the setter trims
 * its input before taking the lock, and the getter returns a copy made under the same lock.
 */
#include "net/proxy_setting.h"

#include <mutex>
#include <utility>

#include "text/text_helpers.h"

namespace zantiro::net {

namespace {

struct ProxySetting {
  std::mutex mutex;
  std::string proxy;
};

ProxySetting& setting() {
  static ProxySetting instance;
  return instance;
}

}  // namespace

void set_process_proxy(std::string_view proxy) {
  std::string trimmed(text::trim(proxy));
  ProxySetting& s = setting();
  std::lock_guard lock(s.mutex);
  s.proxy = std::move(trimmed);
}

std::string process_proxy() {
  ProxySetting& s = setting();
  std::lock_guard lock(s.mutex);
  return s.proxy;
}

}  // namespace zantiro::net
