/*
 * Tests the shell's runtime and ThreadPool. A blocking job answers through its future, tasks from
 * spawn never run more at once than worker_count(), and tasks from spawn_waiting all block
 * together without keeping a plain task from running. A pool built with zero threads grows to at
 * most three, drops back to zero once idle, and still runs queued work before its destructor
 * returns. Each wait polls with short sleeps up to a bound, so a hang shows up as a failed
 * expectation rather than a stuck test.
 */
#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using shell::ThreadPool;
namespace runtime = shell::runtime;

TEST(Runtime, BlockingJobAnswersThroughItsFuture) {
  auto answer = runtime::spawn_blocking([] { return 6 * 7; });
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(answer.get(), 42);
  auto done = runtime::spawn_blocking([] {});
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

// Each task raises running and records the highest value seen in most; with 8 workers, 32 tasks
// run and most must end between 2 and 8.
TEST(Runtime, TasksNeverRunOnMoreThanTheBoundedWorkers) {
  const std::size_t workers = runtime::worker_count();
  std::atomic<int> running{0}, most{0}, finished{0};
  const int tasks = static_cast<int>(workers) * 4;
  for (int i = 0; i < tasks; ++i) {
    runtime::spawn([&] {
      const int now = ++running;
      int seen = most.load();
      // Raises most to now only when now is larger; a failed exchange reloads seen, so the loop
      // stops once most is at least now.
      while (now > seen && !most.compare_exchange_weak(seen, now)) {}
      std::this_thread::sleep_for(20ms);  // long enough for the workers to overlap on a busy machine
      --running;
      ++finished;
    });
  }
  // Polls for at most 500 × 10 ms, about five seconds.
  for (int i = 0; i < 500 && finished < tasks; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(finished.load(), tasks);
  EXPECT_LE(most.load(), static_cast<int>(workers));
  // At least two at once proves the tasks overlapped, so the upper bound is not met just by
  // running them one by one.
  EXPECT_GE(most.load(), 2);
}

TEST(Runtime, WaitingTasksLeaveTheWorkersFree) {
  const std::size_t workers = runtime::worker_count();
  std::latch release(1);
  std::atomic<int> waiting{0};
  // Twice as many waiting tasks as workers all block on the latch; if they held the bounded
  // workers, the plain task spawned next could never run.
  for (std::size_t i = 0; i < workers * 2; ++i) {
    runtime::spawn_waiting([&] {
      ++waiting;
      release.wait();
    });
  }
  std::promise<void> ran;
  runtime::spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
  for (int i = 0; i < 500 && waiting < static_cast<int>(workers * 2); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(waiting.load(), static_cast<int>(workers * 2));  // all wait at once, none queued
  release.count_down();
}

TEST(ThreadPoolTest, ExtraThreadsRetireWhenIdleAndQueuedWorkRunsBeforeDestruction) {
  std::atomic<int> ran{0};
  {
    // As the checks below show, this pool never holds more than three threads and retires all of
    // them after idling.
    ThreadPool pool(0, 3, 30ms);
    for (int i = 0; i < 6; ++i) pool.post([&] { std::this_thread::sleep_for(5ms); ++ran; });
    EXPECT_LE(pool.thread_count(), 3u);
    for (int i = 0; i < 200 && (ran < 6 || pool.thread_count() > 0); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(pool.thread_count(), 0u);
    for (int i = 0; i < 4; ++i) pool.post([&] { std::this_thread::sleep_for(20ms); ++ran; });
  }
  // 6 + 4 = 10: the four posted just before the pool went out of scope all ran.
  EXPECT_EQ(ran.load(), 10);
}

}  // namespace
