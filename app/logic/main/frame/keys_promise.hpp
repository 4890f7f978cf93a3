// The keys promised to a panel a shortcut opens. Alt+T, Ctrl+Backtick and
// the palette's shortcuts open a panel that takes typing, but the panel can
// take the keys only once it is drawn (the terminal's canvas only once its
// shell runs), and typing that arrives in between would go to whatever held
// the keys before (the open file) or nowhere. So the typing that follows
// such a shortcut waits, in the order it came, until a frame drawn after the
// shortcut ends with something holding the keys, or `kKeysPromiseMs` pass.
//
// Interface thread only; plain value, no failure modes. Times are the
// window's monotonic milliseconds.
#pragma once

#include <cstdint>
#include <optional>

namespace mossvane {

class KeysPromise {
 public:
  // The longest typing waits for the panel (a shell slow to start).
  static constexpr std::uint64_t kKeysPromiseMs = 1500;

  // A shortcut that opens a panel that takes typing was taken; the frame
  // that carries it out takes the keys from whatever held them.
  void promise(std::uint64_t now_ms) { since_ = now_ms; }
  // A frame was drawn; `keys_held`: something holds the keys after it (the
  // toolkit's active item), which is the panel once it took them.
  void frame_drawn(std::uint64_t now_ms, bool keys_held) {
    if (keys_held) since_.reset();
    expire(now_ms);
  }
  // Whether typing waits now.
  bool holds(std::uint64_t now_ms) {
    expire(now_ms);
    return since_.has_value();
  }
  // The time left before typing goes on whatever happens, while it waits.
  std::optional<std::uint64_t> wait_ms(std::uint64_t now_ms) {
    if (!holds(now_ms)) return std::nullopt;
    return *since_ + kKeysPromiseMs - now_ms;
  }

 private:
  void expire(std::uint64_t now_ms) {
    if (since_ && now_ms >= *since_ + kKeysPromiseMs) since_.reset();
  }

  std::optional<std::uint64_t> since_;
};

}  // namespace mossvane
