/*
 * Tests OperationLog, an id-numbered log of text lines with a cap on how many it keeps. Readers
 * poll it with lines_after(id, max) for the lines after the last id they saw. Ids start at 1, rise
 * by one per append and are not reused after clear, while the cap drops the oldest lines first.
 * Reader keeps the last id it saw and asks only for later lines, so a test can check that nothing
 * is lost or repeated across calls and threads.
 */
#include "session/operation_log.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zantiro::session {
namespace {

std::string line_text(int n) { return "line " + std::to_string(n) + "\r\n"; }

// A reader that asks only for what it has not seen, as a window does per repaint.
struct Reader {
  std::uint64_t last_seen = 0;
  std::vector<LogLine> seen;

  // The default max_lines, -1 cast to size_t, is the largest size_t, so there is effectively no
  // limit. last_seen advances per line, so the next call resumes right after the last line taken.
  void catch_up(const OperationLog& log, std::size_t max_lines = static_cast<std::size_t>(-1)) {
    for (LogLine& line : log.lines_after(last_seen, max_lines)) {
      last_seen = line.id;
      seen.push_back(std::move(line));
    }
  }
};

TEST(OperationLog, ReaderCatchesUpByIdAfterTenThousandLines) {
  // The cap of 20000 is above the 10003 lines written, so none are dropped.
  OperationLog log(20000);
  Reader reader;
  for (int i = 1; i <= 3; ++i) log.append(line_text(i));
  reader.catch_up(log);
  ASSERT_EQ(reader.seen.size(), 3u);

  for (int i = 4; i <= 10003; ++i) log.append(line_text(i));
  reader.catch_up(log);
  ASSERT_EQ(reader.seen.size(), 10003u);
  for (std::size_t i = 0; i < reader.seen.size(); ++i) {
    ASSERT_EQ(reader.seen[i].id, i + 1);
    ASSERT_EQ(reader.seen[i].text, line_text(static_cast<int>(i + 1)));
  }
  EXPECT_EQ(log.last_id(), 10003u);
  EXPECT_TRUE(log.lines_after(log.last_id()).empty());
}

TEST(OperationLog, ReaderInSmallBatchesMissesNothing) {
  OperationLog log;
  for (int i = 1; i <= 1000; ++i) log.append(line_text(i));
  Reader reader;
  // 20 calls of at most 64 lines allow up to 1280, enough to drain 1000.
  for (int call = 0; call < 20; ++call) reader.catch_up(log, 64);
  ASSERT_EQ(reader.seen.size(), 1000u);
  EXPECT_EQ(reader.seen.back().id, 1000u);
}

TEST(OperationLog, CapDropsTheOldestAndASlowReaderSeesTheGap) {
  OperationLog log(100);
  for (int i = 1; i <= 10000; ++i) log.append(line_text(i));
  EXPECT_EQ(log.size(), 100u);
  const std::vector<LogLine> lines = log.lines_after(0);
  ASSERT_EQ(lines.size(), 100u);
  // With a cap of 100 after 10000 appends the oldest kept id is 10000 - 100 + 1 = 9901.
  EXPECT_EQ(lines.front().id, 9901u);
  EXPECT_EQ(lines.front().text, line_text(9901));
  EXPECT_EQ(lines.back().id, 10000u);

  // A reader that stopped inside the kept window resumes exactly after its line.
  const std::vector<LogLine> rest = log.lines_after(9950);
  ASSERT_EQ(rest.size(), 50u);
  EXPECT_EQ(rest.front().id, 9951u);
}

TEST(OperationLog, IdsAreNeverReusedAfterClear) {
  OperationLog log;
  log.append("a\r\n");
  log.append("b\r\n");
  log.clear();
  EXPECT_EQ(log.size(), 0u);
  EXPECT_EQ(log.last_id(), 2u);
  // append returns the id it gave the line, continuing after the cleared ones.
  EXPECT_EQ(log.append("c\r\n"), 3u);
  const std::vector<LogLine> lines = log.lines_after(0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "c\r\n");
}

TEST(OperationLog, WritersOnManyThreadsAndAReaderLoseNoLine) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;
  // The cap equals the total written, so the reader can only miss a line through a real loss.
  OperationLog log(kThreads * kPerThread);
  Reader reader;
  {
    std::vector<std::jthread> writers;
    for (int t = 0; t < kThreads; ++t) {
      writers.emplace_back([&log] {
        for (int i = 0; i < kPerThread; ++i) log.append("x\r\n");
      });
    }
    while (log.last_id() < kThreads * kPerThread) reader.catch_up(log);
  }
  // The writers have joined here, so this last call picks up whatever the loop left.
  reader.catch_up(log);
  ASSERT_EQ(reader.seen.size(), static_cast<std::size_t>(kThreads * kPerThread));
  for (std::size_t i = 0; i < reader.seen.size(); ++i) ASSERT_EQ(reader.seen[i].id, i + 1);
}

}  // namespace
}  // namespace zantiro::session
