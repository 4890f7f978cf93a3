// The waker against SDL's real event queue (events subsystem only, no video).
#include "main/frame/sdl_waker.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace mossvane {
namespace {

// Each test starts its own event subsystem and shuts it down afterwards, so no wake event or
// registered type carries over into the next test.
class SdlWakerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    // Initialisation may leave events of its own in the queue. Two tests take the first event they
    // get and expect it to be the wake.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  }
  void TearDown() override { SDL_Quit(); }

  // The test's thread creates the waker and so becomes the interface thread. A failed creation is
  // recorded and gives null, so the tests assert the pointer before using it.
  std::unique_ptr<SdlWaker> make(SdlWaker::MillisClock clock = {}) {
    auto waker = SdlWaker::create(std::move(clock));
    EXPECT_TRUE(waker.has_value());
    return waker ? std::move(*waker) : nullptr;
  }

  // Wake events waiting in the queue (left there).
  static int queued(const SdlWaker& waker) {
    // SDL_PeepEvents does not pump by itself. With a null buffer it only counts, and the same type
    // as both bounds leaves out all other events.
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, waker.event_type(), waker.event_type());
  }

  // Atomic because requests come from other threads while the test owns the clock. From 1000, a
  // delay of 100 gives the deadline 1100.
  std::atomic<std::uint64_t> now_{1000};
  SdlWaker::MillisClock fake_clock() {
    return [this] { return now_.load(); };
  }
};

TEST_F(SdlWakerTest, WakeFromAnotherThreadEndsTheWait) {
  auto waker = make();
  ASSERT_TRUE(waker);
  std::thread other([&] { waker->request_repaint(); });
  SDL_Event event{};
  // Generous timeout: the test only cares that the event arrives.
  ASSERT_EQ(SDL_WaitEventTimeout(&event, 10000), 1);
  other.join();
  EXPECT_EQ(event.type, waker->event_type());
  EXPECT_TRUE(waker->take_wake_event(event));

  // SDL hands out user event types upwards from SDL_USEREVENT, so this one lies well beyond the
  // single type registered here.
  SDL_Event other_event{};
  other_event.type = SDL_USEREVENT + 1000;
  EXPECT_FALSE(waker->take_wake_event(other_event));
}

TEST_F(SdlWakerTest, BurstOfRequestsQueuesOneEventUntilItIsTaken) {
  auto waker = make();
  ASSERT_TRUE(waker);
  std::thread other([&] {
    for (int i = 0; i < 10000; ++i) waker->request_repaint();
  });
  // Joined before counting, so all 10000 requests have been made while no event was taken.
  other.join();
  EXPECT_EQ(queued(*waker), 1);

  SDL_Event event{};
  ASSERT_EQ(SDL_PollEvent(&event), 1);
  // Polling removes the event from the queue, but only this call re-arms the waker. Without it the
  // request below would be merged into the wake already taken.
  ASSERT_TRUE(waker->take_wake_event(event));
  EXPECT_EQ(queued(*waker), 0);
  waker->request_repaint();
  EXPECT_EQ(queued(*waker), 1) << "taking the event re-arms the waker";
}

TEST_F(SdlWakerTest, DeadlineKeepsTheEarliestRequest) {
  auto waker = make(fake_clock());
  ASSERT_TRUE(waker);
  EXPECT_FALSE(waker->deadline_ms().has_value());
  EXPECT_FALSE(waker->deadline_due());

  // The deadlines are 1500, 1100 and 1300. The smallest is neither first nor last, so keeping
  // either of those would fail.
  waker->request_repaint_after(500);
  waker->request_repaint_after(100);
  waker->request_repaint_after(300);
  ASSERT_TRUE(waker->deadline_ms().has_value());
  EXPECT_EQ(*waker->deadline_ms(), 1100u);

  // One millisecond before the deadline, then exactly on it: a deadline counts as passed when the
  // clock equals it.
  now_ = 1099;
  EXPECT_FALSE(waker->deadline_due());
  now_ = 1100;
  EXPECT_TRUE(waker->deadline_due());

  // A frame meets every deadline set before it; later requests start afresh.
  waker->frame_started();
  EXPECT_FALSE(waker->deadline_ms().has_value());
  // The clock stands at 1100, so this gives 3100. Had the old deadline stayed, the minimum would
  // still be 1100.
  waker->request_repaint_after(2000);
  EXPECT_EQ(*waker->deadline_ms(), 3100u);
}

TEST_F(SdlWakerTest, EarlierDeadlineFromAnotherThreadWakesTheLoop) {
  auto waker = make(fake_clock());
  ASSERT_TRUE(waker);
  // The interface thread's own requests are seen when it computes its wait.
  waker->request_repaint_after(1000);
  EXPECT_EQ(queued(*waker), 0);

  // This asks for 6000 while 2000 is already set, so the loop's wait need not be cut short.
  std::thread([&] { waker->request_repaint_after(5000); }).join();
  EXPECT_EQ(queued(*waker), 0) << "a later deadline changes nothing";

  // Now 1050 comes before 2000. The interface thread may already be waiting for the later time, so
  // an event has to end that wait.
  std::thread([&] { waker->request_repaint_after(50); }).join();
  EXPECT_EQ(queued(*waker), 1);
  EXPECT_EQ(*waker->deadline_ms(), 1050u);
}

TEST_F(SdlWakerTest, DeadlinesFromManyThreadsKeepTheEarliest) {
  auto waker = make(fake_clock());
  ASSERT_TRUE(waker);
  std::vector<std::thread> threads;
  for (std::uint32_t t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // The delays run from 8007 down to 8 and no two threads share one. Counting down makes
      // nearly every request compete to lower the deadline; the smallest is ms = 1 in thread 0, so
      // 1000 + 8.
      for (std::uint32_t ms = 1000; ms > 0; --ms) waker->request_repaint_after(ms * 8 + t);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(*waker->deadline_ms(), 1000u + 8u);
}

TEST_F(SdlWakerTest, EachFrameNamesTheDistinctPlacesThatAskedForIt) {
  auto waker = make(fake_clock());
  ASSERT_TRUE(waker);
  // The default source location is taken where request_repaint is called, inside the lambda, so
  // each use reports this line. The line number is computed just below and the two lines must stay
  // together.
  const auto ask_now = [&] { waker->request_repaint(); };
  const std::uint32_t now_line = __LINE__ - 1;
  for (int i = 0; i < 3; ++i) ask_now();  // one place, asked three times
  std::thread other([&] { waker->request_repaint_after(250); });
  const std::uint32_t after_line = __LINE__ - 1;
  other.join();
  EXPECT_TRUE(waker->repaint_causes().empty()) << "gathered causes wait for the frame they start";

  waker->frame_started();
  const std::vector<RepaintCause>& causes = waker->repaint_causes();
  ASSERT_EQ(causes.size(), 2u);
  EXPECT_EQ(causes[0].line, now_line);
  EXPECT_EQ(causes[0].reason, "now");
  EXPECT_EQ(causes[1].line, after_line);
  EXPECT_EQ(causes[1].reason, "after 250ms");
  EXPECT_EQ(
      format_repaint_causes(causes),
      fmt::format("sdl_waker_test.cpp:{} now, sdl_waker_test.cpp:{} after 250ms", now_line, after_line));

  // No request came in between, so this frame replaces the former causes with none.
  waker->frame_started();
  EXPECT_TRUE(waker->repaint_causes().empty()) << "a frame nobody asked for has no causes";
}

TEST_F(SdlWakerTest, OnlyTheRequestsWhoseTimeHasComeWokeTheFrame) {
  auto waker = make(fake_clock());
  ASSERT_TRUE(waker);
  const auto next_minute = [&] { waker->request_repaint_after(60'000); };  // a clock's
  const std::uint32_t minute_line = __LINE__ - 1;
  next_minute();
  waker->request_repaint_after(50);  // a spinner
  const std::uint32_t spinner_line = __LINE__ - 1;
  // The clock moves from 1000 to 1050. The spinner's deadline is 1050 and the minute's is 61000,
  // so only the spinner's has come.
  now_ += 50;
  ASSERT_TRUE(waker->deadline_due());
  waker->frame_started();
  ASSERT_EQ(waker->repaint_causes().size(), 2u) << "both asked during the last frame";
  ASSERT_EQ(waker->waking_causes().size(), 1u);
  EXPECT_EQ(waker->waking_causes()[0].line, spinner_line);

  next_minute();
  // A request for a frame at once is always a waking cause, while the minute's new deadline of
  // 61050 is still ahead.
  waker->request_repaint();
  const std::uint32_t now_line = __LINE__ - 1;
  waker->frame_started();
  ASSERT_EQ(waker->waking_causes().size(), 1u);
  EXPECT_EQ(waker->waking_causes()[0].line, now_line);
  EXPECT_EQ(waker->repaint_causes()[0].line, minute_line) << "the minute asked first, but not for this frame";
}

}  // namespace
}  // namespace mossvane
