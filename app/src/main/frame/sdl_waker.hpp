// The window's implementation of `Waker`: a repaint request from any thread
// becomes one registered SDL user event, which ends the interface thread's
// SDL_WaitEventTimeout; a delayed request is kept as the earliest deadline,
// which the loop turns into its wait timeout. Each request's place in the
// program is kept (once per distinct place and reason) as this frame's
// repaint causes, which the performance trace and the idle trace show.
//
// `request_repaint` and `request_repaint_after` may be called from any thread
// and never block. Everything else is for the interface thread (the thread
// that created the waker). `create` fails when SDL has no user event type
// left to register.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <thread>
#include <vector>

#include "base/perf.hpp"
#include "base/result.hpp"
#include "base/waker.hpp"

namespace mossvane {

class SdlWaker final : public Waker {
 public:
  // Milliseconds on a monotonic clock; SDL_GetTicks64 unless a test injects one.
  using MillisClock = std::function<std::uint64_t()>;

  // Registers the user event type (SDL_INIT_EVENTS must be up). The calling
  // thread becomes the interface thread.
  static Result<std::unique_ptr<SdlWaker>> create(MillisClock clock = {});

  void request_repaint(std::source_location where = std::source_location::current()) override;
  void request_repaint_after(std::uint32_t ms,
                             std::source_location where = std::source_location::current()) override;

  // The registered SDL event type of wake-ups.
  std::uint32_t event_type() const { return event_type_; }

  // True when `event` is one of this waker's wake-ups. It also re-arms the
  // coalescing, so the next request pushes a fresh event.
  bool take_wake_event(const SDL_Event& event);

  // The earliest requested deadline (clock milliseconds), if any.
  std::optional<std::uint64_t> deadline_ms() const;
  // True when a deadline is set and has passed.
  bool deadline_due() const;
  // A frame is starting: every deadline set so far is met by it. Requests
  // made during or after this frame set new ones. The causes gathered since
  // the last frame become this frame's.
  void frame_started();

  // True when a frame has been asked for since the last one started (a
  // wake on its way or a deadline set).
  bool repaint_pending() const {
    return wake_pending_.load(std::memory_order_acquire) || deadline_ms().has_value();
  }

  // The distinct places that asked for this frame, in the order they first
  // asked (at most 32). Interface thread.
  const std::vector<RepaintCause>& repaint_causes() const { return frame_causes_; }
  // Those of them this frame answers: the requests for a frame at once and
  // the delayed ones whose time had come (a later deadline, met early by
  // another's frame, did not wake the window). Interface thread.
  const std::vector<RepaintCause>& waking_causes() const { return waking_causes_; }

  std::uint64_t now_ms() const { return clock_(); }

 private:
  SdlWaker(std::uint32_t event_type, MillisClock clock);
  void push_wake();
  void note_cause(const std::source_location& where, std::uint32_t after_ms, bool delayed);

  struct PendingCause {
    const char* file;
    std::uint32_t line;
    std::uint32_t after_ms;
    bool delayed;
    // Clock milliseconds the request wants its frame by (0: at once); not
    // part of what makes two requests the same.
    std::uint64_t due_ms = 0;
    bool operator==(const PendingCause& o) const {
      return file == o.file && line == o.line && after_ms == o.after_ms && delayed == o.delayed;
    }
  };
  static constexpr std::size_t kMaxCauses = 32;

  static constexpr std::uint64_t kNoDeadline = UINT64_MAX;

  const std::uint32_t event_type_;
  const MillisClock clock_;
  const std::thread::id interface_thread_;
  // One wake event in flight at a time, so a burst of requests from a busy
  // thread never floods SDL's event queue.
  std::atomic<bool> wake_pending_{false};
  std::atomic<std::uint64_t> deadline_{kNoDeadline};
  // Held only to add or take one entry.
  std::mutex causes_mutex_;
  std::vector<PendingCause> pending_causes_;
  std::vector<RepaintCause> frame_causes_;
  std::vector<RepaintCause> waking_causes_;
};

}  // namespace mossvane
