/*
 * Broadcasts shared texts through a ring of slots addressed by an ever-growing position. `send`
 * fills the slot at `tail`, records how many subscriptions have yet to read it, then wakes waiters
 * and hooks. Each receiver moves its own `next` towards `tail`, and `take_next` compares the two
 * to choose between a message, a lag report, closed and empty. `Shared::mutex` guards the ring,
 * the counts and the positions; a separate mutex per subscription guards its hook. A hook may
 * read, which takes `Shared::mutex` inside the hook mutex, so the code must not nest them the
 * other way round.
 */
#include "remote/phone_event_channel.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace mossvane {

namespace phone_channel_detail {

struct Slot {
  PhoneText text;
  std::size_t remaining = 0;  // receivers that still have to read it
};

struct Subscription {
  std::uint64_t next = 0;  // guarded by Shared::mutex
  std::mutex hook_mutex;
  std::function<void()> hook;  // guarded by hook_mutex
};

struct Shared {
  explicit Shared(std::size_t capacity) : slots(capacity) {}

  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Slot> slots;
  std::uint64_t tail = 0;  // the position the next text takes
  // Starts at one for the handle `new_phone_event_channel` makes, since the constructor taking
  // `Shared` does not count itself; copies add one, and moves leave the number alone.
  std::size_t senders = 1;
  bool closed = false;
  std::vector<std::shared_ptr<Subscription>> subscriptions;

  // The guard keeps the unsigned subtraction from wrapping while the ring is filling: with 512
  // slots, a tail of 512 gives 0 and a tail of 513 gives 1.
  std::uint64_t oldest_held() const { return tail > slots.size() ? tail - slots.size() : 0; }
  Slot& slot(std::uint64_t pos) { return slots[pos % slots.size()]; }
};

namespace {

// Holds the hook mutex during the call, so `set_notify` and the receiver's `release` wait for a
// running hook to return. A hook that called `set_notify` on its own receiver would therefore
// deadlock. The list is a copy, whose pointers keep a subscription alive even if its receiver
// leaves meanwhile.
void notify_hooks(const std::vector<std::shared_ptr<Subscription>>& subscriptions) {
  for (const auto& subscription : subscriptions) {
    std::lock_guard hook_lock(subscription->hook_mutex);
    if (subscription->hook) subscription->hook();
  }
}

}  // namespace

}  // namespace phone_channel_detail

using phone_channel_detail::Shared;
using phone_channel_detail::Subscription;

// ---- sender --------------------------------------------------------------

PhoneEventSender::PhoneEventSender(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

PhoneEventSender::PhoneEventSender(const PhoneEventSender& other) : shared_(other.shared_) {
  if (shared_) {
    std::lock_guard lock(shared_->mutex);
    ++shared_->senders;
  }
}

PhoneEventSender& PhoneEventSender::operator=(const PhoneEventSender& other) {
  if (this != &other) {
    // The copy is counted before the old handle is given up, so between two handles of one channel
    // the count goes 2, 3, 2 and the channel stays open.
    PhoneEventSender copy(other);
    *this = std::move(copy);
  }
  return *this;
}

PhoneEventSender::PhoneEventSender(PhoneEventSender&& other) noexcept : shared_(std::move(other.shared_)) {}

PhoneEventSender& PhoneEventSender::operator=(PhoneEventSender&& other) noexcept {
  if (this != &other) {
    release();
    shared_ = std::move(other.shared_);
  }
  return *this;
}

PhoneEventSender::~PhoneEventSender() { release(); }

void PhoneEventSender::release() {
  if (!shared_) return;
  std::vector<std::shared_ptr<Subscription>> to_notify;
  {
    std::lock_guard lock(shared_->mutex);
    // `closed` changes under the mutex that waiting receivers hold while testing it, so a receiver
    // cannot miss the close between its test and its sleep.
    if (--shared_->senders == 0) {
      shared_->closed = true;
      to_notify = shared_->subscriptions;
    }
  }
  if (!to_notify.empty()) {
    shared_->cv.notify_all();
    phone_channel_detail::notify_hooks(to_notify);
  }
  shared_.reset();
}

std::size_t PhoneEventSender::receiver_count() const {
  if (!shared_) return 0;
  std::lock_guard lock(shared_->mutex);
  return shared_->subscriptions.size();
}

std::size_t PhoneEventSender::capacity() const { return shared_ ? shared_->slots.size() : 0; }

std::size_t PhoneEventSender::send(std::string text) const {
  return send(std::make_shared<const std::string>(std::move(text)));
}

std::size_t PhoneEventSender::send(PhoneText text) const {
  if (!shared_) return 0;
  PhoneText replaced;  // freed outside the lock
  std::vector<std::shared_ptr<Subscription>> to_notify;
  std::size_t receivers = 0;
  {
    std::lock_guard lock(shared_->mutex);
    receivers = shared_->subscriptions.size();
    // Returns before `tail` moves, so a dropped text uses up no position and cannot show up later
    // as a loss.
    if (receivers == 0) return 0;
    auto& slot = shared_->slot(shared_->tail);
    replaced = std::move(slot.text);
    slot.text = std::move(text);
    // Each subscription counted here has `next` at or below this position, so it takes one off the
    // count when it reads the text or leaves.
    slot.remaining = receivers;
    ++shared_->tail;
    to_notify = shared_->subscriptions;
  }
  shared_->cv.notify_all();
  phone_channel_detail::notify_hooks(to_notify);
  return receivers;
}

PhoneEventReceiver PhoneEventSender::subscribe() const {
  auto subscription = std::make_shared<Subscription>();
  if (shared_) {
    std::lock_guard lock(shared_->mutex);
    // The position is taken and the subscription listed under one lock, so a concurrent `send`
    // either counts this receiver and is seen by it, or neither.
    subscription->next = shared_->tail;
    shared_->subscriptions.push_back(subscription);
  }
  return PhoneEventReceiver(shared_, std::move(subscription));
}

PhoneEventSender new_phone_event_channel(std::size_t capacity) {
  // At least one slot is needed, because `slot` takes the position modulo the ring size.
  return PhoneEventSender(std::make_shared<Shared>(std::max<std::size_t>(capacity, 1)));
}

// ---- receiver ------------------------------------------------------------

PhoneEventReceiver::PhoneEventReceiver(std::shared_ptr<Shared> shared,
                                       std::shared_ptr<Subscription> subscription)
    : shared_(std::move(shared)), subscription_(std::move(subscription)) {}

PhoneEventReceiver::PhoneEventReceiver(PhoneEventReceiver&& other) noexcept
    : shared_(std::move(other.shared_)), subscription_(std::move(other.subscription_)) {}

PhoneEventReceiver& PhoneEventReceiver::operator=(PhoneEventReceiver&& other) noexcept {
  if (this != &other) {
    release();
    shared_ = std::move(other.shared_);
    subscription_ = std::move(other.subscription_);
  }
  return *this;
}

PhoneEventReceiver::~PhoneEventReceiver() { release(); }

void PhoneEventReceiver::release() {
  if (!shared_ || !subscription_) {
    shared_.reset();
    subscription_.reset();
    return;
  }
  std::vector<PhoneText> freed;  // released outside the lock
  {
    std::lock_guard lock(shared_->mutex);
    auto& subs = shared_->subscriptions;
    subs.erase(std::remove(subs.begin(), subs.end(), subscription_), subs.end());
    // Texts this receiver was still counted for no longer wait for it.
    for (std::uint64_t pos = std::max(subscription_->next, shared_->oldest_held()); pos < shared_->tail;
         ++pos) {
      // Starting at the oldest held position matters: with 4 slots, `next` 0 and `tail` 10, only 6
      // to 9 are visited. Starting at 0 would reach some slots several times and take too much off
      // their counts.
      auto& slot = shared_->slot(pos);
      if (slot.remaining > 0 && --slot.remaining == 0) freed.push_back(std::move(slot.text));
    }
  }
  {
    // Taken only after the channel's lock is released: a running hook may be waiting for that lock
    // in `try_recv`, and holding it here would deadlock.
    std::lock_guard hook_lock(subscription_->hook_mutex);
    subscription_->hook = nullptr;
  }
  shared_.reset();
  subscription_.reset();
}

void PhoneEventReceiver::set_notify(std::function<void()> hook) {
  if (!subscription_) return;
  std::function<void()> previous;  // destroyed outside the lock
  std::lock_guard hook_lock(subscription_->hook_mutex);
  previous = std::exchange(subscription_->hook, std::move(hook));
}

namespace {

// Under the channel's lock: the next report, or Empty.
PhoneRecv take_next(Shared& shared, Subscription& subscription, PhoneText& freed) {
  PhoneRecv out;
  if (subscription.next < shared.tail) {
    std::uint64_t oldest = shared.oldest_held();
    // With 4 slots, ten texts sent and `next` still 0, the oldest held is 6: six are reported lost
    // and the next read returns position 6.
    if (subscription.next < oldest) {
      out.kind = PhoneRecv::Kind::Lagged;
      out.lost = oldest - subscription.next;
      subscription.next = oldest;
      return out;
    }
    auto& slot = shared.slot(subscription.next);
    out.kind = PhoneRecv::Kind::Message;
    out.text = slot.text;
    if (slot.remaining > 0 && --slot.remaining == 0) freed = std::move(slot.text);
    ++subscription.next;
    return out;
  }
  // Reached only with nothing left to read, so texts sent before the close are delivered first.
  if (shared.closed) out.kind = PhoneRecv::Kind::Closed;
  return out;
}

}  // namespace

PhoneRecv PhoneEventReceiver::try_recv() {
  if (!shared_) return PhoneRecv{PhoneRecv::Kind::Closed, nullptr, 0};
  // Declared before the lock and so destroyed after it, which keeps freeing a text out of the
  // locked section.
  PhoneText freed;
  std::lock_guard lock(shared_->mutex);
  return take_next(*shared_, *subscription_, freed);
}

PhoneRecv PhoneEventReceiver::recv() {
  if (!shared_) return PhoneRecv{PhoneRecv::Kind::Closed, nullptr, 0};
  PhoneText freed;
  std::unique_lock lock(shared_->mutex);
  shared_->cv.wait(lock, [&] { return subscription_->next < shared_->tail || shared_->closed; });
  return take_next(*shared_, *subscription_, freed);
}

PhoneRecv PhoneEventReceiver::recv_for(std::chrono::milliseconds timeout) {
  if (!shared_) return PhoneRecv{PhoneRecv::Kind::Closed, nullptr, 0};
  PhoneText freed;
  std::unique_lock lock(shared_->mutex);
  // The result of the wait is not needed: after a timeout `take_next` finds neither a text nor a
  // close and reports `Empty`.
  shared_->cv.wait_for(lock, timeout, [&] { return subscription_->next < shared_->tail || shared_->closed; });
  return take_next(*shared_, *subscription_, freed);
}

}  // namespace mossvane
