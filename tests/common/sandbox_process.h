#pragma once
// Starts the zantiro-sandbox program as a child process on a free loopback
// port for one test (or one suite) and ends it when the object goes away.

#include <string>
#include <vector>

#include "common/child_process.h"

namespace zantiro::testing {

class SandboxProcess {
 public:
  // Runs `zantiro-sandbox --port 0 ARGS...` and waits for its
  // "listening on http://127.0.0.1:PORT" line. Fails the test (and leaves
  // port() at 0) when the program cannot be started.
  explicit SandboxProcess(const std::vector<std::string>& args = {});
  ~SandboxProcess();
  SandboxProcess(const SandboxProcess&) = delete;
  SandboxProcess& operator=(const SandboxProcess&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:PORT"
  std::string host() const;
  // "http://127.0.0.1:PORT"
  std::string base_url() const;

 private:
  ChildProcess process_;
  int port_ = 0;
};

}  // namespace zantiro::testing
