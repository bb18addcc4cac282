// The bridge re-emits the session's events on the window thread: a burst of
// log lines as few signals carrying the newest id, every item and job event
// as it came.

#include "ui/session_bridge.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/timing.h"

namespace zantiro::ui {
namespace {

using namespace std::chrono_literals;

bool wait_for(const std::function<bool()>& condition) {
  return testing::wait_until(
      [&] {
        QCoreApplication::processEvents();
        return condition();
      },
      60s);
}

TEST(SessionBridge, LogBurstsFromSeveralThreadsEndWithTheNewestIdOnTheWindowThread) {
  SessionBridge bridge;
  std::vector<quint64> ids;
  std::vector<bool> on_window_thread;
  QObject::connect(&bridge, &SessionBridge::logAppended, [&](quint64 id) {
    ids.push_back(id);
    on_window_thread.push_back(QThread::currentThread() == bridge.thread());
  });

  constexpr std::uint64_t kLines = 2000;
  std::vector<std::thread> workers;
  // Two workers report interleaved ids, so they also arrive out of order.
  for (std::uint64_t first : {1u, 2u}) {
    workers.emplace_back([&bridge, first] {
      for (std::uint64_t id = first; id <= kLines; id += 2) bridge.log_appended(id);
    });
  }
  for (auto& worker : workers) worker.join();
  ASSERT_TRUE(wait_for([&] { return !ids.empty() && ids.back() == kLines; }));
  QCoreApplication::processEvents();

  EXPECT_EQ(ids.back(), kLines);
  // Nothing older ever follows something newer.
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_LE(ids[i - 1], ids[i]) << i;
  // Coalesced: the burst came while no event loop ran.
  EXPECT_EQ(ids.size(), 1u);
  for (bool on_thread : on_window_thread) EXPECT_TRUE(on_thread);
}

TEST(SessionBridge, EveryItemAndJobEventArrivesWithItsValues) {
  SessionBridge bridge;
  QSignalSpy items(&bridge, &SessionBridge::itemFinished);
  QSignalSpy jobs(&bridge, &SessionBridge::jobFinished);

  std::thread worker([&bridge] {
    bridge.item_finished(1, true, 1, 3);
    bridge.item_finished(2, false, 2, 3);
    session::JobResult result;
    result.kind = session::JobKind::crawl;
    result.outcome = session::JobOutcome::failed;
    result.error = "connection refused";
    bridge.job_finished(result);
  });
  worker.join();
  // Nothing is emitted on the reporting thread.
  EXPECT_EQ(items.count(), 0);
  ASSERT_TRUE(wait_for([&] { return jobs.count() == 1; }));

  ASSERT_EQ(items.count(), 2);
  EXPECT_EQ(items[0], (QList<QVariant>{1, true, 1, 3}));
  EXPECT_EQ(items[1], (QList<QVariant>{2, false, 2, 3}));
  const auto result = jobs[0][0].value<session::JobResult>();
  EXPECT_EQ(result.kind, session::JobKind::crawl);
  EXPECT_EQ(result.outcome, session::JobOutcome::failed);
  EXPECT_EQ(result.error, "connection refused");
}

TEST(SessionBridge, CallsStillQueuedWhenTheBridgeGoesAreDropped) {
  int emitted = 0;
  {
    SessionBridge bridge;
    QObject::connect(&bridge, &SessionBridge::logAppended, [&] { ++emitted; });
    QObject::connect(&bridge, &SessionBridge::itemFinished, [&] { ++emitted; });
    bridge.log_appended(5);
    bridge.item_finished(1, true, 1, 1);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(emitted, 0);
}

}  // namespace
}  // namespace zantiro::ui
