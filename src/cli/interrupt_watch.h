#pragma once
// InterruptWatch: turns Ctrl-C (SIGINT) and SIGTERM into a stop of one
// session job for as long as the object lives, like the window's stop
// button. A signal that comes before a job is attached is remembered
// (interrupted()), so a command can end before its first request or after
// its clean-up with the status of an interrupt; one that comes before the
// watch was made counts too once hold_interrupts_until_exit() was called.
// The handler only sets a flag and writes to a pipe; a watcher thread of the
// object calls the job's stop().
//
// hold_interrupts_until_exit(): the program's main calls it first; from then
// on neither signal ends the process (which would turn a written package's
// status into 130); a watch reports them while it lives, and afterwards they
// are ignored. Without it a watch installs the handler itself and puts the
// previous one back when it goes.
//
// Errors: when the pipe cannot be made, a watch reports nothing. Threads:
// make, attach and destroy it on the command's thread; one watch at a time
// in a process.

#include <atomic>
#include <mutex>
#include <thread>

#include <signal.h>

#include "session/session.h"

namespace zantiro::cli {

// Process-wide: SIGINT and SIGTERM are caught until the process ends.
void hold_interrupts_until_exit();

class InterruptWatch {
 public:
  InterruptWatch();
  // Watches with `job` attached from the start.
  explicit InterruptWatch(session::Job& job);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // A later interrupt stops `job`, which must outlive the watch. One that
  // came before is not passed on: check interrupted() after starting the job.
  void attach(session::Job& job);

  // Whether SIGINT or SIGTERM came while the watch lived (or before it, see
  // hold_interrupts_until_exit()).
  bool interrupted() const;

 private:
  int interrupt_[2] = {-1, -1};
  int quit_[2] = {-1, -1};
  bool installed_ = false;
  struct sigaction previous_int_ {};
  struct sigaction previous_term_ {};
  std::atomic<bool> interrupted_{false};
  std::mutex job_mutex_;
  session::Job* job_ = nullptr;
  std::thread watcher_;
};

}  // namespace zantiro::cli
