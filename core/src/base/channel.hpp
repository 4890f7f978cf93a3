// A multi-producer, single-consumer channel: the way worker threads hand
// values to one consumer (the interface thread's frame, an event loop).
// `make_channel<T>()` gives a copyable `Sender<T>` and a move-only
// `Receiver<T>`.
// - Any thread may send; only one thread at a time may receive.
// - `try_recv` never waits and tells a message, "empty" (senders remain) or
//   "closed" (every sender is gone and the queue is drained), so a poll can
//   tell a finished job from a slow one.
// - `recv` waits, optionally bounded by a timeout and a stop token.
// - Sending after the receiver is gone is harmless: `send` returns false and
//   drops the value. Nothing here throws (a send that cannot allocate also
//   returns false).
// - A notify hook on the receiver runs after each send and when the last
//   sender goes away, outside the lock, on the sending thread, so an event
//   loop can be woken without polling.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace mossvane {

enum class RecvStatus {
  Message,   // a value was taken
  Empty,     // nothing queued; senders remain
  Closed,    // nothing queued and no sender remains
  TimedOut,  // `recv` only: the timeout passed first
  Stopped,   // `recv` only: the stop token was triggered first
};

template <class T>
struct Received {
  RecvStatus status = RecvStatus::Empty;
  std::optional<T> value;  // set exactly when status is Message

  bool has_message() const { return status == RecvStatus::Message; }
  bool closed() const { return status == RecvStatus::Closed; }
};

template <class T>
struct Channel;
template <class T>
Channel<T> make_channel();

namespace channel_detail {

template <class T>
struct State {
  std::mutex mutex;
  std::condition_variable_any ready;
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
  std::shared_ptr<const std::function<void()>> notify;
};

inline void run_hook(const std::shared_ptr<const std::function<void()>>& hook) noexcept {
  if (!hook || !*hook) return;
  try {
    (*hook)();
  } catch (...) {
    // A failing wake-up must not fail the send; the consumer still finds the
    // value on its next poll.
  }
}

}  // namespace channel_detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  // A detached sender: every send returns false.
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      Sender copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { release(); }

  // Queues `value`. False when the receiver is gone (the value is dropped)
  // or when this sender is detached.
  bool send(T value) noexcept {
    if (!state_) return false;
    std::shared_ptr<const std::function<void()>> hook;
    try {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
      hook = state_->notify;
    } catch (...) {
      return false;
    }
    state_->ready.notify_one();
    channel_detail::run_hook(hook);
    return true;
  }

  // True when the receiver is gone (or this sender is detached): further
  // sends would be dropped, so a producer may stop early.
  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  friend class Receiver<T>;
  template <class U>
  friend struct Channel;
  template <class U>
  friend Channel<U> make_channel();

  explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) { attach(); }

  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }

  void release() noexcept {
    if (!state_) return;
    std::shared_ptr<const std::function<void()>> hook;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
      if (last) hook = state_->notify;
    }
    if (last) {
      state_->ready.notify_all();
      channel_detail::run_hook(hook);
    }
    state_.reset();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  // A detached receiver: reports Closed.
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Takes the oldest value without waiting.
  Received<T> try_recv() {
    if (!state_) return {RecvStatus::Closed, std::nullopt};
    std::lock_guard lock(state_->mutex);
    return take_locked();
  }

  // Waits for a value, for the last sender to go, for `timeout` (when
  // given) or for `stop` (when it can be stopped), whichever comes first.
  // A value that is already queued wins over every other outcome.
  Received<T> recv(std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                   std::stop_token stop = {}) {
    if (!state_) return {RecvStatus::Closed, std::nullopt};
    std::unique_lock lock(state_->mutex);
    auto ready = [this] { return !state_->queue.empty() || state_->senders == 0; };
    if (timeout) {
      const auto deadline = std::chrono::steady_clock::now() + *timeout;
      state_->ready.wait_until(lock, stop, deadline, ready);
    } else {
      state_->ready.wait(lock, stop, ready);
    }
    auto got = take_locked();
    if (got.status == RecvStatus::Empty) {
      got.status = stop.stop_requested() ? RecvStatus::Stopped : RecvStatus::TimedOut;
    }
    return got;
  }

  // Values waiting now.
  std::size_t size() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }

  // Installs (or, with an empty function, removes) the hook run after each
  // send and when the channel closes. It runs on the sending thread and must
  // be quick and thread-safe (post a wake-up, nothing more).
  void set_notify(std::function<void()> hook) {
    if (!state_) return;
    auto shared = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
    std::lock_guard lock(state_->mutex);
    state_->notify = std::move(shared);
  }

 private:
  template <class U>
  friend Channel<U> make_channel();

  explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

  Received<T> take_locked() {
    if (!state_->queue.empty()) {
      Received<T> got{RecvStatus::Message, std::move(state_->queue.front())};
      state_->queue.pop_front();
      return got;
    }
    return {state_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty, std::nullopt};
  }

  void close() noexcept {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      state_->notify.reset();
      dropped.swap(state_->queue);
    }
    // Queued values are destroyed outside the lock: their destructors may
    // do anything, including sending on another channel.
    state_.reset();
  }

  std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
struct Channel {
  Sender<T> sender;
  Receiver<T> receiver;
};

template <class T>
Channel<T> make_channel() {
  auto state = std::make_shared<channel_detail::State<T>>();
  return Channel<T>{Sender<T>(state), Receiver<T>(state)};
}

}  // namespace mossvane
