// Every way the program fetches something ends at once, with nothing, when
// its run control stops it: while the server has sent nothing at all, and
// while a body has stalled half-way (a cut picture or page is none).

#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/sandbox_suite.h"
#include "common/stop_probe.h"
#include "common/timing.h"
#include "net/download_bytes.h"
#include "net/http_requester.h"
#include "net/run_control.h"
#include "net/startup_requester.h"

namespace zantiro::net {
namespace {

using namespace std::chrono_literals;
using model::FetchKind;

// What one call returned, reduced to what the test checks: the bytes and, for calls that report a
// FetchKind, that kind. For calls that return bare bytes, kind stays nullopt and only the bytes
// are checked.
struct Outcome {
  std::string bytes;
  std::optional<FetchKind> kind;  // for the calls that say why
};

// One fetching entry point, wrapped so that each is called with the same address and RunControl
// pointer and returns an Outcome; name labels the generated test.
struct HungTransfer {
  const char* name;
  std::function<Outcome(const std::string& address, const RunControl* control)> run;
};

// Lets googletest print the parameter by its name instead of dumping the struct's bytes.
void PrintTo(const HungTransfer& c, std::ostream* os) { *os << c.name; }

const HungTransfer kTransfers[] = {
    {"DownloadBytes",
     [](const std::string& address, const RunControl* control) {
       return Outcome{DownloadBytes(address, control), std::nullopt};
     }},
    {"FetchPicture",
     [](const std::string& address, const RunControl* control) {
       model::FetchResult result = fetch_picture(address, control);
       return Outcome{std::move(result.bytes), result.kind};
     }},
    {"HttpGet",
     [](const std::string& address, const RunControl* control) {
       return Outcome{http_get(address, control), std::nullopt};
     }},
    {"FetchPage",
     [](const std::string& address, const RunControl* control) {
       model::FetchResult result = fetch_page(address, control);
       return Outcome{std::move(result.bytes), result.kind};
     }},
    // Several pictures at once on one thread: one stop ends them all.
    {"FetchPictures",
     [](const std::string& address, const RunControl* control) {
       PictureFetchOptions options;
       options.limits.max_parallel = 4;
       // Starts empty because the callback appends to it; if no picture reports, the outcome stays
       // "" with no kind.
       Outcome outcome{"", std::nullopt};
       // Builds five different addresses for the same route by appending a copy number with '?' or
       // '&', whichever fits. For example, "/_diag/stall?bytes=10" becomes
       // "/_diag/stall?bytes=10&copy=2".
       const std::string more = address.find('?') == std::string::npos ? "?copy=" : "&copy=";
       fetch_pictures({address, address + more + "2", address + more + "3", address + more + "4",
                       address + more + "5"},
                      control, options, [&](std::size_t, FetchedPicture&& picture) {
                        const model::FetchResult& result = picture.fetch;
                        // The bytes of every picture are concatenated, so a single picture that
                        // delivered anything fails the empty-bytes check.
                        outcome.bytes += result.bytes;
                        // The first result sets the kind, and any later kind other than stopped
                        // overwrites it. So the kept kind is stopped only when every picture
                        // reported stopped: stopped, timed_out, stopped ends as timed_out.
                        if (!outcome.kind || result.kind != FetchKind::stopped) {
                          outcome.kind = result.kind;
                        }
                      });
       return outcome;
     }},
    {"StartupRequester",
     [](const std::string& address, const RunControl* control) {
       StartupResult result = StartupRequester{.address = address}.perform(control);
       return Outcome{std::move(result.bytes), result.kind};
     }},
};

// A sandbox route that leaves the transfer waiting, paired with every entry of kTransfers.
struct Silence {
  const char* name;
  const char* path;
};

const Silence kSilences[] = {
    {"NoAnswer", "/_diag/hang"},
    {"StalledBody", "/_diag/stall?bytes=10"},
};

void PrintTo(const Silence& s, std::ostream* os) { *os << s.name; }

// Fixture parameterised by one transfer and one silence, run over their cross product.
class HungTransferStop
    : public testing::SandboxSuite<::testing::TestWithParam<std::tuple<HungTransfer, Silence>>> {
 protected:
  // Connections the sandbox has accepted so far. This thread keeps its own
  // connection alive, so only another thread's request raises the count.
  static long connections() { return std::stol(http_get(url("/_diag/connections"))); }
};

TEST_P(HungTransferStop, EndsAtOnceWithNothing) {
  const auto& [transfer, silence] = GetParam();
  // A fresh control for each test, so the stop below reaches only this transfer.
  RunControl control;
  // "not run" is not empty, so a transfer that never wrote its outcome fails the empty-bytes
  // check.
  Outcome outcome{"not run", std::nullopt};
  // Taken before the transfer starts, so the count rises above it only once the transfer's own
  // request reached the sandbox.
  const long before = connections();
  // The three lambdas are the transfer to run, the sign that it reached the server, and the stop.
  // The probe's started, ended_early and latency fields are checked below.
  const testing::StopProbe probe =
      testing::stop_while_blocked([&] { outcome = transfer.run(url(silence.path), &control); },
                                  [&] { return connections() > before; }, [&] { control.stop(); });

  EXPECT_TRUE(probe.started) << "the transfer never reached the server";
  EXPECT_FALSE(probe.ended_early) << "a hung answer ended by itself";
  std::cout << transfer.name << "/" << silence.name
            << " stop latency: " << probe.latency.count() * 1000 << " ms\n";
  // The latency bound passes through testing::scaled like the other timing bounds.
  EXPECT_LT(probe.latency, testing::scaled(2s));
  EXPECT_EQ(outcome.bytes, "");
  // Only calls that report a kind can show stopped; byte-only calls have just the empty result to
  // show.
  if (outcome.kind) {
    EXPECT_EQ(*outcome.kind, FetchKind::stopped);
  }
}

// Each of the 6 transfers runs against each of the 2 silences, giving 12 tests. Each is named by
// joining the two names, e.g. FetchPicturesStalledBody.
INSTANTIATE_TEST_SUITE_P(Calls, HungTransferStop,
                         ::testing::Combine(::testing::ValuesIn(kTransfers),
                                            ::testing::ValuesIn(kSilences)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace zantiro::net
