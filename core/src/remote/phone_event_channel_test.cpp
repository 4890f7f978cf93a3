/*
 * Exercises the channel through its public handles, mostly on one thread with `try_recv`, so that
 * each outcome is exact. Small rings make overwriting easy to follow, and weak pointers show when
 * a text is really freed. The last two tests use real threads, and their checks hold for whatever
 * order the threads happen to run in.
 */
#include "remote/phone_event_channel.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mossvane {
namespace {

using Kind = PhoneRecv::Kind;

// Records a failure without stopping the test, and returns a placeholder instead of dereferencing
// a null text.
std::string message_of(PhoneRecv recv) {
  EXPECT_EQ(recv.kind, Kind::Message);
  return recv.text ? *recv.text : std::string("<none>");
}

TEST(PhoneEventChannel, TextsWithoutReceiversAreDropped) {
  auto sender = new_phone_event_channel();
  EXPECT_EQ(sender.capacity(), 512u);
  EXPECT_EQ(sender.receiver_count(), 0u);
  EXPECT_EQ(sender.send(std::string("lost")), 0u);
  auto receiver = sender.subscribe();
  EXPECT_EQ(sender.receiver_count(), 1u);
  EXPECT_EQ(receiver.try_recv().kind, Kind::Empty);
}

TEST(PhoneEventChannel, EveryReceiverGetsTheSameText) {
  auto sender = new_phone_event_channel();
  auto first = sender.subscribe();
  auto second = sender.subscribe();
  EXPECT_EQ(sender.send(std::string("one")), 2u);
  PhoneRecv a = first.try_recv();
  PhoneRecv b = second.try_recv();
  ASSERT_EQ(a.kind, Kind::Message);
  ASSERT_EQ(b.kind, Kind::Message);
  EXPECT_EQ(a.text.get(), b.text.get());  // one text, shared
  EXPECT_EQ(*a.text, "one");
}

TEST(PhoneEventChannel, LateReceiverSeesOnlyLaterTexts) {
  auto sender = new_phone_event_channel();
  auto early = sender.subscribe();
  sender.send(std::string("before"));
  auto late = sender.subscribe();
  sender.send(std::string("after"));
  EXPECT_EQ(message_of(late.try_recv()), "after");
  EXPECT_EQ(late.try_recv().kind, Kind::Empty);
  EXPECT_EQ(message_of(early.try_recv()), "before");
  EXPECT_EQ(message_of(early.try_recv()), "after");
}

TEST(PhoneEventChannel, LaggingReceiverIsToldWhatItLost) {
  auto sender = new_phone_event_channel();
  auto receiver = sender.subscribe();
  // 513 texts into 512 slots overwrite only position 0, so one is lost and reading goes on at "1".
  for (int k = 0; k < 513; ++k) sender.send(std::to_string(k));
  PhoneRecv lag = receiver.try_recv();
  EXPECT_EQ(lag.kind, Kind::Lagged);
  EXPECT_EQ(lag.lost, 1u);
  EXPECT_EQ(message_of(receiver.try_recv()), "1");

  auto small = new_phone_event_channel(4);
  auto slow = small.subscribe();
  for (int k = 0; k < 10; ++k) small.send(std::to_string(k));
  // Ten texts into four slots leave positions 6 to 9, so the six before them are reported lost in
  // a single read.
  EXPECT_EQ(slow.try_recv().lost, 6u);
  for (int k = 6; k < 10; ++k) EXPECT_EQ(message_of(slow.try_recv()), std::to_string(k));
  EXPECT_EQ(slow.try_recv().kind, Kind::Empty);
}

TEST(PhoneEventChannel, TextsAreFreedOnceReadOrOverwritten) {
  auto sender = new_phone_event_channel(2);
  auto a = sender.subscribe();
  auto b = sender.subscribe();
  auto text = std::make_shared<const std::string>("x");
  std::weak_ptr<const std::string> watch = text;
  sender.send(std::move(text));
  // The returned `PhoneRecv` is a temporary that drops its reference at once, so from here only
  // the slot keeps the text alive.
  a.try_recv();
  EXPECT_FALSE(watch.expired());  // b has not read it yet
  b.try_recv();
  EXPECT_TRUE(watch.expired());

  auto other = std::make_shared<const std::string>("y");
  std::weak_ptr<const std::string> watch_other = other;
  sender.send(std::move(other));
  a.try_recv();
  {
    // `a` has read "y", so its count stands at one for `b`; destroying `gone` unsubscribes that
    // receiver, takes the count to zero and frees the text.
    auto gone = std::move(b);  // a receiver that leaves no longer holds texts back
  }
  EXPECT_TRUE(watch_other.expired());

  auto third = std::make_shared<const std::string>("z");
  std::weak_ptr<const std::string> watch_third = third;
  sender.send(std::move(third));
  sender.send(std::string("1"));
  // "x" and "y" took positions 0 and 1, so "z" is at 2 and this text at 4. Both map to slot 0, and
  // "z" is replaced although `a` has not read it.
  sender.send(std::string("2"));  // the ring of two has moved past "z"
  EXPECT_TRUE(watch_third.expired());
}

TEST(PhoneEventChannel, ClosesAfterTheLastSenderOnceDrained) {
  std::optional<PhoneEventReceiver> receiver;
  {
    auto sender = new_phone_event_channel();
    receiver.emplace(sender.subscribe());
    auto copy = sender;
    sender.send(std::string("last words"));
    { auto dropped = std::move(sender); }
    // The moved handle was destroyed with `dropped`, but `copy` still counts as a sender, so the
    // channel closes only at the end of this block.
    EXPECT_EQ(copy.receiver_count(), 1u);
  }
  EXPECT_EQ(message_of(receiver->try_recv()), "last words");
  EXPECT_EQ(receiver->try_recv().kind, Kind::Closed);
  EXPECT_EQ(receiver->recv().kind, Kind::Closed);
}

TEST(PhoneEventChannel, NotifyHookRunsOnSendAndCloseAndStopsWithTheReceiver) {
  std::atomic<int> calls{0};
  auto sender = std::make_optional(new_phone_event_channel());
  auto receiver = std::make_optional(sender->subscribe());
  receiver->set_notify([&] {
    ++calls;
    // A hook may read (the channel's lock is not held).
    receiver->try_recv();
  });
  sender->send(std::string("a"));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(receiver->try_recv().kind, Kind::Empty);  // the hook read it
  // Keeps one receiver subscribed after the first is gone; without it the next `send` would return
  // before it reached the hooks, and the check would prove nothing.
  auto other = sender->subscribe();
  receiver.reset();
  sender->send(std::string("b"));
  EXPECT_EQ(calls.load(), 1);

  std::atomic<int> closes{0};
  other.set_notify([&] { ++closes; });
  sender.reset();
  EXPECT_EQ(closes.load(), 1);
}

TEST(PhoneEventChannel, WaitingReceiverWakesForTextAndTimesOut) {
  auto sender = new_phone_event_channel();
  auto receiver = sender.subscribe();
  EXPECT_EQ(receiver.recv_for(std::chrono::milliseconds(1)).kind, Kind::Empty);
  std::thread publisher([&] { sender.send(std::string("late")); });
  // Works in either order: if the text was sent before the wait begins, the wait condition is
  // already true and `recv` returns at once.
  EXPECT_EQ(message_of(receiver.recv()), "late");
  publisher.join();
}

TEST(PhoneEventChannel, ManyPublishersOneReader) {
  auto sender = new_phone_event_channel();
  auto receiver = sender.subscribe();
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread owns a copy of the handle, and the outer `sender` outlives the loop below, so
    // the reader cannot see `Closed`.
    threads.emplace_back([sender, t] {
      for (int k = 0; k < kEach; ++k) sender.send(std::to_string(t) + ":" + std::to_string(k));
    });
  }
  std::uint64_t seen = 0;
  std::uint64_t lost = 0;
  std::vector<int> last(kThreads, -1);
  // The reader may fall behind the 512 slots, so it counts read and lost texts together; they must
  // reach 4 * 2000 = 8000. Stopping there matters, as a further `recv` would wait without end.
  while (seen + lost < static_cast<std::uint64_t>(kThreads * kEach)) {
    PhoneRecv recv = receiver.recv();
    if (recv.kind == Kind::Lagged) {
      lost += recv.lost;
      continue;
    }
    ASSERT_EQ(recv.kind, Kind::Message);
    ++seen;
    auto colon = recv.text->find(':');
    int t = std::stoi(recv.text->substr(0, colon));
    int k = std::stoi(recv.text->substr(colon + 1));
    // Only a rise is required, not a step of one, because a lag can skip numbers; starting from -1
    // lets number 0 pass.
    EXPECT_GT(k, last[t]);  // each publisher's texts arrive in order
    last[t] = k;
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(seen + lost, static_cast<std::uint64_t>(kThreads * kEach));
  EXPECT_EQ(receiver.try_recv().kind, Kind::Empty);
}

}  // namespace
}  // namespace mossvane
