/*
 * Exercises RunControl's pause, resume, stop and reset across threads, using std::async futures. A
 * short wait_for that times out shows a call is still held, and a longer one that is ready shows
 * it was released. TimeBudget, given a RunControl, is checked to count only unpaused time.
 * HostSlots is checked to cap concurrent slots per host key, to mark a host unresponsive after two
 * unanswered notes in a row, and to let one retry through after its retry time. Bounds that depend
 * on real time pass through testing::scaled or testing::time_scale.
 */
#include "net/run_control.h"

#include <chrono>
#include <future>
#include <thread>

#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "common/timing.h"
#include "net/host_slots.h"
#include "net/time_budget.h"

namespace zantiro::net {
namespace {

using namespace std::chrono_literals;

TEST(RunControl, CheckpointHoldsWhilePausedAndGoesOnAfterResume) {
  RunControl control;
  control.pause();
  // Runs on another thread because checkpoint blocks while paused; a 100 ms timeout shows it is
  // held.
  auto passed = std::async(std::launch::async, [&] { return control.checkpoint(); });
  EXPECT_EQ(passed.wait_for(100ms), std::future_status::timeout);
  control.resume();
  ASSERT_EQ(passed.wait_for(10s), std::future_status::ready);
  // Released by resume, checkpoint returns true; released by stop, it returns false, as the next
  // test shows.
  EXPECT_TRUE(passed.get());
}

TEST(RunControl, StopReleasesPausedAndSleepingWaitersAtOnce) {
  RunControl control;
  control.pause();
  auto held = std::async(std::launch::async, [&] { return control.checkpoint(); });
  auto sleeping = std::async(std::launch::async, [&] { return control.sleep_for(60s); });
  // Gives both waiters time to block first, so stop is seen releasing them and not merely being
  // noticed on entry.
  std::this_thread::sleep_for(50ms);
  control.stop();
  ASSERT_EQ(held.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(sleeping.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(held.get());
  EXPECT_FALSE(sleeping.get());
  // Once stopped, checkpoint returns false at once instead of blocking.
  EXPECT_FALSE(control.checkpoint());
}

TEST(RunControl, ResetMakesAStoppedControlUsableAgain) {
  RunControl control;
  control.pause();
  control.stop();
  // Clears both the pause and the stop, so the control can serve the next job.
  control.reset();
  EXPECT_FALSE(control.paused());
  EXPECT_FALSE(control.stop_requested());
  EXPECT_TRUE(control.checkpoint());
  EXPECT_TRUE(control.checkpoint_for(10ms));
}

// A throttled worker's wait runs on working time: a pause holds it, and
// what was left of it when the pause began is still waited after the resume.
TEST(RunControl, WorkingWaitLeavesPausesOutAndEndsOnStop) {
  RunControl control;
  const auto wait = testing::scaled(1s);
  const auto began = std::chrono::steady_clock::now();
  auto waited = std::async(std::launch::async, [&] { return control.wait_working(wait); });
  // The pause begins about 100 ms into the wait, so about 900 ms of it remain.
  std::this_thread::sleep_for(100ms);
  control.pause();
  // Waiting longer than the whole wait plus 500 ms, with no result, shows the pause holds it.
  EXPECT_EQ(waited.wait_for(wait + 500ms), std::future_status::timeout) << "ended while paused";
  control.resume();
  const auto resumed = std::chrono::steady_clock::now();
  ASSERT_EQ(waited.wait_for(10s * testing::time_scale()), std::future_status::ready);
  EXPECT_TRUE(waited.get());
  EXPECT_GE(std::chrono::steady_clock::now() - resumed, wait / 2) << "paused time was counted";
  // With scale 1: the wait started 0.1 s before the pause and was held more than 1.5 s. At least
  // 0.5 s more runs after the resume, which makes well over 2 s in all.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 2 * wait);

  // The same control, now resumed, so the stop ends a 600 s wait at once, and wait_working returns
  // false.
  auto stopped = std::async(std::launch::async, [&] { return control.wait_working(600s); });
  std::this_thread::sleep_for(50ms);
  control.stop();
  ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(stopped.get());
}

// An item's time budget runs on working time: a pause, however long, costs
// it nothing, and time outside pauses does.
TEST(TimeBudget, PausesDoNotUseItUp) {
  RunControl control;
  const TimeBudget budget(&control, testing::scaled(400ms));
  control.pause();
  control.pause();  // a second pause does not restart the first
  // 600 ms paused is more than the 400 ms budget, yet none of it is counted.
  std::this_thread::sleep_for(testing::scaled(600ms));
  EXPECT_FALSE(budget.exhausted()) << "paused time was counted";
  control.resume();
  EXPECT_FALSE(budget.exhausted());
  // 600 ms of working time passes the 400 ms budget, so the budget is exhausted and left() reports
  // 0 rather than a negative value.
  std::this_thread::sleep_for(testing::scaled(600ms));
  EXPECT_TRUE(budget.exhausted());
  EXPECT_EQ(budget.left(), 0ms);
}

TEST(TimeBudget, NoLimitNeverRunsOut) {
  // A null control and 0 ms mean no limit: left() is an empty optional, not zero.
  const TimeBudget budget(nullptr, 0ms);
  EXPECT_FALSE(budget.exhausted());
  EXPECT_FALSE(budget.left().has_value());
}

// The run-wide cap per host: a full host refuses, others are not affected,
// and a slot given back can be taken again.
TEST(HostSlots, FullHostRefusesUntilASlotIsGivenBack) {
  // A cap of 2 slots for each host key; keys such as "a:80" are counted separately.
  HostSlots slots(2);
  EXPECT_TRUE(slots.try_acquire("a:80"));
  EXPECT_TRUE(slots.try_acquire("a:80"));
  EXPECT_FALSE(slots.try_acquire("a:80"));
  EXPECT_TRUE(slots.try_acquire("b:80"));
  slots.release("a:80");
  EXPECT_TRUE(slots.try_acquire("a:80"));
  EXPECT_FALSE(slots.try_acquire("a:80"));
  // Releasing a key never taken must not free a slot for any other key.
  slots.release("zzz:80");  // never taken: nothing changes
  EXPECT_FALSE(slots.try_acquire("a:80"));

  // A cap of 0 means no cap at all.
  HostSlots unlimited(0);
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(unlimited.try_acquire("a:80"));
}

// Which hosts stop being asked: 'u' a transfer unanswered, 'a' an answer.
struct SilenceCase {
  const char* name;
  const char* notes;
  // Whether the host should be unresponsive after its notes are applied in order.
  bool unresponsive;
};

void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.name; }

class HostSilence : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(HostSilence, TwoUnansweredInARowMakeAHostUnresponsive) {
  HostSlots slots(2);
  // Applies each character of notes in order; characters other than 'u' and 'a' do nothing.
  for (const char note : std::string_view(GetParam().notes)) {
    if (note == 'u') slots.note_unanswered("a:80");
    if (note == 'a') slots.note_answered("a:80");
  }
  EXPECT_EQ(slots.unresponsive("a:80"), GetParam().unresponsive);
  // Notes about one host never mark another.
  EXPECT_FALSE(slots.unresponsive("b:80"));
}

// An answer resets the run of unanswered notes. "uau" ends with one unanswered note in a row and
// "uuua" ends answered, while "auu" ends with two in a row.
INSTANTIATE_TEST_SUITE_P(Notes, HostSilence,
                         ::testing::Values(SilenceCase{"Never", "", false},
                                           SilenceCase{"Once", "u", false},
                                           SilenceCase{"Twice", "uu", true},
                                           SilenceCase{"AnswerBetween", "uau", false},
                                           SilenceCase{"AnsweredAgain", "uuua", false},
                                           SilenceCase{"AfterAnAnswer", "auu", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HostSilenceRetry, OneTransferAsksAgainEachRetryTime) {
  // The second argument is the retry time; with one hour, the host stays unresponsive for the
  // whole test.
  HostSlots slots(2, std::chrono::hours(1));
  slots.note_unanswered("a:80");
  slots.note_unanswered("a:80");
  EXPECT_TRUE(slots.unresponsive("a:80"));

  HostSlots retrying(2, std::chrono::milliseconds(500));
  retrying.note_unanswered("a:80");
  retrying.note_unanswered("a:80");
  // After 500 ms, one call finds the host no longer unresponsive, and that call is the retry. The
  // very next call sees it unresponsive again.
  ASSERT_TRUE(testing::wait_until([&] { return !retrying.unresponsive("a:80"); },
                                  std::chrono::seconds(5)));
  // The retry is under way: the others still fail at once.
  EXPECT_TRUE(retrying.unresponsive("a:80"));
}

}  // namespace
}  // namespace zantiro::net
