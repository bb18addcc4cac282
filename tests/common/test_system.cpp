/*
 * Moving a LoopbackSocket hands over the handle and port and leaves the source at kNone and 0, so
 * the source's destructor and close() do nothing.
 */
#include "common/test_system.h"

#include <utility>

namespace zantiro::testing {

LoopbackSocket::~LoopbackSocket() { close(); }

LoopbackSocket::LoopbackSocket(LoopbackSocket&& other) noexcept
    : handle_(std::exchange(other.handle_, kNone)), port_(std::exchange(other.port_, 0)) {}

LoopbackSocket& LoopbackSocket::operator=(LoopbackSocket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, kNone);
    port_ = std::exchange(other.port_, 0);
  }
  return *this;
}

bool LoopbackSocket::valid() const { return handle_ != kNone; }

}  // namespace zantiro::testing
