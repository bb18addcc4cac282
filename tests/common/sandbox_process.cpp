/*
 * Starts the sandbox binary with --port 0 ahead of the caller's arguments, reads its first output
 * line to learn the port it chose, and stops the child in the destructor. A start failure is
 * recorded as a non-fatal GoogleTest failure and leaves port_ at 0.
 */
#include "common/sandbox_process.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "common/timing.h"

namespace zantiro::testing {

namespace {

#ifdef ZANTIRO_SANDBOX_BIN
constexpr const char* kSandboxBin = ZANTIRO_SANDBOX_BIN;
#else
constexpr const char* kSandboxBin = "zantiro-sandbox";
#endif

}  // namespace

SandboxProcess::SandboxProcess(const std::vector<std::string>& args) {
  ChildOptions options;
  options.args = {"--port", "0"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  process_ = ChildProcess(kSandboxBin, options);
  if (!process_.started()) {
    ADD_FAILURE() << "cannot start " << kSandboxBin << ": " << process_.error();
    return;
  }
  // Only the first line is read, and its deadline goes through scaled() so slow sanitizer builds
  // still get enough time.
  const std::string line = process_.read_line(scaled(std::chrono::seconds(20)));
  process_.close_output();
  const std::string prefix = "listening on http://127.0.0.1:";
  if (line.rfind(prefix, 0) != 0) {
    ADD_FAILURE() << "zantiro-sandbox did not start, first line: '" << line << "'";
    return;
  }
  port_ = std::stoi(line.substr(prefix.size()));
}

SandboxProcess::~SandboxProcess() { process_.stop(); }

std::string SandboxProcess::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string SandboxProcess::base_url() const { return "http://" + host(); }

}  // namespace zantiro::testing
