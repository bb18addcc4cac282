// End-to-end listing crawl: the add command on a shop of 100 listing pages
// served by the sandbox with a set latency, beside the bound that five crawl
// threads allow (the first page, then 100 pages five at a time). Also the
// per-page parse alone.
//
// The sandbox program is ZANTIRO_SANDBOX_BIN (default
// build/release/zantiro-sandbox, relative to the working folder); without it
// the crawl benchmark is skipped with a message.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "acquire/item_list_acquisition.h"
#include "acquire/listing_parser.h"
#include "model/event_sink.h"
#include "net/http_requester.h"
#include "text/text_search.h"

extern char** environ;

namespace {

constexpr int kPages = 100;
constexpr int kPageSize = 4;
constexpr int kLatencyMs = 20;

// The sandbox child of this benchmark process; ended when the process ends.
class Sandbox {
 public:
  Sandbox(const std::string& program, const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", 0, 0);
    std::vector<std::string> all = {program, "--port", "0"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c = 0;
    while (pid_ > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const std::string prefix = "listening on http://127.0.0.1:";
    if (line.rfind(prefix, 0) == 0) port_ = std::atoi(line.c_str() + prefix.size());
  }
  ~Sandbox() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

class CountingSink : public zantiro::model::EventSink {
 public:
  void rows_appended(const std::vector<zantiro::model::ItemRow>& rows) override {
    rows_ += rows.size();
  }
  std::size_t rows() const { return rows_; }

 private:
  std::size_t rows_ = 0;  // appends are serialised by the acquisition
};

std::string sandbox_program() {
  const char* configured = std::getenv("ZANTIRO_SANDBOX_BIN");
  return configured != nullptr && *configured != '\0' ? configured : "build/release/zantiro-sandbox";
}

Sandbox* shared_sandbox() {
  // One shop with kPages listing pages, started on first use.
  static std::unique_ptr<Sandbox> sandbox = [] {
    const std::string program = sandbox_program();
    if (!std::filesystem::exists(program)) return std::unique_ptr<Sandbox>();
    return std::make_unique<Sandbox>(
        program, std::vector<std::string>{"--shops", "1", "--items", std::to_string(kPages * kPageSize),
                                          "--page-size", std::to_string(kPageSize), "--latency-ms",
                                          std::to_string(kLatencyMs)});
  }();
  return sandbox.get();
}

void BM_ShopCrawl(benchmark::State& state) {
  Sandbox* sandbox = shared_sandbox();
  if (sandbox == nullptr || sandbox->port() == 0) {
    state.SkipWithError(("no sandbox at " + sandbox_program() +
                         " (set ZANTIRO_SANDBOX_BIN to the zantiro-sandbox program)")
                            .c_str());
    return;
  }
  zantiro::model::Endpoints endpoints;
  endpoints.item_host = "127.0.0.1:" + std::to_string(sandbox->port());
  const std::string shop = "http://shop1.localhost:" + std::to_string(sandbox->port()) + "/";
  std::size_t rows = 0;
  for (auto _ : state) {
    CountingSink sink;
    {
      zantiro::acquire::ItemListAcquisition acquisition(sink, endpoints);
      acquisition.add_to_list(zantiro::model::CollectMode::shop, 0, shop);
      acquisition.wait();
    }
    rows = sink.rows();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["pages_per_s"] =
      benchmark::Counter(static_cast<double>(kPages), benchmark::Counter::kIsIterationInvariantRate);
  // First page, then the pages five at a time.
  state.counters["bound_s"] = (kLatencyMs + kPages * kLatencyMs / 5.0) / 1000.0;
}
BENCHMARK(BM_ShopCrawl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ParseListingPage(benchmark::State& state) {
  Sandbox* sandbox = shared_sandbox();
  if (sandbox == nullptr || sandbox->port() == 0) {
    state.SkipWithError("no sandbox (set ZANTIRO_SANDBOX_BIN)");
    return;
  }
  const std::string text = zantiro::text::body_to_text(zantiro::net::http_get(
      "http://shop1.localhost:" + std::to_string(sandbox->port()) + "/search.htm?&pageNum=2"));
  const zantiro::acquire::ListingParser parser;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parser.parse_page(text, "item.example"));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseListingPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
