/*
 * Holds the platform-independent parts of ChildProcess: moves, reading lines and waiting; the
 * platform files supply starting, read_output, ended, kill and release. A move first releases this
 * object's own child, which kills it, then takes the other's state. reset() leaves the source not
 * started and without handles, so its destructor does nothing. read_line keeps the bytes past a
 * newline in pending_ for the next call.
 */
#include "common/child_process.h"

#include <utility>

#include "common/timing.h"

namespace zantiro::testing {

ChildProcess::~ChildProcess() { release(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    started_ = other.started_;
    ended_ = other.ended_;
    killed_ = other.killed_;
    status_ = other.status_;
    error_ = std::move(other.error_);
    pending_ = std::move(other.pending_);
    process_ = other.process_;
    process_id_ = other.process_id_;
    output_ = other.output_;
    other.reset();
  }
  return *this;
}

void ChildProcess::reset() noexcept {
  started_ = false;
  ended_ = false;
  process_ = -1;
  output_ = -1;
}

std::string ChildProcess::read_line(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      // A trailing "\r" is dropped, so CRLF output gives the same lines as LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // With no pipe, or no time left, the result is "", and any partial line stays in pending_ for
    // a later call.
    if (output_ == -1 || left.count() <= 0) return {};
    char buffer[4096];
    const std::size_t n = read_output(buffer, sizeof buffer, left);
    if (n == 0) return {};
    pending_.append(buffer, n);
  }
}

int ChildProcess::wait_exit(std::chrono::milliseconds limit) {
  if (!started_) return -1;
  // On a time-out the child is killed and -1 returned; the status it then gets is not reported.
  if (!wait_until([this] { return ended(); }, limit)) {
    kill();
    return -1;
  }
  return status_;
}

}  // namespace zantiro::testing
