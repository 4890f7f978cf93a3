/*
 * Exercises the channel from both ends: order and status on one thread, the lifetime of senders
 * and receiver, waiting with timeouts and stop tokens, the notify hook, and several producers at
 * once. Many cases end a sender by moving it into a local that dies at once, because the channel
 * closes by the count of living senders. A sender that is forgotten would leave an unbounded
 * recv() waiting for good.
 */
#include "base/channel.hpp"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mossvane {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAndReportsEmpty) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty);
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(tx.send(2));
  EXPECT_EQ(rx.size(), 2u);
  auto a = rx.try_recv();
  ASSERT_TRUE(a.has_message());
  EXPECT_EQ(*a.value, 1);
  EXPECT_EQ(*rx.try_recv().value, 2);
  auto none = rx.try_recv();
  EXPECT_EQ(none.status, RecvStatus::Empty);
  EXPECT_FALSE(none.value.has_value());
}

TEST(Channel, ClosedOnlyWhenEverySenderIsGoneAndTheQueueIsDrained) {
  auto [tx, rx] = make_channel<std::string>();
  // The copy raises the sender count to 2, so ending tx leaves the channel open.
  auto copy = tx;
  tx.send("a");
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.try_recv().status, RecvStatus::Message);
  EXPECT_EQ(rx.try_recv().status, RecvStatus::Empty) << "a copy is still alive";
  copy.send("b");
  { auto gone = std::move(copy); }
  auto b = rx.try_recv();
  ASSERT_TRUE(b.has_message()) << "queued values outlive their senders";
  EXPECT_EQ(*b.value, "b");
  EXPECT_TRUE(rx.try_recv().closed());
  EXPECT_TRUE(rx.recv(1h).closed()) << "a closed channel never waits";
}

TEST(Channel, SendingToADroppedReceiverIsHarmless) {
  auto tracked = std::make_shared<int>(7);
  Sender<std::shared_ptr<int>> tx;
  {
    auto ch = make_channel<std::shared_ptr<int>>();
    // A copy, so tx outlives ch and keeps the shared state alive after the receiver has closed and
    // emptied the queue.
    tx = ch.sender;
    EXPECT_FALSE(tx.is_closed());
    tx.send(tracked);
    EXPECT_EQ(tracked.use_count(), 2);
  }
  EXPECT_EQ(tracked.use_count(), 1) << "queued values are released with the receiver";
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(tx.send(tracked));
  // send() takes its argument by value, so the refused copy is already destroyed here.
  EXPECT_EQ(tracked.use_count(), 1);
  Sender<int> detached;
  EXPECT_FALSE(detached.send(1));
  Receiver<int> none;
  EXPECT_TRUE(none.try_recv().closed());
}

TEST(Channel, CarriesMoveOnlyValues) {
  auto [tx, rx] = make_channel<std::unique_ptr<int>>();
  tx.send(std::make_unique<int>(42));
  auto got = rx.try_recv();
  ASSERT_TRUE(got.has_message());
  EXPECT_EQ(**got.value, 42);
}

TEST(Channel, RecvWaitsForAValueFromAnotherThread) {
  auto [tx, rx] = make_channel<int>();
  // The closure owns the only sender, so the channel closes when the thread is done with the
  // closure. It is mutable because send() is not const.
  std::thread producer([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    tx.send(5);
  });
  auto got = rx.recv();
  producer.join();
  ASSERT_TRUE(got.has_message());
  EXPECT_EQ(*got.value, 5);
  EXPECT_TRUE(rx.recv().closed()) << "the producer's sender died with its thread";
}

TEST(Channel, RecvWakesWhenTheLastSenderGoes) {
  auto [tx, rx] = make_channel<int>();
  std::thread producer([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    Sender<int> drop = std::move(tx);
  });
  EXPECT_TRUE(rx.recv().closed());
  producer.join();
}

TEST(Channel, RecvTimesOutAndStops) {
  auto [tx, rx] = make_channel<int>();
  // tx must stay alive here, or the result would be Closed instead of TimedOut.
  EXPECT_EQ(rx.recv(10ms).status, RecvStatus::TimedOut);
  // With a zero timeout the deadline has already come, so recv() acts as a poll but still reports
  // TimedOut.
  EXPECT_EQ(rx.recv(0ms).status, RecvStatus::TimedOut);

  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  EXPECT_EQ(rx.recv(std::nullopt, stop.get_token()).status, RecvStatus::Stopped);
  stopper.join();

  tx.send(9);
  // The token is already stopped. recv() looks in the queue first and uses the token only to name
  // an empty result.
  auto got = rx.recv(1h, stop.get_token());
  EXPECT_TRUE(got.has_message()) << "a queued value wins over a stop";
}

TEST(Channel, NotifyHookRunsAfterEachSendOutsideTheLock) {
  auto [tx, rx] = make_channel<int>();
  std::vector<std::size_t> seen;
  // The hook reads the queue, which takes the channel's lock: it would
  // deadlock if the hook ran while the sender held it.
  rx.set_notify([&seen, &rx = rx] { seen.push_back(rx.size()); });
  tx.send(1);
  tx.send(2);
  // Nothing is received in between, so the hook sees sizes 1 and 2. It runs on the sending thread,
  // here the test's own, so seen needs no lock.
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2}));
  { auto gone = std::move(tx); }
  EXPECT_EQ(seen.size(), 3u) << "closing wakes the consumer too";
  rx.set_notify({});
}

TEST(Channel, ManyProducersOneConsumer) {
  auto [tx, rx] = make_channel<std::pair<int, int>>();
  constexpr int kProducers = 4, kEach = 20000;
  std::atomic<int> wakes{0};
  rx.set_notify([&] { wakes.fetch_add(1, std::memory_order_relaxed); });
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    // Each producer gets its own copy of the sender. The original is dropped after the loop, since
    // otherwise the count would never reach zero and the receiving loop would not end.
    producers.emplace_back([p, tx = tx]() mutable {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(tx.send({p, i}));
    });
  }
  { auto gone = std::move(tx); }
  // Holds the next number expected from each producer. Order is kept within one producer, while
  // values of different producers may interleave freely.
  std::vector<int> next(kProducers, 0);
  int total = 0;
  for (;;) {
    // Without a timeout or a stop token, the result is either a message or Closed.
    auto got = rx.recv();
    if (got.closed()) break;
    ASSERT_TRUE(got.has_message());
    auto [p, i] = *got.value;
    ASSERT_EQ(i, next[p]++) << "one producer's values keep their order";
    ++total;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(total, kProducers * kEach);
  // The 80000 sends run the hook once each, and the end of the last sender runs it once more, so
  // the count may exceed the total.
  EXPECT_GE(wakes.load(), kProducers * kEach);
}

}  // namespace
}  // namespace mossvane
