#pragma once
// InterruptWatch: turns Ctrl-C (SIGINT) into a stop of one session job for as
// long as the object lives, like the window's stop button; the previous
// handler comes back when it goes. The handler only writes to a pipe; a
// watcher thread of the object calls the job's stop(). Errors: when the pipe
// cannot be made, Ctrl-C keeps its previous meaning. Threads: make and
// destroy it on the command's thread; one watch at a time in a process.

#include <atomic>
#include <thread>

#include <signal.h>

#include "session/session.h"

namespace zantiro::cli {

class InterruptWatch {
 public:
  explicit InterruptWatch(session::Job& job);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // Whether Ctrl-C came while the watch lived.
  bool interrupted() const { return interrupted_.load(); }

 private:
  int interrupt_[2] = {-1, -1};
  int quit_[2] = {-1, -1};
  bool installed_ = false;
  struct sigaction previous_ {};
  std::atomic<bool> interrupted_{false};
  std::thread watcher_;
};

}  // namespace zantiro::cli
