/*
 * Checks that a job line runs its jobs in order on one run, falls back to the dropping thread when
 * no run starts, survives jobs that throw, and drops waiting jobs by tag. Promises hold a job in
 * place while the test queues or drops others, so the outcomes do not depend on timing.
 * `wait_idle` then marks the point from which the recorded results may be read.
 */
#include "base/job_line.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace mossvane {
namespace {

using namespace std::chrono_literals;

// Spawns each run on a thread of its own, joined at the end of the test.
struct Threads {
  std::vector<std::thread> threads;
  ~Threads() {
    for (std::thread& t : threads) t.join();
  }
  JobLine<int>::Spawn spawn() {
    // The function keeps a pointer to this object, which must therefore outlive it.
    return [this](std::function<void()> run) {
      threads.emplace_back(std::move(run));
      return true;
    };
  }
};

TEST(JobLine, JobsRunOneAtATimeInPostingOrderOffThePostingThread) {
  Threads threads;
  auto line = std::make_shared<JobLine<int>>("test line");
  // Holds the first job until all five are posted, so the later posts find a run in progress and
  // spawn nothing.
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::vector<int> order;  // written by the jobs only, read after the wait
  std::vector<std::thread::id> ran_on;
  for (int i = 0; i < 5; ++i) {
    line->post(
        [&, i, open] {
          open.wait();
          order.push_back(i);
          ran_on.push_back(std::this_thread::get_id());
        },
        i, threads.spawn());
  }
  // A zero timeout only asks for the current state: the gate is shut, so the line is busy.
  EXPECT_FALSE(line->wait_idle(0ms));
  gate.set_value();
  ASSERT_TRUE(line->wait_idle(30s));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  // One run took the whole line.
  EXPECT_EQ(threads.threads.size(), 1u);
  for (const std::thread::id id : ran_on) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(JobLine, ARunThatCannotStartWorksThroughTheLineWhereItIsDropped) {
  const std::thread::id here = std::this_thread::get_id();
  const struct {
    const char* name;
    JobLine<int>::Spawn spawn;
  } cases[] = {
      {"no spawn", nullptr},
      {"refused", [](std::function<void()>) { return false; }},
      // Accepted, then dropped unstarted, as a pool does at its shutdown.
      {"dropped", [](std::function<void()> run) { return static_cast<bool>(run); }},
  };
  for (const auto& c : cases) {
    auto line = std::make_shared<JobLine<int>>("test line");
    std::vector<std::thread::id> ran_on;
    // The job has run by the time `post` returns, which leaves the line idle, so the second post
    // begins a run of its own.
    line->post([&] { ran_on.push_back(std::this_thread::get_id()); }, 0, c.spawn);
    line->post([&] { ran_on.push_back(std::this_thread::get_id()); }, 0, c.spawn);
    EXPECT_EQ(ran_on, (std::vector<std::thread::id>{here, here})) << c.name;
    EXPECT_TRUE(line->wait_idle(0ms)) << c.name;
  }
}

TEST(JobLine, AJobThatThrowsIsLoggedAndTheNextStillRuns) {
  std::vector<std::string> lines;
  ScopedLogSink sink([&](std::string_view line) { lines.emplace_back(line); });
  auto line = std::make_shared<JobLine<int>>("roster save");
  bool after = false;
  line->post([] { throw std::runtime_error("disk full"); }, 0, nullptr);
  // An int carries no message, so the log line has only the general wording.
  line->post([] { throw 7; }, 0, nullptr);
  line->post([&] { after = true; }, 0, nullptr);
  EXPECT_TRUE(after);
  EXPECT_EQ(lines, (std::vector<std::string>{"[mossvane] roster save: disk full",
                                             "[mossvane] roster save: a job failed"}));
}

TEST(JobLine, DroppedWaitingJobsNeverRunAndTheRunningOneEnds) {
  Threads threads;
  auto line = std::make_shared<JobLine<int>>("test line");
  std::promise<void> started;
  std::promise<void> gate;
  std::vector<int> ran;
  line->post(
      [&, open = gate.get_future().share()] {
        started.set_value();
        open.wait();
        ran.push_back(1);
      },
      1, threads.spawn());
  for (int tag = 2; tag <= 5; ++tag) line->post([&ran, tag] { ran.push_back(tag); }, tag, threads.spawn());
  // Job 1 must have left the waiting list before the drop, or its tag would remove it too.
  started.get_future().wait();
  // Accepts 1, 2 and 4. Job 1 is already running and still ends, so 1, 3 and 5 remain.
  line->drop_waiting([](int tag) { return tag == 1 || tag % 2 == 0; });
  gate.set_value();
  ASSERT_TRUE(line->wait_idle(30s));
  EXPECT_EQ(ran, (std::vector<int>{1, 3, 5}));
}

}  // namespace
}  // namespace mossvane
