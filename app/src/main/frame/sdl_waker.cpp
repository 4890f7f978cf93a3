/*
 * Wakes the interface thread's event loop for a repaint, at once or by a deadline, and records who
 * asked. A request notes its cause, then pushes a registered SDL event or lowers the shared
 * deadline. The loop hands events to take_wake_event, which allows the next push, and calls
 * frame_started to clear the deadline and collect the causes. Flag and deadline are atomics and
 * the pending causes sit behind a mutex, as requests may come from other threads.
 */
#include "main/frame/sdl_waker.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace mossvane {

Result<std::unique_ptr<SdlWaker>> SdlWaker::create(MillisClock clock) {
  const Uint32 type = SDL_RegisterEvents(1);
  if (type == static_cast<Uint32>(-1)) {
    return fail_text(std::string("SDL_RegisterEvents: ") + SDL_GetError());
  }
  if (!clock) clock = [] { return static_cast<std::uint64_t>(SDL_GetTicks64()); };
  return std::unique_ptr<SdlWaker>(new SdlWaker(type, std::move(clock)));
}

// The constructing thread is taken to be the interface thread, so create must be called there.
SdlWaker::SdlWaker(std::uint32_t event_type, MillisClock clock)
    : event_type_(event_type), clock_(std::move(clock)), interface_thread_(std::this_thread::get_id()) {}

void SdlWaker::push_wake() {
  // Only the caller that turns the flag from false to true pushes; later requests rely on the
  // event already queued.
  if (wake_pending_.exchange(true, std::memory_order_acq_rel)) return;
  SDL_Event event{};
  event.type = event_type_;
  if (SDL_PushEvent(&event) <= 0) {
    // Queue full or SDL gone: let the next request try again.
    wake_pending_.store(false, std::memory_order_release);
  }
}

void SdlWaker::note_cause(const std::source_location& where, std::uint32_t after_ms, bool delayed) {
  const PendingCause cause{where.file_name(), where.line(), after_ms, delayed, delayed ? clock_() + after_ms : 0};
  const std::lock_guard lock(causes_mutex_);
  // A full list drops the cause, never the repaint, which the callers ask for separately.
  if (pending_causes_.size() >= kMaxCauses) return;
  if (const auto same = std::find(pending_causes_.begin(), pending_causes_.end(), cause);
      same != pending_causes_.end()) {
    // Merged causes keep the earlier time: due at 500 and 300 leaves 300.
    same->due_ms = std::min(same->due_ms, cause.due_ms);
    return;
  }
  try {
    pending_causes_.push_back(cause);
  } catch (...) {
    // Out of memory: the cause goes unnamed, the repaint still happens.
  }
}

void SdlWaker::request_repaint(std::source_location where) {
  note_cause(where, 0, false);
  push_wake();
}

void SdlWaker::request_repaint_after(std::uint32_t ms, std::source_location where) {
  note_cause(where, ms, true);
  const std::uint64_t target = clock_() + ms;
  std::uint64_t current = deadline_.load(std::memory_order_acquire);
  bool lowered = false;
  // A failed exchange reloads current, so the loop ends once another thread has set an equal or
  // earlier deadline.
  while (target < current) {
    if (deadline_.compare_exchange_weak(current, target, std::memory_order_acq_rel)) {
      lowered = true;
      break;
    }
  }
  // The interface thread computes its wait after the frame anyway; another
  // thread must wake it so the shorter wait takes effect now.
  if (lowered && std::this_thread::get_id() != interface_thread_) push_wake();
}

bool SdlWaker::take_wake_event(const SDL_Event& event) {
  if (event.type != event_type_) return false;
  wake_pending_.store(false, std::memory_order_release);
  return true;
}

std::optional<std::uint64_t> SdlWaker::deadline_ms() const {
  const std::uint64_t d = deadline_.load(std::memory_order_acquire);
  if (d == kNoDeadline) return std::nullopt;
  return d;
}

bool SdlWaker::deadline_due() const {
  const auto d = deadline_ms();
  return d && clock_() >= *d;
}

void SdlWaker::frame_started() {
  // Drops a deadline still in the future too; whoever needs it must ask again.
  deadline_.store(kNoDeadline, std::memory_order_release);
  std::vector<PendingCause> taken;
  {
    const std::lock_guard lock(causes_mutex_);
    // Swapped out under the lock and formatted after it, so requesting threads wait only briefly.
    taken.swap(pending_causes_);
  }
  frame_causes_.clear();
  waking_causes_.clear();
  const std::uint64_t now = clock_();
  for (const PendingCause& c : taken) {
    frame_causes_.push_back(RepaintCause{c.file ? c.file : "?", c.line,
                                         c.delayed ? fmt::format("after {}ms", c.after_ms) : "now"});
    // Immediate causes have due time 0 and always pass. One asked at 1000 for 500 ms later is due
    // at 1500, so a frame at 1200 lists it but not as waking.
    if (c.due_ms <= now) waking_causes_.push_back(frame_causes_.back());
  }
}

}  // namespace mossvane
