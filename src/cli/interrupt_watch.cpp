/*
 * Implements the signal side of InterruptWatch with a self-pipe. The handler records the signal in
 * an atomic flag and writes one byte to g_interrupt_fd, while the watch's thread polls that pipe's
 * read end alongside a quit pipe. On a byte, the thread drains the pipe, marks the watch
 * interrupted and stops the attached job under job_mutex_. A byte on the quit pipe, written by the
 * destructor, ends the thread.
 */
#include "cli/interrupt_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace zantiro::cli {

namespace {

// The write end of the self-pipe the handler signals; -1 when no watch
// listens. Process-wide because a signal handler can reach nothing else.
std::atomic<int> g_interrupt_fd{-1};
// Set by the handler whether or not a watch listens.
std::atomic<bool> g_interrupt_came{false};
// hold_interrupts_until_exit() has installed the handler for good.
std::atomic<bool> g_held{false};

extern "C" void on_interrupt(int) {
  // Saving and restoring errno keeps the handler's write from changing errno under the interrupted
  // code.
  const int saved_errno = errno;
  g_interrupt_came.store(true);
  const int fd = g_interrupt_fd.load();
  if (fd >= 0) {
    const char byte = 1;
    // The pipe is non-blocking, so a full pipe drops the byte instead of blocking inside the
    // handler; the flag above is already set.
    [[maybe_unused]] const auto ignored = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

bool install(int signal_number, struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets many system calls interrupted by the signal resume instead of failing with
  // EINTR.
  action.sa_flags = SA_RESTART;
  return ::sigaction(signal_number, &action, previous) == 0;
}

void close_pipe(int (&fds)[2]) {
  for (int& fd : fds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

void hold_interrupts_until_exit() {
  // g_held is set only when both handlers were installed; otherwise each watch installs its own.
  if (install(SIGINT, nullptr) && install(SIGTERM, nullptr)) g_held.store(true);
}

InterruptWatch::InterruptWatch() {
  // When either pipe cannot be made, the watch starts no thread and installs no handler.
  if (::pipe2(interrupt_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  if (::pipe2(quit_, O_CLOEXEC) != 0) {
    close_pipe(interrupt_);
    return;
  }
  g_interrupt_fd.store(interrupt_[1]);
  if (!g_held.load()) {
    installed_ = install(SIGINT, &previous_int_) && install(SIGTERM, &previous_term_);
  }
  watcher_ = std::thread([this] {
    pollfd fds[2] = {{interrupt_[0], POLLIN, 0}, {quit_[0], POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Quit is checked first, so the destructor's byte ends the thread even if an interrupt byte
      // is pending.
      if (fds[1].revents != 0) return;
      if (fds[0].revents != 0) {
        char bytes[16];
        while (::read(interrupt_[0], bytes, sizeof bytes) > 0) {
        }
        interrupted_.store(true);
        std::lock_guard lock(job_mutex_);
        if (job_ != nullptr) job_->stop();
      }
    }
  });
}

InterruptWatch::InterruptWatch(session::Job& job) : InterruptWatch() { attach(job); }

InterruptWatch::~InterruptWatch() {
  if (installed_) {
    ::sigaction(SIGINT, &previous_int_, nullptr);
    ::sigaction(SIGTERM, &previous_term_, nullptr);
  }
  // Cleared before the pipes are closed below, so the handler stops writing to this watch's pipe.
  g_interrupt_fd.store(-1);
  if (watcher_.joinable()) {
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write(quit_[1], &byte, 1);
    watcher_.join();
  }
  close_pipe(interrupt_);
  close_pipe(quit_);
}

void InterruptWatch::attach(session::Job& job) {
  std::lock_guard lock(job_mutex_);
  job_ = &job;
}

bool InterruptWatch::interrupted() const {
  // While the handler is held, a signal that came before the watch existed also counts.
  return interrupted_.load() || (g_held.load() && g_interrupt_came.load());
}

}  // namespace zantiro::cli
