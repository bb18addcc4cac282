#include "cli/interrupt_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace zantiro::cli {

namespace {

// The write end of the self-pipe the SIGINT handler signals; -1 when no job
// listens. Process-wide because a signal handler can reach nothing else.
std::atomic<int> g_interrupt_fd{-1};

extern "C" void on_interrupt(int) {
  const int saved_errno = errno;
  const int fd = g_interrupt_fd.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

void close_pipe(int (&fds)[2]) {
  for (int& fd : fds) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

InterruptWatch::InterruptWatch(session::Job& job) {
  if (::pipe2(interrupt_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  if (::pipe2(quit_, O_CLOEXEC) != 0) {
    close_pipe(interrupt_);
    return;
  }
  g_interrupt_fd.store(interrupt_[1]);
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  installed_ = ::sigaction(SIGINT, &action, &previous_) == 0;
  watcher_ = std::thread([this, &job] {
    pollfd fds[2] = {{interrupt_[0], POLLIN, 0}, {quit_[0], POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents != 0) {
        interrupted_.store(true);
        job.stop();
        return;
      }
    }
  });
}

InterruptWatch::~InterruptWatch() {
  if (installed_) ::sigaction(SIGINT, &previous_, nullptr);
  g_interrupt_fd.store(-1);
  if (watcher_.joinable()) {
    const char byte = 1;
    [[maybe_unused]] const auto ignored = ::write(quit_[1], &byte, 1);
    watcher_.join();
  }
  close_pipe(interrupt_);
  close_pipe(quit_);
}

}  // namespace zantiro::cli
