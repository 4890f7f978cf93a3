#include "accounts/runtime.hpp"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "counting_waker.hpp"

namespace mossvane {
namespace {

using namespace std::chrono_literals;

using testing::CountingWaker;

TEST(AgentRuntime, TasksThatWaitForEachOtherDoNotStarve) {
  // More mutually waiting tasks than a fixed pool of hardware threads would
  // hold: each waits until all have started.
  AgentRuntime rt;
  constexpr int kTasks = 40;
  std::latch all_started(kTasks);
  std::atomic<int> done{0};
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(rt.spawn([&](std::stop_token) {
      all_started.arrive_and_wait();
      ++done;
    }));
  }
  all_started.wait();
  while (done.load() < kTasks) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(done.load(), kTasks);
}

TEST(AgentRuntime, HandlesCarryValuesErrorsAndPanics) {
  AgentRuntime rt;
  auto value = rt.spawn_with_handle([](std::stop_token) { return 42; });
  auto result = rt.spawn_blocking([](std::stop_token) -> Result<std::string> { return fail_text("nope"); });
  auto panics = rt.spawn_blocking([](std::stop_token) -> int { throw std::runtime_error("boom"); });
  auto nothing = rt.spawn_with_handle([](std::stop_token) {});
  auto move_only = rt.spawn_blocking([p = std::make_unique<int>(7)](std::stop_token) { return *p; });

  ASSERT_TRUE(value.join());
  EXPECT_EQ(*value.join(), 42);
  auto r = result.join();
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
  EXPECT_EQ(r->error().text(), "nope");
  auto p = panics.join();
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().text(), "job panicked: boom");
  EXPECT_TRUE(nothing.join().has_value());
  EXPECT_EQ(*move_only.join(), 7);
  EXPECT_TRUE(value.is_finished());
}

TEST(AgentRuntime, TaskAwaitsABlockingJob) {
  AgentRuntime rt;
  auto outer = rt.spawn_with_handle([&rt](std::stop_token) {
    auto inner = rt.spawn_blocking([](std::stop_token) { return std::string("from the blocking pool"); });
    return inner.join().value_or("failed");
  });
  EXPECT_EQ(outer.join().value_or(""), "from the blocking pool");
}

TEST(AgentRuntime, ShutdownStopsRunningTasksAndDropsQueuedOnes) {
  AgentRuntime::Options o;
  o.max_blocking_threads = 1;
  AgentRuntime rt(o);
  std::latch running(1);
  auto long_job = rt.spawn_blocking([&](std::stop_token st) {
    running.count_down();
    return sleep_unless_stopped(60s, st);  // false when stopped
  });
  running.wait();
  // The only blocking thread is busy: this one stays queued.
  auto queued = rt.spawn_blocking([](std::stop_token) { return 1; });
  EXPECT_FALSE(queued.join_for(20ms).has_value());

  EXPECT_TRUE(rt.shutdown());
  auto a = long_job.join();
  ASSERT_TRUE(a);
  EXPECT_FALSE(*a);
  auto b = queued.join();
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().text(), "job cancelled");

  EXPECT_FALSE(rt.spawn([](std::stop_token) {}));
  EXPECT_FALSE(rt.spawn_blocking([](std::stop_token) { return 0; }).valid());
  EXPECT_TRUE(rt.stop_token().stop_requested());
}

TEST(AgentRuntime, ShutdownWaitsNoLongerThanItsGraceForAJobThatIgnoresTheStop) {
  // Everything the stuck job touches lives beyond the runtime and the test
  // body: the job goes on after shutdown has given up on it.
  struct Shared {
    std::latch running{1};
    std::latch release{1};
    std::atomic<bool> finished{false};
  };
  auto shared = std::make_shared<Shared>();
  auto ordinary = std::make_shared<std::atomic<bool>>(false);
  {
    AgentRuntime rt;
    ASSERT_TRUE(rt.spawn([shared](std::stop_token) {
      shared->running.count_down();
      shared->release.wait();  // deaf to the stop request
      shared->finished.store(true);
    }));
    auto polite_running = std::make_shared<std::latch>(1);
    auto polite = rt.spawn_blocking([ordinary, polite_running](std::stop_token st) {
      polite_running->count_down();
      (void)sleep_unless_stopped(60s, st);
      ordinary->store(true);
    });
    shared->running.wait();
    polite_running->wait();
    EXPECT_FALSE(rt.shutdown(50ms));
    EXPECT_FALSE(shared->finished.load());
    // The job that honours the stop ends (it was not dropped), whether or
    // not within the grace.
    const auto polite_done = polite.join_for(10s);
    ASSERT_TRUE(polite_done.has_value());
    EXPECT_TRUE(polite_done->has_value());
    EXPECT_TRUE(ordinary->load());
    EXPECT_FALSE(rt.shutdown()) << "a second shutdown reports the same";
  }
  // The runtime is gone; the job still finishes on its own thread.
  shared->release.count_down();
  for (int i = 0; i < 2000 && !shared->finished.load(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(shared->finished.load());
}

TEST(AgentRuntime, IdleThreadsRetireAndNewWorkStillRuns) {
  AgentRuntime::Options o;
  o.idle_keep = 5ms;
  AgentRuntime rt(o);
  for (int round = 0; round < 5; ++round) {
    auto h = rt.spawn_with_handle([round](std::stop_token) { return round; });
    EXPECT_EQ(*h.join(), round);
    std::this_thread::sleep_for(15ms);  // let the worker retire
  }
}

// The threads of this process with the OS name `name`.
int runtime_threads_named(const std::string& name) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string got;
    if (std::getline(comm, got) && got == name) ++count;
  }
  return count;
}

TEST(AgentRuntime, ABurstOfJobsLeavesOnlyTheKeptIdleThreadsWaiting) {
  // The idle keep is far longer than the test: the threads the burst
  // needed end because they are too many to keep, not because they
  // waited out their time.
  AgentRuntime::Options o;
  o.idle_keep = std::chrono::minutes(10);
  o.max_idle_threads = 2;
  AgentRuntime rt(o);
  for (const bool blocking : {false, true}) {
    const std::string name = blocking ? "mv-blocking" : "mv-agent";
    constexpr int kJobs = 12;
    std::latch all_started(kJobs);
    std::vector<JoinHandle<void>> jobs;
    for (int i = 0; i < kJobs; ++i) {
      auto job = [&](std::stop_token) { all_started.arrive_and_wait(); };
      jobs.push_back(blocking ? rt.spawn_blocking(job) : rt.spawn_with_handle(job));
    }
    for (const auto& job : jobs) ASSERT_TRUE(job.join().has_value()) << name;
    // A listing of /proc/self/task taken while other threads exit can skip
    // a live one, so a count below the kept two is read again too.
    int left = runtime_threads_named(name);
    for (int i = 0; i < 2000 && left != 2; ++i) {
      std::this_thread::sleep_for(1ms);
      left = runtime_threads_named(name);
    }
    EXPECT_EQ(left, 2) << name << " threads still waiting after the burst";
    // The kept threads still serve new work.
    auto after = blocking ? rt.spawn_blocking([](std::stop_token) { return 7; })
                          : rt.spawn_with_handle([](std::stop_token) { return 7; });
    EXPECT_EQ(*after.join(), 7) << name;
  }
}

TEST(AgentRuntime, RepaintGoesToTheWaker) {
  auto waker = std::make_shared<CountingWaker>();
  AgentRuntime::Options o;
  o.waker = waker;
  AgentRuntime rt(o);
  auto h = rt.spawn_with_handle([&rt](std::stop_token) { rt.request_repaint(); });
  ASSERT_TRUE(h.join());
  EXPECT_EQ(waker->repaints.load(), 1);

  AgentRuntime headless;  // no waker: repaints go nowhere
  headless.request_repaint();
}

TEST(SleepUnlessStopped, ReportsWhetherItWasStopped) {
  std::stop_source s;
  EXPECT_TRUE(sleep_unless_stopped(1ms, s.get_token()));
  std::thread t([&] {
    std::this_thread::sleep_for(10ms);
    s.request_stop();
  });
  EXPECT_FALSE(sleep_unless_stopped(60s, s.get_token()));
  t.join();
}

}  // namespace
}  // namespace mossvane
