#include "net/run_control.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace zantiro::net {
namespace {

using namespace std::chrono_literals;

TEST(RunControl, CheckpointHoldsWhilePausedAndGoesOnAfterResume) {
  RunControl control;
  control.pause();
  auto passed = std::async(std::launch::async, [&] { return control.checkpoint(); });
  EXPECT_EQ(passed.wait_for(100ms), std::future_status::timeout);
  control.resume();
  ASSERT_EQ(passed.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(passed.get());
}

TEST(RunControl, StopReleasesPausedAndSleepingWaitersAtOnce) {
  RunControl control;
  control.pause();
  auto held = std::async(std::launch::async, [&] { return control.checkpoint(); });
  auto sleeping = std::async(std::launch::async, [&] { return control.sleep_for(60s); });
  std::this_thread::sleep_for(50ms);
  control.stop();
  ASSERT_EQ(held.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(sleeping.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(held.get());
  EXPECT_FALSE(sleeping.get());
  EXPECT_FALSE(control.checkpoint());
}

TEST(RunControl, ResetMakesAStoppedControlUsableAgain) {
  RunControl control;
  control.pause();
  control.stop();
  control.reset();
  EXPECT_FALSE(control.paused());
  EXPECT_FALSE(control.stop_requested());
  EXPECT_TRUE(control.checkpoint());
  EXPECT_TRUE(control.checkpoint_for(10ms));
}

}  // namespace
}  // namespace zantiro::net
