// A one-shot result slot shared by a worker and the interface thread: the
// worker sets the value once, the frame polls `try_take` and gets it once.
// Later sets are refused (the first result wins), later takes give nothing.
// Any thread may call any method; nothing blocks beyond a short lock and
// nothing throws. The optional `Waker` is poked after a successful set,
// outside the lock, so the window draws the result without waiting for
// other input.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/waker.hpp"

namespace mossvane {

template <class T>
class OneShot {
 public:
  explicit OneShot(std::shared_ptr<Waker> waker = nullptr) : waker_(std::move(waker)) {}
  OneShot(const OneShot&) = delete;
  OneShot& operator=(const OneShot&) = delete;

  // Stores the value. False (and the value is dropped) when a value was set
  // before, taken or not.
  bool set(T value) noexcept {
    try {
      std::lock_guard lock(mutex_);
      if (state_ != SlotState::Waiting) return false;
      value_.emplace(std::move(value));
      state_ = SlotState::Ready;
    } catch (...) {
      return false;
    }
    if (waker_) {
      try {
        waker_->request_repaint();
      } catch (...) {
        // The value is stored; the next frame finds it.
      }
    }
    return true;
  }

  // The value, the first time it is asked for after `set`; none before and
  // after.
  std::optional<T> try_take() {
    std::lock_guard lock(mutex_);
    if (state_ != SlotState::Ready) return std::nullopt;
    state_ = SlotState::Taken;
    std::optional<T> out = std::move(value_);
    value_.reset();
    return out;
  }

  // A value has been set (it may have been taken since).
  bool is_set() const {
    std::lock_guard lock(mutex_);
    return state_ != SlotState::Waiting;
  }

  // The value has been taken: the slot is spent.
  bool is_taken() const {
    std::lock_guard lock(mutex_);
    return state_ == SlotState::Taken;
  }

 private:
  enum class SlotState { Waiting, Ready, Taken };

  mutable std::mutex mutex_;
  SlotState state_ = SlotState::Waiting;
  std::optional<T> value_;
  std::shared_ptr<Waker> waker_;
};

// The usual way to share a slot between the worker and the frame.
template <class T>
std::shared_ptr<OneShot<T>> make_oneshot(std::shared_ptr<Waker> waker = nullptr) {
  return std::make_shared<OneShot<T>>(std::move(waker));
}

}  // namespace mossvane
